#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/listing.h"
#include "quarnex/quarnex.h"

namespace quarnex::driver {

// A listing (-l) or a test (-t) as one JSON document on standard output, written entry by
// entry as the run gets to them:
//
//   {"archive": "cars.bfs", "declaredFileCount": 2, "entries": [
//     {"index": 0, "directory": "data", "directoryHex": "64617461", "name": ..., "nameHex": ...,
//      "path": "data/readme.txt", "method": "stored", "methodValue": 0, "storedSize": 6,
//      "declaredSize": 6, "dataOffset": 108, "outcome": "written", "reason": null,
//      (testing:) "bytes": 6, "whole": true}, ...],
//    "totals": {"entries": 2, "written": 2, "failed": 0, "skipped": 0, "kept": 0,
//               "storedBytes": ..., "declaredBytes": ..., (testing:) "whole": 2,
//               "damaged": 0, "bytes": ...},
//    "unmatchedPatterns": [], "interrupted": false}
//
// Comparing (-d), each entry also has "comparison": {"result": "same" | "differs" |
// "missing" | "notAFile" | "replaced", "offset": first byte that differs or null,
// "fileSize": the file's size or null, "what": what stands there or null}, null where its
// data did not come whole; and the totals "same", "differing" and "missing".
//
// Names are the archive's bytes: the readable field holds the characters they stand for
// (a byte that stands for none as U+FFFD), the "Hex" field the bytes themselves.
class JsonReport {
 public:
  JsonReport(std::string_view archive, std::int32_t declaredFileCount, bool testing);

  // What became of one entry of the listing or the test. `bytes` and `whole` are the
  // test's: what its data came to, and whether it came whole (none where it was not read).
  struct Outcome {
    Entry::Outcome outcome;
    std::optional<std::string> reason;
    std::uint64_t bytes = 0;
    std::optional<bool> whole;
    EntryDigests digests{};                  // of an entry that came whole, those asked for
    std::optional<Comparison> comparison{};  // comparing: of an entry that came whole
  };
  // A test's entries also carry "crc32" (eight hex digits, as unzip -v shows it) and
  // "sha256" (64 hex digits), null where the entry did not come whole.
  void showDigests(bool crc32, bool sha256) {
    crc32_ = crc32;
    sha256_ = sha256;
  }
  // A test that compares: entries carry "comparison", the totals count them.
  void showComparisons() { comparing_ = true; }
  void entry(std::size_t index, const Entry& entry, const Outcome& outcome);
  // Ends the document.
  void finish(const std::vector<std::string>& unmatchedPatterns, bool interrupted);
  // Whether standard output took the document so far.
  bool written() const { return error_.empty(); }

 private:
  void write(std::string_view text);
  // The "comparison" field of an entry, counted.
  std::string comparisonField(const std::optional<Comparison>& comparison);

  bool testing_;
  bool crc32_ = false;
  bool sha256_ = false;
  bool comparing_ = false;
  ListTotal total_;
  std::size_t same_ = 0;
  std::size_t differing_ = 0;
  std::size_t missing_ = 0;
  std::size_t whole_ = 0;
  std::size_t damaged_ = 0;
  std::uint64_t bytes_ = 0;
  std::string error_;
};

// `text` as a JSON string, quoted: '"', '\' and control characters escaped; `text` must be
// UTF-8.
std::string jsonString(std::string_view text);
// Command-line text (UTF-8, as the program gets it), any byte of it that is not UTF-8 as
// U+FFFD.
std::string readableText(std::string_view utf8);
// The characters a name's bytes stand for on this system (UTF-8 on POSIX, the ANSI code page
// on Windows), as UTF-8; a byte that stands for none becomes U+FFFD.
std::string readableName(std::string_view bytes);

}  // namespace quarnex::driver
