// A real directory tree (the system's C headers) goes into an archive with mixed methods and
// both separators, and must come out file for file.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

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
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string relative = fs::relative(files[i].parent_path(), "/usr").string();
    std::string dir = relative;
    if (i % 2 == 1) std::replace(dir.begin(), dir.end(), '/', '\\');
    const std::uint32_t method = i % 3 == 0 ? DEFLATED : (i % 3 == 1 ? STORED : 4);
    entries.push_back({dir, files[i].filename().string(), readFile(files[i]), method});
    paths.push_back(relative + "/" + files[i].filename().string());
  }
  // Windows names ignore case: of two entries that differ only in case (xt_CONNMARK.h and
  // xt_connmark.h), the later one wins, as an exact duplicate would. Which spelling the
  // name keeps is the file system's choice, so there names are compared without case.
  const auto key = [](std::string path) {
    if (testingWindowsBuild()) {
      std::transform(path.begin(), path.end(), path.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    return path;
  };
  std::map<std::string, std::size_t> winner;
  for (std::size_t i = 0; i < paths.size(); ++i) winner[key(paths[i])] = i;
  ExtractionRun extract;
  const Extracted result = extract(buildArchive(entries));
  ASSERT_EQ(result.run.exitStatus, 0);
  EXPECT_EQ(result.maskedOutput.find("failed"), std::string::npos);
  EXPECT_EQ(result.maskedOutput.find("skipped"), std::string::npos);

  std::vector<std::pair<std::string, Bytes>> extracted = extract.work().files();
  for (auto& [path, content] : extracted) path = key(path);
  std::sort(extracted.begin(), extracted.end());
  std::vector<std::pair<std::string, Bytes>> expected;
  for (const auto& [name, i] : winner) expected.emplace_back(name, entries[i].content);
  ASSERT_EQ(extracted.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(extracted[i].first, expected[i].first);
    ASSERT_EQ(extracted[i].second, expected[i].second) << expected[i].first;
  }
}

}  // namespace
}  // namespace quarnex::testing
