// The library's entries(), preview() and find() hold what the archive's tables take and a
// fixed amount beyond, whatever the records share (the program's views: the driver's
// view_memory_test). Measured as the growth of a child process's peak resident set.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <fstream>
#include <functional>
#include <string>

#include "quarnex/quarnex.h"
#include "support/case_title.h"
#include "support/limits.h"
#include "support/program.h"
#include "support/view_archives.h"

namespace quarnex::testing {
namespace {

constexpr long FIXED_KB = 32 * 1024;

#ifndef _WIN32
long residentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// How far the peak resident set grows while `work` runs in a child process, in KiB; -1
// when the work failed.
long peakGrowthKb(const std::function<bool()>& work) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    const long start = residentKb();
    long growth = -1;
    if (work()) {
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      growth = usage.ru_maxrss - start;
    }
    const bool written = write(pipeEnds[1], &growth, sizeof growth) == sizeof growth;
    _exit(written ? 0 : 1);
  }
  close(pipeEnds[1]);
  long growth = -1;
  if (child < 0 || read(pipeEnds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  close(pipeEnds[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return growth;
}
#endif

struct TableCase {
  const char* title;
  Bytes (*archive)();
};

void PrintTo(const TableCase& c, std::ostream* os) {
  *os << c.title;
}

class EntryMemoryTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(EntryMemoryTest, EntriesHoldTheTablesAndAFixedAmount) {
#ifdef _WIN32
  GTEST_SKIP() << "measured through a child process of POSIX";
#else
  if (ADDRESS_SPACE_RESERVED) GTEST_SKIP() << "a sanitizer's memory is not the program's";
  const Bytes archive = GetParam().archive();
  ScratchDir dir;
  const std::string path = dir.write("entries.bfs", archive).string();
  const long limit = static_cast<long>(archive.size() / 1024) + FIXED_KB;
  // Each call on an archive of its own: find() keeps its index as long as the archive.
  const std::function<bool(const Archive&)> calls[] = {
      [](const Archive& opened) {
        std::size_t written = 0;
        for (const Entry& entry : opened.entries())
          if (entry.extracted()) ++written;
        return written == opened.entries().size();
      },
      [](const Archive& opened) {
        ExtractOptions keeping;
        keeping.keepExisting = true;
        return opened.preview(keeping).back().outcome == Entry::Outcome::written;
      },
      [](const Archive& opened) {
        return opened.find(opened.entries().back().outputPath) == opened.entries().size() - 1;
      },
      [](const Archive& opened) {
        const Entry last = opened.entries().back();
        return opened.find(last.directory, last.name) == opened.entries().size() - 1;
      },
  };
  for (const std::function<bool(const Archive&)>& call : calls) {
    const long growth = peakGrowthKb([&] { return call(Archive::open(path)); });
    EXPECT_GE(growth, 0) << "the entries were not all written, or not found";
    EXPECT_LE(growth, limit);
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EntryMemoryTest,
    ::testing::Values(TableCase{"SharedLongNames",
                                [] { return sharedLongNamesArchive(10000, 10, 1000); }},
                      TableCase{"MillionTinyEntries", [] { return tinyEntriesArchive(1000000); }}),
    CaseTitle());

}  // namespace
}  // namespace quarnex::testing
