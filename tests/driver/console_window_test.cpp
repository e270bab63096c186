// A console that the program has to itself is a window Explorer made, which waits before it
// closes and unpacks into the archive's folder, only where that window can be seen. Under
// Wine a run from a Unix terminal has its console alone too, and it is a shell: the files go
// into the working directory and nothing waits for Enter.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "support/archive_writer.h"
#include "support/program.h"

namespace quarnex::testing {
namespace {

namespace fs = std::filesystem;

// The letters a terminal shows, without spaces: Wine's console draws on a Unix terminal with
// escape sequences around every character and moves the cursor over a space.
std::string shownLetters(const std::string& output) {
  std::string letters;
  for (std::size_t at = 0; at < output.size(); ++at) {
    if (output[at] == '\x1b' && at + 1 < output.size() &&
        (output[at + 1] == '7' || output[at + 1] == '8')) {
      ++at;  // the cursor saved or restored
    } else if (output[at] == '\x1b' && at + 1 < output.size() && output[at + 1] == '[') {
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

// On a console, a name shows the letters Windows gives it (read in the ANSI code page),
// whatever the console's own code page: "é" (0xE9 in code page 1252) shows as "é", which
// Wine's console passes on to the Unix terminal in UTF-8.
TEST(ConsoleWindowTest, ANameShowsItsLettersOnAConsole) {
  if (!testingWindowsBuild()) GTEST_SKIP() << "a Windows console";
  ScratchDir inputs;
  ScratchDir work;
  const std::string archive =
      inputs.write("a.bfs", buildArchive({{"d", "caf\xE9", {'x'}}})).string();
  RunOptions options;
  options.terminal = true;
  options.environment = {"LC_ALL=C.UTF-8"};
  options.closeOutputAfterLines = 4;
  options.timeoutSeconds = 60;
  const ProgramRun run = runQuarnex({archive}, work.path(), options);
  const std::string shown = shownLetters(run.output);
  EXPECT_NE(shown.find("d/caf\u00E9inflating.ok"), std::string::npos) << shown;
}

// A double-click in Explorer: the program has a console window of its own, which can be seen.
// It unpacks into the archive's folder and waits for Enter before the window closes; with no
// archive it shows the usage and waits as well; archives dropped on it together go each into
// its own folder. Wine makes such a window for `start` on an X
// display: a virtual one here (xvfb-run), where xdotool presses Enter once the program has
// done its work and is seen still running. The run has a Wine prefix of its own, so that its
// Wine server (and the desktop that draws console windows) starts on that display: one shared
// with the rest of the suite may have started without a display, and then no window can be
// seen and the program rightly does not wait.
TEST(ConsoleWindowTest, WindowOfItsOwnWaitsForEnter) {
  if (!testingWindowsBuild()) GTEST_SKIP() << "a window of its own is a Windows case";
  if (std::system("command -v xvfb-run >/dev/null && command -v xdotool >/dev/null") != 0) {
    GTEST_SKIP() << "needs xvfb-run and xdotool for a console window under Wine";
  }
  const auto windowsPath = [](std::string path) {
    for (char& c : path) c = c == '/' ? '\\' : c;
    return "Z:" + path;
  };
  ScratchDir inputs;
  ScratchDir work;
  ScratchDir scripts;
  const std::string archive =
      inputs.write("サンプル/a.bfs", buildArchive({{"d", "f", {'x'}}})).string();
  const fs::path unpacked = inputs.path() / "サンプル/d/f";
  // The script's status: the program's; 90 when it ended without waiting for Enter, 91 when
  // no window came, 92 and 93 when the folder or the prefix could not be had.
  const std::string script = (scripts.path() / "double-click.sh").string();
  std::ofstream(script) << R"sh(export WINEPREFIX="$3" WINEDEBUG=-all
cd "$2" || exit 92
[ -d "$WINEPREFIX/drive_c" ] || wineboot -i >/dev/null 2>&1 || exit 93
wine start /wait "$1" $4 &  # $4: the archives, split at spaces
program=$!
tries=0
until xdotool search --name quarnex >/dev/null 2>&1; do
  kill -0 $program 2>/dev/null || { wineserver -k; exit 90; }
  tries=$((tries + 1))
  [ $tries -lt 60 ] || { wineserver -k; exit 91; }
  sleep 1
done
sleep 3
kill -0 $program 2>/dev/null || { wineserver -k; exit 90; }
xdotool key --window "$(xdotool search --name quarnex | head -1)" Return
wait $program
status=$?
wineserver -k
exit $status
)sh";
  const std::string run = "LC_ALL=C.UTF-8 timeout 180 xvfb-run -a sh '" + script + "' '" +
                          windowsPath(QUARNEX_BINARY) + "' '" + work.path().string() + "' '" +
                          (scripts.path() / "prefix").string() + "' ";
  const int unpacking = std::system((run + "'" + windowsPath(archive) + "'").c_str());
  EXPECT_TRUE(WIFEXITED(unpacking) && WEXITSTATUS(unpacking) == 0) << unpacking;
  EXPECT_EQ(readFile(unpacked), Bytes{'x'});
  EXPECT_TRUE(work.listing().empty());
  const int usage = std::system(run.c_str());
  EXPECT_TRUE(WIFEXITED(usage) && WEXITSTATUS(usage) == 1) << usage;
  // Two archives dropped on the program at once: each goes into the folder that holds it.
  const std::string other = inputs.write("two/b.bfs", buildArchive({{"e", "g", {'y'}}})).string();
  fs::remove(unpacked);
  const int dropped =
      std::system((run + "'" + windowsPath(archive) + " " + windowsPath(other) + "'").c_str());
  EXPECT_TRUE(WIFEXITED(dropped) && WEXITSTATUS(dropped) == 0) << dropped;
  EXPECT_EQ(readFile(unpacked), Bytes{'x'});
  EXPECT_EQ(readFile(inputs.path() / "two/e/g"), Bytes{'y'});
  EXPECT_TRUE(work.listing().empty());
}

}  // namespace
}  // namespace quarnex::testing
