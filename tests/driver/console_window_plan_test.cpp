// What a console window of the program's own changes: only a console that the program has
// alone (started from Explorer on Windows) waits before it closes, and only unpacking with
// no -C goes into the archive's folder instead of the working directory Explorer gave.

#include <gtest/gtest.h>

#include "driver/console_window.h"

namespace quarnex::driver {
namespace {

using Action = Options::Action;

struct PlanCase {
  Action action;
  bool folderGiven;
  bool intoArchiveFolder;  // with the console to itself; it always waits then
};

TEST(WindowPlanTest, OnlyAConsoleOfItsOwnWaitsAndChoosesTheArchiveFolder) {
  const PlanCase cases[] = {
      {Action::unpack, false, true},   {Action::unpack, true, false}, {Action::list, false, false},
      {Action::list, true, false},     {Action::test, false, false},  {Action::test, true, false},
      {Action::usage, false, false},   {Action::usage, true, false},  {Action::help, false, false},
      {Action::version, false, false},
  };
  for (const PlanCase& c : cases) {
    Options options;
    options.action = c.action;
    options.archives = {"a.bfs"};
    if (c.folderGiven) options.folder = "out";
    const std::string title = "action " + std::to_string(static_cast<int>(c.action)) +
                              (c.folderGiven ? " with -C" : " without -C");
    const ConsoleWindowPlan own = planConsoleWindow(1, options);
    EXPECT_TRUE(own.waitBeforeClosing) << title;
    EXPECT_EQ(own.intoArchiveFolder, c.intoArchiveFolder) << title;
    // No console to ask (0) or one shared with a shell (2): the run is as it always was.
    for (const std::size_t processes : {std::size_t{0}, std::size_t{2}}) {
      const ConsoleWindowPlan shared = planConsoleWindow(processes, options);
      EXPECT_FALSE(shared.waitBeforeClosing) << title << ", " << processes << " processes";
      EXPECT_FALSE(shared.intoArchiveFolder) << title << ", " << processes << " processes";
    }
  }
}

}  // namespace
}  // namespace quarnex::driver
