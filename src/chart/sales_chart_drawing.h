#pragma once
// The one drawing of a sales chart figure: the desktop's chart page shows
// makeChart's chart, and its print-out and every PNG or PDF file (the
// window's and steelyard-cli's) are drawn by drawChart from it. Qt Charts
// needs a QApplication (steelyard-cli starts an off-screen one) and runs on
// the main thread only.
#include <QString>

#include "core/exchange/sales_chart.h"

class QPainter;
class QRectF;

QT_BEGIN_NAMESPACE
class QChart;
QT_END_NAMESPACE

namespace steelyard::chart {

// A new chart of the figure, titled by its kind with `subtitle` (the time
// range) under the title; the caller owns it.
QChart* makeChart(const exchange::ChartFigure& figure, const QString& subtitle);

// Draws the chart into `target`, scaled to fit with its proportions kept.
void drawChart(const exchange::ChartFigure& figure, const QString& subtitle, QPainter& painter,
               const QRectF& target);

// Writes the chart to `file`, a PNG picture or a PDF page by the file's
// suffix (any other suffix raises err_chart_file_type). The file is
// replaced only once it is whole; a failure raises sys_file_create_error.
void saveChart(const exchange::ChartFigure& figure, const QString& subtitle, const QString& file);

}  // namespace steelyard::chart
