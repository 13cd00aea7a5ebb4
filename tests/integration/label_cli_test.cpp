// steelyard-cli's label commands as an operator runs them: the built-in
// templates and a new PLU label written, drawn, sent to simulated scales of
// three protocol versions and received back.
#include "cli_fixture.h"
#include "core/labels/label_files.h"
#include "core/link/memory_stream.h"

namespace steelyard::jobs {
namespace {

using namespace testing;

// Scale 1 speaks 20160909, scale 2 20160302, scale 3 20150615.
constexpr std::uint32_t kVersions[] = {20160909, 20160302, 20150615};

class LabelCliTest : public CliTest {
 protected:
  // Starts one simulated scale per protocol version, shared by every test of the suite; entry i of
  // versioned_ speaks kVersions[i].
  static void SetUpTestSuite() {
    for (std::size_t i = 0; i < std::size(kVersions); ++i)
      versioned_[i] = std::make_unique<SimScales>(loopbackAddresses("127.0.24", static_cast<int>(i) + 1, 1),
                                                  kVersions[i]);
  }
  static void TearDownTestSuite() {
    for (auto& s : versioned_) s.reset();
  }

  // Encodes the label as the given protocol version would carry it, giving the bytes a scale of
  // that version should hold.
  static std::vector<std::uint8_t> record(const labels::TPrintLabelBasic& label, std::uint32_t version) {
    link::MemoryStream s;
    label.WriteBinary(s, version);
    return s.release();
  }

