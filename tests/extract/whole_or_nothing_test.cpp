// Whole or nothing: however a run ends for an entry (a signal, a second signal, a kill,
// damaged or cut-short data, no room to write), its name shows the file that stood there
// before, byte for byte, or nothing, never part of the new one; no temporary is left
// beside it; and every file written whole has its "ok" line.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/temporary_name.h"
#include "support/archive_writer.h"
#include "support/give_way.h"
#include "support/program.h"

namespace quarnex::testing {
namespace {

namespace fs = std::filesystem;

const Bytes OLD = text("the user's own edit");
constexpr std::uint64_t MIB = std::uint64_t{1} << 20;

enum class Damage { none, corrupt, cutShort };

// A small entry whose line says the run is under way, then one big one at d/bomb.bin,
// then one more: `mebibytes` of zeros.
Bytes bombArchive(Damage damage, std::size_t mebibytes = 512) {
  ArchivePlan plan = planArchive({{"small", "first", text("first")},
                                  {"d", "bomb.bin", {}, DEFLATED},
                                  {"later", "good.txt", text("ok")}});
  plan.blobs[1] = zlibZeros(mebibytes);
  if (damage == Damage::corrupt) plan.blobs[1][plan.blobs[1].size() / 2] ^= 0xFF;
  if (damage == Damage::cutShort) {
    plan.records[1].storedSize = static_cast<std::uint32_t>(plan.blobs[1].size() / 2);
  }
  return plan.serialize();
}

struct EndCase {
  const char* title;
  Damage damage = Damage::none;
  RunOptions options{};
  bool killed = false;  // nothing the program says can be relied on
};

bool bombUnderWay(const std::string& output) {
  return output.find("small/first inflating .ok") != std::string::npos;
}

std::vector<EndCase> endCases() {
  return {
      {.title = "SIGTERM", .options = {.interruptWhen = bombUnderWay, .interruptSignal = SIGTERM}},
      {.title = "SIGINT on a terminal",
       .options = {.terminal = true,
                   .interruptWhen =
                       [](const std::string& output) {
                         return output.find("d/bomb.bin inflating .") != std::string::npos;
                       },
                   .interruptSignal = SIGINT}},
      {.title = "a second SIGTERM within 10 ms",
       .options = {.interruptWhen = bombUnderWay,
                   .interruptSignal = SIGTERM,
                   .secondSignalAfterMs = 10},
       .killed = true},
      {.title = "SIGKILL",
       .options = {.interruptWhen = bombUnderWay, .interruptSignal = SIGKILL},
       .killed = true},
      {.title = "damaged data", .damage = Damage::corrupt},
      {.title = "cut-short data", .damage = Damage::cutShort},
      // A write that fails as it would on a full disk.
      {.title = "no room to write", .options = {.fileSizeLimit = 8 * MIB}},
  };
}

std::string lineOf(const std::string& output, const std::string& start) {
  const std::size_t at = output.find(start);
  if (at == std::string::npos) return "";
  return output.substr(at, output.find('\n', at) - at);
}

TEST(WholeOrNothingTest, AnEntryThatDoesNotEndWholeLeavesTheOldFileOrNothing) {
  // Runs that ended before their signal came (it is sent once the output shows the entry
  // under way): they say nothing of an interrupt, but not all of them may end so.
  int signalled = 0;
  int endedFirst = 0;
  for (const EndCase& c : endCases()) {
    // The Windows build under Wine: the ends its data makes (no POSIX signal or limit).
    if (testingWindowsBuild() && (c.options.interruptWhen || c.options.fileSizeLimit != 0)) {
      continue;
    }
    ScratchDir inputs;
    // Undamaged, the big entry is interrupted or killed (or fails at once for want of room):
    // 2 GiB, so that the run is still under way when a slow machine gets the signal to it.
    const std::string archive =
        inputs.write("a.bfs", bombArchive(c.damage, c.damage == Damage::none ? 2048 : 512))
            .string();
    for (const bool stoodBefore : {false, true}) {
      for (const int workers : {1, 4}) {
        const std::string where = std::string(c.title) + (stoodBefore ? ", over a file" : "") +
                                  ", " + std::to_string(workers) + " workers";
        ScratchDir work;
        if (stoodBefore) work.write("d/bomb.bin", OLD);
        RunOptions options = c.options;
        options.environment.push_back("QUARNEX_WORKERS=" + std::to_string(workers));
        const ProgramRun run = runQuarnex({archive}, work.path(), options);
        const std::string output = run.output;
        if (c.options.interruptWhen) {
          ++signalled;
          if (run.exitStatus == 0) {
            ++endedFirst;
            continue;
          }
        }

        // The name holds the old file, or nothing.
        const fs::path bomb = work.path() / "d/bomb.bin";
        if (stoodBefore) {
          EXPECT_EQ(readFile(bomb), OLD) << where << "\n" << output;
        } else {
          EXPECT_FALSE(fs::exists(fs::symlink_status(bomb))) << where << "\n" << output;
        }
        // Nothing else stands in its folder: no temporary, no part of the new file.
        std::vector<std::string> inD;
        if (fs::is_directory(work.path() / "d")) {
          for (const auto& item : fs::directory_iterator(work.path() / "d")) {
            inD.push_back(item.path().filename().string());
          }
        }
        EXPECT_EQ(inD,
                  stoodBefore ? std::vector<std::string>{"bomb.bin"} : std::vector<std::string>{})
            << where;
        if (c.killed) continue;

        // The line says what became of the entry, and that the old file stays.
        const std::string line = lineOf(output, "d/bomb.bin inflating ");
        const std::string kept = stoodBefore ? "; the old file is kept" : "";
        if (c.options.interruptWhen) {
          // The stop may come before a worker takes the entry up (on a slow machine, even
          // with several workers): then it has no line, and the checks above still hold.
          EXPECT_TRUE(line.ends_with("interrupted" + kept) || line.empty()) << where << "\n"
                                                                            << output;
        } else {
          EXPECT_NE(line.find(".failed: "), std::string::npos) << where << "\n" << output;
          EXPECT_TRUE(line.ends_with(kept)) << where << "\n" << line;
        }
        // Every file written whole has its line.
        for (const auto& [name, content] : work.files()) {
          if (name == "d/bomb.bin") continue;
          EXPECT_NE(output.find(name + " inflating .ok\n"), std::string::npos)
              << where << ": " << name << "\n"
              << output;
        }
      }
    }
  }
  if (!testingWindowsBuild()) {
    EXPECT_LT(endedFirst, signalled) << "no signal came before the run ended";
  }
}

// A file killed half way leaves no name behind for the next run to trip over: the next run
// into the same folder writes every entry and leaves nothing else.
TEST(WholeOrNothingTest, TheRunAfterAKillFindsNothingLeftBehind) {
  if (testingWindowsBuild()) GTEST_SKIP() << "POSIX signals";
  ScratchDir inputs;
  const std::string archive = inputs.write("a.bfs", bombArchive(Damage::none)).string();
  ScratchDir work;
  runQuarnex({archive}, work.path(),
             {.environment = {"QUARNEX_WORKERS=4"},
              .interruptWhen = bombUnderWay,
              .interruptSignal = SIGKILL});
  const ProgramRun again = runQuarnex({archive}, work.path());
  EXPECT_EQ(again.exitStatus, 0) << again.output;
  EXPECT_EQ(work.listing(), (std::vector<std::string>{"d", "d/bomb.bin", "later", "later/good.txt",
                                                      "small", "small/first"}));
  EXPECT_EQ(fs::file_size(work.path() / "d/bomb.bin"), 512 * MIB);
}

// A file that gives way to a folder: old files stand where entries need their folders.
// Killed at seeded points along the run, every name holds the old file or the folder with
// its whole new file, never neither; the next run clears up and writes all.
TEST(WholeOrNothingTest, AFileThatGivesWayToAFolderIsNeverLostToAKill) {
  if (testingWindowsBuild()) GTEST_SKIP() << "POSIX signals";
  constexpr int CONFLICTS = 2000;
  ScratchDir inputs;
  const std::string archive = inputs.write("a.bfs", giveWayArchive(CONFLICTS)).string();
  std::uint32_t seed = 20270102;
  for (int round = 0; round < 12; ++round) {
    seed = seed * 1103515245 + 12345;
    const std::size_t killAfter = 1 + (seed >> 8) % (CONFLICTS - 1);
    const int workers = round % 2 ? 4 : 1;
    ScratchDir work;
    EXPECT_EQ(killWhileFilesGiveWay(archive, work.path(), CONFLICTS, killAfter, workers), "")
        << "killed after line " << killAfter << ", " << workers << " workers";
  }
}

// What a killed run left under temporary names, the next run into that folder clears up:
// a new file and a folder being built go, a file that was moved aside to give way to a
// folder goes back to its name (or goes, where that folder stands whole). Names of a run
// still at work (alive, on POSIX; holding its files open, on Windows) stay, and so do a
// user's files that only look like leftovers.
std::string leftoverName(platform::TemporaryName::Kind kind, std::uint64_t owner,
                         const std::string& originalName = {}) {
  platform::TemporaryName name;
  name.owner = owner;
  name.count = 7;
  name.kind = kind;
  name.originalName = originalName;
  return name.text();
}

TEST(WholeOrNothingTest, WhatAKilledRunLeftIsClearedUpByTheNextRun) {
  using Kind = platform::TemporaryName::Kind;
  ScratchDir inputs;
  const std::string archive =
      inputs.write("a.bfs", buildArchive({{"d", "f", text("new")}})).string();
  ScratchDir work;
  // 4194305 is past the largest process id Linux hands out: that process is surely gone.
  constexpr std::uint64_t GONE = 4194305;
  const std::string newFile = leftoverName(Kind::newFile, GONE);
  const std::string folder = leftoverName(Kind::folder, GONE);
  const std::string asideFree = leftoverName(Kind::movedAside, GONE, "kept.txt");
  const std::string asideTaken = leftoverName(Kind::movedAside, GONE, "e");
  const std::string lookAlike = ".quarnex-4194305-7-00000000.new";
  work.write(newFile, text("left by a killed run"));
  work.write("d/" + newFile, text("left by a killed run"));
  work.write(folder + "/x/y/z", text("a tree being built"));
  work.write("d/" + folder, text("exchanged for its folder"));
  work.write(asideFree, text("the user's file, moved aside"));
  work.write(asideTaken, text("replaced by the folder e"));
  work.write("e/g", text("the folder that took its place"));
  work.write(lookAlike, text("the user's"));
  std::vector<std::string> expected{lookAlike, "d", "d/f", "e", "e/g", "kept.txt"};
  if (!testingWindowsBuild()) {
    const std::string alive = leftoverName(Kind::newFile, static_cast<std::uint64_t>(getpid()));
    work.write("d/" + alive, text("still being written"));
    expected.insert(expected.begin() + 2, "d/" + alive);
  }
  // A link that has a temporary's name leads to a file outside: the link may go, but never
  // what it leads to (Wine opens a link's target whatever it is asked, so there the link
  // stays).
  ScratchDir outside;
  const fs::path theirs = outside.write("theirs", text("not the run's"));
  const std::string linkName = "d/" + leftoverName(Kind::newFile, GONE + 1);
  fs::create_symlink(theirs, work.path() / linkName);
  const ProgramRun run = runQuarnex({archive}, work.path());
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  std::vector<std::string> listing = work.listing();
  std::erase(listing, linkName);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listing, expected);
  EXPECT_EQ(readFile(work.path() / "kept.txt"), text("the user's file, moved aside"));
  EXPECT_EQ(readFile(theirs), text("not the run's"));
}

}  // namespace
}  // namespace quarnex::testing
