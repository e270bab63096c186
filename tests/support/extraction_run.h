#pragma once

// Writes an archive into one scratch directory and runs quarnex on it in another, which
// starts empty, so a test sees exactly what the run printed and created.

#include <string>

#include "support/archive_writer.h"
#include "support/program.h"

namespace quarnex::testing {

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
    result.maskedOutput = maskSummary(result.run.output);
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
