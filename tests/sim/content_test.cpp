// The SQL service's reply layouts and the seeded sample files.
#include <cstring>
#include <set>

#include "core/link/codec.h"
#include "raw_client.h"
#include "sim/seed_data.h"

namespace steelyard::sim::test {
namespace {

using ContentTest = SimFixture;

// Reads the little-endian values of a dataset stream.
class StreamReader {
 public:
  explicit StreamReader(Bytes bytes) : bytes_(std::move(bytes)) {}
  // Copies sizeof(T) bytes at the cursor into a T as they lie and advances. A read that would pass
  // the end throws std::out_of_range instead, so a short stream fails the test with an exception
  // rather than reading beyond the buffer.
  template <typename T>
  T get() {
    if (pos_ + sizeof(T) > bytes_.size()) throw std::out_of_range("stream cut short");
    T v;
    std::memcpy(&v, bytes_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return v;
  }
  // A string is a uint32 byte count followed by that many bytes, with no terminator. The count is
  // checked against what remains before any byte is copied.
  std::string sized() {
    const auto n = get<std::uint32_t>();
    if (pos_ + n > bytes_.size()) throw std::out_of_range("string cut short");
    std::string s(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                  bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return s;
  }
  // True only when every byte has been consumed, which lets a test prove that nothing follows the
  // last row.
  bool atEnd() const { return pos_ == bytes_.size(); }

 private:
  Bytes bytes_;
  std::size_t pos_ = 0;
};

// A SQL request is the byte 0xDA, the statement's byte length as four little-endian bytes, then
// the statement text.
Bytes sqlRequest(std::string_view statement) {
  return cat({{0xDA}, le32(static_cast<std::uint32_t>(statement.size())), text(statement)});
}

TEST_F(ContentTest, SqlRowsComeAsADatasetStream) {
  auto c = connect();
  c->send(sqlRequest("SELECT PLUNO, NAME, PRICE FROM PLU WHERE PLUNO IN (1001, 4001) ORDER BY PLUNO"));
  // Two bytes lead the reply, both 1 here, and the next four bytes give the stream length, least
  // significant byte first.
  EXPECT_EQ(c->receive(2), (Bytes{1, 1}));
  const Bytes size = c->receive(4);
  StreamReader r(c->receive(size[0] | size[1] << 8 | size[2] << 16 | size[3] << 24));
  // The stream opens with a uint16 field count. Each field then gives its name twice, a uint16
  // width, a type byte and a zero byte.
  ASSERT_EQ(r.get<std::uint16_t>(), 3);
  const std::vector<std::pair<std::string, std::uint8_t>> fields = {{"PLUNO", 25}, {"NAME", 1}, {"PRICE", 6}};
  for (const auto& [name, type] : fields) {
    EXPECT_EQ(r.sized(), name);
    EXPECT_EQ(r.sized(), name);
    const auto width = r.get<std::uint16_t>();
    EXPECT_EQ(r.get<std::uint8_t>(), type) << name;
    EXPECT_EQ(r.get<std::uint8_t>(), 0) << name;
    if (type == 1) {
      // For the text field the width matches the UTF-8 length of "茶叶蛋", nine bytes, which is more
      // than the six bytes of "Apples".
      EXPECT_EQ(width, std::string("茶叶蛋").size());
    }
  }
  // Rows follow in ORDER BY order, and each value has the type announced for its column: int64,
  // sized string, then double.
  EXPECT_EQ(r.get<std::int64_t>(), 1001);
  EXPECT_EQ(r.sized(), "Apples");
  EXPECT_DOUBLE_EQ(r.get<double>(), 3.98);
  EXPECT_EQ(r.get<std::int64_t>(), 4001);
  EXPECT_EQ(r.sized(), "茶叶蛋");
  EXPECT_DOUBLE_EQ(r.get<double>(), 1.5);
  EXPECT_TRUE(r.atEnd());
}

TEST_F(ContentTest, SqlErrorsAndStatementsWithoutRows) {
  auto c = connect();
  c->send(sqlRequest("SELEKT nonsense"));
  // A failing statement answers a zero byte and a four-byte length, of which only the low two
  // bytes are used here to read the message.
  EXPECT_EQ(c->receiveByte(), 0);
  const Bytes size = c->receive(4);
  const Bytes message = c->receive(size[0] | size[1] << 8);
  EXPECT_NE(std::string(message.begin(), message.end()).find("syntax error"), std::string::npos);

  // Statements that yield no rows, whether an UPDATE or a SELECT that matches nothing, answer 1
  // then 0 with no stream after them.
  EXPECT_EQ(c->exchange(sqlRequest("UPDATE PLU SET PRICE = 4.10 WHERE PLUNO = 1001"), 2), (Bytes{1, 0}));
  EXPECT_EQ(c->exchange(sqlRequest("SELECT * FROM SALES WHERE SNO < 0"), 2), (Bytes{1, 0}));
  EXPECT_EQ(c->exchange(sqlRequest("SELECT PRICE * 100 FROM PLU WHERE PLUNO = 1001"), 2), (Bytes{1, 1}));
  // The computed column does produce a row, so its stream must be read off before the next
  // request, or its bytes would be taken as the next reply.
  const Bytes streamSize = c->receive(4);
  c->receive(streamSize[0] | streamSize[1] << 8);  // keeps the connection in step
  // An empty statement is answered with a single zero byte.
  EXPECT_EQ(c->exchange(sqlRequest(""), 1), Bytes{0});
}

TEST_F(ContentTest, SeedFillsSalesAndParametersWithWellFormedRecords) {
  // The first seed reports the files it filled, parameters before sales. A second call finds both
  // files present and fills none.
  EXPECT_EQ(scale().seed(), (std::vector<std::uint8_t>{ParameterFile, SalesFile}));
  EXPECT_TRUE(scale().seed().empty()) << "a scale that has the files keeps them";
  ASSERT_EQ(scale().recordCount(SalesFile), kSampleSaleCount);
  ASSERT_EQ(scale().recordCount(ParameterFile), kSampleParameterCount);

  const Bytes sales = scale().fileImage(SalesFile);
  link::ByteReader image(sales);
  std::set<int> types;
  // Walks every sales record field by field. Reads whose values go unchecked only keep the reader
  // aligned, so any change in the layout shows up as a throw or a failed atEnd check.
  while (!image.atEnd()) {
    const auto record = link::ReadRecordImage(image);
    link::ByteReader r(record.body);
    link::SkipBytes(r, 4);
    const int type = link::ReadByte(r);
    types.insert(type);
    EXPECT_TRUE(link::ReadBCDDateTime(r).valid());
    link::SkipBytes(r, 5);
    link::ReadShortText(r);
    EXPECT_EQ(link::ReadBCD(r, 4), 2) << "machine number from 127.0.0.2";
    for (int i = 0; i < 4; ++i) link::ReadBCD(r, 4);
    link::ReadByte(r);
    link::ReadShortText(r);
    link::ReadShortText(r);
    link::SkipBytes(r, 2);
    std::int64_t net = 0, paid = 0;
    // Each line's amount counts towards net unless bit 0 of its flag byte marks the line as
    // deleted.
    for (int items = link::ReadByte(r); items > 0; --items) {
      link::SkipBytes(r, 1);
      const bool deleted = (link::ReadByte(r) & 1) != 0;  // bit 0; bit 1 marks a weighed line
      for (int i = 0; i < 3; ++i) link::ReadBCD(r, 4);
      link::ReadSignedDecimal(r, 4);
      link::ReadSignedDecimal(r, 4);
      const auto amount = link::ReadSignedDecimal(r, 4);
      if (!deleted) net += amount.units();
      link::ReadSignedDecimal(r, 4);
      link::ReadBCD(r, 4);
      link::SkipBytes(r, 5);
      EXPECT_FALSE(link::ReadShortText(r).empty());
      for (int i = 0; i < 5; ++i) link::ReadShortText(r);
      link::ReadBCD(r, 4);  // feature code: the default protocol version has it
    }
    link::SkipBytes(r, 2);
    for (int pays = link::ReadByte(r); pays > 0; --pays) {
      link::SkipBytes(r, 1);
      const int method = link::ReadByte(r);
      const auto amount = link::ReadSignedDecimal(r, 4);
      // Payment method 20 is subtracted and every other method is added, so net must equal paid
      // for each record whose type is not 8.
      paid += method == 20 ? -amount.units() : amount.units();
      link::ReadShortText(r);
      link::ReadShortText(r);
      link::ReadSignedDecimal(r, 4);
      link::ReadSignedDecimal(r, 4);
    }
    EXPECT_TRUE(r.atEnd()) << "sale " << record.recordNo;
    if (type != 8) {
      EXPECT_EQ(net, paid) << "sale " << record.recordNo;
    }
  }
  // Exactly the types 1, 2 and 8 must appear among the seeded sales.
  EXPECT_EQ(types, (std::set<int>{1, 2, 8}));

  const Bytes params = scale().fileImage(ParameterFile);
  link::ByteReader p(params);
  std::set<int> paramTypes;
  while (!p.atEnd()) {
    const auto record = link::ReadRecordImage(p);
    link::ByteReader r(record.body);
    // Each parameter record starts with a non-empty short text and a type byte that selects the
    // layout of the rest.
    EXPECT_FALSE(link::ReadShortText(r).empty());
    const int type = link::ReadByte(r);
    paramTypes.insert(type);
    switch (type) {
      case 0:
        link::ReadShortText(r);
        link::ReadShortText(r);
        break;
      case 1:
      case 3:
        link::ReadByte(r);
        EXPECT_NE(link::ReadShortText(r).find(','), std::string::npos);
        break;
      case 2: {
        // Value, lower bound and upper bound are read as unsigned little-endian words and cast to
        // signed, so negative bounds compare correctly.
        const auto v = static_cast<std::int32_t>(link::ReadLE32(r));
        const auto lo = static_cast<std::int32_t>(link::ReadLE32(r));
        const auto hi = static_cast<std::int32_t>(link::ReadLE32(r));
        EXPECT_TRUE(lo <= v && v <= hi);
        break;
      }
      case 4: {
        const auto v = link::ReadSignedDecimal(r, 4);
        const auto lo = link::ReadSignedDecimal(r, 4);
        const auto hi = link::ReadSignedDecimal(r, 4);
        EXPECT_TRUE(lo <= v && v <= hi);
        break;
      }
      default:
        ADD_FAILURE() << "type " << type;
    }
    EXPECT_TRUE(r.atEnd()) << "parameter " << record.recordNo;
  }
  // All five parameter types must be present in the seeded file.
  EXPECT_EQ(paramTypes, (std::set<int>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace steelyard::sim::test
