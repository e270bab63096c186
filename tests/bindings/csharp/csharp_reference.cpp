// What the C++ interface says about the archives the C# binding's test uses:
//   quarnex_csharp_reference prepare FOLDER
// writes the test's archives into FOLDER and, beside them, what the C++ interface answers
// for each: NAME.describe (opening, the entries, each entry's bytes read whole and through a
// stream, look-ups), and the events of extractions and a test (*.events), one line each.
// Fields are separated by spaces; bytes that may be anything (names, paths, reasons,
// contents) are written as 'x' and their hex digits, so that an empty field stays a field.
//   quarnex_csharp_reference read ARCHIVE OUTPUT_PATH FILE
// writes the bytes the C++ stream reads of the entry extraction leaves at OUTPUT_PATH.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarnex/quarnex.h"
#include "quarnex/quarnex_c.h"
#include "support/archive_writer.h"
#include "support/hex.h"

namespace {

using quarnex::testing::ArchiveEntry;
using quarnex::testing::ArchivePlan;
using quarnex::testing::Bytes;
using quarnex::testing::DEFLATED;
using quarnex::testing::STORED;
using quarnex::testing::text;

std::string hex(std::string_view bytes) {
  return "x" + quarnex::testing::hexDigits(bytes);
}

std::string hex(const quarnex::ByteVector& bytes) {
  return hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string indexOrNone(const std::optional<std::size_t>& index) {
  return index ? std::to_string(*index) : "-";
}

// Entries of every kind the binding passes on: stored and deflated, an entry large enough
// for progress events, a name that climbs out, damaged zlib data, a later entry of one
// file, a name that is not UTF-8, an empty entry, data past the archive's end, and '\' in
// a directory name.
Bytes mixedArchive() {
  ArchivePlan plan = quarnex::testing::planArchive({
      {"data", "readme.txt", text("first readme\n"), STORED},
      {"data/cars", "body.ini", text("[body]\nmass=1350\n"), DEFLATED},
      {"data", "big.dat", quarnex::testing::counting(200'000), STORED},
      {"..", "escape.txt", text("climbs out"), STORED},
      {"data", "damaged.dat", text("never inflated"), DEFLATED},
      {"data", "readme.txt", text("second readme\n"), STORED},
      {"data", "caf\xE9.txt", text("a Latin-1 name\n"), STORED},
      {"data", "empty.dat", Bytes{}, STORED},
      {"data", "cut.dat", text("cut short"), STORED},
      {"data\\menu", "title.txt", text("Main menu\n"), DEFLATED},
  });
  plan.blobs[4] = Bytes{0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF};  // a block of the reserved type
  plan.records[8].storedSize = 1'000'000;
  return plan.serialize();
}

// One entry that inflates for a long while (16 GiB of zeros from 16 MiB of data), then a
// small one.
Bytes longEntryArchive() {
  ArchivePlan plan = quarnex::testing::planArchive(
      {{"big", "zeros", {}, DEFLATED}, {"small", "after", text("x")}});
  plan.blobs[0] = quarnex::testing::zlibZeros(16 * 1024);
  return plan.serialize();
}

Bytes damagedArchive() {
  ArchivePlan plan = quarnex::testing::planArchive({{"d", "f", text("hello")}});
  plan.fileCount = 1000;
  return plan.serialize();
}

Bytes notAnArchive() {
  return Bytes{'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

int openStatus(quarnex::Archive::Status status) {
  switch (status) {
    case quarnex::Archive::Status::ok:
      return QUARNEX_OK;
    case quarnex::Archive::Status::cannotOpen:
      return QUARNEX_CANNOT_OPEN;
    case quarnex::Archive::Status::notAnArchive:
      return QUARNEX_NOT_AN_ARCHIVE;
    case quarnex::Archive::Status::damaged:
      return QUARNEX_DAMAGED;
  }
  return QUARNEX_INTERNAL_ERROR;
}

int outcomeCode(quarnex::Entry::Outcome outcome) {
  switch (outcome) {
    case quarnex::Entry::Outcome::skipped:
      return QUARNEX_OUTCOME_SKIPPED;
    case quarnex::Entry::Outcome::failed:
      return QUARNEX_OUTCOME_FAILED;
    default:
      return QUARNEX_OUTCOME_WRITTEN;
  }
}

std::string streamBytes(quarnex::EntryStream& stream) {
  std::string bytes;
  char buffer[4096];
  while (const std::size_t got = stream.read(buffer, sizeof buffer)) bytes.append(buffer, got);
  return bytes;
}

// Paths to look up: every entry's output path as extraction writes it and in other
// spellings find() accepts or folds (on Windows), and one no entry has.
std::vector<std::string> lookups(const quarnex::EntryList& entries) {
  std::vector<std::string> paths{"data/nothing.txt"};
  for (const quarnex::Entry& entry : entries) {
    if (entry.outputPath.empty()) continue;
    std::string backslashed = entry.outputPath;
    std::string upper = entry.outputPath;
    for (char& c : backslashed) c = c == '/' ? '\\' : c;
    for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    paths.insert(paths.end(), {entry.outputPath, backslashed, "./" + entry.outputPath, upper});
  }
  return paths;
}

void describe(const std::string& archivePath, std::FILE* out) {
  const quarnex::Archive archive = quarnex::Archive::open(archivePath);
  std::fprintf(out, "open %d %s\n", openStatus(archive.status()), hex(archive.problem()).c_str());
  std::fprintf(out, "declared %d\n", archive.declaredFileCount());
  const quarnex::EntryList entries = archive.entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const quarnex::Entry& e = entries[i];
    std::fprintf(out, "entry %zu %s %s %u %u %d %u %d %s %s\n", i, hex(e.directory).c_str(),
                 hex(e.name).c_str(), e.method, e.storedSize, e.declaredSize, e.dataOffset,
                 outcomeCode(e.outcome), hex(e.outputPath).c_str(), hex(e.skipReason).c_str());
    const quarnex::EntryContent whole = archive.readAll(i);
    std::fprintf(out, "read %zu %s %s\n", i, hex(whole.bytes).c_str(), hex(whole.error).c_str());
    quarnex::EntryStream stream = archive.read(e);
    const std::string streamed = streamBytes(stream);
    std::fprintf(out, "stream %zu %s %s\n", i, hex(streamed).c_str(), hex(stream.error()).c_str());
    std::fprintf(out, "findname %s %s %s\n", hex(e.directory).c_str(), hex(e.name).c_str(),
                 indexOrNone(archive.find(e.directory, e.name)).c_str());
  }
  if (!entries.empty()) {
    std::fprintf(out, "findname %s %s %s\n", hex(entries[0].directory).c_str(),
                 hex(std::string_view("nothing.txt")).c_str(),
                 indexOrNone(archive.find(entries[0].directory, "nothing.txt")).c_str());
  }
  for (const std::string& path : lookups(entries))
    std::fprintf(out, "find %s %s\n", hex(path).c_str(), indexOrNone(archive.find(path)).c_str());
}

// Writes each event as the C interface numbers it: kind, index, fault, bytes written (for
// PROGRESS: bytes consumed), reason, path ('-' when the entry has no names). PROGRESS comes
// every `progressBytes` (0: never), as the C interface asks for it.
class EventLog final : public quarnex::ExtractObserver {
 public:
  EventLog(std::FILE* out, std::uint64_t progressBytes)
      : out_(out), progressBytes_(progressBytes) {}

  void skippedBecause(std::size_t index, const std::optional<std::string>& path,
                      quarnex::EntryFault fault, const std::string& reason) override {
    line(QUARNEX_EVENT_SKIPPED, index, fault, 0, reason, path);
  }
  void started(std::size_t index, const std::string& path, std::uint32_t /*storedSize*/) override {
    current_ = index;
    currentPath_ = path;
    line(QUARNEX_EVENT_STARTED, index, quarnex::EntryFault::none, 0, "", path);
  }
  void progressed(std::uint64_t consumed) override {
    line(QUARNEX_EVENT_PROGRESS, current_, quarnex::EntryFault::none, consumed, "", currentPath_);
  }
  void finishedWith(quarnex::EntryFault fault, const std::optional<std::string>& failure,
                    std::uint64_t bytesWritten) override {
    line(failure ? QUARNEX_EVENT_FAILED : QUARNEX_EVENT_FINISHED, current_, fault, bytesWritten,
         failure.value_or(""), currentPath_);
  }
  void decoderUnavailable() override {
    line(QUARNEX_EVENT_DECODER_UNAVAILABLE, current_, quarnex::EntryFault::none, 0, "",
         currentPath_);
  }
  void interrupted(bool oldFileKept) override {
    line(QUARNEX_EVENT_INTERRUPTED, current_, quarnex::EntryFault::none, 0,
         oldFileKept ? "the old file is kept" : "", currentPath_);
  }
  bool followsProgress() const override { return progressBytes_ > 0; }
  std::uint64_t progressWantedAfter(std::uint32_t /*storedSize*/,
                                    std::uint64_t consumed) const override {
    return consumed + progressBytes_;
  }

 private:
  void line(int kind, std::size_t index, quarnex::EntryFault fault, std::uint64_t bytesWritten,
            const std::string& reason, const std::optional<std::string>& path) {
    std::fprintf(out_, "event %d %zu %d %llu %s %s\n", kind, index, static_cast<int>(fault),
                 static_cast<unsigned long long>(bytesWritten), hex(reason).c_str(),
                 path ? hex(*path).c_str() : "-");
  }

  std::FILE* out_;
  std::uint64_t progressBytes_;
  std::size_t current_ = 0;
  std::optional<std::string> currentPath_;
};

int resultCode(const quarnex::ExtractResult& result, const quarnex::Archive& archive) {
  switch (result.status) {
    case quarnex::ExtractResult::Status::completed:
      return QUARNEX_OK;
    case quarnex::ExtractResult::Status::decoderUnavailable:
      return QUARNEX_DECODER_UNAVAILABLE;
    case quarnex::ExtractResult::Status::interrupted:
      return QUARNEX_INTERRUPTED;
    case quarnex::ExtractResult::Status::archiveUnusable:
      return openStatus(archive.status());
    case quarnex::ExtractResult::Status::folderUnusable:
      return QUARNEX_FOLDER_UNUSABLE;
  }
  return QUARNEX_INTERNAL_ERROR;
}

// The options of a run the C# test makes too.
struct Run {
  std::size_t workers = 2;
  std::uint64_t progressBytes = 0;
  bool keepEven = false;  // keep existing files, and choose the entries at even places
};
// On one worker every PROGRESS event reaches the observer, the same in every run.
constexpr Run WITH_PROGRESS{1, 16384, false};
constexpr Run PLAIN{};
constexpr Run KEEP_EVEN{2, 0, true};

// One extraction (into `folder`) or test (no folder) of the archive, its events and result
// into `eventsPath`.
bool logRun(const std::string& archivePath, const std::optional<std::string>& folder,
            const Run& run, const std::filesystem::path& eventsPath) {
  std::FILE* out = std::fopen(eventsPath.string().c_str(), "w");
  if (out == nullptr) return false;
  const quarnex::Archive archive = quarnex::Archive::open(archivePath);
  quarnex::ExtractOptions options;
  options.workers = run.workers;
  if (run.keepEven) {
    options.keepExisting = true;
    options.choose = [](std::size_t index, const quarnex::Entry&) { return index % 2 == 0; };
  }
  EventLog log(out, run.progressBytes);
  const quarnex::ExtractResult result =
      folder ? archive.extract(*folder, log, options) : archive.test(log, options);
  std::fprintf(out, "result %d %s\n", resultCode(result, archive), hex(result.problem).c_str());
  return std::fclose(out) == 0;
}

bool describeInto(const std::filesystem::path& archive, const std::filesystem::path& into) {
  std::FILE* out = std::fopen(into.string().c_str(), "w");
  if (out == nullptr) return false;
  describe(archive.string(), out);
  return std::fclose(out) == 0;
}

bool prepare(const std::filesystem::path& folder) {
  const std::string mixed = (folder / "mixed.bfs").string();
  const std::filesystem::path all = folder / "cpp-all";
  std::filesystem::create_directories(all);
  return writeFile(mixed, mixedArchive()) && writeFile(folder / "damaged.bfs", damagedArchive()) &&
         writeFile(folder / "long-entry.bfs", longEntryArchive()) &&
         writeFile(folder / "not-an-archive.bfs", notAnArchive()) &&
         describeInto(mixed, folder / "mixed.describe") &&
         describeInto(folder / "damaged.bfs", folder / "damaged.describe") &&
         describeInto(folder / "not-an-archive.bfs", folder / "not-an-archive.describe") &&
         describeInto(folder / "missing.bfs", folder / "missing.describe") &&
         logRun(mixed, all.string(), WITH_PROGRESS, folder / "extract-all.events") &&
         logRun(mixed, all.string(), KEEP_EVEN, folder / "extract-keep-even.events") &&
         logRun(mixed, std::nullopt, PLAIN, folder / "test.events") &&
         logRun(mixed, (folder / "no-such-folder").string(), PLAIN,
                folder / "extract-no-folder.events");
}

bool readEntry(const std::string& archivePath, const std::string& outputPath,
               const std::string& file) {
  const quarnex::Archive archive = quarnex::Archive::open(archivePath);
  const std::optional<std::size_t> index = archive.find(outputPath);
  if (!index) return false;
  quarnex::EntryStream stream = archive.read(archive.entries()[*index]);
  const std::string bytes = streamBytes(stream);
  return !stream.failed() && writeFile(file, Bytes(bytes.begin(), bytes.end()));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  bool done = false;
  if (args.size() == 2 && args[0] == "prepare") {
    done = prepare(args[1]);
  } else if (args.size() == 4 && args[0] == "read") {
    done = readEntry(args[1], args[2], args[3]);
  } else {
    std::fprintf(stderr, "usage: %s prepare FOLDER | read ARCHIVE OUTPUT_PATH FILE\n", argv[0]);
    return 2;
  }
  if (!done) std::fprintf(stderr, "%s %s failed\n", argv[0], args[0].c_str());
  return done ? 0 : 1;
}
