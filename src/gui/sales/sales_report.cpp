/*
 * Builds a printable document from a report and draws it on a printer. readSalesReport reads every
 * row through a ReportCursor and keeps only the shown columns, formatted as the grids format them.
 * It also sums the quantity, weight and amount columns for the total line. printSalesReport
 * measures column widths and shrinks columns and fonts to the page width. It then splits the rows
 * and the total line over pages, repeating the headings on each page.
 */
#include "gui/sales/sales_report.h"

#include <fmt/format.h>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <algorithm>

#include "core/exchange/sales_display.h"
#include "gui/texts.h"

namespace steelyard::gui {

namespace {

using mainconsts::Id;

// Fields whose values are added into the total line of a summary.
bool summed(std::string_view field) {
  return field == "QTY" || field == "WEIGHT" || field == "SLAMT" || field == "NETAMT" || field == "DISAMT";
}

constexpr int kMeasuredRows = 2000;  // column widths from the first rows

}  // namespace

SalesReportDocument readSalesReport(store::Connection& c, exchange::SalesReport report,
                                    const exchange::SalesFilter& filter, const QString& title,
                                    const QString& shownBegin, const QString& shownEnd,
                                    const exchange::ExchangeProgress& progress) {
  SalesReportDocument doc;
  doc.title = title;
  doc.subtitle = trf(Id::str_salemgr_report_range, shownBegin.toStdString(), shownEnd.toStdString());
  const auto columns = exchange::reportColumns(report);
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (!columns[i].shown) continue;
    shown.push_back(i);
    doc.headers << msg(columns[i].title);
    doc.rightAligned.push_back(columns[i].number);
  }
  std::vector<double> sums(shown.size(), 0.0);
  exchange::ReportCursor cursor(c, report, filter);
  while (cursor.fetch(4096, [&](exchange::ReportRow row) {
    QStringList cells;
    for (std::size_t k = 0; k < shown.size(); ++k) {
      const auto& column = columns[shown[k]];
      const auto value = row[shown[k]];
      cells << qs(exchange::shownSalesValue(column.field, value));
      // A value that is not a number adds 0, since strtod returns 0 when nothing parses.
      if (value && summed(column.field)) sums[k] += std::strtod(std::string(*value).c_str(), nullptr);
    }
    doc.rows.push_back(std::move(cells));
  })) {
    // The callback is asked after each batch of up to 4096 rows; a false answer stops the read
    // with the cancellation error.
    if (progress && !progress(0, 0)) throw Exception::fromCatalog(Id::err_sales_cancelled);
  }
  doc.total << msg(Id::str_salemgr_total);
  // The journal's total line is the caption and the number of rows instead of sums.
  if (report == exchange::SalesReport::Journal) {
    doc.total << trf(Id::str_salemgr_report_count, static_cast<int>(doc.rows.size()));
    return doc;
  }
  // Starts at 1 because the caption fills the first cell. With shown columns CODE, QTY, NAME the
  // line reads: caption, the QTY sum, empty. Sums go through the display format as six-decimal
  // text, like a stored value.
  for (std::size_t k = 1; k < shown.size(); ++k) {
    const auto& column = columns[shown[k]];
    doc.total << (summed(column.field)
                      ? qs(exchange::shownSalesValue(column.field, fmt::format("{:.6f}", sums[k])))
                      : QString());
  }
  return doc;
}

