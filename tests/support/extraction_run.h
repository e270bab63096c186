#pragma once

// Writes an archive into one scratch directory and runs quarnex on it in another, which
// starts empty, so a test sees exactly what the run printed and created.

#include <string>
#include <string_view>

#include "support/archive_writer.h"
#include "support/program.h"

namespace quarnex::testing {

// The OS's own words for why a file could not be made differ between systems; on Windows
// they are masked in the output as "<reason>" and expected through osReason().
// The program's own words, the same on every system, stay.
inline std::string maskOsReasons(const std::string& output) {
  if (!testingWindowsBuild()) return output;
  std::string masked = output;
  for (const std::string marker : {"cannot create the file: ", "cannot write the file: "}) {
    for (std::size_t at = masked.find(marker); at != std::string::npos;
         at = masked.find(marker, at + 1)) {
      const std::size_t from = at + marker.size();
      const std::size_t end = masked.find('\n', from);
      const std::string_view reason = std::string_view(masked).substr(from, end - from);
      if (reason == "a folder of that name already exists" ||
          reason.starts_with("there is no folder ") ||
          reason == "no file name after the last separator") {
        continue;
      }
      masked.replace(from, end - from, "<reason>");
    }
  }
  return masked;
}

inline std::string osReason(const std::string& posixWords) {
  return testingWindowsBuild() ? "<reason>" : posixWords;
}

struct Extracted {
  std::string archivePath;
  ProgramRun run;
  std::string maskedOutput;  // the output with the summary's figures masked
};

class ExtractionRun {
 public:
  Extracted operator()(const Bytes& archive) {
    Extracted result;
    result.archivePath = inputs_.write("archive.bfs", archive).string();
    result.run = runQuarnex({result.archivePath}, work_.path());
    result.maskedOutput = maskOsReasons(maskSummary(result.run.output));
    return result;
  }
  const ScratchDir& work() const { return work_; }

 private:
  ScratchDir inputs_;
  ScratchDir work_;
};

inline std::string entryLine(const std::string& path, std::size_t dots,
                             const std::string& ending = "ok") {
  return path + " inflating " + std::string(dots, '.') + ending + "\n";
}

inline std::string summary(int files) {
  return "Unpacked " + std::to_string(files) + " files in S seconds (RkB/sec)\n";
}

}  // namespace quarnex::testing
