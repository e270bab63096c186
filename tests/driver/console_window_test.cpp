// A console that the program has to itself is a window Explorer made, which waits before it
// closes and unpacks into the archive's folder, only where that window can be seen. Under
// Wine a run from a Unix terminal has its console alone too, and it is a shell: the files go
// into the working directory and nothing waits for Enter.

#include <gtest/gtest.h>

#include "support/archive_writer.h"
#include "support/program.h"

namespace quarnex::testing {
namespace {

// The letters a terminal shows, without spaces: Wine's console draws on a Unix terminal with
// escape sequences around every character and moves the cursor over a space.
std::string shownLetters(const std::string& output) {
  std::string letters;
  for (std::size_t at = 0; at < output.size(); ++at) {
    if (output[at] == '\x1b' && at + 1 < output.size() && output[at + 1] == '[') {
      at += 2;
      while (at < output.size() && !(output[at] >= '@' && output[at] <= '~')) ++at;
    } else if (output[at] != ' ' && output[at] != '\r' && output[at] != '\n') {
      letters.push_back(output[at]);
    }
  }
  return letters;
}

TEST(ConsoleWindowTest, RunOnATerminalUnpacksIntoTheWorkingDirectoryWithoutWaiting) {
  ScratchDir inputs;
  ScratchDir work;
  const std::string archive = inputs.write("a.bfs", buildArchive({{"d", "f", {'x'}}})).string();
  RunOptions options;
  options.terminal = true;
  // Wine's console may keep the terminal open after the program is gone: the reading stops
  // at the summary, the fourth line (the files and the exit status tell the rest).
  options.closeOutputAfterLines = 4;
  options.timeoutSeconds = 60;  // a run that waits for Enter is killed, and fails
  const ProgramRun run = runQuarnex({archive}, work.path(), options);
  const std::string shown = shownLetters(run.output);
  EXPECT_EQ(run.exitStatus, 0) << shown;
  EXPECT_NE(shown.find("Unpacked1filesin"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("archive'sfolder"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("PressEnter"), std::string::npos) << shown;
  EXPECT_EQ(readFile(work.path() / "d/f"), Bytes{'x'});
  EXPECT_EQ(inputs.listing(), std::vector<std::string>{"a.bfs"});
}

}  // namespace
}  // namespace quarnex::testing