void printSalesReport(const SalesReportDocument& doc, QPrinter& printer) {
  QPainter painter(&printer);
  // The printable area is moved to the origin, so drawing starts at 0,0.
  const QRectF page = printer.pageLayout()
                          .paintRectPixels(printer.resolution())
                          .translated(-printer.pageLayout().paintRectPixels(printer.resolution()).topLeft());
  QFont body("Sans Serif", 9);
  QFont heading = body;
  heading.setBold(true);
  QFont titleFont = body;
  titleFont.setPointSize(14);
  titleFont.setBold(true);
  painter.setFont(body);

  // Natural column widths, then one scale so that they fit the page.
  const QFontMetricsF metrics(body, &printer);
  const QFontMetricsF headingMetrics(heading, &printer);
  const int columns = static_cast<int>(doc.headers.size());
  std::vector<qreal> width(static_cast<std::size_t>(columns), 0);
  const auto measure = [&](const QStringList& cells, const QFontMetricsF& m) {
    for (int i = 0; i < std::min<int>(columns, static_cast<int>(cells.size())); ++i)
      width[static_cast<std::size_t>(i)] =
          std::max(width[static_cast<std::size_t>(i)], m.horizontalAdvance(cells[i]));
  };
  measure(doc.headers, headingMetrics);
  // Only the first kMeasuredRows rows set the widths, which bounds the measuring on long reports.
  for (std::size_t r = 0; r < std::min<std::size_t>(doc.rows.size(), kMeasuredRows); ++r)
    measure(doc.rows[r], metrics);
  measure(doc.total, headingMetrics);
  const qreal gap = metrics.averageCharWidth() * 2;
  qreal natural = 0;
  for (qreal& w : width) natural += (w += gap);
  // Example: a natural width of 1200 on a page 800 wide gives a scale of 0.667. Every width and
  // the body and heading fonts shrink by it, and drawRow shrinks the gap inside each cell the same
  // way.
  const qreal scale = natural > page.width() ? page.width() / natural : 1.0;
  for (qreal& w : width) w *= scale;
  if (scale < 1.0) {
    body.setPointSizeF(body.pointSizeF() * scale);
    heading.setPointSizeF(heading.pointSizeF() * scale);
  }

  const qreal line = QFontMetricsF(body, &printer).height() * 1.35;
  const qreal titleHeight = QFontMetricsF(titleFont, &printer).height() * 1.5 + line * 1.5;
  const qreal footer = line * 1.5;
  // Rows that fit under the title and above the footer, less one for the heading row, and at least
  // 1.
  const int firstPageRows = std::max(1, static_cast<int>((page.height() - titleHeight - footer) / line) - 1);
  const int pageRows = std::max(1, static_cast<int>((page.height() - footer) / line) - 1);
  const int lines = static_cast<int>(doc.rows.size()) + (doc.total.isEmpty() ? 0 : 1);
  // Example: 100 lines with 40 on the first page and 50 on later ones give 1 + (60 + 49) / 50 = 3
  // pages.
  const int pages = lines <= firstPageRows ? 1 : 1 + (lines - firstPageRows + pageRows - 1) / pageRows;

  const auto drawRow = [&](const QStringList& cells, qreal y, const QFont& font) {
    painter.setFont(font);
    qreal x = 0;
    for (int i = 0; i < columns; ++i) {
      const qreal w = width[static_cast<std::size_t>(i)];
      const QRectF cell(x + gap * scale / 2, y, w - gap * scale, line);
      const Qt::Alignment align =
          (doc.rightAligned[static_cast<std::size_t>(i)] ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
      // A shorter list, such as the total line, leaves the remaining columns blank.
      if (i < cells.size()) painter.drawText(cell, align, cells[i]);
      x += w;
    }
  };

  int next = 0;
  for (int p = 1; p <= pages; ++p) {
    if (p > 1) printer.newPage();
    qreal y = 0;
    if (p == 1) {
      painter.setFont(titleFont);
      painter.drawText(QRectF(0, y, page.width(), titleHeight - line * 1.5), Qt::AlignCenter, doc.title);
      y += titleHeight - line * 1.5;
      painter.setFont(body);
      painter.drawText(QRectF(0, y, page.width(), line), Qt::AlignLeft | Qt::AlignVCenter, doc.subtitle);
      y += line * 1.5;
    }
    drawRow(doc.headers, y, heading);
    y += line;
    painter.drawLine(QPointF(0, y), QPointF(page.width(), y));
    const int rows = p == 1 ? firstPageRows : pageRows;
    for (int r = 0; r < rows && next < lines; ++r, ++next) {
      // The total is the line after the last row, so it may land at the top of a new page under
      // the headings.
      const bool isTotal = next == static_cast<int>(doc.rows.size());
      if (isTotal) painter.drawLine(QPointF(0, y), QPointF(page.width(), y));
      drawRow(isTotal ? doc.total : doc.rows[static_cast<std::size_t>(next)], y, isTotal ? heading : body);
      y += line;
    }
    painter.setFont(body);
    painter.drawText(QRectF(0, page.height() - line, page.width(), line), Qt::AlignCenter,
                     trf(Id::str_salemgr_report_page, p, pages));
  }
}

}  // namespace steelyard::gui
