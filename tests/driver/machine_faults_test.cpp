// Faults of the machine, put in through its seam (platform/machine.h) around a run of the
// program in this process, in every build: an archive that cannot be opened, a folder or a
// file that cannot be made, a short write, a full disk on a write or at the close, memory
// that cannot be had. Each gives the lines and the status the program gives for that fault
// on a real machine; the entry it hits leaves nothing of itself, an old file at its name
// stays as it was, and the run goes on with the next entry.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

#include "driver/driver.h"
#include "platform/filesystem.h"
#include "platform/machine.h"
#include "support/archive_writer.h"
#include "support/case_title.h"
#include "support/extraction_run.h"
#include "support/library_run.h"
#include "support/program.h"

namespace quarnex::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* NO_SPACE = "No space left on device";

// The calls a fault can hit.
enum class Call {
  openArchive,
  makeFolder,    // the victim's folder
  beginFile,     // the victim's file
  shortWrite,    // half of the victim's first write reaches it, then the disk is full
  fullOnWrite,   // nothing of the victim's first write reaches it
  fullOnClose,   // the close of the victim's file says the disk was full
  writeBuffer,   // a write buffer taken while the victim's file is open
  decoderState,  // every decompressor's state
};

// The real machine, but for one call that fails as a real one would. The victim is the file
// named VICTIM and the folder VICTIM_FOLDER.
class FaultyMachine final : public platform::MachineWrapper {
 public:
  static constexpr const char* VICTIM_FOLDER = "v";
  static constexpr const char* VICTIM = "victim.bin";

  explicit FaultyMachine(Call call) : call_(call) {}

  std::intptr_t openForReading(const std::string& path, std::uint64_t& size,
                               std::string& error) override {
    if (call_ == Call::openArchive) return refuse(error, "Permission denied");
    return MachineWrapper::openForReading(path, size, error);
  }
#ifdef _WIN32
  std::intptr_t openForReading(const std::wstring& path, std::uint64_t& size,
                               std::string& error) override {
    if (call_ == Call::openArchive) return refuse(error, "Permission denied");
    return MachineWrapper::openForReading(path, size, error);
  }
#endif
  void enterFolder(platform::FolderEntry& entry) override {
    if (call_ == Call::makeFolder && entry.make && entry.name == VICTIM_FOLDER) {
      entry.error = NO_SPACE;
      entry.step = platform::Directory::Step::failed;
      return;
    }
    MachineWrapper::enterFolder(entry);
  }
  void beginFile(platform::FileBeginning& beginning) override {
    if (call_ == Call::beginFile && beginning.name == VICTIM) {
      beginning.error = NO_SPACE;
      beginning.creation = platform::Directory::Creation::failed;
      return;
    }
    MachineWrapper::beginFile(beginning);
    if (beginning.creation == platform::Directory::Creation::created && beginning.name == VICTIM) {
      const std::lock_guard lock(mutex_);
      victims_.insert(beginning.file.handle);
    }
  }
  std::size_t writeAll(std::intptr_t file, const unsigned char* bytes, std::size_t count,
                       std::string& error) override {
    if (!firstWriteOfAVictim(file)) return MachineWrapper::writeAll(file, bytes, count, error);
    const std::size_t reached =
        call_ == Call::shortWrite ? MachineWrapper::writeAll(file, bytes, count / 2, error) : 0;
    error = NO_SPACE;
    return reached;
  }
  std::optional<std::uint64_t> copyInKernel(std::intptr_t source, std::uint64_t offset,
                                            std::intptr_t target, std::uint64_t count,
                                            std::string& error) override {
    if (!firstWriteOfAVictim(target)) {
      return MachineWrapper::copyInKernel(source, offset, target, count, error);
    }
    const std::optional<std::uint64_t> reached =
        call_ == Call::shortWrite
            ? MachineWrapper::copyInKernel(source, offset, target, count / 2, error)
            : std::optional<std::uint64_t>(0);
    error = NO_SPACE;
    return reached.value_or(0);
  }
  bool closeFile(std::intptr_t file, std::string& error) override {
    bool victim = false;
    {
      const std::lock_guard lock(mutex_);
      victim = victims_.erase(file) > 0;
    }
    const bool closed = MachineWrapper::closeFile(file, error);
    if (!victim || call_ != Call::fullOnClose) return closed;
    error = NO_SPACE;
    return false;
  }
  void* allocate(platform::Memory use, std::size_t bytes) override {
    if (call_ == Call::writeBuffer && use == platform::Memory::writeBuffer) {
      const std::lock_guard lock(mutex_);
      if (!victims_.empty()) return nullptr;
    }
    if (call_ == Call::decoderState && use == platform::Memory::decoderState) return nullptr;
    return MachineWrapper::allocate(use, bytes);
  }

