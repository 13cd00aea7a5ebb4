/*
 * Builds the sample contents that seeding puts into an empty scale: a parameter file of typed
 * settings and a sales file of twelve transactions, plus two extra sales records with unusual
 * content. Each record is written field by field into ImageBuilder's scratch body with the link
 * codec's writers, then wrapped as a numbered record image and appended; release hands back the
 * finished file image. Sales are described as plain structs, with net amounts computed from price
 * and quantity. writeSale turns one sale into its byte layout for a given serial number, machine
 * number and protocol version.
 */
#include "sim/seed_data.h"

#include <charconv>
#include <string>
#include <vector>

#include "core/link/codec.h"

namespace steelyard::sim {

namespace {

using link::Amount;
using link::MemoryStream;

// Builds a file image one record at a time: the body is written into a
// scratch stream, then wrapped in its record head.
class ImageBuilder {
 public:
  MemoryStream& body() { return body_; }
  // Numbers go out in call order, so callers finish records in ascending order, as scale.h
  // requires of file images. Clearing the body lets the next record start empty.
  void finishRecord(std::uint32_t number) {
    link::WriteRecordImage(image_, number, body_.bytes());
    body_.clear();
  }
  Bytes release() { return image_.release(); }

 private:
  MemoryStream image_;
  MemoryStream body_;
};

// Converts cents to Amount units at 100 units per cent, so 398 cents becomes fromUnits(39800).
Amount money(std::int64_t cents) { return Amount::fromUnits(cents * 100); }

// ---- parameters --------------------------------------------------------

enum ParamType : std::uint8_t { Text = 0, YesNo = 1, Integer = 2, Choice = 3, Decimal = 4 };

// A text parameter is its name, the type byte, the value and then an empty options text.
void textParam(ImageBuilder& b, std::uint32_t id, std::string_view name, std::string_view value) {
  link::WriteShortText(b.body(), name);
  link::WriteByte(b.body(), Text);
  link::WriteShortText(b.body(), value);
  link::WriteShortText(b.body(), "");
  b.finishRecord(id);
}

// Yes/no and choice parameters store the selected index as one byte, followed by the
// comma-separated option names.
void optionParam(ImageBuilder& b, std::uint32_t id, std::string_view name, ParamType type, int value,
                 std::string_view options) {
  link::WriteShortText(b.body(), name);
  link::WriteByte(b.body(), type);
  link::WriteByte(b.body(), value);
  link::WriteShortText(b.body(), options);
  b.finishRecord(id);
}

// An integer parameter stores its value, minimum and maximum as LE32.
void integerParam(ImageBuilder& b, std::uint32_t id, std::string_view name, int value, int min, int max) {
  link::WriteShortText(b.body(), name);
  link::WriteByte(b.body(), Integer);
  link::WriteLE32(b.body(), value);
  link::WriteLE32(b.body(), min);
  link::WriteLE32(b.body(), max);
  b.finishRecord(id);
}

// The value, minimum and maximum each go out as a 4-byte signed decimal with four places.
void decimalParam(ImageBuilder& b, std::uint32_t id, std::string_view name, Amount value, Amount min,
                  Amount max) {
  link::WriteShortText(b.body(), name);
  link::WriteByte(b.body(), Decimal);
  for (Amount a : {value, min, max}) link::WriteSignedDecimal("0.0000", b.body(), 4, a);
  b.finishRecord(id);
}

// ---- sales ---------------------------------------------------------------

struct Item {
  std::uint32_t plu;
  std::string_view name;
  std::uint32_t department;
  std::int64_t priceCents;     // per kg or per piece
  std::int64_t quantityMilli;  // grams or pieces x 1000
  bool weighed = false;        // sold by weight: the line's quantity is a weight
  std::int64_t discountCents = 0;
  bool deleted = false;
};

struct Payment {
  std::uint8_t method;  // 1 cash, 7 bank card, 3 stored-value card, 20 change given
  std::int64_t cents;
  std::string_view number = {};
};

struct Sale {
  std::uint8_t type;  // 1 sale, 2 return, 8 cancelled
  link::DateTime when;
  std::uint32_t clerk;
  std::vector<Item> items;
  std::vector<Payment> payments;
  std::string_view memberNumber = {};
  std::string_view memberName = {};
};

// For the apples, 398 x 1235 = 491530, plus 500 makes 492030, and dividing by 1000 gives 492
// cents. The discounted mince gives 660 less 60, which is 600.
std::int64_t netCents(const Item& item) {
  // price x quantity rounded half up to the cent, less the discount
  return (item.priceCents * item.quantityMilli + 500) / 1000 - item.discountCents;
}

std::vector<Sale> sampleSaleList() {
  const auto at = [](unsigned day, unsigned h, unsigned m, unsigned s) {
    return link::DateTime{{2024, 3, day}, {h, m, s}};
  };
  // The positional fields are PLU, name, department, price in cents, quantity in thousandths, then
  // weighed. Here 1235 weighed means 1235 grams of apples, and bread's 2000 means two pieces.
  const Item apples{1001, "Apples", 1, 398, 1235, true};
  const Item bananas{1002, "Bananas", 1, 249, 870, true};
  const Item mince{2001, "Beef mince", 2, 1290, 512, true};
  const Item bread{3001, "Rye bread", 3, 220, 2000};
  const Item eggs{4001, "茶叶蛋", 4, 150, 6000};
  const Item cheese{5001, "Gouda", 5, 1680, 318, true};

  std::vector<Sale> sales;
  // Change given is a payment of method 20: 500 cash against 492 for the apples leaves 8.
  sales.push_back({1, at(4, 8, 12, 40), 1, {apples}, {{1, 500}, {20, 8}}});
  sales.push_back({1, at(4, 8, 20, 5), 1, {mince, bread}, {{7, 1100, "6222****4410"}}});
  sales.push_back(
      {1, at(4, 9, 1, 17), 2, {eggs, bananas, cheese}, {{1, 1700}, {20, 49}}, "M000381", "Li Wei"});
  // Type 2 is a return: two loaves at 220 come to 440.
  sales.push_back({2, at(4, 9, 40, 2), 2, {bread}, {{1, 440}}});  // return of two loaves
  sales.push_back({1, at(4, 11, 5, 59), 1, {cheese, apples}, {{3, 1026, "SV-20913"}}});
  {
    Item discounted = mince;
    discounted.discountCents = 60;
    Item removed = bananas;
    removed.deleted = true;
    // Only the discounted mince is paid (600); the deleted bananas line is still written with its
    // amounts.
    sales.push_back({1, at(5, 8, 3, 11), 3, {discounted, removed}, {{1, 600}}});
  }
  // A cancelled sale carries items but no payments.
  sales.push_back({8, at(5, 8, 30, 45), 3, {apples, eggs}, {}});  // cancelled
  sales.push_back({1, at(5, 10, 44, 52), 1, {bananas}, {{1, 300}, {20, 83}}});
  sales.push_back({1, at(5, 15, 20, 0), 2, {eggs, bread, apples}, {{7, 1832, "6217****0077"}}});
  sales.push_back({1, at(6, 7, 58, 30), 1, {cheese}, {{1, 600}, {20, 66}}});
  sales.push_back({1,
                   at(6, 12, 14, 8),
                   3,
                   {mince, cheese, bananas},
                   {{1, 1000}, {7, 411, "6222****4410"}},
                   "M000117",
                   "王芳"});
  sales.push_back({1, at(6, 18, 45, 21), 2, {apples, apples}, {{1, 1000}, {20, 16}}});
  return sales;
}

// Writes one sales record numbered serial. A header holds the type, BCD date-time, stall, machine,
// clerk and an invoice of 240000 plus serial, followed by the member fields. Then come the item
// lines and the payment lines, each list after its own count byte. Zero-filled gaps hold the fixed
// field positions.
void writeSale(ImageBuilder& b, const Sale& sale, std::uint32_t serial, std::uint32_t machine,
               bool featureCodes) {
  MemoryStream& s = b.body();
  const auto zeros = [&](int n) {
    for (int i = 0; i < n; ++i) link::WriteByte(s, 0);
  };
  zeros(4);
  link::WriteByte(s, sale.type);
  link::WriteBCDDateTime(s, sale.when);
  zeros(5);
  link::WriteShortText(s, "A1");  // stall
  link::WriteBCD(s, 4, machine);
  link::WriteBCD(s, 4, sale.clerk);
  link::WriteBCD(s, 4, 0);                // AID
  link::WriteBCD(s, 4, 0);                // GID
  link::WriteBCD(s, 4, 240000 + serial);  // invoice
  link::WriteByte(s, 0);                  // GNO
  link::WriteShortText(s, sale.memberNumber);
  link::WriteShortText(s, sale.memberName);
  zeros(2);
  link::WriteByte(s, static_cast<std::int64_t>(sale.items.size()));
  int line = 0;
  for (const Item& item : sale.items) {
    ++line;
    link::WriteByte(s, line);
    // In the line flags, 1 marks a deleted line and 2 a weighed one, so a deleted weighed line is
    // 3.
    link::WriteByte(s, (item.deleted ? 1 : 0) | (item.weighed ? 2 : 0));
    link::WriteBCD(s, 4, item.plu);
    link::WriteBCD(s, 4, item.department);
    link::WriteBCD(s, 4, 1);  // group
    link::WriteSignedDecimal("0.00", s, 4, money(item.priceCents));
    link::WriteSignedDecimal("0.000", s, 4, Amount::fromUnits(item.quantityMilli * 10));
    link::WriteSignedDecimal("0.00", s, 4, money(netCents(item)));
    link::WriteSignedDecimal("0.00", s, 4, money(item.discountCents));
    link::WriteBCD(s, 4, serial * 10 + static_cast<std::uint32_t>(line));  // sales number
    zeros(5);
    link::WriteShortText(s, item.name);
    // A code text made of "2", the PLU, "0" and the net cents: the apples in sale 1201 give
    // "210010492".
    link::WriteShortText(s, "2" + std::to_string(item.plu) + "0" + std::to_string(netCents(item)));
    for (int i = 0; i < 3; ++i) link::WriteShortText(s, "");
    link::WriteShortText(s, "");  // reference code
    // Protocol versions from 20130306 on carry one more 4-byte BCD field per line, written as
    // zero.
    if (featureCodes) link::WriteBCD(s, 4, 0);
  }
  zeros(2);
  link::WriteByte(s, static_cast<std::int64_t>(sale.payments.size()));
  line = 0;
  for (const Payment& pay : sale.payments) {
    ++line;
    link::WriteByte(s, line);
    link::WriteByte(s, pay.method);
    link::WriteSignedDecimal("0.00", s, 4, money(pay.cents));
    link::WriteShortText(s, pay.number);
    // A payment with a number also gets the text P<serial>; a payment without one leaves both
    // texts empty.
    link::WriteShortText(s, pay.number.empty() ? "" : "P" + std::to_string(serial));
    // Method 3 also writes 5000 and 5000 minus the amount paid, e.g. 5000 and 3974 for 1026; other
    // methods write two zeros.
    const bool card = pay.method == 3;
    link::WriteSignedDecimal("0.00", s, 4, money(card ? 5000 : 0));
    link::WriteSignedDecimal("0.00", s, 4, money(card ? 5000 - pay.cents : 0));
  }
  b.finishRecord(serial);
}

std::uint32_t machineNumberOf(std::string_view address) {
  const auto dot = address.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? address : address.substr(dot + 1);
  std::uint32_t value = 1;
  std::from_chars(last.data(), last.data() + last.size(), value);
  return value == 0 ? 1 : value;
}

}  // namespace

Bytes sampleParameters() {
  ImageBuilder b;
  textParam(b, 1, "Shop name", "Steelyard Market");
  optionParam(b, 2, "Clear after print", YesNo, 1, "No,Yes");
  optionParam(b, 3, "Key beep", YesNo, 0, "No,Yes");
  integerParam(b, 4, "Auto print delay (s)", 3, 0, 10);
  integerParam(b, 5, "Label copies", 1, 1, 9);
  optionParam(b, 6, "Weight unit", Choice, 0, "kg,g,lb,oz");
  optionParam(b, 7, "Price rounding", Choice, 1, "None,0.05,0.10");
  decimalParam(b, 8, "Tare limit (kg)", Amount::fromUnits(15000), Amount{}, Amount::fromWhole(6));
  decimalParam(b, 9, "Max discount rate", Amount::fromUnits(2000), Amount{}, Amount::fromWhole(1));
  textParam(b, 10, "Receipt footer", "Thank you - see you soon");
  optionParam(b, 43, "Promotions", YesNo, 1, "Off,On");
  optionParam(b, 44, "Discount by amount", YesNo, 0, "Off,On");
  optionParam(b, 45, "Discount by rate", YesNo, 0, "Off,On");
  return b.release();
}

Bytes sampleSales(std::uint32_t protocolVersion, std::string_view address) {
  ImageBuilder b;
  const std::uint32_t machine = machineNumberOf(address);
  const bool featureCodes = protocolVersion >= 20130306;
  // The pre-increment numbers the twelve sales 1201 to 1212.
  std::uint32_t serial = 1200;
  for (const Sale& sale : sampleSaleList()) writeSale(b, sale, ++serial, machine, featureCodes);
  return b.release();
}

Scale::Records oddSales(std::uint32_t protocolVersion, std::string_view address) {
  const std::uint32_t machine = machineNumberOf(address);
  const bool featureCodes = protocolVersion >= 20130306;
  const Item apples{1001, "Apples", 1, 398, 1235, true};
  // A type 3 sale with one apples line paid 492 in cash, which matches its net amount.
  const Sale other{3, {{2024, 3, 6}, {19, 2, 0}}, 1, {apples}, {{1, 492}}};
  Scale::Records records;
  for (const std::uint32_t serial : {1301u, 1302u}) {
    ImageBuilder b;
    writeSale(b, other, serial, machine, featureCodes);
    const Bytes image = b.release();
    // The record is built as an image and read back, so only its body is kept; Records holds
    // bodies without heads.
    link::ByteReader r(image);
    const auto record = link::ReadRecordImage(r);
    records[serial].assign(record.body.begin(), record.body.end());
  }
  // Offset 4, after the four leading zero bytes, holds the sale type, so record 1302 turns into
  // type 1.
  records[1302][4] = 1;                            // a sale...
  // Dropping the last 7 bytes ends the body part way through its final payment, which makes it the
  // damaged record.
  records[1302].resize(records[1302].size() - 7);  // ...cut short
  return records;
}

}  // namespace steelyard::sim
