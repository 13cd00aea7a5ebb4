// Files survive a restart; a dropped write leaves the old file; many
// addresses are many scales.
#include <fstream>

#include "core/i18n/temporary_file.h"
#include "raw_client.h"

namespace steelyard::sim::test {
namespace {

using StoreTest = SimFixture;
// 0x25 is 37 in decimal, which is the number used in the on-disk name file_37.img.
constexpr std::uint8_t kFile = 0x25;

// Reads the whole file. A missing file yields an empty vector, which never equals a non-empty
// image.
Bytes readDiskFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(StoreTest, FilesSurviveARestartAsFileImages) {
  // The expected image holds record 1 before record 12345 even though record 1 is sent second.
  const Bytes image = cat({recordImage(1, {0x31}), recordImage(12345, {1, 2, 3})});
  {
    auto c = connect();
    // Opens a write with the command bytes, the file number, kVersion and the first record. Each
    // record is answered with a single 0x06 byte.
    c->send(cat({{0xC5, kFile}, kVersion, recordImage(12345, {1, 2, 3})}));
    EXPECT_EQ(c->receive(1), Bytes{0x06});
    EXPECT_EQ(c->exchange(recordImage(1, {0x31}), 1), Bytes{0x06});
    // Four zero bytes close the write. The count that follows ends in 2, matching the two records
    // sent.
    c->send({0, 0, 0, 0});
    EXPECT_EQ(c->exchange({0xC7, kFile, 0xFF}, 4), (Bytes{0, 0, 0, 2}));
  }
  // The image on disk is read only after stop, which is the point at which it has been written
  // out.
  sim_->stop();
  EXPECT_EQ(readDiskFile(dir_.path() / kAddress / "file_37.img"), image);

  // The new simulator starts over the same dir_, so it loads the image written above.
  startSim(options());
  EXPECT_EQ(scale().fileImage(kFile), image);
  auto c = connect();
  // Nine bytes is the whole record: 4 of number, 2 of length and 3 of body.
  EXPECT_EQ(c->exchange(cat({{0xC0, kFile, 0xFF}, kVersion, bcd4(12345)}), 9), recordImage(12345, {1, 2, 3}));

  // Deleting the file removes its image from the folder.
  EXPECT_EQ(c->exchange({0xC6, kFile, 0xFF}, 1), Bytes{0x06});
  // Stopping again lets the deletion reach the folder before it is checked.
  sim_->stop();
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / kAddress / "file_37.img"));
}

TEST_F(StoreTest, DroppedWriteLeavesTheOldFile) {
  const Bytes old = recordImage(7, {7});
  // The old image is placed directly, without a connection, so only the interrupted write can
  // change it.
  scale().putFileImage(kFile, old);
  {
    auto c = connect();
    c->send(cat({{0xC5, kFile}, kVersion, recordImage(1, {1})}));
    EXPECT_EQ(c->receive(1), Bytes{0x06});
    EXPECT_EQ(c->exchange(recordImage(2, {2}), 1), Bytes{0x06});
    c->send(Bytes{0x00, 0x00, 0x00, 0x03, 0x05});  // half a record, then gone
  }
  // Waits for the simulator to finish the broken session, so the check sees its final effect.
  awaitSessionsEnded();
  EXPECT_EQ(scale().fileImage(kFile), old);
  sim_->stop();
  EXPECT_EQ(readDiskFile(dir_.path() / kAddress / "file_37.img"), old);
}

TEST_F(StoreTest, AnImageThatCouldNotBeWrittenIsWrittenByTheNextFlush) {
  const Bytes image = recordImage(5, {5, 5});
  // A directory at the image's temporary path makes the first flush fail, and no image file
  // appears. Once the directory is removed, a second flush writes the image that is still pending.
  const std::filesystem::path blocker =
      i18n::temporaryPathFor((dir_.path() / kAddress / "file_37.img").string());
  std::filesystem::create_directory(blocker);  // the temporary cannot be made
  scale().putFileImage(kFile, image);
  EXPECT_ANY_THROW(scale().flush());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / kAddress / "file_37.img"));

  std::filesystem::remove(blocker);
  scale().flush();
  EXPECT_EQ(readDiskFile(dir_.path() / kAddress / "file_37.img"), image);
}

TEST_F(StoreTest, PutFileImageRefusesMalformedImages) {
  // Record 1 claims 5 body bytes but only 1 follows. A record numbered 0 is refused too, and
  // neither call leaves any records.
  EXPECT_THROW(scale().putFileImage(kFile, Bytes{0, 0, 0, 1, 5, 0, 1}), std::invalid_argument);
  EXPECT_THROW(scale().putFileImage(kFile, recordImage(0, {})), std::invalid_argument);
  EXPECT_EQ(scale().recordCount(kFile), 0u);
}

