// A real directory tree (the system's C headers) goes into an archive with mixed methods and
// both separators, and must come out file for file.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "support/archive_writer.h"
#include "support/extraction_run.h"

namespace quarnex::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t MAX_FILES = 4000;

std::vector<fs::path> headerFiles() {
  std::vector<fs::path> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator("/usr/include", error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file() && !it->is_symlink()) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  if (files.size() > MAX_FILES) files.resize(MAX_FILES);
  return files;
}

TEST(RoundTripTest, SystemHeadersComeOutFileForFile) {
  const std::vector<fs::path> files = headerFiles();
  if (files.size() < 1000) GTEST_SKIP() << "too few headers in /usr/include";

  std::vector<ArchiveEntry> entries;
  std::vector<std::string> expectedPaths;
  std::set<std::string> folded;  // Windows names ignore case: keep one of each such pair
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string relative = fs::relative(files[i].parent_path(), "/usr").string();
    std::string lower = relative + "/" + files[i].filename().string();
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (testingWindowsBuild() && !folded.insert(lower).second) continue;
    std::string dir = relative;
    if (i % 2 == 1) std::replace(dir.begin(), dir.end(), '/', '\\');
    const std::uint32_t method = i % 3 == 0 ? DEFLATED : (i % 3 == 1 ? STORED : 4);
    entries.push_back({dir, files[i].filename().string(), readFile(files[i]), method});
    expectedPaths.push_back(relative + "/" + files[i].filename().string());
  }
  ExtractionRun extract;
  const Extracted result = extract(buildArchive(entries));
  ASSERT_EQ(result.run.exitStatus, 0);
  EXPECT_EQ(result.maskedOutput.find("failed"), std::string::npos);
  EXPECT_EQ(result.maskedOutput.find("skipped"), std::string::npos);

  const auto extracted = extract.work().files();
  ASSERT_EQ(extracted.size(), entries.size());
  std::vector<std::pair<std::string, Bytes>> expected;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    expected.emplace_back(expectedPaths[i], entries[i].content);
  }
  std::sort(expected.begin(), expected.end());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(extracted[i].first, expected[i].first);
    ASSERT_EQ(extracted[i].second, expected[i].second) << expected[i].first;
  }
}

}  // namespace
}  // namespace quarnex::testing
