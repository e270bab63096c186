// What the C++ interface says about the archives the Python module's test uses, as JSON that
// the test compares the module's answers with:
//   quarnex_python_reference archives FOLDER   writes the test's archives, NAME.bfs each
//   quarnex_python_reference describe ARCHIVE [--memory]
//                                              the archive's status, problem, declared count
//                                              and entries, each with the bytes its stream
//                                              reads and the stream's error; --memory: of
//                                              the archive's bytes read into memory first
//   quarnex_python_reference find ARCHIVE PATH...
//   quarnex_python_reference find-name ARCHIVE DIRECTORY NAME [DIRECTORY NAME...]
//                                              the index each look-up gives, or null; the
//                                              arguments in hex
//   quarnex_python_reference extract ARCHIVE FOLDER [--keep] [--only I,J,...]
//   quarnex_python_reference test ARCHIVE [--keep] [--only I,J,...]
//                                              what the observer of an extraction (or of a
//                                              test) hears, and the result
// Bytes that may be any bytes (names, paths, reasons, contents) are written as hex, so that
// the document holds them exactly.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "quarnex/quarnex.h"
#include "support/archive_writer.h"
#include "support/hex.h"
#include "support/seed_archives.h"

namespace {

using quarnex::testing::ArchiveEntry;
using quarnex::testing::Bytes;
using quarnex::testing::DEFLATED;
using quarnex::testing::STORED;
using quarnex::testing::text;

std::string hex(std::string_view bytes) {
  return quarnex::testing::hexDigits(bytes);
}

// Hex digits need no JSON escaping, so a name with a quote, a line break or the byte 0xe9 in it
// cannot break the document.
std::string quoted(std::string_view bytes) {
  return "\"" + hex(bytes) + "\"";
}

// An absent value becomes a bare null and an empty one becomes "", so the reader can tell the two
// apart.
std::string quotedOrNull(const std::optional<std::string>& bytes) {
  return bytes ? quoted(*bytes) : "null";
}

// Names that break the extraction rules, or meet each other, beside ordinary ones.
std::vector<ArchiveEntry> hostileNames() {
  // The order matters. Both dup entries lead to the same file only where a backslash counts as a
  // separator, clash/file must come as a file before it is used as a folder, and box must be a
  // folder before an entry of that name arrives.
  return {
      {"..", "x", text("climbs out")},
      {"/etc", "passwd", text("absolute")},
      {"c:", "drive", text("a drive")},
      {"ok/../..", "up", text("climbs out later")},
      {"dev", "CON", text("a device name on Windows")},
      {"dev", "nul.txt", text("another one")},
      {"dots", "end.", text("a trailing dot")},
      {"caf\xe9", "latin1.txt", text("not UTF-8")},
      {"dup", "same.txt", text("first"), DEFLATED},
      {"dup\\", "same.txt", text("second, wins")},
      {"clash", "file", text("a file where a folder goes next")},
      {"clash/file", "inner.txt", text("the folder replaces it")},
      {"box", "in.txt", text("makes a folder")},
      {".", "box", text("a file where that folder stands")},
      {"", "no-directory", text("an empty directory name")},
  };
}

// Enough entries that a run stopped early leaves most of them unwritten.
std::vector<ArchiveEntry> manyEntries() {
  std::vector<ArchiveEntry> entries;
  // The number in the file name is unique, so no two entries share a path, while i % 4 spreads
  // them over four folders. For i = 5 the entry is many/1/file5.bin with 20005 bytes, stored; even
  // numbers are deflated.
  for (int i = 0; i < 40; ++i) {
    entries.push_back({"many/" + std::to_string(i % 4), "file" + std::to_string(i) + ".bin",
                       quarnex::testing::counting(20'000 + static_cast<std::size_t>(i)),
                       i % 2 == 0 ? DEFLATED : STORED});
  }
  return entries;
}

// One entry large enough for several progress events between small ones.
std::vector<ArchiveEntry> oneLargeEntry() {
  return {{"data", "small.txt", text("before")},
          {"data", "large.bin", quarnex::testing::counting(1 << 20), DEFLATED},
          {"data", "after.txt", text("after"), DEFLATED}};
}

// Each name becomes a file name in writeArchives, so it has to be unique: a repeated one would
// overwrite the archive written before it.
std::vector<std::pair<std::string, Bytes>> testArchives() {
  std::vector<std::pair<std::string, Bytes>> archives = quarnex::testing::seedArchives();
  archives.emplace_back("hostile-names", quarnex::testing::buildArchive(hostileNames()));
  archives.emplace_back("many", quarnex::testing::buildArchive(manyEntries()));
  archives.emplace_back("large", quarnex::testing::buildArchive(oneLargeEntry()));
  {
    // The count is changed between planning and serializing, so the entries stay those of "large"
    // and only the declared count differs.
    quarnex::testing::ArchivePlan plan = quarnex::testing::planArchive(oneLargeEntry());
    plan.fileCount = -1;
    archives.emplace_back("negative-file-count", plan.serialize());
  }
  // The space after \x04 also ends the hex escape. With the letter a directly behind it, the
  // compiler would read \x04a, a single different byte.
  archives.emplace_back("not-an-archive", text("PK\x03\x04 a zip, not a bfs1 archive"));
  archives.emplace_back("empty-file", Bytes{});
  return archives;
}

// The folder has to exist, since opening an output stream creates none. The first failure ends the
// loop with status 1 and leaves the archives written so far.
int writeArchives(const std::string& folder) {
  for (const auto& [name, bytes] : testArchives()) {
    // Binary mode keeps the bytes exact: in text mode Windows would turn each 0x0A into two bytes
    // and shift all that follows.
    std::ofstream out(folder + "/" + name + ".bfs", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.good()) return 1;
  }
  return 0;
}

// These words are part of the document, so a changed spelling changes what the test compares. With
// no default case, a compiler that warns about unhandled enumerators points here when Status gains
// one; the "?" is for a value that no case names.
const char* statusName(quarnex::Archive::Status status) {
  switch (status) {
    case quarnex::Archive::Status::ok:
      return "ok";
    case quarnex::Archive::Status::cannotOpen:
      return "cannot_open";
    case quarnex::Archive::Status::notAnArchive:
      return "not_an_archive";
    case quarnex::Archive::Status::damaged:
      return "damaged";
  }
  return "?";
}

const char* outcomeName(quarnex::Entry::Outcome outcome) {
  switch (outcome) {
    case quarnex::Entry::Outcome::written:
      return "written";
    case quarnex::Entry::Outcome::skipped:
      return "skipped";
    case quarnex::Entry::Outcome::failed:
      return "failed";
    case quarnex::Entry::Outcome::kept:
      return "kept";
    case quarnex::Entry::Outcome::notChosen:
      return "not_chosen";
  }
  return "?";
}

// Used for the fault of each event; an event without a fault carries "none", not null.
const char* faultName(quarnex::EntryFault fault) {
  switch (fault) {
    case quarnex::EntryFault::none:
      return "none";
    case quarnex::EntryFault::nameRule:
      return "name_rule";
    case quarnex::EntryFault::archiveItself:
      return "archive_itself";
    case quarnex::EntryFault::existingKept:
      return "existing_kept";
    case quarnex::EntryFault::cannotCreate:
      return "cannot_create";
    case quarnex::EntryFault::damagedData:
      return "damaged_data";
    case quarnex::EntryFault::cutShort:
      return "cut_short";
    case quarnex::EntryFault::cannotWrite:
      return "cannot_write";
    case quarnex::EntryFault::outOfMemory:
      return "out_of_memory";
    case quarnex::EntryFault::noDecoder:
      return "no_decoder";
    case quarnex::EntryFault::cannotRead:
      return "cannot_read";
  }
  return "?";
}

const char* resultName(quarnex::ExtractResult::Status status) {
  switch (status) {
    case quarnex::ExtractResult::Status::completed:
      return "completed";
    case quarnex::ExtractResult::Status::decoderUnavailable:
      return "decoder_unavailable";
    case quarnex::ExtractResult::Status::interrupted:
      return "interrupted";
    case quarnex::ExtractResult::Status::archiveUnusable:
      return "archive_unusable";
    case quarnex::ExtractResult::Status::folderUnusable:
      return "folder_unusable";
  }
  return "?";
}

// The flag decides, not the text: a failure with an empty message gives an empty string, and a
// text without a failure gives no error.
std::optional<std::string> errorOf(bool failed, const std::string& error) {
  return failed ? std::optional<std::string>(error) : std::nullopt;
}

// Everything an entry's stream gives: its bytes up to the end or the failure, and the error;
// and the same read whole.
std::string contentJson(const quarnex::Archive& archive, std::size_t index) {
  quarnex::EntryStream stream = archive.read(archive.entries()[index]);
  std::string bytes;
  // The loop below ends when read() gives 0, which happens at the end of the data and on a failure
  // alike. That is why failed() and error() are asked only after it, and why the bytes that came
  // before a failure are still reported.
  char buffer[65536];
  while (const std::size_t got = stream.read(buffer, sizeof buffer)) bytes.append(buffer, got);
  // Reads the entry a second time, independently of the stream above, so that both ways of reading
  // can be compared.
  const quarnex::EntryContent whole = archive.readAll(index);
  return "\"bytes\": " + quoted(bytes) +
         ", \"error\": " + quotedOrNull(errorOf(stream.failed(), stream.error())) +
         ", \"whole_bytes\": " +
         quoted(std::string_view(reinterpret_cast<const char*>(whole.bytes.data()),
                                 whole.bytes.size())) +
         ", \"whole_error\": " + quotedOrNull(errorOf(whole.failed(), whole.error));
}

std::string entryJson(const quarnex::Archive& archive, std::size_t index) {
  const quarnex::Entry& entry = archive.entries()[index];
  std::ostringstream out;
  // The describe command extracts nothing, so the outcome and skip reason shown here are those the
  // entry has once the archive is opened.
  out << "{\"directory\": " << quoted(entry.directory) << ", \"name\": " << quoted(entry.name)
      << ", \"method\": " << entry.method << ", \"data_offset\": " << entry.dataOffset
      << ", \"stored_size\": " << entry.storedSize << ", \"declared_size\": " << entry.declaredSize
      << ", \"output_path\": " << quoted(entry.outputPath) << ", \"outcome\": \""
      << outcomeName(entry.outcome) << "\", \"skip_reason\": " << quoted(entry.skipReason) << ", "
      << contentJson(archive, index) << "}";
  return out.str();
}

quarnex::Archive openArchive(const std::string& path, bool inMemory) {
  if (!inMemory) return quarnex::Archive::open(path);
  std::ifstream in(path, std::ios::binary);
  // The braces matter: with parentheses this could be parsed as the declaration of a function. A
  // file that cannot be opened gives no bytes here, so its status is that of empty memory, not of
  // a failed open.
  const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return quarnex::Archive::fromMemory(bytes);
}

// Returns 0 for an unusable archive too, because the status and problem in the document tell of
// it.
int describe(const std::string& path, bool inMemory) {
  const quarnex::Archive archive = openArchive(path, inMemory);
  std::cout << "{\"status\": \"" << statusName(archive.status())
            << "\", \"problem\": " << quoted(archive.problem())
            << ", \"declared_file_count\": " << archive.declaredFileCount() << ", \"entries\": [";
  for (std::size_t index = 0; index < archive.entries().size(); ++index) {
    std::cout << (index == 0 ? "\n  " : ",\n  ") << entryJson(archive, index);
  }
  std::cout << "]}\n";
  return 0;
}

// Takes two digits at a time, so "6162" gives "ab", and an odd last digit is dropped. An empty
// argument gives an empty string, which is how an empty directory name is passed. Writing i + 1 <
// size() rather than i < size() - 1 avoids an unsigned wrap when there are no digits.
std::string unhex(std::string_view digits) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    // std::stoi throws if the pair does not start with a hex digit, and nothing here catches it.
    // For "e9" it gives 233, which the cast turns back into the single byte 0xe9.
    bytes += static_cast<char>(std::stoi(std::string(digits.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

// Tests whether there is an index, not its value, so a match at entry 0 prints 0 and not null.
std::string indexOrNull(std::optional<std::size_t> index) {
  return index ? std::to_string(*index) : "null";
}

// The answers of find() to each path, or (find-name) to each directory and name.
int find(const std::string& command, int argc, char** argv) {
  const quarnex::Archive archive = quarnex::Archive::open(argv[2]);
  // The number of arguments one look-up takes: a path, or a directory and a name.
  const int step = command == "find" ? 1 : 2;
  std::cout << "[";
  // Stops before an incomplete pair. With find-name and three arguments after the archive, argc is
  // 6: i = 3 passes as 5 <= 6, and i = 5 ends the loop as 7 > 6. Without any arguments the result
  // is an empty array.
  for (int i = 3; i + step <= argc; i += step) {
    const std::optional<std::size_t> found =
        step == 1 ? archive.find(unhex(argv[i])) : archive.find(unhex(argv[i]), unhex(argv[i + 1]));
    std::cout << (i == 3 ? "" : ", ") << indexOrNull(found);
  }
  std::cout << "]\n";
  return 0;
}

// Writes one JSON object per event, as the C interface's kinds name them.
class JsonObserver final : public quarnex::ExtractObserver {
 public:
  // Brings its own index and path and leaves the remembered ones alone, so later events without an
  // index still refer to the entry last started.
  void skippedBecause(std::size_t index, const std::optional<std::string>& path,
                      quarnex::EntryFault fault, const std::string& reason) override {
    add("skipped", index, path, reason, fault, 0);
  }
  // Remembers the entry, because the events below are told neither index nor path.
  void started(std::size_t index, const std::string& path, std::uint32_t /*size*/) override {
    current_ = index;
    path_ = path;
    add("started", index, path, "", quarnex::EntryFault::none, 0);
  }
  // Whether a failure text is present picks the kind, so an empty text still counts as failed.
  void finishedWith(quarnex::EntryFault fault, const std::optional<std::string>& failure,
                    std::uint64_t bytesWritten) override {
    add(failure ? "failed" : "finished", current_, path_, failure.value_or(""), fault,
        bytesWritten);
  }
  // If no entry was started before this, the event shows index 0 and an empty path.
  void decoderUnavailable() override {
    add("decoder_unavailable", current_, path_, "", quarnex::EntryFault::none, 0);
  }
  void interrupted(bool /*oldFileKept*/) override {
    add("interrupted", current_, path_, "", quarnex::EntryFault::none, 0);
  }

  // The objects joined by commas, without the surrounding brackets, which run() adds; with no
  // events it stays empty and gives an empty array.
  std::string events;

 private:
  void add(const char* kind, std::size_t index, const std::optional<std::string>& path,
           const std::string& reason, quarnex::EntryFault fault, std::uint64_t bytesWritten) {
    std::ostringstream out;
    out << (events.empty() ? "\n  " : ",\n  ") << "{\"kind\": \"" << kind
        << "\", \"index\": " << index << ", \"path\": " << quotedOrNull(path)
        << ", \"reason\": " << quoted(reason) << ", \"fault\": \"" << faultName(fault)
        << "\", \"bytes_written\": " << bytesWritten << "}";
    events += out.str();
  }

  std::size_t current_ = 0;
  std::string path_;
};

// The options of the arguments after the archive (and the folder): --keep, --only I,J,...
quarnex::ExtractOptions optionsOf(int argc, char** argv, int first) {
  // Arguments that are not recognized are passed over, as is --only with nothing after it.
  quarnex::ExtractOptions options;
  for (int i = first; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--keep") options.keepExisting = true;
    if (argument == "--only" && i + 1 < argc) {
      std::set<std::size_t> chosen;
      // The increment consumes the list, so the loop does not look at it as an option.
      std::istringstream list(argv[++i]);
      // "0,2,5" gives the set of 0, 2 and 5. An empty list gives an empty set, which chooses no
      // entry, unlike leaving out --only, which sets no choice at all. An empty piece, as in
      // "1,,2", makes std::stoul throw.
      for (std::string index; std::getline(list, index, ',');) chosen.insert(std::stoul(index));
      // The set is captured by copy because it ends with this block, while the options are
      // returned and used later.
      options.choose = [chosen](std::size_t index, const quarnex::Entry&) {
        return chosen.contains(index);
      };
    }
  }
  return options;
}

int run(const std::string& command, int argc, char** argv) {
  const quarnex::Archive archive = quarnex::Archive::open(argv[2]);
  JsonObserver observer;
  // The run is over before anything is printed, so the observer holds all its events by then.
  // Options start one argument later for extract, since its folder comes first.
  const quarnex::ExtractResult result =
      command == "extract" ? archive.extract(argv[3], observer, optionsOf(argc, argv, 4))
                           : archive.test(observer, optionsOf(argc, argv, 3));
  std::cout << "{\"status\": \"" << resultName(result.status)
            << "\", \"problem\": " << quoted(result.problem) << ", \"events\": [" << observer.events
            << "]}\n";
  return 0;
}

// Goes to standard error, so that standard output carries nothing but JSON.
int usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s archives FOLDER | describe ARCHIVE [--memory] | find ARCHIVE PATH... | "
               "find-name ARCHIVE DIRECTORY NAME... | extract ARCHIVE FOLDER [--keep] "
               "[--only I,J,...] | test ARCHIVE [--keep] [--only I,J,...]\n",
               program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Every command needs at least one argument, and this check is what lets the functions above
  // read argv[2] without testing it.
  if (argc < 3) return usage(argv[0]);
  // As a std::string the comparisons below compare the text; two char pointers would compare
  // addresses.
  const std::string command = argv[1];
  if (command == "archives") return writeArchives(argv[2]);
  if (command == "describe")
    return describe(argv[2], argc > 3 && argv[3] == std::string("--memory"));
  if (command == "find" || command == "find-name") return find(command, argc, argv);
  // Without a folder this falls through to the usage text, since run() reads argv[3] for extract.
  if (command == "extract" && argc >= 4) return run(command, argc, argv);
  if (command == "test") return run(command, argc, argv);
  return usage(argv[0]);
}
