// Each injected fault, seen from a raw station, and the fault settings' text form.
#include "raw_client.h"

namespace steelyard::sim::test {
namespace {

using FaultTest = SimFixture;
// The file the fault tests use. In decimal it is 37, the file named by the "error=37/2:E5" setting
// below.
constexpr std::uint8_t kFile = 0x25;

// Applies the settings in order to a single Faults value, so a later setting such as "clear"
// undoes what earlier ones set.
Faults faultsFrom(std::initializer_list<const char*> settings) {
  Faults f;
  for (const char* s : settings) applyFaultSetting(f, s);
  return f;
}

// Only the first frame of a write-file dialogue carries the 0xC5 header, the file and the version
// before the record; later frames are the bare record. The body is the low byte of the record
// number.
Bytes writeFileFrame(std::uint32_t record, bool first) {
  const Bytes image = recordImage(record, {static_cast<std::uint8_t>(record)});
  return first ? cat({{0xC5, kFile}, kVersion, image}) : image;
}

TEST(FaultSettings, TextFormsParse) {
  const Faults f = faultsFrom({"delay=3500", "close-after=4", "error=37:E3", "error=0x30/12:e5", "refuse=17/9",
                               "merge=missing", "trickle=20"});
  EXPECT_EQ(f.replyDelayMs, 3500);
  EXPECT_EQ(f.closeAfterRecords, 4);
  // "error=37:E3" names no record, so it covers all of file 37: asking with or without a record
  // number gives E3.
  EXPECT_EQ(f.statusFor(37), 0xE3);
  EXPECT_EQ(f.statusFor(37, 5), 0xE3);
  EXPECT_EQ(f.statusFor(48), std::nullopt);
  // "error=0x30/12:e5" accepts a hex file number (48) and a lowercase status and applies only to
  // record 12, so file 48 on its own has no status.
  EXPECT_EQ(f.statusFor(48, 12), 0xE5);
  EXPECT_TRUE(f.refuses(17, 9));
  EXPECT_FALSE(f.refuses(37, 9));
  EXPECT_EQ(f.mergeRule, MergeRule::WantMissing);
  EXPECT_EQ(f.trickleMs, 20);
  // "clear" returns the value to the default-constructed state.
  EXPECT_EQ(faultsFrom({"delay=5", "clear"}), Faults{});

  for (const char* bad : {"delay", "delay=-1", "error=37:20", "error=300:E3", "error=37", "refuse=0",
                          "merge=some", "volume=11", "error=37/x:E3"}) {
    Faults ignored;
    // Each malformed or out-of-range setting must throw std::invalid_argument. The Faults object
    // is thrown away.
    EXPECT_THROW(applyFaultSetting(ignored, bad), std::invalid_argument) << bad;
  }
}

TEST_F(FaultTest, ErrorStatusForAFileOrOneRecord) {
  scale().putFileImage(kFile, cat({recordImage(1, {1}), recordImage(2, {2}), recordImage(3, {3})}));
  scale().setFaults(faultsFrom({"error=37/2:E5", "error=48:E3"}));
  auto c = connect();
  // File 0x30 carries the whole-file status E3, so both the count and the delete-file command
  // answer that single byte.
  EXPECT_EQ(c->exchange({0xC7, 0x30, 0xFF}, 1), Bytes{0xE3}) << "count answers the status byte alone";
  EXPECT_EQ(c->exchange({0xC6, 0x30, 0xFF}, 1), Bytes{0xE3});
  EXPECT_EQ(c->exchange(cat({{0xC0, kFile, 0xFF}, kVersion, bcd4(2)}), 1), Bytes{0xE5});
  // Record 3 of file 37 has no fault and reads back as its seven-byte image.
  EXPECT_EQ(c->exchange(cat({{0xC0, kFile, 0xFF}, kVersion, bcd4(3)}), 7), recordImage(3, {3}));
  // A read-file dialogue ends at the faulty record.
  EXPECT_EQ(c->exchange(cat({{0xC4, kFile, 0xFF}, kVersion, {0, 0, 0, 0}}), 7), recordImage(1, {1}));
  // Acknowledging record 1 asks for record 2, which carries the E5 status.
  EXPECT_EQ(c->exchange(bcd4(1), 1), Bytes{0xE5});
  // A write-file dialogue is answered with it and the file is kept.
  EXPECT_EQ(c->exchange(writeFileFrame(1, true), 1), Bytes{0x06});
  EXPECT_EQ(c->exchange(writeFileFrame(2, false), 1), Bytes{0xE5});
  // The three preset records are still counted after the write-file dialogue stopped.
  EXPECT_EQ(scale().recordCount(kFile), 3u);
}

TEST_F(FaultTest, RefusedRecordGetsNak) {
  scale().setFaults(faultsFrom({"refuse=2"}));
  auto c = connect();
  EXPECT_EQ(c->exchange(writeFileFrame(1, true), 1), Bytes{0x06});
  // 0x15 refuses record 2. No end marker ever arrives, so nothing from this dialogue reaches the
  // file, which stays empty.
  EXPECT_EQ(c->exchange(writeFileFrame(2, false), 1), Bytes{0x15});
  EXPECT_EQ(scale().recordCount(kFile), 0u);
}

TEST_F(FaultTest, CloseAfterRecordsDropsTheConnectionAndKeepsTheFile) {
  scale().putFileImage(kFile, recordImage(100, {}));
  scale().setFaults(faultsFrom({"close-after=2"}));
  auto c = connect();
  EXPECT_EQ(c->exchange(writeFileFrame(1, true), 1), Bytes{0x06});
  EXPECT_EQ(c->exchange(writeFileFrame(2, false), 1), Bytes{0x06});
  // The third record goes past the two-record limit, so the scale drops the connection without
  // replying.
  c->send(writeFileFrame(3, false));
  EXPECT_TRUE(c->closedByPeer());
  // Waits until the server has finished the session, so the file is inspected only after the
  // dropped dialogue has been fully handled.
  awaitSessionsEnded();
  // The buffered records 1 and 2 were never committed, and the file still holds only record 100.
  EXPECT_EQ(scale().fileImage(kFile), recordImage(100, {}));

  // The count is per connection: a read-file stops after two records too.
  scale().putFileImage(kFile, cat({recordImage(1, {}), recordImage(2, {}), recordImage(3, {})}));
  auto d = connect();
  EXPECT_EQ(d->exchange(cat({{0xC4, kFile, 0xFF}, kVersion, {0, 0, 0, 0}}), 6), recordImage(1, {}));
  EXPECT_EQ(d->exchange(bcd4(1), 6), recordImage(2, {}));
  // Acknowledging the second record would call for a third, past the limit, so the connection
  // closes.
  d->send(bcd4(2));
  EXPECT_TRUE(d->closedByPeer());
}

TEST_F(FaultTest, DelayHoldsEveryReply) {
  scale().setFault("delay=300");
  auto c = connect();
  const auto start = std::chrono::steady_clock::now();
  c->send({0xC7, kFile, 0xFF});
  // No byte may arrive during the first 200 ms of the 300 ms delay.
  EXPECT_TRUE(c->silent(200));
  // The empty file's count, four zero bytes, arrives once the delay has passed.
  EXPECT_EQ(c->receive(4), (Bytes{0, 0, 0, 0}));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(FaultTest, TrickleSendsOneByteAtATime) {
  scale().setFaults(faultsFrom({"trickle=400"}));
  auto c = connect();
  c->send({0xC7, kFile, 0xFF});
  // With 400 ms between bytes, the first byte of the four-byte count arrives alone.
  EXPECT_EQ(c->receive(1), Bytes{0});
  EXPECT_TRUE(c->silent(100)) << "the second byte is still on its way";
  EXPECT_EQ(c->receive(3), (Bytes{0, 0, 0}));
}

}  // namespace
}  // namespace steelyard::sim::test
