// The machine's limits and interrupts against the worker pool: threads that cannot start
// and too few descriptors give the result of a one-worker run under the same limit; an
// interrupt leaves no file half written, whatever the number of workers.

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "extract/extract.h"
#include "support/archive_writer.h"
#include "support/library_run.h"
#include "support/limits.h"
#include "support/program.h"

namespace quarnex::testing {
namespace {

namespace fs = std::filesystem;

// Entries at depths up to 59 levels, where a low open-file limit starts to bite, small and
// a few big ones, stored and deflated.
Bytes deepArchive() {
  std::vector<ArchiveEntry> entries;
  for (int n = 0; n < 400; ++n) {
    std::string dir = "t";
    for (int level = 1; level < 1 + n * 7 % 59; ++level) dir += "/d" + std::to_string(level % 3);
    Bytes content = counting(n % 50 == 0 ? 300'000 : static_cast<std::size_t>(n) * 31);
    entries.push_back({dir, "f" + std::to_string(n), content, n % 2 == 0 ? DEFLATED : STORED});
  }
  return buildArchive(entries);
}

struct Result {
  ProgramRun run;
  std::map<std::string, Bytes> files;
};

Result extract(const std::string& archive, int workers, RunOptions options) {
  ScratchDir work;
  options.environment.push_back("QUARNEX_WORKERS=" + std::to_string(workers));
  Result result{runQuarnex({archive}, work.path(), options), {}};
  result.run.output = maskSummary(result.run.output);
  for (const auto& [name, content] : work.files()) result.files[name] = content;
  return result;
}

// The first line where `output` differs from `expected`, with the line expected there.
std::string firstDifference(const std::string& output, const std::string& expected) {
  std::size_t at = 0;
  while (at < output.size() && at < expected.size() && output[at] == expected[at]) ++at;
  if (at == output.size() && at == expected.size()) return "";
  const std::size_t line = output.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t start = line == std::string::npos ? 0 : line + 1;
  return output.substr(start, output.find('\n', start) - start) + "\n  where one worker shows\n" +
         expected.substr(start, expected.find('\n', start) - start);
}

struct LimitCase {
  const char* title;
  RunOptions options;
  bool sanitizersAllowIt;  // the sanitizers reserve terabytes of address space up front
};

TEST(WorkerLimitsTest, LimitsGiveTheResultOfOneWorkerUnderTheSameLimit) {
  if (testingWindowsBuild()) GTEST_SKIP() << "POSIX resource limits";
  ScratchDir inputs;
  const std::string archive = inputs.write("deep.bfs", deepArchive()).string();
  const LimitCase cases[] = {
      {"16 descriptors", RunOptions{.openFileLimit = 16}, true},
      {"100 descriptors", RunOptions{.openFileLimit = 100}, true},
      // The fewest that still plan two workers.
      {"92 descriptors", RunOptions{.openFileLimit = 92}, true},
      // Room for the program and one thread's stack, not for four.
      {"32 MiB of address space", RunOptions{.addressSpaceLimit = std::uint64_t{32} << 20}, false},
  };
  for (const LimitCase& c : cases) {
    if (ADDRESS_SPACE_RESERVED && !c.sanitizersAllowIt) continue;
    const Result one = extract(archive, 1, c.options);
    EXPECT_EQ(one.run.exitStatus, 0) << c.title << "\n" << one.run.output;
    for (const int workers : {4, 16}) {
      const Result several = extract(archive, workers, c.options);
      EXPECT_EQ(several.run.exitStatus, 0) << c.title << ", " << workers << " workers";
      EXPECT_EQ(firstDifference(several.run.output, one.run.output), "")
          << c.title << ", " << workers << " workers";
      EXPECT_TRUE(several.files == one.files) << c.title << ", " << workers << " workers";
    }
  }
}

// How many workers and how far ahead the open-file limit allows: each worker costs six
// descriptors beyond one thread's 80 (its file and folder, two entries planned ahead).
TEST(WorkerLimitsTest, ThePlanFitsTheOpenFileLimit) {
  struct PlanCase {
    std::size_t workers, entries, openFileLimit;
    extract::ThreadPlan expected;
  };
  const PlanCase cases[] = {
      {1, 1000, 4096, {}},          // one asked for
      {8, 1, 4096, {}},             // nothing to share
      {4, 1000, 1024, {4, 468}},    // (1024 - 80 - 8) / 2 entries ahead
      {16, 1000, 4096, {16, 512}},  // the lookahead's cap
      {64, 1000, 4096, {16, 512}},  // the workers' cap
      {16, 1000, 140, {10, 20}},    // as many workers as 60 spare descriptors give
      {16, 1000, 92, {2, 4}},       // the fewest that give two
      {16, 1000, 91, {}},           // one short of that: one thread
      {16, 1000, 16, {}},
  };
  for (const PlanCase& c : cases) {
    const extract::ThreadPlan plan = extract::planThreads(c.workers, c.entries, c.openFileLimit);
    EXPECT_EQ(plan.workers, c.expected.workers)
        << c.workers << " workers, limit " << c.openFileLimit;
    EXPECT_EQ(plan.lookahead, c.expected.lookahead)
        << c.workers << " workers, limit " << c.openFileLimit;
  }
}

// Folders kept open for later entries are let go when descriptors run out: with only ten
// descriptors (the standard three, the archive, and six) a tree six levels deep is still
// written whole, entry after entry, on one worker and on several.
TEST(WorkerLimitsTest, TenDescriptorsStillWriteADeepTree) {
  if (testingWindowsBuild()) GTEST_SKIP() << "POSIX resource limits";
  std::vector<ArchiveEntry> entries;
  for (int n = 0; n < 12; ++n) {
    const std::string dir = n % 2 == 0 ? "a/b/c/d/e/f" : "a/b/c/x/y/z/w";
    entries.push_back({dir, "f" + std::to_string(n), counting(1000 + static_cast<std::size_t>(n)),
                       n % 3 == 0 ? DEFLATED : STORED});
  }
  ScratchDir inputs;
  const std::string archive = inputs.write("deep.bfs", buildArchive(entries)).string();
  for (const int workers : {1, 4}) {
    const Result run = extract(archive, workers, RunOptions{.openFileLimit = 10});
    EXPECT_EQ(run.run.exitStatus, 0) << workers << " workers\n" << run.run.output;
    EXPECT_EQ(run.run.output.find("failed"), std::string::npos) << run.run.output;
    for (const ArchiveEntry& entry : entries) {
      EXPECT_EQ(run.files.at(entry.dir + "/" + entry.file), entry.content) << entry.file;
    }
  }
}

// Extracts `archive` through the library on `workers` threads in a child process whose
// open-file limit is 92 (the fewest that plan two workers) and that has only two
// descriptors left when extraction begins. The observer's lines, or "hangs" when the run
// does not end within a minute.
std::string linesWithTwoDescriptorsLeft(const Bytes& archive, std::size_t workers,
                                        const fs::path& folder) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    const rlimit limit{92, 92};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
    const Archive opened = Archive::fromMemory(archive);
    std::vector<int> filler;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
    for (int n = 0; n < 2 && !filler.empty(); ++n) {
      ::close(filler.back());
      filler.pop_back();
    }
    LineObserver observer;
    ExtractOptions options;
    options.workers = workers;
    opened.extract(folder.string(), observer, options);
    const ssize_t written = ::write(pipeEnds[1], observer.lines.data(), observer.lines.size());
    ::_exit(written == static_cast<ssize_t>(observer.lines.size()) ? 0 : 3);
  }
  ::close(pipeEnds[1]);
  std::string lines;
  pollfd reading{pipeEnds[0], POLLIN, 0};
  char buffer[4096];
  bool hangs = false;
  for (;;) {
    if (::poll(&reading, 1, 60'000) <= 0) {
      hangs = true;
      break;
    }
    const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    lines.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeEnds[0]);
  if (hangs) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  return hangs ? "hangs" : lines;
}

// A worker that meets the descriptor limit while no other entry is under way has nobody to
// wait for: its entry fails, as on one worker, and the run goes on to the end.
TEST(WorkerLimitsTest, ALoneWorkerOutOfDescriptorsFailsItsEntryAsOneWorkerDoes) {
  if (RUNTIME_NEEDS_DESCRIPTORS) GTEST_SKIP() << "the sanitizers need descriptors of their own";
  const Bytes archive = buildArchive({{"a", "x", text("x")}, {"b", "y", text("y")}});
  ScratchDir one;
  ScratchDir two;
  const std::string expected = linesWithTwoDescriptorsLeft(archive, 1, one.path());
  EXPECT_NE(expected.find("a/x inflating failed: cannot create the file: "), std::string::npos)
      << expected;
  EXPECT_EQ(linesWithTwoDescriptorsLeft(archive, 2, two.path()), expected);
}

// Big entries, so that several are being written when the interrupt comes, after a small
// one whose line says the run is under way.
Bytes bigEntriesArchive() {
  std::vector<ArchiveEntry> entries{{"small", "first", text("first")}};
  for (int n = 0; n < 8; ++n) entries.push_back({"big", "z" + std::to_string(n), {}, DEFLATED});
  ArchivePlan plan = planArchive(entries);
  for (std::size_t n = 1; n < plan.blobs.size(); ++n) plan.blobs[n] = zlibZeros(256);
  return plan.serialize();
}

std::string lineOf(const std::string& output, const std::string& start) {
  const std::size_t at = output.find(start);
  if (at == std::string::npos) return "";
  return output.substr(at, output.find('\n', at) - at);
}

struct InterruptCase {
  const char* title;
  int signal;
  bool terminal;
};

ProgramRun runInterrupted(const std::string& archive, const fs::path& folder,
                          const InterruptCase& c) {
  return runQuarnex({archive}, folder,
                    {.environment = {"QUARNEX_WORKERS=4"},
                     .terminal = c.terminal,
                     .interruptWhen =
                         [](const std::string& output) {
                           return output.find("small/first inflating .ok") != std::string::npos;
                         },
                     .interruptSignal = c.signal});
}

// Every file there is whole; an entry whose line says it was interrupted has none. (On a slow
// machine the stop may come before a worker took a big entry up: then no line says
// "interrupted", and the files there must still be whole.)
void expectWholeFiles(const fs::path& folder, const std::string& output, const char* title) {
  for (int n = 0; n < 8; ++n) {
    const std::string name = "big/z" + std::to_string(n);
    const fs::path path = folder / name;
    if (lineOf(output, name + " inflating ").ends_with("interrupted")) {
      EXPECT_FALSE(fs::exists(path)) << title << ": " << name;
    } else if (fs::exists(path)) {
      EXPECT_EQ(fs::file_size(path), std::uint64_t{256} << 20) << title << ": " << name;
    }
  }
}

TEST(WorkerLimitsTest, AnInterruptLeavesNoFileHalfWritten) {
  if (testingWindowsBuild()) GTEST_SKIP() << "POSIX signals";
  ScratchDir inputs;
  const std::string archive = inputs.write("big.bfs", bigEntriesArchive()).string();
  const InterruptCase cases[] = {{"SIGINT on a terminal", SIGINT, true},
                                 {"SIGTERM on a pipe", SIGTERM, false},
                                 {"SIGHUP on a pipe", SIGHUP, false}};
  for (const InterruptCase& c : cases) {
    // On a loaded machine the whole run may end before the signal is delivered: such a run
    // must have ended as any other, and the case is tried again.
    for (int attempt = 1;; ++attempt) {
      ScratchDir work;
      const ProgramRun run = runInterrupted(archive, work.path(), c);
      if (run.exitStatus == 0 && run.output.find("Unpacked 9 files") != std::string::npos &&
          attempt < 5) {
        expectWholeFiles(work.path(), run.output, c.title);
        continue;
      }
      EXPECT_EQ(run.exitStatus, 128 + c.signal) << c.title << "\n" << run.output;
      EXPECT_EQ(run.output.find("Unpacked"), std::string::npos) << c.title << "\n" << run.output;
      expectWholeFiles(work.path(), run.output, c.title);
      break;
    }
  }
}

}  // namespace
}  // namespace quarnex::testing
