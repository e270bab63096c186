// One run sequence for one worker and many: what the observer hears of a run, call by call,
// and what it leaves on disk, is the same on one worker (every job run by the calling
// thread) and on four; on one, each entry's line begins before its data moves and every
// progress step asked for is heard.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quarnex/quarnex.h"
#include "support/archive_writer.h"
#include "support/program.h"

namespace quarnex::testing {
namespace {

// Every call, with every argument, as one line each.
class EventLog : public ExtractObserver {
 public:
  void skippedBecause(std::size_t index, const std::optional<std::string>& path, EntryFault fault,
                      const std::string& reason) override {
    add("skipped " + std::to_string(index) + " " + path.value_or("-") + " " +
        std::to_string(static_cast<int>(fault)) + " " + reason);
  }
  void started(std::size_t index, const std::string& path, std::uint32_t storedSize) override {
    add("started " + std::to_string(index) + " " + path + " " + std::to_string(storedSize));
  }
  void progressed(std::uint64_t consumed) override {
    add("progressed " + std::to_string(consumed));
  }
  void digested(const EntryDigests& digests) override {
    std::string line = "digested " + std::to_string(digests.crc32.value_or(0));
    if (digests.sha256) {
      for (const std::uint8_t byte : *digests.sha256) line += std::to_string(byte) + ".";
    }
    add(line);
  }
  void finishedWith(EntryFault fault, const std::optional<std::string>& failure,
                    std::uint64_t bytesWritten) override {
    add("finished " + std::to_string(static_cast<int>(fault)) + " " + failure.value_or("-") + " " +
        std::to_string(bytesWritten));
  }
  void decoderUnavailable() override { add("decoderUnavailable"); }
  void interrupted(bool oldFileKept) override {
    add(std::string("interrupted ") + (oldFileKept ? "kept" : "-"));
  }

  std::vector<std::string> events;

