// The sources' include graph: each part's headers and sources (a .cpp with its .h, and the
// _posix/_windows files of one thing, counted as one unit) include only downwards, so no
// two units include each other, directly or round a circle.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Graph = std::map<std::string, std::set<std::string>>;

std::string unitOf(const fs::path& relative) {
  static const std::regex SYSTEM_SUFFIX("_(posix|windows|isal|zlib_only)$");
  std::string unit = relative.parent_path().generic_string() + "/" + relative.stem().string();
  return std::regex_replace(unit, SYSTEM_SUFFIX, "");
}

// Who includes whom among the sources below `root` (includes of what is not there, such as
// the public headers, are left out).
Graph includeGraph(const fs::path& root) {
  static const std::regex INCLUDE(R"re(^\s*#\s*include\s+"([^"]+)")re");
  Graph graph;
  for (const fs::directory_entry& file : fs::recursive_directory_iterator(root)) {
    const std::string extension = file.path().extension().string();
    if (extension != ".h" && extension != ".cpp") continue;
    const std::string unit = unitOf(fs::relative(file.path(), root));
    std::set<std::string>& included = graph[unit];
    std::ifstream in(file.path());
    std::smatch match;
    for (std::string line; std::getline(in, line);) {
      if (!std::regex_search(line, match, INCLUDE) || !fs::exists(root / match[1].str())) continue;
      const std::string other = unitOf(fs::path(match[1].str()));
      if (other != unit) included.insert(other);
    }
  }
  return graph;
}

// The first circle found (its units in order), or nothing. A walk with its own stack.
std::vector<std::string> firstCircle(const Graph& graph) {
  enum class Mark { unseen, onPath, done };
  std::map<std::string, Mark> marks;
  for (const auto& [start, unused] : graph) {
    if (marks[start] != Mark::unseen) continue;
    std::vector<std::pair<std::string, std::set<std::string>::const_iterator>> path;
    path.emplace_back(start, graph.at(start).begin());
    marks[start] = Mark::onPath;
    while (!path.empty()) {
      auto& [unit, next] = path.back();
      if (next == graph.at(unit).end()) {
        marks[unit] = Mark::done;
        path.pop_back();
        continue;
      }
      const std::string& other = *next++;
      if (!graph.contains(other)) continue;
      if (marks[other] == Mark::onPath) {
        std::vector<std::string> circle;
        for (const auto& step : path) circle.push_back(step.first);
        circle.erase(circle.begin(), std::find(circle.begin(), circle.end(), other));
        circle.push_back(other);
        return circle;
      }
      if (marks[other] == Mark::unseen) {
        marks[other] = Mark::onPath;
        path.emplace_back(other, graph.at(other).begin());
      }
    }
  }
  return {};
}

std::string joined(const std::vector<std::string>& units) {
  std::string text;
  for (const std::string& unit : units) text += (text.empty() ? "" : " -> ") + unit;
  return text;
}

TEST(IncludeGraphTest, NoTwoPartsIncludeEachOther) {
  const Graph graph = includeGraph(fs::path(QUARNEX_SOURCE_DIR) / "src");
  ASSERT_GT(graph.size(), 40U);  // the sources were found
  EXPECT_EQ(joined(firstCircle(graph)), "");
  // The walk finds a circle where there is one.
  Graph circular = graph;
  circular["extract/output_tree"].insert("extract/entry_planner");
  EXPECT_NE(joined(firstCircle(circular)), "");
}

}  // namespace
