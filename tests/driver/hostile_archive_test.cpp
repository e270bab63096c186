// Hostile archives: forged counts and bombs must cost little time and memory, and every
// input the fuzzer ever tripped over is replayed here (odd paths: extract/path_test).

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

#include "support/archive_writer.h"
#include "support/case_title.h"
#include "support/extraction_run.h"
#include "support/limits.h"
#include "support/program.h"
#include "support/seed_archives.h"

namespace quarnex::testing {
namespace {

namespace fs = std::filesystem;

// Far more than the runs below need, far less than a count taken at its word would cost.
constexpr long MEMORY_LIMIT_KB = 64 * 1024;
// The address sanitizer keeps freed memory in quarantine, so a program built with it grows
// with everything it ever allocated; peak memory says something only without it.
constexpr bool MEMORY_IS_MEANINGFUL = !SANITIZED;

struct BoundCase {
  const char* title;
  Bytes (*archive)();
};

void PrintTo(const BoundCase& c, std::ostream* os) {
  *os << c.title;
}

ArchivePlan smallPlan() {
  return planArchive({{"d", "f", {'x'}}});
}

class ResourceBoundTest : public ::testing::TestWithParam<BoundCase> {};

TEST_P(ResourceBoundTest, ForgedCountsCostLittle) {
  ExtractionRun extract;
  const Extracted result = extract(GetParam().archive());
  EXPECT_EQ(result.run.exitStatus, 2);  // the archive cannot be used
  EXPECT_NE(result.run.output.find("Archive is damaged: "), std::string::npos) << result.run.output;
  EXPECT_LT(result.run.peakMemoryKb, MEMORY_LIMIT_KB);
  EXPECT_LT(result.run.seconds, TIME_LIMIT_SECONDS);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResourceBoundTest,
                         ::testing::Values(BoundCase{"FileCountOf2To31Minus1",
                                                     [] {
                                                       ArchivePlan plan = smallPlan();
                                                       plan.fileCount = INT32_MAX;
                                                       return plan.serialize();
                                                     }},
                                           BoundCase{"HundredsOfMillionsOfNames",
                                                     [] {
                                                       ArchivePlan plan = smallPlan();
                                                       plan.lengthTableStart = 20 + 4 * 500'000'000;
                                                       return plan.serialize();
                                                     }},
                                           BoundCase{"SkipTableCountOf2To31Minus1",
                                                     [] {
                                                       ArchivePlan plan = smallPlan();
                                                       plan.skipTableCount = INT32_MAX;
                                                       return plan.serialize();
                                                     }},
                                           BoundCase{"EightMegabytesOfInnerNodes",
                                                     [] {
                                                       ArchivePlan plan = smallPlan();
                                                       plan.tree = Bytes(8 << 20, 0x00);
                                                       plan.nameDataStart = INT32_MAX / 2;
                                                       return plan.serialize();
                                                     }}),
                         CaseTitle());

TEST(ResourceBoundTest, DeflateBombStreamsThroughFixedBuffers) {
  constexpr std::size_t SIZE = std::size_t{128} << 20;
  ArchivePlan plan = planArchive({{"bomb", "zeros", {}, DEFLATED}});
  plan.blobs[0] = zlibZeros(SIZE >> 20);
  ASSERT_GT(SIZE / plan.blobs[0].size(), 1000U);
  ExtractionRun extract;
  const Extracted result = extract(plan.serialize());
  EXPECT_NE(result.run.output.find("ok\nUnpacked 1 files in "), std::string::npos)
      << result.run.output;
  EXPECT_EQ(fs::file_size(extract.work().path() / "bomb/zeros"), SIZE);
  EXPECT_LT(result.run.peakMemoryKb, MEMORY_LIMIT_KB);
}

// Directory names of 32,000 characters and 16,000 levels, taken by many entries: asking the
// OS for every prefix of every entry once cost half a second per entry.
TEST(ResourceBoundTest, DeepDirectoryNamesCostLittlePerEntry) {
  std::string deep = "a";
  while (deep.size() < 32'000) deep += "/a";
  std::vector<ArchiveEntry> entries;
  for (int i = 0; i < 60; ++i) {
    entries.push_back({i % 2 == 0 ? deep : deep + "/b", "f" + std::to_string(i), {'x'}});
  }
  ExtractionRun extract;
  const Extracted result = extract(buildArchive(entries));
  // Where the system cannot hold such paths the entries fail; the run ends all the same.
  EXPECT_TRUE(result.run.exitStatus == 0 || result.run.exitStatus == 3) << result.run.exitStatus;
  EXPECT_NE(result.run.output.find("Unpacked 60 files in "), std::string::npos);
  EXPECT_LT(result.run.seconds, TIME_LIMIT_SECONDS);
  if (MEMORY_IS_MEANINGFUL) {
    EXPECT_LT(result.run.peakMemoryKb, MEMORY_LIMIT_KB);
  }
}

// Beside the working directory "work" only the archive may stand in `outer`.
void expectNothingOutsideWork(const ScratchDir& outer, const std::string& context) {
  for (const std::string& path : outer.listing()) {
    EXPECT_TRUE(path == "a.bfs" || path == "work" || path.rfind("work/", 0) == 0)
        << context << ": " << path;
  }
}

// Every seed archive and every input the fuzzer found a fault with runs through cleanly.
TEST(ReplayTest, SeedsAndFuzzRegressionsRunCleanly) {
  std::vector<std::pair<std::string, Bytes>> inputs = seedArchives();
  const fs::path regressions = fs::path(QUARNEX_SOURCE_DIR) / "fuzz" / "regressions";
  for (const auto& entry : fs::directory_iterator(regressions)) {
    if (entry.path().extension() != ".md") {
      inputs.emplace_back(entry.path().filename().string(), readFile(entry.path()));
    }
  }
  for (const auto& [name, bytes] : inputs) {
    ScratchDir outer;
    const fs::path work = outer.path() / "work";
    fs::create_directories(work);
    const std::string archive = outer.write("a.bfs", bytes).string();
    const ProgramRun run = runQuarnex({archive}, work);
    // Written (0), refused (2) or with entries not written (3): never a crash.
    EXPECT_TRUE(run.exitStatus == 0 || run.exitStatus == 2 || run.exitStatus == 3)
        << name << ": " << run.exitStatus;
    EXPECT_EQ(run.output.rfind(preamble(archive), 0), 0U) << name;
    EXPECT_EQ(outer.listing().front(), "a.bfs") << name;
    expectNothingOutsideWork(outer, name);
  }
}

}  // namespace
}  // namespace quarnex::testing
