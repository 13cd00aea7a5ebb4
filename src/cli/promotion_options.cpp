/*
 * Registers the promotion options on a CLI11 command and turns their parsed values into a
 * promotion row for one PLU. addPromotionOptions binds each option to a field of the
 * PromotionOptions it is given, so that object must outlive parsing. promotionRowOf runs after
 * parsing and reads the same fields.
 */
#include "cli/promotion_options.h"

#include "cli/content_support.h"
#include "core/store/field_limits.h"

namespace steelyard::cli {

void addPromotionOptions(CLI::App* cmd, PromotionOptions& o) {
  auto* discount = cmd->add_option("--discount", o.discount, "Discount rate in percent (1-99)");
  // The two options exclude each other at parse time, so at most one of them is set when
  // promotionRowOf runs.
  cmd->add_option("--price", o.price, "Promotional unit price (at least 1)")->excludes(discount);
  cmd->add_option("--from", o.from, "First day, YYYY-MM-DD")->required();
  cmd->add_option("--to", o.to, "Last day, YYYY-MM-DD")->required();
  cmd->add_option("--begin", o.begin, "Daily start, HH:NN:SS (default 00:00:00)");
  cmd->add_option("--end", o.end, "Daily end, HH:NN:SS (default 23:59:59)");
}

content::PromotionRow promotionRowOf(const PromotionOptions& o, std::int64_t pluNo) {
  // CLI11 requires neither option, so the rule that one must be given is enforced here, raised as
  // a CLI11 usage error.
  if (!o.discount && !o.price) throw CLI::RequiredError("--discount or --price");
  content::PromotionRow row;
  row.PLUNO = pluNo;
  // The kind follows whichever option was given. With --discount, MMXPRC stays unset, and with
  // --price, DISCRAT stays unset.
  row.SUBTYPE = static_cast<std::int64_t>(o.price ? content::PromotionKind::Price
                                                  : content::PromotionKind::DiscountRate);
  if (o.discount) row.DISCRAT = store::limits::DISCRAT.parse(*o.discount);
  if (o.price) row.MMXPRC = store::limits::MMXPRC.parse(*o.price);
  // The dates are parsed only for this order check, and the row keeps the texts as typed. The
  // daily times are not checked here.
  requireForwardRange(content::parsePromotionDate(o.from), content::parsePromotionDate(o.to), o.from, o.to);
  row.BeginDate = o.from;
  row.EndDate = o.to;
  row.BeginTime = o.begin;
  row.EndTime = o.end;
  return row;
}

}  // namespace steelyard::cli