 private:
  void add(std::string event) { events.push_back(std::move(event)); }
};

// Hears progress every `step` stored bytes.
class FollowingLog : public EventLog {
 public:
  bool followsProgress() const override { return true; }
  std::uint64_t progressWantedAfter(std::uint32_t /*storedSize*/,
                                    std::uint64_t consumed) const override {
    return consumed + STEP;
  }
  static constexpr std::uint64_t STEP = 1000;
};

Bytes garbage(std::size_t size) {
  Bytes out(size);
  for (std::size_t at = 0; at < size; ++at) out[at] = static_cast<std::uint8_t>(at * 7 + 3);
  return out;
}

struct RunCase {
  const char* title;
  std::vector<ArchiveEntry> entries;
  std::vector<std::size_t> damaged;  // entries whose stored bytes are not a zlib stream
  const char* standing = nullptr;    // a file that stands in the folder before the run
};

Bytes archiveOf(const RunCase& c) {
  ArchivePlan plan = planArchive(c.entries);
  for (const std::size_t entry : c.damaged) plan.blobs[entry] = garbage(300);
  return plan.serialize();
}

const RunCase RUN_CASES[] = {
    {"stored and deflated, empty and large, in nested folders",
     {{"a", "one", text("1")},
      {"a/b/c", "two", text(std::string(70'000, 'x')), DEFLATED},
      {"a", "empty", {}},
      {"d", "three", garbage(50'000)},
      {"d/e", "four", text("four"), DEFLATED}},
     {}},
    {"one path written again and again, the later winning",
     {{"p", "f", text("first"), DEFLATED},
      {"q", "g", text("other")},
      {"p", "f", text("second")},
      {"p", "f", text(std::string(5'000, 'l')), DEFLATED}},
     {}},
    {"a file that gives way to a later entry's folder, and a file below it",
     {{"x", "blocker", text("gives way")},
      {"x/blocker", "inside", text("inside"), DEFLATED},
      {"x/blocker", "second", text("second")}},
     {}},
    {"entries skipped and failed among those written",
     {{"..", "escapes", text("never")},
      {"s", "ok", text("ok")},
      {"s", "damaged", text("placeholder"), DEFLATED},
      {"s", "after", text("after"), DEFLATED}},
     {2}},
    {"an entry whose data fails over an earlier entry's file",
     {{"k", "f", text("whole")}, {"k", "f", text("placeholder"), DEFLATED}},
     {1}},
    {"a file standing in the folder before the run, replaced",
     {{"old", "f", text("new")}},
     {},
     "old/f"},
};

struct Outcome {
  std::vector<std::string> events;
  std::vector<std::pair<std::string, Bytes>> files;
};

Outcome runOn(std::size_t workers, const RunCase& c, bool testOnly, bool keepExisting) {
  const Archive archive = Archive::fromMemory(archiveOf(c));
  ScratchDir out;
  if (c.standing != nullptr) out.write(c.standing, text("standing"));
  EventLog log;
  ExtractOptions options;
  options.workers = workers;
  options.keepExisting = keepExisting;
  options.crc32 = testOnly;
  options.sha256 = testOnly;
  if (testOnly) {
    archive.test(log, options);
  } else {
    archive.extract(out.path().string(), log, options);
  }
  return {log.events, out.files()};
}

TEST(RunSchedulerTest, OneWorkerAndFourTellAndLeaveTheSame) {
  for (const RunCase& c : RUN_CASES) {
    for (const bool testOnly : {false, true}) {
      for (const bool keepExisting : {false, true}) {
        const Outcome one = runOn(1, c, testOnly, keepExisting);
        const Outcome four = runOn(4, c, testOnly, keepExisting);
        const std::string which = std::string(c.title) + (testOnly ? ", tested" : "") +
                                  (keepExisting ? ", keeping files" : "");
        EXPECT_FALSE(one.events.empty()) << which;
        EXPECT_EQ(four.events, one.events) << which;
        EXPECT_EQ(four.files, one.files) << which;
      }
    }
  }
}

// On one worker each entry's line begins before its data moves, and every step of progress
// asked for comes, in order, between its start and its end.
TEST(RunSchedulerTest, OneWorkerTellsEveryProgressStepBetweenTheStartAndTheEnd) {
  const std::vector<ArchiveEntry> entries{{"a", "stored", garbage(4'500)},
                                          {"a", "small", text("s")},
                                          {"a", "deflated", garbage(3'000), DEFLATED}};
  const Archive archive = Archive::fromMemory(buildArchive(entries));
  const std::uint32_t deflatedSize = archive.entries()[2].storedSize;
  ScratchDir out;
  FollowingLog log;
  ExtractOptions options;
  options.workers = 1;
  archive.extract(out.path().string(), log, options);
  std::vector<std::string> expected{"started 0 a/stored 4500"};
  for (std::uint64_t at = 0; at < 4'500; at += FollowingLog::STEP) {
    expected.push_back("progressed " + std::to_string(at));
  }
  expected.insert(expected.end(),
                  {"finished 0 - 4500", "started 1 a/small 1", "progressed 0", "finished 0 - 1",
                   "started 2 a/deflated " + std::to_string(deflatedSize)});
  ASSERT_GE(log.events.size(), expected.size() + 1);
  EXPECT_EQ(
      std::vector<std::string>(log.events.begin(),
                               log.events.begin() + static_cast<std::ptrdiff_t>(expected.size())),
      expected);
  // The deflated entry: progress from 0 up in steps of at least one STEP, then its end.
  std::uint64_t last = 0;
  for (std::size_t at = expected.size(); at + 1 < log.events.size(); ++at) {
    ASSERT_EQ(log.events[at].rfind("progressed ", 0), 0U) << log.events[at];
    const std::uint64_t consumed = std::stoull(log.events[at].substr(11));
    if (at == expected.size()) {
      EXPECT_EQ(consumed, 0U);
    } else {
      EXPECT_GE(consumed, last + FollowingLog::STEP);
    }
    last = consumed;
  }
  EXPECT_EQ(log.events.back(), "finished 0 - 3000");
}

}  // namespace
}  // namespace quarnex::testing
