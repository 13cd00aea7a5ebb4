// The label jobs against the simulator over loopback: records by protocol
// version, private copies, uploads that fill the caller's layout only when
// they complete, the content records and the preconditions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/content/text_records.h"
#include "core/labels/label_jobs.h"
#include "core/labels/label_templates.h"
#include "core/link/codec.h"
#include "jobs/job_test_support.h"

namespace steelyard::labels {
namespace {

using namespace steelyard::jobs::testing;

// Serializes the label at the given protocol version into an in-memory stream and returns the
// bytes. The tests compare these byte images instead of single fields, so a change to any written
// field shows up as a difference.
std::vector<std::uint8_t> record(const TPrintLabelBasic& label, std::uint32_t version) {
  link::MemoryStream s;
  label.WriteBinary(s, version);
  return s.release();
}

// Builds a label of the given kind and changes every third item (indexes 0, 3, 6, ...) away from
// its defaults. Each such item is set to always print, moved to left i*4 and top i*2, and made
// bold; text and picture items also get new content. For example, i = 6 lands at left 24, top 12.
// A round trip that dropped any of these fields would change the record bytes.
std::shared_ptr<TPrintLabelBasic> designed(LabelKind kind) {
  std::shared_ptr<TPrintLabelBasic> label = createLabel(kind);
  // A step of 3 leaves changed items and default items side by side in the same layout.
  for (int i = 0; i < label->Count(); i += 3) {
    TLabelItem& item = label->Items(i);
    item.setStatus(kPrintAlways);
    item.setLeft(static_cast<std::uint16_t>(i * 4));
    item.setTop(static_cast<std::uint16_t>(i * 2));
    item.setBold(true);
    // The index is part of the text, so no two changed text items carry the same content.
    if (item.kind() == ItemKind::T8Text) item.setAsString("文本 " + std::to_string(i));
    if (item.kind() == ItemKind::T4) static_cast<TLabelItemT4&>(item).setLOGONO(2);
  }
  return label;
}

// Builds a job of the given type for one scale address, with the label as its job value. It runs
// the job to the end with fast settings and returns whether it succeeded. An optional log collects
// the job's events for the tests that check messages.
template <class Job>
bool run(const std::string& address, std::shared_ptr<TPrintLabelBasic> label, EventLog* log = nullptr) {
  Job job(address, 1, jobs::JobValue(std::move(label)), {});
  runToEnd(job, fastSettings(1), log);
  return job.succeeded();
}

// Parameterised by protocol version, so the same download and upload round trip is checked for
// each listed version.
class LabelJobsOnVersion : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(LabelJobsOnVersion, SendAndReceiveEachKind) {
  const std::uint32_t version = GetParam();
  // The simulator speaks the parameter version, so both what it stores and what it sends back
  // follow that version.
  SimScales sim({"127.0.0.2"}, version);
  for (LabelKind kind : {LabelKind::Plu, LabelKind::Total, LabelKind::Sum}) {
    auto label = designed(kind);
    // PLU labels use number 23 and the others use 2, which differ from the defaults of 17 and 1.
    // The stored record is therefore found only if the job used the number that was set.
    label->setLabelNo(kind == LabelKind::Plu ? 23 : 2);
    ASSERT_TRUE(run<TDownloadPrintLabelThread>(sim.address(0), label));
    const auto stored = sim.scale(0).recordBody(label->FileNo(), label->LabelNo());
    ASSERT_TRUE(stored);
    // The body the scale stored must equal the label's own serialization at the same version, byte
    // for byte.
    EXPECT_EQ(*stored, record(*label, version));

    // The upload target is a fresh label of the same kind with only the label number set, so
    // everything it ends up with comes from the scale.
    auto back = std::shared_ptr<TPrintLabelBasic>(createLabel(kind));
    back->setLabelNo(label->LabelNo());
    ASSERT_TRUE(run<TUploadPrintLabelThread>(sim.address(0), back));
    EXPECT_EQ(record(*back, version), record(*label, version));
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, LabelJobsOnVersion, ::testing::Values(20160909u, 20160302u, 20150615u));

// The job is built before the label is changed. The scale must receive the bytes as they were at
// that moment, so the job cannot read the shared label only when it runs.
TEST(LabelJobs, DownloadSendsTheLayoutAsItWasWhenTheJobWasMade) {
  SimScales sim({"127.0.0.2"});
  auto label = designed(LabelKind::Total);
  // Snapshot taken before any change, at the version whose bytes the default simulator stores.
  const auto original = record(*label, 20160909);
  TDownloadPrintLabelThread job(sim.address(0), 1, jobs::JobValue(label), {});
  // These edits happen after the job exists and must not reach the scale.
  label->setXLength(100);
  label->Items(0).setLeft(400);
  runToEnd(job, fastSettings(1));
  ASSERT_TRUE(job.succeeded());
  // 65 and 1 are the total label's file number and default label number.
  EXPECT_EQ(*sim.scale(0).recordBody(65, 1), original);
}

// The scale holds a PLU label record whose body is too short to read. The upload must fail with
// the stream read error and leave the caller's label exactly as it was, because results reach the
// layout only when the upload completes.
TEST(LabelJobs, FailedUploadLeavesTheLayoutAsItWas) {
  SimScales sim({"127.0.0.2"});
  // File 52, record 17, is where a default PLU label is read from, so the upload below reads this
  // record.
  sim.scale(0).putFileImage(52, [] {
    link::MemoryStream s;
    // Only eight bytes of body, so the reader runs out of bytes partway through the record.
    const std::vector<std::uint8_t> shortBody{0xC0, 0x01, 0x28, 0x01, 0, 1, 2, 3};
    link::WriteRecordImage(s, 17, shortBody);
    return s.release();
  }());
  auto label = std::shared_ptr<TPrintLabelBasic>(createLabel(LabelKind::Plu));
  // The serialized state before the job, compared with the state after the failure.
  const auto before = label->SaveToStream();
  EventLog log;
  EXPECT_FALSE(run<TUploadPrintLabelThread>(sim.address(0), label, &log));
  // Exactly one failure entry is expected, carrying the read error message.
  EXPECT_EQ(log.only("failed:"), std::vector<std::string>{"failed:Stream read error"});
  EXPECT_EQ(label->SaveToStream(), before);
}

// The content download writes the label record to file 52, the shop name to file 49, and only the
// placed texts to file 50, numbered by text. The upload then reads them all back into a fresh
// label.
TEST(LabelJobs, ContentSendsTheLabelTheShopNameAndThePlacedTexts) {
  SimScales sim({"127.0.0.2"});
  auto label = designed(LabelKind::Plu);
  auto& shop = label->item<TLabelItemT2Text>("ShopName");
  shop.setStatus(0);  // sent whatever its Status
  shop.setAsString("鲜果坊");
  shop.setFont(TFontSize::fsG5);
  // Clears the status of all 32 Text items, so only those set afterwards count as placed. Numbers
  // below 10 get a leading zero: k = 3 gives "Text03" and k = 12 gives "Text12".
  for (int k = 1; k <= 32; ++k) label->find(k < 10 ? "Text0" + std::to_string(k) : "Text" + std::to_string(k))->setStatus(0);
  label->item<TLabelItemT2Text>("Text03").setStatus(kPrintAlways);
  label->item<TLabelItemT2Text>("Text03").setAsString("净含量以实际称重为准");
  label->item<TLabelItemT2Text>("Text30").setStatus(1);
  EventLog log;
  ASSERT_TRUE(run<TDownloadPrintLabelContextThread>(sim.address(0), label, &log));
  // The last progress event must report 100.
  EXPECT_EQ(log.only("progress:").back(), "progress:100");
  EXPECT_EQ(*sim.scale(0).recordBody(52, 17), record(*label, 20160909));
  const auto shopRecord = content::decodeTextRecord(*sim.scale(0).recordBody(49, 1));
  EXPECT_EQ(shopRecord.Font, 5);
  EXPECT_EQ(shopRecord.Context, "鲜果坊");
  // Only Text03 and Text30 were placed, so file 50 holds exactly two records, numbered 3 and 30.
  EXPECT_EQ(sim.scale(0).recordCount(50), 2u);
  EXPECT_EQ(content::decodeTextRecord(*sim.scale(0).recordBody(50, 3)).Context, "净含量以实际称重为准");
  EXPECT_EQ(content::decodeTextRecord(*sim.scale(0).recordBody(50, 30)).Context, "文本30");

  // The upload reads all 32 texts: give the scale the others too.
  link::MemoryStream texts;
  // Records 1 to 32 get font k % 8 and the text "T" followed by k, except record 7, which is
  // empty. For k = 12 the font is 12 % 8 = 4, which reads back as fsG4. Record 7 checks that an
  // empty text round trips.
  for (std::uint32_t k = 1; k <= 32; ++k)
    link::WriteRecordImage(texts, k, content::encodeTextRecord({static_cast<std::uint8_t>(k % 8), k == 7 ? "" : "T" + std::to_string(k)}));
  sim.scale(0).putFileImage(50, texts.bytes());
  auto back = std::shared_ptr<TPrintLabelBasic>(createLabel(LabelKind::Plu));
  ASSERT_TRUE(run<TUploadPrintLabelContextThread>(sim.address(0), back));
  EXPECT_EQ(back->find("ShopName")->AsString(), "鲜果坊");
  EXPECT_EQ(back->find("ShopName")->Font(), TFontSize::fsG5);
  EXPECT_EQ(back->find("Text12")->AsString(), "T12");
  EXPECT_EQ(back->find("Text12")->Font(), TFontSize::fsG4);
  EXPECT_EQ(back->find("Text07")->AsString(), "");
  // The layout read back must serialize to the same record that was sent.
  EXPECT_EQ(record(*back, 20160909), record(*label, 20160909));
}

// A label number of 0 fails before anything is sent, with the message shown, and
// requireLabelJobAllowed throws for the same label when called directly. The content download
// refuses a total-label template with a type error and writes nothing to file 65.
TEST(LabelJobs, Preconditions) {
  SimScales sim({"127.0.0.2"});
  auto plu = designed(LabelKind::Plu);
  plu->setLabelNo(0);
  EventLog log;
  EXPECT_FALSE(run<TDownloadPrintLabelThread>(sim.address(0), plu, &log));
  EXPECT_EQ(log.only("failed:"), std::vector<std::string>{"failed:[标签号]不能是0"});
  EXPECT_THROW(requireLabelJobAllowed(*plu, false), Exception);

  EventLog typeLog;
  EXPECT_FALSE(run<TDownloadPrintLabelContextThread>(sim.address(0), loadTemplate("XLBL56370TOTAL"), &typeLog));
  EXPECT_EQ(typeLog.only("failed:"), std::vector<std::string>{"failed:标签类型错误"});
  EXPECT_EQ(sim.scale(0).recordCount(65), 0u);
  EXPECT_EQ(TDownloadPrintLabelThread::JobCaption(), "下传标签格式");
  EXPECT_EQ(TUploadPrintLabelContextThread::JobCaption(), "回收标签内容");
}

// Two templates are built in. Each must load as its declared kind, save back to exactly its source
// bytes, and place more than 12 items inside the label size.
TEST(LabelTemplates, BuiltInTemplatesAreRealLabels) {
  const auto templates = builtInTemplates();
  ASSERT_EQ(templates.size(), 2u);
  for (const LabelTemplate& t : templates) {
    auto label = loadTemplate(t.name);
    EXPECT_EQ(label->kind(), t.kind);
    EXPECT_EQ(label->SaveSourceToBytes(), std::vector<std::uint8_t>(t.sourceFile.begin(), t.sourceFile.end()));
    int placed = 0;
    for (int i = 0; i < label->Count(); ++i) {
      const TLabelItem& item = label->Items(i);
      if (!item.placed()) continue;
      ++placed;
      // Everything on the 56 x 37 mm label.
      EXPECT_LE(item.BoundsRect().Right, 448) << t.name << " " << item.Name();
      EXPECT_LE(item.BoundsRect().Bottom, 296) << t.name << " " << item.Name();
    }
    EXPECT_GT(placed, 12) << t.name;
    EXPECT_EQ(label->XLength(), 448);
    EXPECT_EQ(label->YLength(), 296);
  }
  // An unknown template name throws.
  EXPECT_THROW(loadTemplate("XLBL00000"), Exception);
}

}  // namespace
}  // namespace steelyard::labels