 private:
  static std::intptr_t refuse(std::string& error, const char* words) {
    error = words;
    return -1;
  }
  bool firstWriteOfAVictim(std::intptr_t file) {
    if (call_ != Call::shortWrite && call_ != Call::fullOnWrite) return false;
    const std::lock_guard lock(mutex_);
    return victims_.contains(file) && written_.insert(file).second;
  }

  const Call call_;
  std::mutex mutex_;
  std::set<std::intptr_t> victims_;  // the victim's open files
  std::set<std::intptr_t> written_;  // those whose first write failed
};

struct InProcessRun {
  int status = -1;
  std::string output;
  std::string errors;
};

void setWorkers(int workers) {
#ifdef _WIN32
  _putenv_s("QUARNEX_WORKERS", std::to_string(workers).c_str());
#else
  setenv("QUARNEX_WORKERS", std::to_string(workers).c_str(), 1);
#endif
}

// The program's run into `folder` (-C), on this process's machine, its output captured.
InProcessRun runHere(const std::string& archive, const fs::path& folder, int workers) {
  setWorkers(workers);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  InProcessRun run;
  run.status = driver::runMain({"-C", folder.string(), archive});
  run.output = ::testing::internal::GetCapturedStdout();
  run.errors = ::testing::internal::GetCapturedStderr();
#ifdef _WIN32
  _putenv_s("QUARNEX_WORKERS", "");
#else
  unsetenv("QUARNEX_WORKERS");
#endif
  return run;
}

const Bytes OLD = text("the old file");

struct FaultCase {
  const char* title;
  Call call;
  bool deflated;           // the victim's data: deflated (written in small pieces) or stored
  const char* victimLine;  // its line after the dots, into an empty folder
  bool folderMade = true;  // its folder stands after the run
  // With an old file at the victim's name first: false where the fault cannot meet one (its
  // folder stands then, and is not made).
  bool oldFileToo = true;
  bool posixOnly = false;
  // Whether its line says that the old file is kept, where one stood there.
  bool saysOldFileKept = true;
  // Run on one worker alone: on several, other files are open while the victim's is.
  bool oneWorker = false;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.title;
}

const FaultCase ENTRY_FAULTS[] = {
    {"FolderCannotBeMade", Call::makeFolder, false,
     "failed: cannot create the file: No space left on device", false, false},
    {"FileCannotBeMade", Call::beginFile, false,
     "failed: cannot create the file: No space left on device", true, true, false, false},
    {"ShortWriteStored", Call::shortWrite, false,
     "failed: cannot write the file: No space left on device"},
    {"ShortWriteDeflated", Call::shortWrite, true,
     "failed: cannot write the file: No space left on device"},
    {"FullDiskOnWriteStored", Call::fullOnWrite, false,
     "failed: cannot write the file: No space left on device"},
    {"FullDiskOnWriteDeflated", Call::fullOnWrite, true,
     "failed: cannot write the file: No space left on device"},
    // Windows renames a new file into place through its open handle, so the close comes
    // after; and it reports no write it deferred at the close.
    {"FullDiskAtClose", Call::fullOnClose, true,
     "failed: cannot write the file: No space left on device", true, true, true},
    // Stored entries are copied without it; the deflated victim's bytes come in pieces small
    // enough to gather there.
    {"NoMemoryForTheWriteBuffer", Call::writeBuffer, true, "failed: out of memory", true, true,
     false, true, true},
};

class EntryFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(EntryFaultTest, TheEntryFailsAloneAndLeavesNothingOfItself) {
  const FaultCase& c = GetParam();
#ifdef _WIN32
  if (c.posixOnly) GTEST_SKIP() << "the close comes after the rename on Windows";
#endif
  // Large enough for several pieces of the kernel's copy and of the write buffer.
  const Bytes content = counting(300'000);
  const Bytes archive =
      buildArchive({{"d", "first.txt", text("first")},
                    {FaultyMachine::VICTIM_FOLDER, FaultyMachine::VICTIM,
                     c.deflated ? counting(5'000) : content, c.deflated ? DEFLATED : STORED},
                    {"later", "good.txt", text("ok")}});
  ScratchDir inputs;
  const std::string path = inputs.write("a.bfs", archive).string();
  for (const bool oldFile : {false, true}) {
    if (oldFile && !c.oldFileToo) continue;
    for (const int workers : {1, 4}) {
      if (c.oneWorker && workers > 1) continue;
      SCOPED_TRACE(std::string(oldFile ? "an old file stands there, " : "") +
                   std::to_string(workers) + " workers");
      ScratchDir work;
      if (oldFile) work.write("v/victim.bin", OLD);
      InProcessRun run;
      {
        FaultyMachine faulty(c.call);
        const platform::MachineSwap swap(faulty);
        run = runHere(path, work.path(), workers);
      }
      const std::string ending =
          c.victimLine + std::string(oldFile && c.saysOldFileKept ? "; the old file is kept" : "");
      const std::string victim =
          std::string(FaultyMachine::VICTIM_FOLDER) + "/" + FaultyMachine::VICTIM;
      const std::string dots = maskSummary(run.output);
      EXPECT_EQ(entryLines(dots), "d/first.txt inflating ok\n" + victim + " inflating " + ending +
                                      "\nlater/good.txt inflating ok\n")
          << run.output;
      EXPECT_NE(dots.find(summary(3) + "Not written: 1 failed\n"), std::string::npos) << dots;
      EXPECT_EQ(run.status, 3);
      EXPECT_EQ(run.errors, "quarnex: Not written: 1 failed\n");
      std::vector<std::string> expected{"d", "d/first.txt", "later", "later/good.txt"};
      if (c.folderMade) expected.push_back("v");
      if (oldFile) expected.push_back("v/victim.bin");
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(work.listing(), expected);
      if (oldFile) {
        EXPECT_EQ(readFile(work.path() / "v/victim.bin"), OLD);
      }
      EXPECT_EQ(readFile(work.path() / "later/good.txt"), text("ok"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, EntryFaultTest, ::testing::ValuesIn(ENTRY_FAULTS), CaseTitle());

// The archive that cannot be opened: the program's lines for it, status 2, nothing made.
TEST(MachineFaultTest, AnArchiveThatCannotBeOpenedIsSaidSo) {
  ScratchDir inputs;
  const std::string path =
      inputs.write("a.bfs", buildArchive({{"d", "first.txt", text("first")}})).string();
  ScratchDir work;
  FaultyMachine faulty(Call::openArchive);
  const platform::MachineSwap swap(faulty);
  const InProcessRun run = runHere(path, work.path(), 1);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, preamble(path) + "File is no valid bfs1 (flatout2) file!");
  EXPECT_EQ(run.errors, "quarnex: cannot open " + path + ": Permission denied\n");
  EXPECT_EQ(work.listing(), std::vector<std::string>{});
}

// A decompressor that cannot be set up ends the run where it was first needed, as it has
// always done, with either decoder: no later entry, no summary, no file of that entry.
TEST(MachineFaultTest, ADecoderWithoutMemoryEndsTheRunThere) {
  ScratchDir inputs;
  const std::string path =
      inputs
          .write("a.bfs", buildArchive({{"d", "stored", text("s")},
                                        {"d", "deflated", text("deflated"), DEFLATED},
                                        {"later", "good.txt", text("ok")}}))
          .string();
  for (const int workers : {1, 4}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    ScratchDir work;
    FaultyMachine faulty(Call::decoderState);
    const platform::MachineSwap swap(faulty);
    const InProcessRun run = runHere(path, work.path(), workers);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.errors, "quarnex: error initializing zlib: the run ended there\n");
    EXPECT_EQ(run.output, preamble(path) + entryLine("d/stored", 1) +
                              "d/deflated inflating error initializing zlib\n");
    EXPECT_EQ(work.listing(), (std::vector<std::string>{"d", "d/stored"}));
  }
}

}  // namespace
}  // namespace quarnex::testing
