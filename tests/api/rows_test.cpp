// The JSON-to-rows mapper: every member read against its field with the
// station's own checks and messages, named in the refusal.
#include <gtest/gtest.h>

#include <string>

#include "core/api/rows.h"
#include "core/store/field_limits.h"

namespace steelyard::api {
namespace {

using content::PluRecord;
namespace L = store::limits;

PluRecord fullPlu() {
  // Members get values other than their defaults, including a 300-character INGRE and two
  // barcodes, so a round trip that drops or changes one fails the comparison.
  PluRecord p;
  p.PLUNO = 123;
  p.ITEMCODE = "00123";
  p.PLUNAME = "苹果 Fuji";
  p.GRPNO = 4;
  p.TXNO = 2;
  p.BLCNO = "B7";
  p.F1F2 = "22";
  p.STATUS = 268;
  p.MARK = 1;
  p.WTUNIT = 3;
  p.SLPRC = *link::Amount::parse("12.34");
  p.MAXSLPRC = *link::Amount::parse("99.99");
  p.CSPRC = *link::Amount::parse("7.0125");
  p.VIPPRC = *link::Amount::parse("0.1");
  p.LFMT = 9;
  p.BCDFMT = 24;
  p.BCDTYP = 2;
  p.TAGNO = 77;
  p.TARE = 65535;
  p.QTY = 5;
  p.NQTY = "500g";
  p.VDAY = 30;
  p.SDAY = 1;
  p.STIM = 2;
  p.PDAY = 3;
  p.PTIM = 4;
  p.ADDR = "山东";
  p.PLUFONT = 7;
  p.INGRE = std::string(300, 'i');  // a long text
  p.INGREFONT = 1;
  p.DSC = "d";
  p.DSCFONT = 2;
  p.CONTENT = "c";
  p.barcodes = {"2000001", "2000002"};
  return p;
}

TEST(ApiRows, APluComesBackFromItsJsonWholeWithItsExactDecimals) {
  const PluRecord p = fullPlu();
  // Dumping and parsing again sends the record through text; prices come out as exact decimals,
  // 12.34 and 7.0125, not binary floats.
  const Json j = Json::parse(pluToJson(p).dump());
  EXPECT_EQ(j["SLPRC"].dump(), "12.34");
  EXPECT_EQ(j["CSPRC"].dump(), "7.0125");
  PluRecord back;
  applyPluJson(j, back, {});
  // RVER is copied over before comparing because the JSON mapping does not set it, as the next
  // test shows with RVER 999.
  back.RVER = p.RVER;
  EXPECT_EQ(back, p);
}

TEST(ApiRows, MembersNotGivenStayAndPricesMayComeAsText) {
  PluRecord p = fullPlu();
  // The text "3.50" becomes 3.5, the name changes, RVER 999 is ignored, and every other member
  // keeps its fullPlu value.
  applyPluJson(Json::parse(R"({"SLPRC": "3.50", "PLUNAME": "梨", "RVER": 999})"), p, {});
  PluRecord expected = fullPlu();
  expected.SLPRC = *link::Amount::parse("3.5");
  expected.PLUNAME = "梨";
  EXPECT_EQ(p, expected);
}

// The station's own message for a value, as the command line gives it.
template <typename Check>
std::string stationMessage(Check&& check) {
  // Runs the check and returns its exception text, or "accepted" when it throws nothing, so a case
  // whose check does not fail cannot match a real refusal.
  try {
    check();
  } catch (const Exception& e) {
    return e.what();
  }
  return "accepted";
}

TEST(ApiRows, AValueBeyondItsFieldIsRefusedNamingTheMemberInTheStationsWords) {
  // Default formats; their retailPricePattern is what the SLPRC cases check against, both here and
  // in the mapper.
  const content::PluWireFormats formats;
  struct Case {
    const char* json;
    const char* field;
    std::string message;  // empty: only the field is checked
  };
  // Each expected message comes from the field limit itself, so the mapper must give the station's
  // own wording; wrong JSON types, unknown members and bad barcode lists only have their field
  // checked.
  const Case cases[] = {
      {R"({"TARE": 70000})", "TARE", stationMessage([] { L::TARE.parse("70000"); })},
      {R"({"GRPNO": -1})", "GRPNO", stationMessage([] { L::GRPNO.parse("-1"); })},
      {R"({"SLPRC": 1000000})", "SLPRC", stationMessage([&] {
         L::SLPRC.checkTyped(*link::Amount::parse("1000000"), formats.retailPricePattern);
       })},
      {R"({"SLPRC": "12.345"})", "SLPRC", stationMessage([&] {
         L::SLPRC.checkTyped(*link::Amount::parse("12.345"), formats.retailPricePattern);
       })},
      {R"({"CSPRC": 1e300})", "CSPRC", stationMessage([] { L::CSPRC.parse("1e+300"); })},
      {R"({"MARK": "x"})", "MARK", stationMessage([] { L::MARK.parse("x"); })},
      {R"({"PLUNAME": 5})", "PLUNAME", ""},
      {R"({"STATUS": true})", "STATUS", ""},
      {R"({"BARCODES": "2000001"})", "BARCODES", ""},
      {R"({"BARCODES": [1]})", "BARCODES", ""},
      {R"({"PRICE": 1})", "PRICE", ""},
      {R"({"F1F2": "123"})", "F1F2", stationMessage([] { L::F1F2.check("123"); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    PluRecord p = fullPlu();
    try {
      applyPluJson(Json::parse(c.json), p, formats);
      ADD_FAILURE() << "accepted";
    } catch (const FieldRefused& e) {
      EXPECT_EQ(e.field(), c.field);
      if (!c.message.empty()) {
        EXPECT_EQ(e.what(), c.message);
      }
    }
    // A refused member leaves the record exactly as it was, including members set before the
    // refusal.
    EXPECT_EQ(p, fullPlu()) << "a refused member changes nothing before it";
  }
  // A 256-character name is refused by the PLUNAME limit, with the same words that limit's own
  // check uses.
  std::string longName(256, 'n');
  PluRecord p;
  try {
    applyPluJson(Json{{"PLUNAME", longName}}, p, formats);
    ADD_FAILURE() << "accepted";
  } catch (const FieldRefused& e) {
    EXPECT_EQ(e.field(), "PLUNAME");
    EXPECT_EQ(e.what(), stationMessage([&] { L::PLUNAME.check(longName); }));
  }
}

TEST(ApiRows, TheKeyIsARecordNumber) {
  // The key may be a number or text such as "42"; 0, 100000000, a missing key and null are refused
  // naming PLUNO, and a JSON array throws an Exception.
  EXPECT_EQ(keyOf(Json::parse(R"({"PLUNO": 99999999})"), L::PLUNO), 99999999);
  EXPECT_EQ(keyOf(Json::parse(R"({"PLUNO": "42"})"), L::PLUNO), 42);
  for (const char* json :
       {R"({"PLUNO": 0})", R"({"PLUNO": 100000000})", R"({"PLUNAME": "x"})", R"({"PLUNO": null})"}) {
    SCOPED_TRACE(json);
    try {
      keyOf(Json::parse(json), L::PLUNO);
      ADD_FAILURE() << "accepted";
    } catch (const FieldRefused& e) {
      EXPECT_EQ(e.field(), "PLUNO");
    }
  }
  EXPECT_THROW(keyOf(Json::parse("[1]"), L::PLUNO), Exception);
}

TEST(ApiRows, TableRowsMapThroughTheirLayout) {
  struct Case {
    const content::TableFileLayout& layout;
    const char* json;
    std::vector<std::string> cells;
  };
  const Case cases[] = {
      {content::kDepartmentFile, R"({"DPTNO": 3, "NAME": "生鲜"})", {"3", "生鲜"}},
      {content::kMainGroupFile, R"({"GRPNO": 7, "NAME": "水果", "DPTNO": 3})", {"7", "水果", "3"}},
      {content::kTaxFile, R"({"TAXNO": 1, "TAXRATE": 13.5, "TAXTYPE": 0})", {"1", "13.5000", "0"}},
  };
  // Cells are the layout's strings in order, e.g. TAXRATE 13.5 becomes "13.5000", and
  // tableRowToJson turns them back into the same JSON.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const Json j = Json::parse(c.json);
    const auto cells = tableCellsOf(j, c.layout, {});
    EXPECT_EQ(cells, c.cells);
    EXPECT_EQ(tableRowToJson(c.layout, cells), j);
  }
  // An existing row keeps what is not given; a new one needs every member.
  EXPECT_EQ(
      tableCellsOf(Json::parse(R"({"TAXNO": 1, "TAXTYPE": 1})"), content::kTaxFile, {"1", "13.5000", "0"}),
      (std::vector<std::string>{"1", "13.5000", "1"}));
  // With no existing row, a missing TAXRATE is refused; TAXTYPE 2 and the text "x" as a rate are
  // refused by their own fields, and NAME, a member the tax layout lacks, is named.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"TAXNO": 1, "TAXTYPE": 1})", "TAXRATE"},
      {R"({"TAXNO": 1, "TAXRATE": 5, "TAXTYPE": 2})", "TAXTYPE"},
      {R"({"TAXNO": 1, "TAXRATE": "x", "TAXTYPE": 0})", "TAXRATE"},
      {R"({"TAXNO": 1, "TAXRATE": 5, "TAXTYPE": 0, "NAME": "x"})", "NAME"},
  };
  for (const auto& [json, field] : refused) {
    SCOPED_TRACE(json);
    try {
      tableCellsOf(Json::parse(json), content::kTaxFile, {});
      ADD_FAILURE() << "accepted";
    } catch (const FieldRefused& e) {
      EXPECT_EQ(e.field(), field);
    }
  }
}

TEST(ApiRows, APromotionTakesTheNewRowsDefaultsAndTheStationsRule) {
  const link::Date today{2026, 12, 14};
  // Members not given take the defaults of newPromotionRow for PLU 5 today, and "8:0" is stored as
  // "08:00:00".
  const auto rows = promotionsOf(
      Json::parse(R"({"PLUNO": 5, "PROMOTIONS": [{"SUBTYPE": 1, "MMXPRC": 9.9, "BTIME": "8:0"}]})"), today);
  ASSERT_EQ(rows.size(), 1u);
  content::PromotionRow expected = content::newPromotionRow(5, today);
  expected.SUBTYPE = 1;
  expected.MMXPRC = *link::Amount::parse("9.9");
  expected.BeginTime = "08:00:00";
  EXPECT_EQ(rows[0], expected);
  const Json back = promotionsToJson(5, rows);
  // The JSON gives back every member, so reading it with a different date still gives the same
  // rows.
  EXPECT_EQ(promotionsOf(back, link::Date{2000, 1, 1}), rows);

  // Refusals: discount rate 0 (reported under PROMOTIONS), discount rate 100, month 13, SUBTYPE 2,
  // PROMOTIONS given as an object, and PROMOTIONS missing.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"PLUNO": 5, "PROMOTIONS": [{"SUBTYPE": 0, "DISCRAT": 0}]})", "PROMOTIONS"},
      {R"({"PLUNO": 5, "PROMOTIONS": [{"SUBTYPE": 0, "DISCRAT": 100}]})", "DISCRAT"},
      {R"({"PLUNO": 5, "PROMOTIONS": [{"DISCRAT": 10, "BDAT": "2026-13-01"}]})", "BDAT"},
      {R"({"PLUNO": 5, "PROMOTIONS": [{"SUBTYPE": 2}]})", "SUBTYPE"},
      {R"({"PLUNO": 5, "PROMOTIONS": {}})", "PROMOTIONS"},
      {R"({"PLUNO": 5})", "PROMOTIONS"},
  };
  for (const auto& [json, field] : refused) {
    SCOPED_TRACE(json);
    try {
      promotionsOf(Json::parse(json), today);
      ADD_FAILURE() << "accepted";
    } catch (const FieldRefused& e) {
      EXPECT_EQ(e.field(), field);
    }
  }
}

TEST(ApiRows, AScheduledChangeReadsItsTimeAndValues) {
  // "2027-01-02 08:30" gains seconds, and only the members given are set among the scheduled
  // values.
  const ScheduleRequest r =
      scheduleOf(Json::parse(R"({"PLUNO": 9, "DUEAT": "2027-01-02 08:30", "SLPRC": 4.2, "PLUNAME": "新"})"));
  EXPECT_EQ(r.pluNo, 9);
  EXPECT_EQ(r.dueAt, "2027-01-02 08:30:00");
  content::ScheduledValues expected;
  expected.SLPRC = *link::Amount::parse("4.2");
  expected.PLUNAME = "新";
  EXPECT_EQ(r.values, expected);

  // A time that is not a date or is missing is refused under DUEAT, TARE is refused as a member a
  // schedule cannot carry, and "x" as a price is refused under SLPRC.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"PLUNO": 9, "DUEAT": "tomorrow", "SLPRC": 1})", "DUEAT"},
      {R"({"PLUNO": 9, "SLPRC": 1})", "DUEAT"},
      {R"({"PLUNO": 9, "DUEAT": "2027-01-02 08:30", "TARE": 1})", "TARE"},
      {R"({"PLUNO": 9, "DUEAT": "2027-01-02 08:30", "SLPRC": "x"})", "SLPRC"},
  };
  for (const auto& [json, field] : refused) {
    SCOPED_TRACE(json);
    try {
      scheduleOf(Json::parse(json));
      ADD_FAILURE() << "accepted";
    } catch (const FieldRefused& e) {
      EXPECT_EQ(e.field(), field);
    }
  }
  // A schedule with a time but no values throws an Exception.
  EXPECT_THROW(scheduleOf(Json::parse(R"({"PLUNO": 9, "DUEAT": "2027-01-02 08:30"})")), Exception);
}

}  // namespace
}  // namespace steelyard::api
