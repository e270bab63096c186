// Planning on its own, with facts made up for it: an entry whose data no decompressor can
// inflate ends the run, whatever else becomes of it, and only such an entry does.

#include "extract/entry_planner.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/program.h"

namespace quarnex::extract {
namespace {

using testing::ScratchDir;

// No decompressor can be set up; every earlier file came whole.
class NoDecoder final : public EntryPlanner::Facts {
 public:
  bool fileCameWhole(std::size_t /*index*/) override { return true; }
  bool prepareDecoders() override { return false; }
};

struct PlanCase {
  const char* title;
  std::uint16_t dirNameIndex;
  std::uint32_t method;
  EntryJob::Kind kind;
  bool failed;
  bool decoderMissing;
};

TEST(EntryPlannerTest, OnlyAnEntryWithDataToInflateWaitsForTheDecoderThatIsMissing) {
  // Names: 0 "a", 1 "..", 2 a folder name too long for any system, 3 the file name "x".
  const archive::NameTable names = {"a", "..", std::string(5000, 'n'), "x"};
  const PlanCase cases[] = {
      {"deflated, written", 0, archive::METHOD_DEFLATED, EntryJob::Kind::extract, false, true},
      {"deflated, its file cannot be made", 2, archive::METHOD_DEFLATED, EntryJob::Kind::extract,
       true, true},
      {"stored", 0, 0, EntryJob::Kind::extract, false, false},
      {"deflated, skipped for its name", 1, archive::METHOD_DEFLATED, EntryJob::Kind::skipped,
       false, false},
  };
  for (const Writing writing : {Writing::files, Writing::nothing}) {
    for (const PlanCase& c : cases) {
      SCOPED_TRACE(std::string(c.title) + (writing == Writing::files ? ", files" : ", testing"));
      const ScratchDir root;
      EntryPlanner planner(platform::FileIdentity{}, platform::Directory::at(root.path().string()),
                           names, writing, false);
      NoDecoder facts;
      archive::FileRecord record;
      record.method = c.method;
      record.dirNameIndex = c.dirNameIndex;
      record.fileNameIndex = 3;
      const std::unique_ptr<EntryJob> job = planEntry(
          planner, 0, record, facts, [](std::string_view) { return std::string(); },
          [] { return false; });
      EXPECT_EQ(job->kind, c.kind);
      EXPECT_EQ(job->failure.has_value(), c.failed);
      EXPECT_EQ(job->plan.decoderMissing, c.decoderMissing);
    }
  }
}

}  // namespace
}  // namespace quarnex::extract
