// The SQL client against the simulator's SQL service over loopback, and the
// dataset reader against damaged streams.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "core/i18n/error.h"
#include "core/sqlclient/sql_client.h"
#include "sim/simulator.h"

namespace steelyard::sqlclient {
namespace {

class SqlClientTest : public ::testing::Test {
 protected:
  // The folder is named by process id. The destructor stops the simulator before removing the
  // folder.
  SqlClientTest() : root_(std::filesystem::temp_directory_path() / ("sy_sql_" + std::to_string(::getpid()))) {
    sim::SimulatorOptions options;
    options.addresses = {"127.0.0.2"};
    options.port = 0;
    options.root = root_;
    sim_ = std::make_unique<sim::Simulator>(options);
    sim_->start();
  }
  ~SqlClientTest() override {
    sim_->stop();
    std::filesystem::remove_all(root_);
  }
  // Sends one statement to the simulator's SQL service on the port it chose.
  SqlAnswer run(std::string_view statement) { return executeStatement("127.0.0.2", statement, sim_->port()); }

  std::filesystem::path root_;
  std::unique_ptr<sim::Simulator> sim_;
};

TEST_F(SqlClientTest, ErrorTextDoneAndRowsAreTheThreeAnswers) {
  const SqlAnswer error = run("SELECT * FROM NO_SUCH_TABLE");
  EXPECT_FALSE(error.ok);
  EXPECT_NE(error.errorText.find("NO_SUCH_TABLE"), std::string::npos);

  // This update sets the price that the select below reads back as 4.25.
  const SqlAnswer done = run("UPDATE PLU SET PRICE = 4.25 WHERE PLUNO = 1001");
  EXPECT_TRUE(done.ok);
  EXPECT_FALSE(done.rows);

  const SqlAnswer rows = run("SELECT PLUNO, NAME, PRICE FROM PLU WHERE PLUNO IN (1001, 4001) ORDER BY PLUNO");
  // Only a select with results returns rows; the error and the update above do not.
  ASSERT_TRUE(rows.ok && rows.rows);
  const TXSQLClient& data = *rows.rows;
  ASSERT_EQ(data.fields().size(), 3u);
  EXPECT_EQ(data.fields()[1].name, "NAME");
  ASSERT_EQ(data.recordCount(), 2u);
  EXPECT_EQ(data.displayText(0, 0), "1001");
  EXPECT_EQ(data.displayText(0, 2), "4.25");
  EXPECT_EQ(data.displayText(1, 1), "茶叶蛋");
}

TEST_F(SqlClientTest, EveryFieldTypeReadsBackWithFractionsAndWholeSeconds) {
  ASSERT_TRUE(run("CREATE TABLE T(S TEXT, SI SMALLINT, I INT, W WORD, B BOOLEAN, F FLOAT, C CURRENCY, D BCD, "
                  "DA DATE, TI TIME, DT DATETIME, A AUTOINC, L BIGINT)")
                  .ok);
  // 9007199254740993 is 2^53 + 1, which a double cannot hold. Reading it back exactly shows the
  // value does not pass through a floating-point type. 0.125 is exact in binary, so it prints
  // without rounding noise.
  ASSERT_TRUE(run("INSERT INTO T VALUES('名字', -12, 100000, 65535, 1, 0.125, 4.92, 1234.5678, '2024-03-04', "
                  "'08:12:40', '2024-03-04 08:12:40', 7, 9007199254740993)")
                  .ok);
  const SqlAnswer answer = run("SELECT * FROM T");
  ASSERT_TRUE(answer.rows);
  const TXSQLClient& data = *answer.rows;
  const std::vector<std::pair<TFieldType, std::string>> expected = {
      {TFieldType::ftString, "名字"},
      {TFieldType::ftSmallint, "-12"},
      {TFieldType::ftInteger, "100000"},
      {TFieldType::ftWord, "65535"},
      {TFieldType::ftBoolean, "True"},
      {TFieldType::ftFloat, "0.125"},
      {TFieldType::ftCurrency, "4.92"},
      {TFieldType::ftBCD, "1234.5678"},
      {TFieldType::ftDate, "2024-03-04"},
      {TFieldType::ftTime, "08:12:40"},
      {TFieldType::ftDateTime, "2024-03-04 08:12:40"},
      {TFieldType::ftAutoInc, "7"},
      {TFieldType::ftLargeint, "9007199254740993"},
  };
  ASSERT_EQ(data.fields().size(), expected.size());
  ASSERT_EQ(data.recordCount(), 1u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The field's stored type byte is compared with the enum's numeric value.
    EXPECT_EQ(data.fields()[i].dataType, static_cast<std::uint8_t>(expected[i].first)) << i;
    EXPECT_EQ(data.displayText(0, i), expected[i].second) << data.fields()[i].name;
  }
}

TEST(DatasetReader, DateTimesRoundToTheNearestSecond) {
  // 08:12:40 as a double lies a hair below the second.
  const double justBelow = 45355.0 + (8 * 3600 + 12 * 60 + 40) / 86400.0 - 1e-9;
  EXPECT_EQ(formatDateTime(justBelow, TFieldType::ftDateTime), "2024-03-04 08:12:40");
  // 45355.99999999 lies under a millisecond before midnight, so it rounds up into the next day.
  EXPECT_EQ(formatDateTime(45355.99999999, TFieldType::ftDateTime), "2024-03-05 00:00:00");
  // For negative values the day moves back to 12-29, but the .25 fraction still counts forward
  // from that day's midnight, giving 06:00.
  EXPECT_EQ(formatDateTime(-1.25, TFieldType::ftDateTime), "1899-12-29 06:00:00");
  // A value too large to be a date is printed as a plain number.
  EXPECT_EQ(formatDateTime(1e300, TFieldType::ftDate), "1e+300");
}

TEST(DatasetReader, DamagedStreamsRaiseWithoutReadingOrAllocatingBeyondThem) {
  using Bytes = std::vector<std::uint8_t>;
  // one string field, then a row whose length claims 4 GB
  Bytes header = {1, 0, 1, 0, 0, 0, 'a', 1, 0, 0, 0, 'a', 0, 0, 1, 0};
  Bytes hugeLength = header;
  hugeLength.insert(hugeLength.end(), {0xFF, 0xFF, 0xFF, 0xFF, 'x'});
  // The reader must throw rather than allocate 4 GB or read past the single byte 'x' that follows.
  EXPECT_THROW(TXSQLClient::load(hugeLength), Exception);
  // a field count of 65535 with one definition present
  Bytes manyFields = header;
  // The first two bytes are the field count; 0xFFFF claims 65535 fields where only one is defined.
  manyFields[0] = manyFields[1] = 0xFF;
  EXPECT_THROW(TXSQLClient::load(manyFields), Exception);
  // fields of a type that takes no bytes: no endless rows
  Bytes unknownType = header;
  // Byte 14 is the field's type. With a type that takes no bytes, the extra trailing byte must not
  // make the reader produce rows without end.
  unknownType[14] = 99;
  unknownType.push_back(0);
  EXPECT_EQ(TXSQLClient::load(unknownType).recordCount(), 0u);
  // A header with no row data loads as zero records.
  EXPECT_EQ(TXSQLClient::load(header).recordCount(), 0u);
}

}  // namespace
}  // namespace steelyard::sqlclient