TEST_F(StoreTest, WrittenImagesAddAndReplaceRecordsAndABadOneChangesNothing) {
  scale().putFileImage(kFile, cat({recordImage(1, {1}), recordImage(2, {2}), recordImage(4, {4})}));
  // Record 2 is replaced, 3 and 9 are added, and 1 and 4 are kept. The result stays sorted by
  // number, and an empty body is allowed.
  scale().writeImage(kFile, cat({recordImage(2, {2, 2, 2}), recordImage(3, {3}), recordImage(9, {})}));
  const Bytes now = cat({recordImage(1, {1}), recordImage(2, {2, 2, 2}), recordImage(3, {3}),
                         recordImage(4, {4}), recordImage(9, {})});
  EXPECT_EQ(scale().fileImage(kFile), now);
  // A good record, then one cut short: the good one is not taken either.
  const Bytes cut = cat({recordImage(1, {7}), Bytes{0x00, 0x00, 0x00, 0x05, 0x03, 0x00, 0x01}});
  EXPECT_THROW(scale().writeImage(kFile, cut), std::invalid_argument);
  EXPECT_EQ(scale().fileImage(kFile), now);
}

TEST(AddressList, Cases) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> good = {
      {"127.0.0.2", {"127.0.0.2"}},
      {"127.0.1.1-127.0.1.3", {"127.0.1.1", "127.0.1.2", "127.0.1.3"}},
      {"127.0.1.9-10, 127.0.0.2", {"127.0.1.9", "127.0.1.10", "127.0.0.2"}},
      {"127.0.0.255-127.0.1.0", {"127.0.0.255", "127.0.1.0"}},
      {"192.168.1.50", {"192.168.1.50"}},  // a LAN address, named explicitly
  };
  // The cases show a short range end that replaces the last octet, ranges that cross .255 into the
  // next .0, and comma-separated lists.
  for (const auto& [text, expected] : good) EXPECT_EQ(parseAddresses(text), expected) << text;
  // The range 1 to 250 in the last octet gives 250 addresses.
  EXPECT_EQ(parseAddresses("127.0.1.1-250").size(), 250u);
  for (const char* bad :
       {"", "0.0.0.0", "255.255.255.255", "224.0.0.1", "127.0.0.9-10.0.0.1", "127.0.1.5-127.0.1.1",
        "127.0.0.2,127.0.0.2", "localhost", "127.0.0.1-192.168.0.1"}) {
    EXPECT_THROW(parseAddresses(bad), std::invalid_argument) << bad;
  }
}

TEST_F(StoreTest, AThousandAddressesAreAThousandScalesEachWithItsOwnFiles) {
  // Across the .255/.0 boundaries, as a chain's morning runs it: a listener
  // and an open connection per scale, more than the usual 1,024 descriptors.
  const std::vector<std::string> addresses = parseAddresses("127.0.1.1-127.0.4.232");
  // 255 addresses in 127.0.1.x, 256 each in .2.x and .3.x, and 233 in .4.x add up to 1000.
  ASSERT_EQ(addresses.size(), 1000u);
  startSim(options(addresses));
  const auto bodyOf = [](std::size_t i) { return le16(static_cast<std::uint16_t>(i)); };
  std::vector<std::unique_ptr<RawClient>> clients;
  for (const std::string& a : addresses) clients.push_back(std::make_unique<RawClient>(a, sim_->port(a)));
  // All connections open at once, each writes its own record.
  for (std::size_t i = 0; i < clients.size(); ++i) {
    // Every write is sent before any reply is read, so all 1000 connections are open at once.
    clients[i]->send(cat({{0xC1, kFile}, kVersion, recordImage(1, bodyOf(i))}));
  }
  for (auto& c : clients) EXPECT_EQ(c->receive(1), Bytes{0x06});
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    EXPECT_EQ(sim_->scale(addresses[i]).fileImage(kFile), recordImage(1, bodyOf(i))) << addresses[i];
  }
  // Closing the clients before stop lets every session end first.
  clients.clear();
  sim_->stop();
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    EXPECT_EQ(readDiskFile(dir_.path() / addresses[i] / "file_37.img"), recordImage(1, bodyOf(i)))
        << addresses[i];
  }
}

}  // namespace
}  // namespace steelyard::sim::test
