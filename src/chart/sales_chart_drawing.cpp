/*
 * Builds a bar chart of a sales figure with Qt Charts and draws it onto a painter or saves it as a
 * PNG or PDF file. makeChart turns the figure's bars into one bar set, a category axis and a value
 * axis. drawChart puts that chart into a temporary scene at the fixed kChartSize, lays it out and
 * scales the scene into the target rectangle. saveChart checks the suffix, paints through
 * drawChart into an image or an A4 landscape PDF page, and writes through a QSaveFile that only
 * replaces the file on commit.
 */
#include "chart/sales_chart_drawing.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QHorizontalBarSeries>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QValueAxis>
#include <algorithm>

#include "core/i18n/error.h"

namespace steelyard::chart {

namespace {

using mainconsts::Id;

// Passes the length explicitly, so the view needs no terminating NUL.
QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The chart's own size: what a window of ordinary size shows. Files and
// paper get it scaled, so the text keeps its size against the bars.
constexpr QSizeF kChartSize(1000, 600);

}  // namespace

// Returns a new, unowned QChart that the caller must hand to a scene or delete. Title and subtitle
// are HTML-escaped because the title is rich text, so characters like < in a name show as text.
QChart* makeChart(const exchange::ChartFigure& figure, const QString& subtitle) {
  auto* chart = new QChart;
  chart->setTitle("<b>" + qs(mainconsts::text(exchange::chartKindInfo(figure.kind).title)).toHtmlEscaped() +
                  "</b><br>" + subtitle.toHtmlEscaped());
  chart->legend()->hide();

  // PLUs lie along the vertical axis, so that their names read across, the
  // best seller at the top.
  const bool lying = figure.kind == exchange::ChartKind::Plu;
  auto* values = new QBarSet(qs(mainconsts::text(Id::str_chart_axis_net)));
  QStringList categories;
  const std::size_t count = figure.bars.size();
  for (std::size_t i = 0; i < count; ++i) {
    // For PLUs the bars are appended last to first: with 3 bars the indexes run 2, 1, 0, so the
    // figure's first bar becomes the last category, which a horizontal axis places at the top.
    const exchange::ChartBar& bar = figure.bars[lying ? count - 1 - i : i];
    values->append(bar.value);
    categories.append(qs(bar.label));
  }
  QAbstractBarSeries* series = lying ? static_cast<QAbstractBarSeries*>(new QHorizontalBarSeries)
                                     : static_cast<QAbstractBarSeries*>(new QBarSeries);
  series->append(values);
  chart->addSeries(series);

  auto* keys = new QBarCategoryAxis;
  keys->append(categories);
  // Labels that would crowd each other (a month of days) stand upright.
  if (!lying && !categories.isEmpty() && categories.size() * categories.front().size() > 80)
    keys->setLabelsAngle(-90);
  auto* amounts = new QValueAxis;
  amounts->setTitleText(values->label());
  amounts->setLabelFormat("%.2f");
  // Both ends start at 0, so zero always lies within the axis range.
  double low = 0, high = 0;
  for (const exchange::ChartBar& bar : figure.bars) {
    low = std::min(low, bar.value);
    high = std::max(high, bar.value);
  }
  // A margin above the highest bar; an empty figure still has a scale.
  amounts->setRange(low < 0 ? low * 1.1 : 0, high > 0 ? high * 1.1 : 1);
  amounts->applyNiceNumbers();
  chart->addAxis(keys, lying ? Qt::AlignLeft : Qt::AlignBottom);
  chart->addAxis(amounts, lying ? Qt::AlignBottom : Qt::AlignLeft);
  series->attachAxis(keys);
  series->attachAxis(amounts);
  return chart;
}

void drawChart(const exchange::ChartFigure& figure, const QString& subtitle, QPainter& painter,
               const QRectF& target) {
  QGraphicsScene scene;
  QChart* chart = makeChart(figure, subtitle);
  scene.addItem(chart);  // the scene owns it
  // The layout is always done at kChartSize, so fonts and bars keep the same proportions however
  // large the target is.
  chart->setGeometry(QRectF(QPointF(0, 0), kChartSize));
  chart->layout()->activate();
  scene.setSceneRect(chart->geometry());
  // KeepAspectRatio leaves blank bands when the target is not 5:3, rather than stretching the
  // chart.
  scene.render(&painter, target, scene.sceneRect(), Qt::KeepAspectRatio);
}

void saveChart(const exchange::ChartFigure& figure, const QString& subtitle, const QString& file) {
  const QString suffix = QFileInfo(file).suffix().toLower();
  // The suffix is compared in lower case, so "PNG" is accepted; any other type is refused before a
  // file is opened.
  if (suffix != "png" && suffix != "pdf")
    throw Exception::fromCatalog(Id::err_chart_file_type, file.toStdString());
  QSaveFile out(file);
  const auto failed = [&](const QString& reason) {
    return Exception::fromCatalog(Id::sys_file_create_error, file.toStdString(), reason.toStdString());
  };
  // Until commit succeeds, an existing file is left untouched; a throw before commit discards the
  // partial output.
  if (!out.open(QIODevice::WriteOnly)) throw failed(out.errorString());
  if (suffix == "png") {
    // RGB32 images start with undefined content, hence the white fill.
    QImage image(kChartSize.toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawChart(figure, subtitle, painter, image.rect());
    // The painter must end before save, so that all drawing is in the image.
    painter.end();
    if (!image.save(&out, "PNG")) throw failed(out.errorString());
  } else {
    QPdfWriter pdf(&out);
    pdf.setTitle(qs(mainconsts::text(exchange::chartKindInfo(figure.kind).title)));
    pdf.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(15, 15, 15, 15)));
    QPainter painter(&pdf);
    drawChart(figure, subtitle, painter,
              QRectF(QPointF(0, 0), pdf.pageLayout().paintRectPixels(pdf.resolution()).size()));
    painter.end();
  }
  if (!out.commit()) throw failed(out.errorString());
}

}  // namespace steelyard::chart