  // Width and height of a PNG file, from its header.
  static std::pair<int, int> pngSize(const std::string& path) {
    const std::string b = readAll(path);
    // Fewer than 24 bytes or a wrong 8-byte signature gives {0, 0}, so a bad file fails the size
    // comparison and is never read past its end.
    if (b.size() < 24 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
    // Reads four bytes as a big-endian unsigned integer, the byte order PNG uses.
    const auto be32 = [&](std::size_t at) {
      return (static_cast<unsigned char>(b[at]) << 24) | (static_cast<unsigned char>(b[at + 1]) << 16) |
             (static_cast<unsigned char>(b[at + 2]) << 8) | static_cast<unsigned char>(b[at + 3]);
    };
    // Width and height are the first two fields of the IHDR chunk, at offsets 16 and 20: 8
    // signature bytes, then 4 of length and 4 of chunk type.
    return {be32(16), be32(20)};
  }

  static inline std::unique_ptr<SimScales> versioned_[std::size(kVersions)];
};

TEST_F(LabelCliTest, TemplatesAndANewPluLabelAreDrawnSentToEveryVersionAndComeBack) {
  ok({"db", "init"});
  for (std::size_t i = 0; i < std::size(kVersions); ++i)
    ok({"scale", "add", "--no", std::to_string(i + 1), "--addr", versioned_[i]->address(0)});

  struct File {
    std::string name;
    std::vector<std::string> make;
    std::string kind;
    labels::LabelKind expected;
  };
  // Each file has its make command, the kind name that receive asks for, and the LabelKind the
  // loaded file must report.
  const File files[] = {
      {"t.LBF", {"label", "template", "XLBL56370TOTAL"}, "total", labels::LabelKind::Total},
      {"s.LBF", {"label", "template", "XLBL56370SUM"}, "sum", labels::LabelKind::Sum},
      {"plu.LBF", {"label", "new", "plu"}, "plu", labels::LabelKind::Plu},
  };
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = (dir_ / f.name).string();
    std::vector<std::string> make = f.make;
    make.insert(make.end(), {"-o", path});
    ok(make);
    // The loaded label supplies the expected sizes, numbers and record bytes for every check
    // below.
    const auto label = labels::loadLabelFile(path);
    ASSERT_EQ(label->kind(), f.expected);

    // One printer dot per pixel, or enlarged for viewing.
    const std::string png = (dir_ / (f.name + ".png")).string();
    ok({"label", "render", path, "-o", png});
    EXPECT_EQ(pngSize(png), std::make_pair(label->XLength(), label->YLength()));
    ok({"label", "render", path, "-o", png, "--scale", "2"});
    // With --scale 2 each side doubles.
    EXPECT_EQ(pngSize(png), std::make_pair(2 * label->XLength(), 2 * label->YLength()));

    for (std::size_t i = 0; i < std::size(kVersions); ++i) {
      SCOPED_TRACE(kVersions[i]);
      const std::string scaleNo = std::to_string(i + 1);
      const CliRun sent = ok({"label", "send", "--scale", scaleNo, "--path", path});
      EXPECT_EQ(unmatched(sent.out, {".*\\|" + scaleNo + "-.*: 下传标签格式 功能执行完成\\."}), std::nullopt)
          << describe(sent);
      // The scale holds the record in its own version's layout.
      const auto body = versioned_[i]->scale(0).recordBody(label->FileNo(), label->LabelNo());
      ASSERT_TRUE(body);
      EXPECT_EQ(*body, record(*label, kVersions[i]));
      // A new PLU label's record: 1533 bytes, 1205 on the 20160302 scale.
      if (f.expected == labels::LabelKind::Plu && kVersions[i] != 20150615) {
        EXPECT_EQ(body->size(), kVersions[i] == 20160909 ? 1533u : 1205u);
      }

      const std::string back = (dir_ / ("back-" + scaleNo + "-" + f.name)).string();
      ok({"label", "receive", "--scale", scaleNo, "--kind", f.kind, "--label-no",
          std::to_string(label->LabelNo()), "--path", back});
      const auto received = labels::loadLabelFile(back);
      // The received file may differ as a file, but re-encoded for that version it must give the
      // same bytes the scale holds.
      EXPECT_EQ(record(*received, kVersions[i]), *body);
      // From a scale of the station's own version the file comes back whole.
      if (kVersions[i] == 20160909) {
        EXPECT_EQ(readAll(back), readAll(path));
      }
      // A received label must also render without error.
      ok({"label", "render", back, "-o", png});
    }
  }
}

TEST_F(LabelCliTest, RefusedLabelsAndUnknownTemplatesSendNothing) {
  ok({"db", "init"});
  ok({"scale", "add", "--no", "1", "--addr", versioned_[0]->address(0)});
  const std::string zero = (dir_ / "zero.LBF").string();
  ok({"label", "new", "plu", "-o", zero});
  auto label = labels::loadLabelFile(zero);
  // The label is saved with number 0 so that send must refuse it before anything reaches the
  // scale.
  label->setLabelNo(0);
  labels::saveLabelFile(*label, zero, labels::LabelFileFormat::Source);
  const std::string junk = (dir_ / "junk.LBF").string();
  std::ofstream(junk) << "not a label";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"label", "send", "--scale", "1", "--path", zero}, "[标签号]不能是0"},
      {{"label", "template", "XLBL0", "-o", (dir_ / "x.LBF").string()}, "XLBL0"},
      {{"label", "send", "--scale", "1", "--path", junk}, "junk.LBF"},
      {{"label", "render", junk, "-o", (dir_ / "junk.png").string()}, "junk.LBF"},
  };
  // The record count of file 52 on scale 1 before the refusals; none of them may change it.
  const std::size_t before = versioned_[0]->scale(0).recordCount(52);
  for (const Case& c : cases) {
    const CliRun r = run(c.args);
    EXPECT_NE(r.exitCode, 0) << describe(r);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << describe(r);
  }
  EXPECT_EQ(versioned_[0]->scale(0).recordCount(52), before);
  // A refused template or render must not leave an output file behind.
  EXPECT_FALSE(fs::exists(dir_ / "x.LBF"));
  EXPECT_FALSE(fs::exists(dir_ / "junk.png"));
}

}  // namespace
}  // namespace steelyard::jobs
