#include "gui/config/page_support.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

#include "gui/main_frame.h"
#include "gui/texts.h"

namespace steelyard::gui {

std::shared_ptr<store::TXDBConfig> settingsCopy(const store::TXDBConfig& config) {
  auto copy = std::make_shared<store::TXDBConfig>();
  store::TXDBConfig::properties().assign(*copy, config);
  return copy;
}

std::shared_ptr<store::TLOGOConfig> logosCopy(const store::TLOGOConfig& logos) {
  auto copy = std::make_shared<store::TLOGOConfig>();
  copy->Logos = logos.Logos;
  return copy;
}

bool sendSettings(ConfigContext& context, const jobs::JobClass& job) {
  return context.main.RunJobOnSelectedScales(job, settingsCopy(context.config), {});
}

bool sendLogos(ConfigContext& context, const jobs::JobClass& job) {
  return context.main.RunJobOnSelectedScales(job, logosCopy(context.logos), {});
}

bool receiveSettings(ConfigContext& context, const jobs::JobClass& job, std::uint8_t fileNo,
                     const SettingsMerge& merge) {
  const auto received = settingsCopy(context.config);
  if (!context.main.RunJobOnOneScale(job, fileNo, received, {}).succeeded) return false;
  merge(context.config, *received);
  return true;
}

bool receiveLogos(ConfigContext& context, const jobs::JobClass& job) {
  const auto received = logosCopy(context.logos);
  if (!context.main.RunJobOnOneScale(job, link::kFileLogo, received, {}).succeeded) return false;
  context.logos.Logos = received->Logos;
  return true;
}

bool receiveImage(ConfigContext& context, const jobs::JobClass& job, std::uint8_t fileNo,
                  link::MemoryStream& image) {
  auto target = std::make_shared<link::MemoryStream>();
  const bool ok = context.main.RunJobOnOneScale(job, fileNo, target, {}).succeeded;
  image = std::move(*target);
  return ok;
}

QPushButton* commandButton(ConfigContext& context, QWidget* parent, const char* name, mainconsts::Id caption,
                           std::function<void()> click) {
  auto* button = new QPushButton(msg(caption), parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, parent,
                   [&main = context.main, click = std::move(click)] { main.runCommand(click); });
  return button;
}

QLabel* addRow(QFormLayout* form, mainconsts::Id caption, QWidget* field) {
  auto* label = new QLabel(msg(caption), form->parentWidget());
  label->setBuddy(field);
  form->addRow(label, field);
  return label;
}

QString chooseOpenFile(QWidget* parent, mainconsts::Id filter) {
  return QFileDialog::getOpenFileName(parent, {}, {}, qtFilters(msg(filter)));
}

QString chooseSaveFile(QWidget* parent, mainconsts::Id filter) {
  return QFileDialog::getSaveFileName(parent, {}, {}, qtFilters(msg(filter)));
}

int numberOr(const QString& text, int previous) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  return ok ? v : previous;
}

}  // namespace steelyard::gui
