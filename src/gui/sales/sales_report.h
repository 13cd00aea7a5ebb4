#pragma once
// The printed sales reports: a report's rows read into a document (on any
// thread), and the document drawn page after page on a QPrinter. Paper,
// the print preview and PDF files all go through printSalesReport.
#include <QString>
#include <QStringList>
#include <vector>

#include "core/exchange/sales_export.h"
#include "core/exchange/sales_queries.h"

class QPrinter;

namespace steelyard::gui {

struct SalesReportDocument {
  QString title;
  QString subtitle;
  QStringList headers;
  std::vector<bool> rightAligned;
  std::vector<QStringList> rows;
  QStringList total;  // the summaries' sums ("合计"); the journal's count
};

// The shown columns of `report` over `filter`, values as the grids show
// them, and the total line: quantity, weight and amounts summed for a
// summary, the number of transactions for the journal.
SalesReportDocument readSalesReport(store::Connection& c, exchange::SalesReport report,
                                    const exchange::SalesFilter& filter, const QString& title,
                                    const QString& shownBegin, const QString& shownEnd,
                                    const exchange::ExchangeProgress& progress = {});

// Draws the document: title and subtitle on the first page, the column
// headings on every page, the total line after the last row, the page
// number at the foot of each page; columns shrink to the page width.
void printSalesReport(const SalesReportDocument& document, QPrinter& printer);

}  // namespace steelyard::gui
