// --json: -l and -t as one strict JSON document on standard output, nothing else there, whose
// entries say what the listing says; names keep their exact bytes beside a readable form.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "driver/json_report.h"
#include "support/archive_writer.h"
#include "support/hex.h"
#include "support/program.h"

namespace quarnex::testing {
namespace {

// Reads the document with Python's json module, strictly (the bytes must be UTF-8, strings
// hold no raw control characters), and prints one line per entry and one for the totals.
constexpr const char* READER = R"(import json, sys
with open(sys.argv[1], encoding="utf-8", errors="strict") as f:
    d = json.load(f)
for e in d["entries"]:
    print(e["index"], e["directoryHex"], e["nameHex"], e["outcome"], json.dumps(e["reason"]), e.get("whole"), e.get("bytes"), sep="|")
t = d["totals"]
print("totals", t["entries"], t["written"], t["failed"], t["skipped"], t["kept"], t.get("whole"), t.get("damaged"), sep="|")
print("names", *[e["name"] for e in d["entries"] if e["name"] is not None and e["name"].isascii()], sep="|")
)";

std::string readDocument(const ScratchDir& scratch, const std::string& document) {
  const std::filesystem::path script = scratch.write("reader.py", text(READER));
  const std::filesystem::path json = scratch.write("document.json", text(document));
  const std::string command = "python3 " + script.string() + " " + json.string() + " 2>&1";
  std::string read;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) {
      read.append(buffer, got);
    }
    pclose(pipe);
  }
  return read;
}

std::string hexOf(const std::string& bytes) {
  return testing::hexDigits(bytes);
}

