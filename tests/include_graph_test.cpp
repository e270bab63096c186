// The sources' include graph: each part's headers and sources (a .cpp with its .h, and the
// _posix/_windows files of one thing, counted as one unit) include only downwards, so no
// two units include each other, directly or round a circle; and each part (a folder of
// src/) includes only the parts below it.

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

// The parts each part may include besides itself: the arrows of the layout, one way.
const std::map<std::string, std::set<std::string>>& partsBelow() {
  static const std::map<std::string, std::set<std::string>> below = {
      {"base", {}},
      {"platform", {"base"}},
      {"archive", {"platform", "base"}},
      {"read", {"archive", "platform", "base"}},
      {"extract", {"read", "archive", "platform", "base"}},
      {"library", {"extract", "read", "archive", "platform", "base"}},
      {"driver", {"base"}},
  };
  return below;
}

std::string partOf(const std::string& unit) {
  return unit.substr(0, unit.find('/'));
}

// The includes that go against the arrows ("unit -> unit"), and the units of a part that
// has no place in them.
std::vector<std::string> wrongWays(const Graph& graph) {
  std::vector<std::string> wrong;
  for (const auto& [unit, included] : graph) {
    const auto below = partsBelow().find(partOf(unit));
    if (below == partsBelow().end()) {
      wrong.push_back(unit + " (a part of no known place)");
      continue;
    }
    for (const std::string& other : included) {
      const std::string part = partOf(other);
      if (part != below->first && !below->second.contains(part)) {
        wrong.push_back(unit + " -> " + other);
      }
    }
  }
  return wrong;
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

TEST(IncludeGraphTest, EachPartIncludesOnlyThePartsBelowIt) {
  const Graph graph = includeGraph(fs::path(QUARNEX_SOURCE_DIR) / "src");
  EXPECT_EQ(wrongWays(graph), std::vector<std::string>{});
  // An arrow the wrong way, and a part the layout does not place, are found.
  Graph wrong = graph;
  wrong["read/entry_data"].insert("extract/extract");
  wrong["library/archive"].insert("driver/options");
  wrong["newpart/thing"] = {};
  EXPECT_EQ(wrongWays(wrong), (std::vector<std::string>{
                                  "library/archive -> driver/options",
                                  "newpart/thing (a part of no known place)",
                                  "read/entry_data -> extract/extract",
                              }));
}

}  // namespace
