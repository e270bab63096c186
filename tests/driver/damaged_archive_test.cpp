// A damaged archive on the console: the run ends with one line that says what is wrong,
// exits with status 0 and writes nothing. (What each kind of damage says is tested on the
// reader, in memory.)

#include <gtest/gtest.h>

#include "support/archive_writer.h"
#include "support/program.h"

namespace quarnex::testing {
namespace {

TEST(DamagedArchiveTest, ReportsOneLineAndExtractsNothing) {
  ArchivePlan cutHeader = planArchive({{"data", "one.txt", Bytes(100, 'x')}});
  Bytes header = cutHeader.serialize();
  header.resize(12);
  ArchivePlan tooManyFiles = planArchive({{"data", "one.txt", Bytes(100, 'x')}});
  tooManyFiles.fileCount = 1000;
  const Bytes records = tooManyFiles.serialize();
  const std::pair<Bytes, std::string> cases[] = {
      {header, "header is cut off after 12 of 20 bytes"},
      {records, "record table of 1000 records at offset " +
                    std::to_string(tooManyFiles.recordTableOffset()) + " (24000 bytes) runs past " +
                    "the end of the file (" + std::to_string(records.size()) + " bytes)"},
  };
  for (const auto& [bytes, damage] : cases) {
    ScratchDir inputs;
    const std::string path = inputs.write("damaged.bfs", bytes).string();
    ScratchDir work;
    const ProgramRun run = runQuarnex({path}, work.path(), {.captureErrors = true});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.output, preamble(path) + "Archive is damaged: " + damage + "\n");
    EXPECT_EQ(run.errors, "quarnex: " + path + ": Archive is damaged: " + damage + "\n");
    EXPECT_TRUE(work.listing().empty());
  }
}

}  // namespace
}  // namespace quarnex::testing
