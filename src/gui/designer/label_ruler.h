#pragma once
// A ruler along the label panel in millimetres of printer dots: a tick per
// millimetre, longer every 5 mm, longest with the centimetre number every
// 10 mm, up to 300 mm; its caption ("X", "Y") at the far end.
#include <QString>
#include <QWidget>

namespace steelyard::gui {

class LabelRuler : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kThickness = 20;
  LabelRuler(Qt::Orientation orientation, QString caption, QWidget* parent = nullptr);
  // The dots the ruler covers (the panel's width or height).
  void setLength(int dots);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Qt::Orientation orientation_;
  QString caption_;
  int length_ = 0;
};

}  // namespace steelyard::gui
