// A listing, a test run and -O hold what the archive's tables take and a fixed amount
// beyond, whatever the records share: each entry's path and words are made when its line is,
// and what entries that meet need of earlier ones is kept by their names' places in the name
// table, not as text. Measured as the peak resident set of the program (not a timing).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_title.h"
#include "support/limits.h"
#include "support/program.h"
#include "support/view_archives.h"

namespace quarnex::testing {
namespace {

// What the program may hold beyond the archive's tables.
constexpr long FIXED_KB = 32 * 1024;

// 10,000 paths of about 4 KB over 1,010 names (a table of 280 KB): 80 MB as the paths' text.
const Bytes& sharedLongNames() {
  static const Bytes archive = sharedLongNamesArchive(10000, 10, 1000);
  return archive;
}
const Bytes& millionTinyEntries() {
  static const Bytes archive = tinyEntriesArchive(1000000);
  return archive;
}
// The document of a million entries would be 350 MB for the test to read: a fifth of them
// shows the same.
const Bytes& tinyEntriesForJson() {
  static const Bytes archive = tinyEntriesArchive(200000);
  return archive;
}

struct ViewCase {
  const char* title;
  const Bytes& (*archive)();
  std::vector<std::string> options;
  std::string said;  // what the output holds once the view went through every entry, if anything
};

void PrintTo(const ViewCase& c, std::ostream* os) {
  *os << c.title;
}

class ViewMemoryTest : public ::testing::TestWithParam<ViewCase> {};

TEST_P(ViewMemoryTest, HoldsTheTablesAndAFixedAmount) {
  // The address sanitizer keeps what was freed, the thread sanitizer shadows every byte,
  // and Wine's process is not the program's: the peak says something only here.
  if (ADDRESS_SPACE_RESERVED) GTEST_SKIP() << "a sanitizer's memory is not the program's";
  if (testingWindowsBuild()) GTEST_SKIP() << "the peak measured is Wine's";
  const ViewCase& view = GetParam();
  const Bytes& archive = view.archive();
  ScratchDir dir;
  std::vector<std::string> arguments = view.options;
  arguments.push_back(dir.write("views.bfs", archive).string());
  // Two workers, as on a two-core machine: each worker's buffers add to the fixed amount.
  const ProgramRun run = runQuarnex(arguments, dir.path(),
                                    {.environment = {"QUARNEX_WORKERS=2"}, .captureErrors = true});
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  // With -qq the status says it: 0 once every entry was listed, or tested whole.
  EXPECT_NE(run.output.find(view.said), std::string::npos) << run.output.substr(0, 500);
  EXPECT_LE(run.peakMemoryKb, static_cast<long>(archive.size() / 1024) + FIXED_KB);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ViewMemoryTest,
    ::testing::Values(
        ViewCase{"SharedLongNamesListed", sharedLongNames, {"-l", "-qq"}, ""},
        ViewCase{"SharedLongNamesTested", sharedLongNames, {"-t", "-qq"}, ""},
        ViewCase{"SharedLongNamesSent", sharedLongNames, {"-O", "-qq"}, std::string(10000, 'x')},
        ViewCase{"MillionTinyEntriesListed", millionTinyEntries, {"-l", "-qq"}, ""},
        ViewCase{"MillionTinyEntriesTested", millionTinyEntries, {"-t", "-qq"}, ""},
        ViewCase{"TinyEntriesAsJson",
                 tinyEntriesForJson,
                 {"-l", "--json"},
                 "\"entries\": 200000, \"written\": 200000"}),
    CaseTitle());

}  // namespace
}  // namespace quarnex::testing
