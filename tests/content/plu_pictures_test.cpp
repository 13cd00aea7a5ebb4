/*
 * Checks the rules for PLU pictures and the two jobs that send them to a scale's picture file. A
 * picture must be 1 to 65535 bytes and recognised as an image; PNG-signed bytes pass. A picture
 * file's PLU number comes from its name. The library job picks stored pictures by the scale's
 * groups and only reports, never sends, those that are too large. The file job refuses a whole set
 * on one bad file before writing anything.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "content_test_support.h"
#include "core/content/plu_pictures.h"
#include "core/content/plu_post.h"
#include "core/link/codec.h"
#include "jobs/job_test_support.h"

namespace steelyard::content {
namespace {

using jobs::testing::fastSettings;
using jobs::testing::runToEnd;
using jobs::testing::SimScales;
using testing::messageOf;
using Bytes = std::vector<std::uint8_t>;
using Id = mainconsts::Id;

// A PNG signature, then `seed` counting up, `size` bytes in all.
Bytes pictureOf(std::size_t size, std::uint8_t seed) {
  // Only the first eight bytes form the signature. The seed makes pictures of equal size differ,
  // so a replacement or a mix-up shows.
  static const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = i < png.size() ? png[i] : static_cast<std::uint8_t>(seed + i);
  return b;
}

// The same catalog text putPicture, requirePictureSize and both jobs raise, with the PLU number
// and byte count passed as long long.
std::string sizeError(std::int64_t pluNo, std::uint64_t size) {
  return Exception::formatCatalog(Id::err_picture_size, static_cast<long long>(pluNo),
                                  static_cast<long long>(size));
}

TEST(PluPictureRules, SizesAndFileNames) {
  // 0 and 65536 fall just outside the accepted range of 1 to 65535.
  for (const auto& [size, ok] :
       {std::pair<std::uint64_t, bool>{0, false}, {1, true}, {65535, true}, {65536, false}})
    EXPECT_EQ(messageOf([&] { requirePictureSize(12, size); }), ok ? "<no error>" : sizeError(12, size))
        << size;
  const struct {
    const char* name;
    std::int64_t pluNo;
  } names[] = {{"12.jpg", 12}, {"/pictures/7.png", 7}, {"42", 42},
               {"abc.jpg", 0}, {"0.jpg", 0},           {"100000000.png", 0},
               {"-5.png", 0},  {"12.5.jpg", 0},        {"99999999.gif", 99999999}};
  for (const auto& n : names) EXPECT_EQ(pictureFilePluNo(n.name), n.pluNo) << n.name;
}

class PluPicturesTest : public testing::StationTest {
 protected:
  void plu(std::int64_t pluNo, std::int64_t group) {
    // Only number and group are set, enough for the jobs' group selection.
    conn().exec("insert into XBAS_PLU_MAIN(PLUNO, GRPNO) values(" + std::to_string(pluNo) + ", " +
                std::to_string(group) + ")");
  }
  // Stored as an older station may have left it: no size check.
  void storeRaw(std::int64_t pluNo, const Bytes& bytes) {
    // The statement is handed back by reference, so it is reset after exec to be bound afresh on
    // the next call.
    auto& ins = conn().statement("insert into XBAS_PLU_GRAPH(PLUNO, GRAPH) values(?, ?)");
    ins.bind(1, pluNo);
    ins.bind(2, bytes.data(), static_cast<int>(bytes.size()));
    ins.exec();
    ins.reset();
  }
  std::filesystem::path file(const std::string& name, const Bytes& bytes) {
    const auto path = folder.root() / name;
    // Opened in binary mode so the bytes are written exactly as given.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // Record numbers in the order they appear in the scale's picture file.
  std::vector<std::uint32_t> records(sim::Scale& scale) {
    const auto image = scale.fileImage(link::kFilePLUImage);
    link::ByteReader r(image);
    std::vector<std::uint32_t> out;
    while (!r.atEnd()) out.push_back(link::ReadRecordImage(r).recordNo);
    return out;
  }
};

TEST_F(PluPicturesTest, PutPictureReplacesAndRefusesTooLargeOnesNamingThePluAndBytesThatAreNoPicture) {
  putPicture(conn(), 5, pictureOf(100, 1));
  // The second put replaces the first picture of PLU 5.
  putPicture(conn(), 5, pictureOf(65535, 2));
  EXPECT_EQ(pluPicture(conn(), 5), pictureOf(65535, 2));
  // Refused puts leave the stored picture as it was, as the last check confirms.
  EXPECT_EQ(messageOf([&] { putPicture(conn(), 5, pictureOf(65536, 3)); }), sizeError(5, 65536));
  EXPECT_EQ(messageOf([&] { putPicture(conn(), 5, {}); }), sizeError(5, 0));
  // A hundred bytes of 7 carry no known signature, so the format is refused although the size is
  // within range.
  EXPECT_EQ(messageOf([&] { putPicture(conn(), 5, Bytes(100, 7)); }),
            Exception::formatCatalog(Id::err_picture_format_unknown));
  EXPECT_EQ(pluPicture(conn(), 5), pictureOf(65535, 2));
}

TEST_F(PluPicturesTest, TheLibraryGoesOutByTheGroupRuleAndTooLargePicturesAreNamedNotSent) {
  conn().exec("insert into XBAS_SCALE_GROUP(SCALENO, GRPNO) values(1, 5)");
  plu(1, 0);
  plu(2, 0);
  plu(3, 5);
  plu(4, 6);  // its group is not the scale's
  plu(8, 0);  // no picture
  storeRaw(1, pictureOf(10, 1));
  // Stored raw above the limit, as only storeRaw allows.
  storeRaw(2, pictureOf(70000, 2));
  // Exactly at the limit, so it must go out whole.
  storeRaw(3, pictureOf(65535, 3));
  storeRaw(4, pictureOf(10, 4));
  SimScales sim({"127.0.3.41"});
  TDownloadPLUIMGThread job(sim.address(0), 1, jobs::JobValue(database), {});
  std::vector<std::string> messages;
  // Collects the job's messages; the too-large picture is named here while the job still succeeds.
  job.OnMessage = [&](jobs::TDownloadThread&, const std::string&, int, const std::string& m) {
    messages.push_back(m);
  };
  runToEnd(job, fastSettings(1));
  ASSERT_TRUE(job.succeeded()) << job.errorMessage();
  // PLU 2 is too large, PLU 4 is in another group and PLU 8 has no picture, which leaves 1 and 3.
  EXPECT_EQ(records(sim.scale(0)), (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(sim.scale(0).recordBody(link::kFilePLUImage, 3), pictureOf(65535, 3));
  EXPECT_EQ(messages, std::vector{sizeError(2, 70000)});
}

TEST_F(PluPicturesTest, PictureFilesGoOutAsTheirPlusRecordsOrNotAtAll) {
  SimScales sim({"127.0.3.42"});
  auto run = [&](PictureFiles files) {
    auto job = std::make_unique<TDownloadPLUIMGFileThread>(
        sim.address(0), 1, std::make_shared<PictureFiles>(std::move(files)), 0);
    runToEnd(*job, fastSettings(1));
    return job;
  };
  const auto twelve = file("12.jpg", pictureOf(300, 1));
  // An upper-case extension is accepted.
  const auto seven = file("7.PNG", pictureOf(65535, 2));
  auto job = run({twelve, seven});
  ASSERT_TRUE(job->succeeded()) << job->errorMessage();
  EXPECT_EQ(records(sim.scale(0)), (std::vector<std::uint32_t>{7, 12}));  // the scale keeps them by number
  EXPECT_EQ(sim.scale(0).recordBody(link::kFilePLUImage, 12), pictureOf(300, 1));
  EXPECT_EQ(sim.scale(0).recordBody(link::kFilePLUImage, 7), pictureOf(65535, 2));

  // One bad file stops the job before anything is written.
  const auto writes = sim.scale(0).servedCommands(link::CMD_WRITE_FILE);
  const struct {
    std::filesystem::path bad;
    std::string error;
  } refused[] = {
      {file("9.jpg", pictureOf(65536, 3)), sizeError(9, 65536)},
      {file("9e.jpg", pictureOf(10, 3)),
       Exception::formatCatalog(Id::err_picture_file_name, (folder.root() / "9e.jpg").string())},
      {file("10.jpg", {}), sizeError(10, 0)},
  };
  for (const auto& r : refused) {
    // Each run pairs the good file with a bad one, so the good file is not sent either.
    job = run({twelve, r.bad});
    EXPECT_FALSE(job->succeeded());
    EXPECT_EQ(job->errorMessage(), r.error);
  }
  EXPECT_EQ(sim.scale(0).servedCommands(link::CMD_WRITE_FILE), writes);
  EXPECT_EQ(records(sim.scale(0)), (std::vector<std::uint32_t>{7, 12}));
}

}  // namespace
}  // namespace steelyard::content
