/*
 * Drives each scale file and record operation against a ScriptedPeer over loopback TCP. Each test
 * checks two things: the exact bytes the station sends, and the full catalog text of any error it
 * raises. A test builds a Link, scripts the bytes the peer expects and replies with, starts the
 * link, runs one operation on link.client, then calls finish. An empty result from finish means
 * the peer saw exactly the script and nothing after it. Record images come from WriteRecordImage,
 * so expectations follow the framing the station code uses, and supplyRecords hands record pairs
 * to the write dialogues in order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/i18n/error.h"
#include "core/link/scale_files.h"
#include "core/link/scale_ops.h"
#include "link_test_util.h"
#include "scripted_peer.h"

namespace steelyard::link {
namespace {

using mainconsts::Id;
using testing::Bytes;
using testing::concat;
using testing::hex;
using testing::messageOf;
using testing::ScriptedPeer;

// File number used by most tests. It is the second byte of every request here and shows as 0x25 in
// the error texts.
constexpr std::uint8_t kPlu = 0x25;
const Bytes kVersion = hex("8D A1 33 01");  // 20160909 as LE32

// A scripted scale and a connected station client around one test.
struct Link {
  ScriptedPeer peer;
  TTCPClient client;
  // The peer thread is started first so it is already waiting to accept. RequireConnected turns a
  // failed connect into an exception naming address and port.
  void start() {
    peer.start();
    client.SetRemote(peer.address(), peer.port());
    client.RequireConnected();
  }
  // The client is closed before joining the peer. Without a close step, the peer keeps reading
  // trailing bytes until the station closes or 10 s pass in silence, so finish would otherwise
  // stall.
  std::string finish() {
    client.Close();
    return peer.finish();
  }
};

// Builds the wire image of one record through a MemoryStream, so expected bytes use the same
// framing the code under test writes.
Bytes image(std::uint32_t recordNo, const Bytes& body) {
  MemoryStream s;
  WriteRecordImage(s, recordNo, body);
  return Bytes(s.bytes().begin(), s.bytes().end());
}

// Supplies the given (record, body) pairs, then the end marker.
RecordSupplier supplyRecords(std::vector<std::pair<std::uint32_t, Bytes>> records) {
  // The position is shared through a shared_ptr, so every copy of the returned std::function
  // advances the same counter and the lambda stays copyable.
  auto next = std::make_shared<std::size_t>(0);
  return
      [records = std::move(records), next](MemoryStream& scratch, std::uint32_t& recordNo, std::size_t& len) {
        // Each call must receive an empty, rewound scratch stream. These checks catch a dialogue
        // that reuses the buffer of the previous record without clearing it.
        EXPECT_EQ(scratch.size(), 0u);
        EXPECT_EQ(scratch.position(), 0u);
        // Once every pair has been handed out, record number 0 signals the end. len is left as it
        // was.
        if (*next == records.size()) {
          recordNo = 0;
          return;
        }
        // Pairs come out in order. For {{1, A1}, {2, B1 B2}}, the first call yields 1 with one
        // byte and the second yields 2 with two bytes.
        const auto& [no, body] = records[(*next)++];
        scratch.write(body);
        recordNo = no;
        len = body.size();
      };
}

// ---- Write file -------------------------------------------------------------

TEST(ScaleWriteFile, ThreeRecordsThenTheEndMarker) {
  // The first record follows the request and version directly. Each later record goes alone after
  // the scale's 06, and the closing four zero bytes get no reply.
  Link link;
  link.peer.expect(concat({hex("C5 25"), kVersion, image(1, hex("A1"))}))
      .reply("06")
      .expect(image(2, hex("B1 B2")))
      .reply("06")
      .expect(image(3, {}))
      .reply("06")
      .expect("00 00 00 00");
  link.start();
  ScaleWriteFile(link.client, kPlu, kStationProtocolVersion,
                 supplyRecords({{1, hex("A1")}, {2, hex("B1 B2")}, {3, {}}}));
  EXPECT_EQ(link.finish(), "");  // and nothing after the end marker
}

// With no records, the end marker follows the request and version at once, with no reply expected.
TEST(ScaleWriteFile, EmptyFileSendsRequestAndEndMarkerOnly) {
  Link link;
  link.peer.expect(concat({hex("C5 25"), kVersion, hex("00 00 00 00")}));
  link.start();
  ScaleWriteFile(link.client, kPlu, kStationProtocolVersion, supplyRecords({}));
  EXPECT_EQ(link.finish(), "");
}

// Any reply but 06 ends the write. The text carries the file number and the reply byte, here 0x25
// and 0x15, and no end marker follows.
TEST(ScaleWriteFile, ANakAfterARecordNamesFileAndReply) {
  Link link;
  link.peer.expect(concat({hex("C5 25"), kVersion, image(7, hex("01"))})).reply("15");
  link.start();
  EXPECT_EQ(messageOf([&] {
              ScaleWriteFile(link.client, kPlu, kStationProtocolVersion, supplyRecords({{7, hex("01")}}));
            }),
            Exception::formatCatalog(Id::err_write_file, 0x25, 0x15));
  EXPECT_EQ(link.finish(), "");
}

// Numbers from 100000000 up to the uint32 maximum are refused before the request itself goes out,
// so a peer with no steps sees nothing.
TEST(ScaleWriteFile, OutOfRangeRecordFromTheSupplierIsRefusedBeforeSending) {
  for (std::uint32_t bad : {100000000u, 4294967295u}) {
    Link link;
    link.start();
    EXPECT_EQ(messageOf([&] {
                ScaleWriteFile(link.client, kPlu, kStationProtocolVersion, supplyRecords({{bad, hex("01")}}));
              }),
              Exception::formatCatalog(Id::err_record_number_range, std::to_string(bad)));
    EXPECT_EQ(link.finish(), "");  // not one byte went out
  }
}

TEST(ScaleWriteFile, TheScalesAnswerToARecordComesBeforeAFaultOfTheNext) {
  // The next record is made while the scale takes in the one sent: a refused
  // record is reported as such, and a bad next record only once the sent
  // one is acknowledged, with nothing of it on the wire.
  struct Case {
    const char* reply;
    std::string message;
  };
  // With 15, the refusal is reported even though the next record is bad. With 06, the range error
  // names 100000000 in decimal.
  for (const Case& c : {Case{"15", Exception::formatCatalog(Id::err_write_file, 0x25, 0x15)},
                        Case{"06", Exception::formatCatalog(Id::err_record_number_range, "100000000")}}) {
    Link link;
    link.peer.expect(concat({hex("C5 25"), kVersion, image(1, hex("A1"))})).reply(c.reply);
    link.start();
    EXPECT_EQ(messageOf([&] {
                ScaleWriteFile(link.client, kPlu, kStationProtocolVersion,
                               supplyRecords({{1, hex("A1")}, {100000000u, hex("B1")}}));
              }),
              c.message);
    EXPECT_EQ(link.finish(), "");
  }
}

// Two supplier faults, neither of which reaches the wire.
TEST(ScaleWriteFile, BodyLongerThanItsLengthFieldIsRefused) {
  Link link;
  link.start();
  // resize makes scratch hold all 70000 bytes, so only the size limit can trip, and the error
  // names record 5 and the length.
  const RecordSupplier tooLong = [](MemoryStream& s, std::uint32_t& no, std::size_t& len) {
    s.resize(70000);
    no = 5;
    len = 70000;
  };
  EXPECT_EQ(messageOf([&] { ScaleWriteFile(link.client, kPlu, kStationProtocolVersion, tooLong); }),
            Exception::formatCatalog(Id::err_body_too_long, 5, 70000));
  // Here len is 3 while scratch holds 2 bytes, so reading the body from scratch fails as a stream
  // read error.
  const RecordSupplier beyondScratch = [](MemoryStream& s, std::uint32_t& no, std::size_t& len) {
    s.write("ab", 2);
    no = 5;
    len = 3;
  };
  EXPECT_EQ(messageOf([&] { ScaleWriteFile(link.client, kPlu, kStationProtocolVersion, beyondScratch); }),
            Exception::formatCatalog(Id::sys_stream_read_error));
  EXPECT_EQ(link.finish(), "");
}

// ---- Merge write ------------------------------------------------------------

TEST(ScaleMergeWriteFile, OnlyTheRecordsTheScaleAsksForAreSent) {
  // Merge write offers record numbers alone. On 06 the next number follows without the record; on
  // E0 the record's image is sent and must be answered with 06. The return counts images sent,
  // here only record 2.
  Link link;
  link.peer.expect(concat({hex("C8 25"), kVersion, hex("00 00 00 01")}))
      .reply("06")
      .expect("00 00 00 02")
      .reply("E0")
      .expect(image(2, hex("22 22")))
      .reply("06")
      .expect("00 00 00 03")
      .reply("06")
      .expect("00 00 00 00");
  link.start();
  EXPECT_EQ(ScaleMergeWriteFile(link.client, kPlu, kStationProtocolVersion,
                                supplyRecords({{1, hex("11")}, {2, hex("22 22")}, {3, hex("33")}})),
            1u);  // the scale took record 2 only
  EXPECT_EQ(link.finish(), "");
}

// E1 is no valid answer to an offered number, and E0 is no valid answer to a sent image. Either
// ends the dialogue with the reply byte in the text and nothing more sent.
TEST(ScaleMergeWriteFile, UnexpectedRepliesAreErrors) {
  {
    Link link;
    link.peer.expect(concat({hex("C8 25"), kVersion, hex("00 00 00 01")})).reply("E1");
    link.start();
    EXPECT_EQ(
        messageOf([&] {
          ScaleMergeWriteFile(link.client, kPlu, kStationProtocolVersion, supplyRecords({{1, hex("11")}}));
        }),
        Exception::formatCatalog(Id::err_mergewrite_file, 0x25, 0xE1));
    EXPECT_EQ(link.finish(), "");
  }
  {
    Link link;
    link.peer.expect(concat({hex("C8 25"), kVersion, hex("00 00 00 01")}))
        .reply("E0")
        .expect(image(1, hex("11")))
        .reply("E0");
    link.start();
    EXPECT_EQ(
        messageOf([&] {
          ScaleMergeWriteFile(link.client, kPlu, kStationProtocolVersion, supplyRecords({{1, hex("11")}}));
        }),
        Exception::formatCatalog(Id::err_mergewrite_file, 0x25, 0xE0));
    EXPECT_EQ(link.finish(), "");
  }
}

// Even with no records, the C8 request and version go out, followed directly by the end marker.
TEST(ScaleMergeWriteFile, EmptySupplierStillSendsTheRequestBeforeTheEndMarker) {
  Link link;
  link.peer.expect(concat({hex("C8 25"), kVersion, hex("00 00 00 00")}));
  link.start();
  ScaleMergeWriteFile(link.client, kPlu, kStationProtocolVersion, supplyRecords({}));
  EXPECT_EQ(link.finish(), "");
}

// ---- The end marker, which gets no reply -------------------------------------

// Closing after either dialogue half-closes and waits for the scale to close
// its side, so the scale has read the end marker when Close returns, even a
// scale that takes a moment over it.
TEST(EndMarker, CloseReturnsOnlyOnceTheScaleClosedItsSide) {
  struct Case {
    const char* name;
    Bytes request;
    std::function<void(TTCPClient&)> dialogue;
  };
  const Case cases[] = {
      {"write file", concat({hex("C5 25"), kVersion, hex("00 00 00 00")}),
       [](TTCPClient& c) { ScaleWriteFile(c, kPlu, kStationProtocolVersion, supplyRecords({})); }},
      {"merge write", concat({hex("C8 25"), kVersion, hex("00 00 00 00")}),
       [](TTCPClient& c) { ScaleMergeWriteFile(c, kPlu, kStationProtocolVersion, supplyRecords({})); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Link link;
    // The peer takes the request, then requires the end of stream with no further byte, waits 20
    // ms and only then closes.
    link.peer.expect(c.request).expectEnd().pause(std::chrono::milliseconds(20)).close();
    link.start();
    c.dialogue(link.client);
    // closed() is read right after Close returns. With the 20 ms pause, it can only be true if
    // Close waited for the peer's close.
    link.client.Close();
    EXPECT_TRUE(link.peer.closed());
    EXPECT_EQ(link.peer.finish(), "");
  }
}

// The connection stays open after the end marker: the next command follows.
TEST(EndMarker, TheNextCommandFollowsOnTheSameConnection) {
  // The count request C7 25 FF follows the end marker on the same socket, and the reply 00 00 00
  // 07 is read as 7.
  Link link;
  link.peer.expect(concat({hex("C5 25"), kVersion, hex("00 00 00 00")}))
      .expect("C7 25 FF")
      .reply("00 00 00 07");
  link.start();
  ScaleWriteFile(link.client, kPlu, kStationProtocolVersion, supplyRecords({}));
  EXPECT_EQ(ScaleCountRecords(link.client, kPlu, kSelectorGeneric), 7u);
  EXPECT_EQ(link.finish(), "");
}

// ---- Read file --------------------------------------------------------------

TEST(ScaleReadFile, RecordsAreAcknowledgedAndAppended) {
  // Each received record is acknowledged by its number in four BCD bytes, so 12345 becomes 00 01
  // 23 45. A status byte in place of a record, here E3, ends the file.
  Link link;
  link.peer.expect(concat({hex("C4 25 FF"), kVersion, hex("00 00 00 00")}))
      .reply(image(1, hex("AA")))
      .expect("00 00 00 01")
      .reply(image(12345, {}))
      .expect("00 01 23 45")
      .reply("E3");
  link.start();
  MemoryStream dest(hex("77"));  // earlier content stays in front
  ScaleReadFile(link.client, kPlu, kSelectorGeneric, kStationProtocolVersion, dest);
  // Images are appended exactly as received, record header included, one after another.
  EXPECT_EQ(dest.vector(), concat({hex("77"), image(1, hex("AA")), image(12345, {})}));
  EXPECT_EQ(link.finish(), "");
}

// An error status as the very first reply means an empty file, not an exception, and the consumer
// is never called.
TEST(ScaleReadFile, FirstReplyAnErrorStatusIsAnEmptyFile) {
  Link link;
  link.peer.expect(concat({hex("C4 25 FF"), kVersion, hex("00 00 00 00")})).reply("E3");
  link.start();
  int calls = 0;
  ScaleReadFile(link.client, kPlu, kSelectorGeneric, kStationProtocolVersion,
                [&](std::uint32_t, std::span<const std::uint8_t>, bool&) { ++calls; });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(link.finish(), "");
}

// Clearing proceed makes the station answer with 99 99 99 00 instead of the record number. A
// record the scale had already sent is still delivered and acknowledged normally until a status
// ends the read.
TEST(ScaleReadFile, AConsumerThatStopsSendsTheStopAcknowledgement) {
  Link link;
  link.peer.expect(concat({hex("C4 25 FF"), kVersion, hex("00 00 00 00")}))
      .reply(image(1, hex("AA BB")))
      .expect("99 99 99 00")
      .reply(image(2, hex("CC")))  // a record that was already on its way
      .expect("00 00 00 02")
      .reply("E0");
  link.start();
  std::vector<std::uint32_t> seen;
  std::vector<Bytes> images;
  ScaleReadFile(link.client, kPlu, kSelectorGeneric, kStationProtocolVersion,
                [&](std::uint32_t no, std::span<const std::uint8_t> img, bool& proceed) {
                  // proceed comes in true on each call, even for the record after the stop.
                  EXPECT_TRUE(proceed);
                  seen.push_back(no);
                  images.emplace_back(img.begin(), img.end());
                  // Only record 1 asks to stop.
                  proceed = no != 1;
                });
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(images.front(), image(1, hex("AA BB")));
  EXPECT_EQ(link.finish(), "");
}

// The number 00 00 00 1A holds the digit A, which is not decimal, so the read fails and the text
// quotes all four bytes as hex.
TEST(ScaleReadFile, NonDecimalRecordNumberIsRefusedNamingItsBytes) {
  Link link;
  link.peer.expect(concat({hex("C4 25 FF"), kVersion, hex("00 00 00 00")})).reply("00 00 00 1A 00 00");
  link.start();
  EXPECT_EQ(messageOf([&] {
              ScaleReadFile(link.client, kPlu, kSelectorGeneric, kStationProtocolVersion,
                            [](std::uint32_t, std::span<const std::uint8_t>, bool&) {});
            }),
            Exception::formatCatalog(Id::err_bcd_invalid, "0000001A"));
  EXPECT_EQ(link.finish(), "");
}

// ---- Count, read, write and delete records ----------------------------------

TEST(ScaleCountRecords, CountsAndErrors) {
  struct Case {
    const char* reply;
    std::uint32_t count;
  };
  // Counts are four BCD bytes: 00 01 23 45 reads as 12345, and 99 99 99 99 reads as 99999999.
  for (const Case& c : {Case{"00 00 00 00", 0}, Case{"00 01 23 45", 12345}, Case{"99 99 99 99", 99999999}}) {
    Link link;
    link.peer.expect("C7 25 FF").reply(c.reply);
    link.start();
    EXPECT_EQ(ScaleCountRecords(link.client, kPlu, kSelectorGeneric), c.count);
    EXPECT_EQ(link.finish(), "");
  }
  Link link;
  // E5 is a status, not the start of a count. Only that byte is consumed, so the following AB is
  // still there to read.
  link.peer.expect("C7 25 FF").reply("E5 AB");
  link.start();
  EXPECT_EQ(messageOf([&] { ScaleCountRecords(link.client, kPlu, kSelectorGeneric); }),
            Exception::formatCatalog(Id::err_recordcount_file, 0x25, 0xE5));
  EXPECT_EQ(link.client.ReceiveOneByte(), 0xAB);  // nothing after the status was consumed
  EXPECT_EQ(link.finish(), "");
}

// ReadRecord replaces dest's content from the start. The ten FF bytes give way to the six-byte
// reply, the position returns to 0, and the return is the image length: 6 for the empty body, 9
// for the 3-byte one.
TEST(ScaleReadRecord, ImageFromTheStartAndEmptyBody) {
  Link link;
  link.peer.expect(concat({hex("C0 13 00"), kVersion, hex("00 00 00 01")}))
      .reply("00 00 00 01 00 00")
      .expect(concat({hex("C0 25 FF"), kVersion, hex("00 00 00 09")}))
      .reply(image(9, hex("01 02 03")));
  link.start();
  MemoryStream dest(hex("FF FF FF FF FF FF FF FF FF FF"));
  EXPECT_EQ(
      ScaleReadRecord(link.client, kFileSystemInfo, kSelectorSpecific, kStationProtocolVersion, 1, dest), 6u);
  EXPECT_EQ(dest.vector(), hex("00 00 00 01 00 00"));
  EXPECT_EQ(dest.position(), 0u);
  EXPECT_EQ(ScaleReadRecord(link.client, kPlu, kSelectorGeneric, kStationProtocolVersion, 9, dest), 9u);
  EXPECT_EQ(dest.vector(), image(9, hex("01 02 03")));
  EXPECT_EQ(link.finish(), "");
}

// Protocol version 0 is sent as four zero bytes. The message names file 0x13, record 1 and status
// 0xE2.
TEST(ScaleReadRecord, ErrorStatusNamesFileRecordAndCode) {
  Link link;
  link.peer.expect(concat({hex("C0 13 00"), Bytes(4, 0), hex("00 00 00 01")})).reply("E2");
  link.start();
  MemoryStream dest;
  EXPECT_EQ(messageOf([&] { ScaleReadRecord(link.client, kFileSystemInfo, kSelectorSpecific, 0, 1, dest); }),
            Exception::formatCatalog(Id::err_read_record, 0x13, 1, 0xE2));
  EXPECT_EQ(link.finish(), "");
}

// Record 0 is refused here, unlike in the write-file end marker, and so are 100000000 and
// 123456789. All three operations check before sending anything.
TEST(ScaleRecordOps, RecordNumbersOutsideTheRangeAreRefusedBeforeSending) {
  Link link;
  link.start();
  MemoryStream dest;
  for (std::uint32_t bad : {0u, 100000000u, 123456789u}) {
    const std::string expected = Exception::formatCatalog(Id::err_record_number_range, std::to_string(bad));
    EXPECT_EQ(messageOf([&] { ScaleReadRecord(link.client, kPlu, kSelectorGeneric, 1, bad, dest); }),
              expected);
    // Argument order is file, record, version, body, so bad sits in the record slot.
    EXPECT_EQ(messageOf([&] { ScaleWriteRecord(link.client, kPlu, bad, 1, hex("01")); }), expected);
    EXPECT_EQ(messageOf([&] { ScaleDeleteRecord(link.client, kPlu, kSelectorGeneric, bad); }), expected);
  }
  EXPECT_EQ(link.finish(), "");
}

// Request, version and image form one write. Status 00 is success; any other, here E4, raises an
// error naming the file and status but not the record.
TEST(ScaleWriteRecord, OneFrameAndStatus) {
  Link link;
  link.peer.expect(concat({hex("C1 31"), kVersion, image(1, hex("41 42"))}))
      .reply("00")
      .expect(concat({hex("C1 31"), kVersion, image(2, hex("43"))}))
      .reply("E4");
  link.start();
  ScaleWriteRecord(link.client, kFileShopName, 1, kStationProtocolVersion, hex("41 42"));
  EXPECT_EQ(
      messageOf([&] { ScaleWriteRecord(link.client, kFileShopName, 2, kStationProtocolVersion, hex("43")); }),
      Exception::formatCatalog(Id::err_write_record_norecno, 0x31, 0xE4));
  EXPECT_EQ(link.finish(), "");
}

TEST(ScaleDeleteRecord, FramingAndErrorText) {
  Link link;
  // Record 25 travels as 00 00 00 25 after the file and selector bytes.
  link.peer.expect("C2 25 FF 00 00 00 25").reply("00").expect("C2 25 FF 00 00 00 25").reply("E1");
  link.start();
  ScaleDeleteRecord(link.client, kPlu, kSelectorGeneric, 25);
  const std::string msg = messageOf([&] { ScaleDeleteRecord(link.client, kPlu, kSelectorGeneric, 25); });
  // The literal Chinese text pins the catalog itself. File 0x25 and record 25 both print as 25,
  // and the status prints as E1.
  EXPECT_EQ(msg, "删文件 (25) 的记录 (25) 发生错误. 错误代码是: E1");
  EXPECT_EQ(link.finish(), "");
}

TEST(ScaleDeleteFile, FramingAndErrorText) {
  Link link;
  // Delete file sends only file and selector: kFilePromotion with the specific selector gives 50
  // 00.
  link.peer.expect("C6 50 00").reply("00").expect("C6 25 FF").reply("EE");
  link.start();
  ScaleDeleteFile(link.client, kFilePromotion, kSelectorSpecific);
  EXPECT_EQ(messageOf([&] { ScaleDeleteFile(link.client, kPlu, kSelectorGeneric); }),
            Exception::formatCatalog(Id::err_delete_file, 0x25, 0xEE));
  EXPECT_EQ(link.finish(), "");
}

// ---- Write file block -------------------------------------------------------

TEST(ScaleWriteFileBlock, RequestSizeImageAndAck) {
  // Forty records of 20-byte bodies make 40 × 26 = 1040 bytes, sent as the little-endian length 10
  // 04 00 00 after the request and version. One 06 answers the whole image.
  Bytes fileImage;
  for (std::uint32_t no = 1; no <= 40; ++no)
    fileImage = concat({fileImage, image(no, Bytes(20, std::uint8_t(no)))});
  ASSERT_GT(fileImage.size(), 512u);  // goes out in several pieces
  Link link;
  link.peer.expect(concat({hex("CA 25"), kVersion}))
      .expect("10 04 00 00")
      .expect(fileImage)
      .reply("06")
      .expect(concat({hex("CA 25"), kVersion, hex("00 00 00 00")}))
      .reply("15");
  link.start();
  MemoryStream s(fileImage);
  ScaleWriteFileBlock(link.client, kPlu, kStationProtocolVersion, s);
  MemoryStream empty;
  // An empty stream sends length 0, and a 15 reply raises the write-file error.
  EXPECT_EQ(messageOf([&] { ScaleWriteFileBlock(link.client, kPlu, kStationProtocolVersion, empty); }),
            Exception::formatCatalog(Id::err_write_file, 0x25, 0x15));
  EXPECT_EQ(link.finish(), "");
}

// ---- File images and the protocol version -----------------------------------

TEST(FileImageSupplier, SendsEachRecordOfAnImage) {
  // The supplier walks the records in stored order, so record 3 goes out before record 1.
  const Bytes fileImage = concat({image(3, hex("33")), image(1, hex("11 11"))});
  Link link;
  link.peer.expect(concat({hex("C5 25"), kVersion, image(3, hex("33"))}))
      .reply("06")
      .expect(image(1, hex("11 11")))
      .reply("06")
      .expect("00 00 00 00");
  link.start();
  ScaleWriteFile(link.client, kPlu, kStationProtocolVersion, fileImageSupplier(fileImage));
  EXPECT_EQ(link.finish(), "");
}

TEST(FileImageSupplier, CutImagesAndRecordZeroAreRefused) {
  MemoryStream scratch;
  std::uint32_t no = 0;
  std::size_t len = 0;
  const Bytes cut = concat({image(1, hex("11")), hex("00 00 00 02 05 00 01")});
  RecordSupplier a = fileImageSupplier(cut);
  a(scratch, no, len);
  EXPECT_EQ(no, 1u);
  // The second call gets an empty scratch, as a dialogue would give it.
  scratch.clear();
  EXPECT_EQ(messageOf([&] { a(scratch, no, len); }),
            Exception::formatCatalog(Id::err_file_image_truncated, 7));
  // A record numbered 0 would end the write early and drop what follows.
  const Bytes zero = concat({hex("00 00 00 00 01 00 AA"), image(2, hex("22"))});
  RecordSupplier b = fileImageSupplier(zero);
  EXPECT_EQ(messageOf([&] { b(scratch, no, len); }),
            Exception::formatCatalog(Id::err_record_number_range, "0"));
}

TEST(ReadScaleProtocolVersion, FromRecordOneOfFileNineteen) {
  struct Case {
    Bytes reply;
    std::uint32_t version;
  };
  const Bytes request = concat({hex("C0 13 00"), kVersion, hex("00 00 00 01")});
  // The first four body bytes are read as BCD, and the trailing 41 is ignored. Every other case
  // falls back to 20160909, the value kVersion encodes: a value above it, a body under four bytes,
  // a status reply, and a non-decimal digit.
  for (const Case& c : {Case{image(1, hex("20 13 03 01 41")), 20130301},
                        Case{image(1, hex("20 17 01 01")), 20160909}, Case{image(1, hex("20 13")), 20160909},
                        Case{hex("E1"), 20160909}, Case{image(1, hex("2A 13 03 01")), 20160909}}) {
    Link link;
    link.peer.expect(request).reply(c.reply);
    link.start();
    EXPECT_EQ(readScaleProtocolVersion(link.client), c.version);
    EXPECT_EQ(link.finish(), "");
  }
}

TEST(ScaleFiles, TableIsSortedAndFindable) {
  const auto table = scaleFileTable();
  // The table must be strictly ascending by file number.
  for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].number, table[i].number);
  ASSERT_NE(findScaleFile(0x25), nullptr);
  EXPECT_EQ(findScaleFile(0x25)->name, "plu");
  // A number with no entry yields nullptr.
  EXPECT_EQ(findScaleFile(0x02), nullptr);
}

}  // namespace
}  // namespace steelyard::link
