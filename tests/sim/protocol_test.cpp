// Byte-exact dialogues of every command against the in-process simulator.
#include "raw_client.h"

namespace steelyard::sim::test {
namespace {

using ProtocolTest = SimFixture;

constexpr std::uint8_t kFile = 0x25;

// A read-record request is 0xC0, the file, a selector byte (0xFF unless one is given), the version
// bytes, and the record number as four BCD bytes.
Bytes readRecordRequest(std::uint8_t file, std::uint32_t record, std::uint8_t selector = 0xFF) {
  return cat({{0xC0, file, selector}, kVersion, bcd4(record)});
}

TEST_F(ProtocolTest, SystemInformationRecordsComeFromTheIdentity) {
  auto c = connect();
  // Record 1 of file 0x13 is the BCD record number, a little-endian length of 4, and the
  // identity's eight-digit number packed two digits per byte.
  EXPECT_EQ(c->exchange(readRecordRequest(0x13, 1, 0x00), 10),
            (Bytes{0x00, 0x00, 0x00, 0x01, 0x04, 0x00, 0x20, 0x16, 0x09, 0x09}));
  const std::string version = ScaleIdentity{}.systemVersion;
  const Bytes head = c->exchange(readRecordRequest(0x13, 2, 0x00), 7);
  // Record 2 holds the system version as a one-byte length plus text, so its body length is the
  // text length plus one. A one-letter version "X" gives the body {1, 'X'}.
  EXPECT_EQ(head, cat({bcd4(2), le16(static_cast<std::uint16_t>(version.size() + 1)),
                       {static_cast<std::uint8_t>(version.size())}}));
  EXPECT_EQ(c->receive(version.size()), text(version));
  // Read only.
  EXPECT_EQ(c->exchange(cat({{0xC1, 0x13}, kVersion, recordImage(1, {1})}), 1), Bytes{status::ReadOnly});
  EXPECT_EQ(c->exchange({0xC6, 0x13, 0xFF}, 1), Bytes{status::ReadOnly});
  // File 0x13 holds 2 records, and the count is encoded in BCD.
  EXPECT_EQ(c->exchange({0xC7, 0x13, 0xFF}, 4), (Bytes{0, 0, 0, 2}));

  // An older scale, changed while connected.
  scale().setIdentity({20130301, "X"});
  // The identity 20130301 comes back as 0x20 0x13 0x03 0x01. The record is therefore built from
  // the identity at each request and not fixed when the station connects.
  EXPECT_EQ(c->exchange(readRecordRequest(0x13, 1, 0x00), 10),
            (Bytes{0x00, 0x00, 0x00, 0x01, 0x04, 0x00, 0x20, 0x13, 0x03, 0x01}));
  EXPECT_EQ(c->exchange(readRecordRequest(0x13, 2, 0x00), 8), recordImage(2, {1, 'X'}));
}

TEST_F(ProtocolTest, SingleRecordsAreWrittenReadAndDeleted) {
  auto c = connect();
  // 0xC1 writes one record. Reading a record that was never written answers NoRecord alone.
  EXPECT_EQ(c->exchange(readRecordRequest(kFile, 7), 1), Bytes{status::NoRecord});
  EXPECT_EQ(c->exchange(cat({{0xC1, kFile}, kVersion, recordImage(7, {0xAA, 0xBB})}), 1), Bytes{0x06});
  EXPECT_EQ(c->exchange(cat({{0xC1, kFile}, kVersion, recordImage(3, {})}), 1), Bytes{0x06});
  // A second write replaces the body.
  EXPECT_EQ(c->exchange(cat({{0xC1, kFile}, kVersion, recordImage(7, {0xCC})}), 1), Bytes{0x06});
  EXPECT_EQ(c->exchange(readRecordRequest(kFile, 7), 7), recordImage(7, {0xCC}));
  EXPECT_EQ(c->exchange(readRecordRequest(kFile, 3), 6), recordImage(3, {}));
  // The file image keeps records in ascending number order, so 3 comes before 7 even though 7 was
  // written first.
  EXPECT_EQ(scale().fileImage(kFile), cat({recordImage(3, {}), recordImage(7, {0xCC})}));

  // 0xC2 deletes one record by its BCD number, and deleting the same record again answers
  // NoRecord.
  EXPECT_EQ(c->exchange(cat({{0xC2, kFile, 0xFF}, bcd4(7)}), 1), Bytes{0x06});
  EXPECT_EQ(c->exchange(cat({{0xC2, kFile, 0xFF}, bcd4(7)}), 1), Bytes{status::NoRecord});
  EXPECT_EQ(c->exchange(readRecordRequest(kFile, 7), 1), Bytes{status::NoRecord});
  EXPECT_EQ(scale().recordCount(kFile), 1u);
}

TEST_F(ProtocolTest, CountIsBcdAndDeleteFileEmptiesTheFile) {
  Bytes image;
  for (std::uint32_t r = 1; r <= 12; ++r) image = cat({image, recordImage(r, {static_cast<std::uint8_t>(r)})});
  scale().putFileImage(kFile, image);
  auto c = connect();
  // Twelve records come back as BCD 0x12, not as binary 0x0C.
  EXPECT_EQ(c->exchange({0xC7, kFile, 0xFF}, 4), (Bytes{0x00, 0x00, 0x00, 0x12}));
  // 0xC6 empties the whole file.
  EXPECT_EQ(c->exchange({0xC6, kFile, 0xFF}, 1), Bytes{0x06});
  EXPECT_EQ(c->exchange({0xC7, kFile, 0xFF}, 4), (Bytes{0x00, 0x00, 0x00, 0x00}));
}

TEST_F(ProtocolTest, ReadFileAwaitsEachAcknowledgementAndHonoursStop) {
  scale().putFileImage(kFile, cat({recordImage(2, {0x22}), recordImage(10, {0x10, 0x11}), recordImage(99, {})}));
  auto c = connect();
  // The read-file request starts from record number zero. Each acknowledgement is the BCD number
  // of the record just received.
  const Bytes request = cat({{0xC4, kFile, 0xFF}, kVersion, {0, 0, 0, 0}});
  EXPECT_EQ(c->exchange(request, 7), recordImage(2, {0x22}));
  EXPECT_TRUE(c->silent()) << "the next record waits for the acknowledgement";
  EXPECT_EQ(c->exchange(bcd4(2), 8), recordImage(10, {0x10, 0x11}));
  EXPECT_EQ(c->exchange(bcd4(10), 6), recordImage(99, {}));
  // After the last record, the acknowledgement is answered with EndOfFile and no further record.
  EXPECT_EQ(c->exchange(bcd4(99), 1), Bytes{status::EndOfFile});

  // The stop acknowledgement ends the dialogue with an error status.
  EXPECT_EQ(c->exchange(request, 7), recordImage(2, {0x22}));
  EXPECT_EQ(c->exchange(bcd4(99999900), 1), Bytes{status::EndOfFile});
  // An empty file answers the status at once.
  EXPECT_EQ(c->exchange(cat({{0xC4, 0x40, 0xFF}, kVersion, {0, 0, 0, 0}}), 1), Bytes{status::EndOfFile});
}

TEST_F(ProtocolTest, WriteFileAddsAndReplacesRecordsWhenTheEndMarkerArrives) {
  scale().putFileImage(kFile, cat({recordImage(4, {0x40}), recordImage(500, {0x50})}));
  auto c = connect();
  // 0xC5 opens a write-file dialogue with its first record. Each following frame is one bare
  // record, and each is acknowledged with 0x06.
  EXPECT_EQ(c->exchange(cat({{0xC5, kFile}, kVersion, recordImage(9, {1, 2, 3})}), 1), Bytes{0x06});
  EXPECT_EQ(c->exchange(recordImage(4, {4}), 1), Bytes{0x06});
  EXPECT_EQ(c->exchange(recordImage(9, {9}), 1), Bytes{0x06});
  EXPECT_EQ(scale().fileImage(kFile), cat({recordImage(4, {0x40}), recordImage(500, {0x50})}))
      << "nothing changes before the end marker";
  // Four zero bytes end the dialogue, and only then are the buffered records committed.
  c->send({0, 0, 0, 0});
  EXPECT_TRUE(c->silent()) << "no reply after the end marker";
  // Keyed: record 4 replaced, 9 added, 500 kept; a repeated record keeps its last body.
  const Bytes written = cat({recordImage(4, {4}), recordImage(9, {9}), recordImage(500, {0x50})});
  EXPECT_EQ(scale().fileImage(kFile), written);

  // Header and end marker alone change nothing; only a delete removes records.
  c->send(cat({{0xC5, kFile}, kVersion, {0, 0, 0, 0}}));
  EXPECT_EQ(c->exchange({0xC7, kFile, 0xFF}, 4), (Bytes{0, 0, 0, 3}));
  EXPECT_EQ(scale().fileImage(kFile), written);
}

// One merge rule, with the single-byte answers expected for records 1 to 3 and the file image
// expected afterwards.
struct MergeCase {
  const char* rule;
  Bytes answers;  // for records 1, 2, 3 offered on a file holding record 1
  Bytes finalImage;
};

class MergeTest : public SimFixture, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(MergeTest, TheRuleDecidesWhichBodiesAreAskedFor) {
  const MergeCase& m = GetParam();
  Faults faults;
  // The rule is set through the same text setting the fault tests use.
  applyFaultSetting(faults, std::string("merge=") + m.rule);
  scale().setFaults(faults);
  scale().putFileImage(kFile, recordImage(1, {0xEE}));
  auto c = connect();
  for (std::uint32_t r = 1; r <= 3; ++r) {
    // Only the first offer carries the 0xC8 header, the file and the version. Later offers are
    // bare BCD record numbers.
    const Bytes offer = r == 1 ? cat({{0xC8, kFile}, kVersion, bcd4(r)}) : bcd4(r);
    const std::uint8_t answer = c->exchange(offer, 1)[0];
    ASSERT_EQ(answer, m.answers[r - 1]) << "record " << r;
    // 0xE0 asks for the body, which must then follow as a full record image; 0x06 skips the
    // record.
    if (answer == 0xE0) {
      EXPECT_EQ(c->exchange(recordImage(r, {static_cast<std::uint8_t>(r)}), 1), Bytes{0x06});
    }
  }
  c->send({0, 0, 0, 0});
  // A following command proves the dialogue ended in step.
  EXPECT_EQ(c->exchange({0xC7, kFile, 0xFF}, 4)[3], static_cast<std::uint8_t>(m.finalImage.size() / 7));
  EXPECT_EQ(scale().fileImage(kFile), m.finalImage);
}

// "odd" asks only for records 1 and 3, so record 2 is never added. "missing" asks only for records
// the file lacks, so record 1 keeps its old body 0xEE.
INSTANTIATE_TEST_SUITE_P(
    Rules, MergeTest,
    ::testing::Values(
        MergeCase{"all", {0xE0, 0xE0, 0xE0}, cat({recordImage(1, {1}), recordImage(2, {2}), recordImage(3, {3})})},
        MergeCase{"none", {0x06, 0x06, 0x06}, recordImage(1, {0xEE})},
        MergeCase{"odd", {0xE0, 0x06, 0xE0}, cat({recordImage(1, {1}), recordImage(3, {3})})},
        MergeCase{"missing", {0x06, 0xE0, 0xE0},
                  cat({recordImage(1, {0xEE}), recordImage(2, {2}), recordImage(3, {3})})}),
    [](const auto& info) { return std::string(info.param.rule); });

TEST_F(ProtocolTest, BareMergeEndMarkerIsHarmless) {
  auto c = connect();
  // An end marker outside any merge dialogue gets no reply and leaves the connection able to serve
  // the next command.
  c->send({0, 0, 0, 0});
  EXPECT_EQ(c->exchange({0xC7, kFile, 0xFF}, 4), (Bytes{0, 0, 0, 0}));
}

TEST_F(ProtocolTest, WriteFileBlockAddsAndReplacesTheRecordsOfAWholeImage) {
  scale().putFileImage(kFile, cat({recordImage(1, {0xEE}), recordImage(3, {3})}));
  const Bytes image = cat({recordImage(5, {5, 5}), recordImage(1, {1})});
  auto c = connect();
  // A block write is 0xCA, the file and the version, then the image's byte length as four
  // little-endian bytes, then the image, and it is answered once.
  c->send(cat({{0xCA, kFile}, kVersion}));
  c->send(le32(static_cast<std::uint32_t>(image.size())));
  EXPECT_EQ(c->exchange(image, 1), Bytes{0x06});
  // Records merge by number and stay sorted: 1 is replaced, 3 is kept and 5 is added.
  const Bytes written = cat({recordImage(1, {1}), recordImage(3, {3}), recordImage(5, {5, 5})});
  EXPECT_EQ(scale().fileImage(kFile), written);

  // A cut image is refused and the file stays.
  const Bytes cut(image.begin(), image.end() - 1);
  // One byte short of its last record, the image is refused as a whole with BadRequest.
  EXPECT_EQ(c->exchange(cat({{0xCA, kFile}, kVersion, le32(static_cast<std::uint32_t>(cut.size())), cut}), 1),
            Bytes{status::BadRequest});
  EXPECT_EQ(scale().fileImage(kFile), written);
}

TEST_F(ProtocolTest, DiscoveryByteGetsNoReply) {
  auto c = connect();
  // A lone 0x00 is consumed without a reply and does not disturb the next command, which
  // servedCommands counts as the only 0xC7.
  c->send({0x00});
  EXPECT_TRUE(c->silent());
  EXPECT_EQ(c->exchange({0xC7, kFile, 0xFF}, 4), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(scale().servedCommands(0xC7), 1u);
}

TEST_F(ProtocolTest, GarbageIsAnsweredOrDroppedWithoutHarm) {
  {
    auto c = connect();
    // Not decimal: a record number with nibbles above 9.
    EXPECT_EQ(c->exchange(cat({{0xC0, kFile, 0xFF}, kVersion, {0x1A, 0, 0, 0}}), 1), Bytes{status::BadRequest});
    // The record number 0xFF 0 0 1 also has nibbles above 9, so the write is refused.
    EXPECT_EQ(c->exchange(cat({{0xC1, kFile}, kVersion, {0xFF, 0, 0, 1}, le16(1), {9}}), 1),
              Bytes{status::BadRequest});
    c->send({0x77});  // unknown command
    EXPECT_TRUE(c->closedByPeer());
  }
  {
    auto c = connect();
    // A block size far beyond any file.
    c->send(cat({{0xCA, kFile}, kVersion, le32(0xFFFFFFF0)}));
    EXPECT_TRUE(c->closedByPeer());
  }
  {
    auto c = connect();
    // A record announced with 65535 body bytes, then the station vanishes.
    c->send(cat({{0xC1, kFile}, kVersion, bcd4(1), le16(0xFFFF), {1, 2, 3}}));
  }
  // Waits for all three sessions to end, so the final count shows that the half-sent record was
  // never stored.
  awaitSessionsEnded();
  auto c = connect();
  EXPECT_EQ(c->exchange({0xC7, kFile, 0xFF}, 4), (Bytes{0, 0, 0, 0}));
}

}  // namespace
}  // namespace steelyard::sim::test

namespace steelyard::sim::test {
namespace {

// Random frames behind every command byte, on connections that then vanish:
// the simulator answers or drops them and keeps serving.
TEST_F(ProtocolTest, RandomFramesNeverBringTheSimulatorDown) {
  // A fixed seed makes every run send the same frames.
  std::mt19937 random(20160909);
  const Bytes commands = {0x00, 0xC0, 0xC1, 0xC2, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xCA, 0xDA, 0x5A};
  scale().putFileImage(kFile, recordImage(1, {1}));
  for (int round = 0; round < 300; ++round) {
    auto c = connect();
    // Each frame is one command byte from the list followed by 0 to 39 random bytes; the
    // connection is then dropped.
    Bytes frame{commands[random() % commands.size()]};
    for (std::size_t n = random() % 40; n > 0; --n) frame.push_back(static_cast<std::uint8_t>(random()));
    c->send(frame);
  }
  awaitSessionsEnded();
  auto c = connect();
  // Record 1 still reads back, so both the file and the service outlived the random frames.
  EXPECT_EQ(c->exchange(cat({{0xC0, kFile, 0xFF}, kVersion, bcd4(1)}), 7), recordImage(1, {1}));
}

}  // namespace
}  // namespace steelyard::sim::test
