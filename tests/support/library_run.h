#pragma once

// Extraction through the library, told as the program's console tells it, so that the two
// can be compared line for line.

#include <cstddef>
#include <filesystem>
#include <string>

#include "quarnex/quarnex.h"

namespace quarnex::testing {

// Writes each entry's outcome as the program's line without its dots: "<path> inflating
// ok", "<path> inflating failed: <reason>", "<path> skipped: <reason>" ("entry <index>"
// for an entry without names).
class LineObserver : public ExtractObserver {
 public:
  void skipped(std::size_t index, const std::optional<std::string>& path,
               const std::string& reason) override {
    lines += (path ? *path : "entry " + std::to_string(index)) + " skipped: " + reason + "\n";
  }
  void started(std::size_t /*index*/, const std::string& path,
               std::uint32_t /*storedSize*/) override {
    lines += path + " inflating ";
  }
  void finished(const std::optional<std::string>& failure,
                std::uint64_t /*bytesWritten*/) override {
    lines += failure ? "failed: " + *failure + "\n" : "ok\n";
  }
  void decoderUnavailable() override { lines += "error initializing zlib\n"; }
  void interrupted(bool oldFileKept) override {
    lines += oldFileKept ? "interrupted; the old file is kept\n" : "interrupted\n";
  }

  std::string lines;
};

// The entry lines of a program run's output: without the two lines before them, the
// summary after them, and the dots.
std::string entryLines(const std::string& output);

// Extracts the archive at `archive` into `folder` through the library on `workers`
// threads; returns the lines the observer was told.
std::string extractWithLibrary(const std::string& archive, const std::filesystem::path& folder,
                               std::size_t workers);

}  // namespace quarnex::testing
