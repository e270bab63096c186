/*
 * Brings a program run's output and a library extraction to the same form: one has its dots and
 * surrounding lines stripped, the other is collected by a LineObserver.
 */
#include "support/library_run.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quarnex::testing {

std::string entryLines(const std::string& output) {
  std::istringstream in(output);
  std::string lines;
  std::string line;
  // Output with fewer than two lines ends the loop early and gives an empty result.
  for (int skip = 0; skip < 2 && std::getline(in, line); ++skip) {
  }
  while (std::getline(in, line)) {
    if (line.starts_with("Unpacked ")) break;
    const std::string inflating = " inflating ";
    const std::size_t at = line.find(inflating);
    if (at != std::string::npos) {
      const std::size_t dots = at + inflating.size();
      // "a inflating ...ok" becomes "a inflating ok"; if nothing follows the dots, the rest of the
      // line is erased.
      const std::size_t end = line.find_first_not_of('.', dots);
      line.erase(dots, (end == std::string::npos ? line.size() : end) - dots);
    }
    lines += line + "\n";
  }
  return lines;
}

std::string extractWithLibrary(const std::string& archive, const std::filesystem::path& folder,
                               std::size_t workers) {
  const Archive opened = Archive::open(archive);
  // A failed expectation does not stop the function, so the lines gathered so far are still
  // returned.
  EXPECT_EQ(opened.status(), Archive::Status::ok) << opened.problem();
  LineObserver observer;
  ExtractOptions options;
  options.workers = workers;
  const ExtractResult result = opened.extract(folder.string(), observer, options);
  EXPECT_EQ(result.status, ExtractResult::Status::completed) << result.problem;
  return observer.lines;
}

}  // namespace quarnex::testing