TEST(JsonTest, ListingAndTestAreOneStrictDocument) {
  // Control bytes, bytes that are not UTF-8, quotes and backslashes in names; one that
  // climbs out, one that names no file, damaged data, a name index that leads nowhere.
  const std::vector<ArchiveEntry> entries{{"ctl\x01\x1f", "tab\there", text("1")},
                                          {"bad\xff\xfe", "x", text("22")},
                                          {"quo\"te", "back\\slash", text("333")},
                                          {"..", "up", text("4")},
                                          {"d", "", text("5")},
                                          {"data", "damaged", counting(50'000), DEFLATED},
                                          {"data", "nameless", text("7")}};
  ArchivePlan plan = planArchive(entries);
  plan.blobs[5][plan.blobs[5].size() / 2] ^= 0xFF;
  plan.records[6].fileNameIndex = 0xFFFF;
  ScratchDir work;
  work.write("a.bfs", plan.serialize());
  const RunOptions options{.captureErrors = true, .binaryOutput = true};

  const ProgramRun list = runQuarnex({"-l", "--json", "a.bfs"}, work.path(), options);
  const std::string listed = readDocument(work, list.output);
  // Escaped as they must be, the names' bytes are the archive's. Windows holds no control
  // character or '"' in a name; elsewhere a backslash separates names, and "back" is a
  // folder of the file name, which is not made.
  const bool windows = testingWindowsBuild();
  const std::string noName = R"j("cannot create the file: no file name after the last separator")j";
  const std::vector<std::pair<std::string, std::string>> said{
      windows
          ? std::
                pair{"skipped",
                     R"j("\"ctl\u0001\u001f\" holds \u0001, which Windows does not allow in names")j"}
          : std::pair{"written", "null"},
      {"written", "null"},
      windows
          ? std::pair{"skipped",
                      R"j("\"quo\"te\" holds \", which Windows does not allow in names")j"}
          : std::pair{"failed", R"j("cannot create the file: there is no folder quo\"te/back")j"},
      {"skipped", R"j("\"..\" in path")j"},
      {"failed", noName},
      {"written", "null"},
      {"skipped", R"j("file name index 65535 addresses no name (the archive has 13)")j"}};
  std::ostringstream expected;
  for (std::size_t at = 0; at < entries.size(); ++at) {
    // A name whose index leads nowhere is empty.
    expected << at << "|" << hexOf(entries[at].dir) << "|"
             << (at == 6 ? "" : hexOf(entries[at].file)) << "|" << said[at].first << "|"
             << said[at].second << "|None|None\n";
  }
  expected << (windows ? "totals|7|2|1|4|0|None|None\n" : "totals|7|3|2|2|0|None|None\n");
  expected << "names|tab\there|x|back\\slash|up||damaged|\n";
  EXPECT_EQ(listed, expected.str()) << list.output;
  // The plain listing says the same of each entry.
  const ProgramRun plain = runQuarnex({"-l", "a.bfs"}, work.path());
  std::istringstream lines(plain.output);
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  for (std::size_t at = 0; at < entries.size() && std::getline(lines, line); ++at) {
    const std::string verb = " " + said[at].first + ": ";
    EXPECT_EQ(line.find(verb) != std::string::npos, said[at].first != "written") << line;
  }
  EXPECT_EQ(list.exitStatus, 0);
  // Standard error has the rest: the banner, the archive's line, the closing line.
  EXPECT_EQ(list.errors.rfind("Tovimar quarnex.exe, alpha2\nListing a.bfs\n", 0), 0U)
      << list.errors;
  EXPECT_NE(list.errors.find(windows ? "Not written: 1 failed, 4 skipped\n"
                                     : "Not written: 2 failed, 2 skipped\n"),
            std::string::npos)
      << list.errors;

  const ProgramRun test = runQuarnex({"-t", "--json", "a.bfs"}, work.path(), options);
  const std::string tested = readDocument(work, test.output);
  // What the data came to: whole, damaged, or not read at all.
  for (const std::string& entryLine :
       {std::string("1|") + hexOf(entries[1].dir) + "|78|written|null|True|2\n",
        "4|64||failed|" + noName + "|None|0\n",
        std::string(windows ? "totals|7|1|2|4|0|1|1\n" : "totals|7|2|3|2|0|2|1\n")}) {
    EXPECT_NE(tested.find(entryLine), std::string::npos) << entryLine << tested;
  }
  EXPECT_NE(tested.find("5|64617461|64616d61676564|failed|"), std::string::npos) << tested;
  EXPECT_NE(tested.find("|False|"), std::string::npos) << tested;
  EXPECT_EQ(test.exitStatus, 3);
  EXPECT_EQ(work.listing(), (std::vector<std::string>{"a.bfs", "document.json", "reader.py"}));
}

// A later entry of a path an earlier one wrote keeps that file where it fails, and the
// document says so as the run would: the listing where the data is missing, the test also
// where it is damaged.
TEST(JsonTest, ALaterCopyThatFailsSaysTheOldFileIsKept) {
  ArchivePlan plan = planArchive({{"d", "f", text("first")},
                                  {"d", "f", text("second"), DEFLATED},
                                  {"e", "g", text("first")},
                                  {"e", "g", text("second")}});
  plan.blobs[1] = Bytes{0x78, 0x9D, 0x03, 0x00};  // a zlib header no decoder takes
  plan.records[3].storedSize = 0x7FFF0000;
  const Bytes archive = plan.serialize();
  ScratchDir work;
  work.write("a.bfs", archive);
  const RunOptions options{.captureErrors = true, .binaryOutput = true};
  const std::string pastEnd = "\"entry data at offset " + std::to_string(plan.blobOffset(3)) +
                              " (2147418112 bytes) runs past the end of the archive (" +
                              std::to_string(archive.size()) + " bytes); the old file is kept\"";

  const ProgramRun list = runQuarnex({"-l", "--json", "a.bfs"}, work.path(), options);
  const std::string listed = readDocument(work, list.output);
  EXPECT_NE(listed.find("1|64|66|written|null|None|None\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("3|65|67|failed|" + pastEnd + "|None|None\n"), std::string::npos) << listed;

  const ProgramRun test = runQuarnex({"-t", "--json", "a.bfs"}, work.path(), options);
  const std::string tested = readDocument(work, test.output);
  EXPECT_NE(tested.find("1|64|66|failed|\"damaged zlib data (incorrect header check); the old "
                        "file is kept\"|False|0\n"),
            std::string::npos)
      << tested;
  EXPECT_NE(tested.find("3|65|67|failed|" + pastEnd + "|False|"), std::string::npos) << tested;
}

// The C library drops the bytes a write could not place and empties its buffer: when the
// document's last piece is refused, the flush after it finds nothing left to fail on. The
// refusal itself must count (standard output here is /dev/full, which takes no byte).
TEST(JsonTest, ARefusedLastPieceLeavesTheDocumentUnwritten) {
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  ::dup2(full, STDOUT_FILENO);
  ::close(full);
  bool written = true;
  {
    driver::JsonReport report("a.bfs", 0, false);
    // An -i pattern longer than any buffer makes the last piece.
    report.finish({std::string(std::size_t{1} << 20, 'p')}, false);
    written = report.written();
  }
  std::fflush(stdout);
  std::clearerr(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  EXPECT_FALSE(written);
}

// --crc32 and --sha256: each whole entry's digests are those Python's zlib and hashlib give
// for the file a run writes, whatever the entry's method or size; an entry that is not whole
// has none.
constexpr const char* DIGEST_CHECKER = R"(import hashlib, json, os, sys, zlib
with open(sys.argv[1], encoding="utf-8") as f:
    d = json.load(f)
for e in d["entries"]:
    path = os.path.join(sys.argv[2], e["path"])
    if not e["whole"]:
        print(e["path"], "not whole", e["crc32"], e["sha256"])
        continue
    data = open(path, "rb").read()
    crc = "%08x" % zlib.crc32(data)
    sha = hashlib.sha256(data).hexdigest()
    print(e["path"], "same" if (e["crc32"], e["sha256"]) == (crc, sha) else "differs")
)";

TEST(JsonTest, DigestsAreThoseOfTheFilesWritten) {
  // Stored and deflated, empty, small (read through memory) and large (copied inside the
  // kernel by a run), and damaged data.
  ArchivePlan plan = planArchive({{"d", "stored.txt", text("stored bytes")},
                                  {"d", "deflated.txt", counting(70'000), DEFLATED},
                                  {"d", "empty-stored", {}},
                                  {"d", "empty-deflated", {}, DEFLATED},
                                  {"d", "large-stored", counting(3'000'000)},
                                  {"d", "damaged", counting(50'000), DEFLATED}});
  plan.blobs[5][plan.blobs[5].size() / 2] ^= 0xFF;
  ScratchDir work;
  work.write("a.bfs", plan.serialize());
  const ScratchDir out;
  ASSERT_EQ(runQuarnex({"-C", out.path().string(), "a.bfs"}, work.path()).exitStatus, 3);
  const RunOptions options{.captureErrors = true, .binaryOutput = true};
  for (const std::string workers : {"1", "4"}) {
    RunOptions on = options;
    on.environment = {"QUARNEX_WORKERS=" + workers};
    const ProgramRun test =
        runQuarnex({"-t", "--json", "--crc32", "--sha256", "a.bfs"}, work.path(), on);
    const std::filesystem::path script = work.write("digests.py", text(DIGEST_CHECKER));
    const std::filesystem::path json = work.write("document.json", text(test.output));
    const std::string command =
        "python3 " + script.string() + " " + json.string() + " " + out.path().string() + " 2>&1";
    std::string checked;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) {
        checked.append(buffer, got);
      }
      pclose(pipe);
    }
    EXPECT_EQ(checked,
              "d/stored.txt same\nd/deflated.txt same\nd/empty-stored same\n"
              "d/empty-deflated same\nd/large-stored same\nd/damaged not whole None None\n")
        << workers << " workers";
  }
  // Without them the document is as it was: no digest fields.
  const ProgramRun plain = runQuarnex({"-t", "--json", "a.bfs"}, work.path(), options);
  EXPECT_EQ(plain.output.find("crc32"), std::string::npos);
  EXPECT_EQ(plain.output.find("sha256"), std::string::npos);
}

}  // namespace
}  // namespace quarnex::testing
