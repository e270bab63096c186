// The library's public face: an archive's entries and each entry's bytes, from memory or
// from a file, with problems said rather than printed.

#include "quarnex/quarnex.h"

#include <gtest/gtest.h>

#include "support/archive_writer.h"
#include "support/program.h"

namespace quarnex {
namespace {

using testing::ArchivePlan;
using testing::Bytes;
using testing::counting;
using testing::DEFLATED;
using testing::text;

// All of an entry's bytes, read in pieces of `piece`.
Bytes readAll(EntryStream stream, std::size_t piece, std::string& error) {
  Bytes all;
  Bytes buffer(piece);
  // A read that gives 0 ends the loop, whether the entry is used up or reading failed, so bytes
  // that came before a failure stay in the result. Only the first `got` bytes of the buffer are
  // new; the rest may be left over from an earlier read.
  while (const std::size_t got = stream.read(buffer.data(), buffer.size())) {
    all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
  }
  // Asked only after the last read, since a problem may first show up partway through the entry.
  error = stream.error();
  return all;
}

TEST(PublicApiTest, EntriesAndTheirBytes) {
  const Bytes big = counting(300'000);
  ArchivePlan plan = testing::planArchive({{"data", "stored.bin", big},
                                           {"data\\cars", "deflated.bin", big, DEFLATED},
                                           {"menu", "empty", {}},
                                           {"x", "cut", big, DEFLATED},
                                           {"x", "far", text("far")}});
  // The records are changed before serialize(), so the damage goes into the archive's bytes.
  // Halving the stored size cuts the deflated data short while the declared size stays whole.
  plan.records[3].storedSize = static_cast<std::uint32_t>(plan.blobs[3].size() / 2);
  // This is 4294967040 in decimal, the offset the message below names, far past the end of so
  // small an archive.
  plan.records[4].dataOffset = 0xFFFFFF00U;
  const Bytes bytes = plan.serialize();
  const Archive archive = Archive::fromMemory(bytes);
  ASSERT_EQ(archive.status(), Archive::Status::ok) << archive.problem();
  // Stops here on a wrong count, because the code below indexes entries up to 4.
  ASSERT_EQ(archive.entries().size(), 5U);
  EXPECT_EQ(archive.entries()[1].outputPath, "data/cars/deflated.bin");
  EXPECT_TRUE(archive.entries()[1].deflated());
  EXPECT_EQ(archive.entries()[1].declaredSize, 300'000);

  const std::pair<Bytes, std::string> expected[] = {
      {big, ""},
      {big, ""},
      {{}, ""},
      {{}, "zlib stream is cut off"},  // content checked below: a prefix
      {{}, "entry data at offset 4294967040 (3 bytes) runs past the end of the archive ("},
  };
  for (std::size_t i = 0; i < 5; ++i) {
    // The small piece needs at least 300 reads for the 300,000 bytes; the large one, 1,048,576
    // bytes, has room for the whole entry at once.
    for (const std::size_t piece : {std::size_t{1000}, std::size_t{1} << 20}) {
      std::string error;
      const Bytes got = readAll(archive.read(archive.entries()[i]), piece, error);
      // Only the start of the message is compared, so what follows the opening parenthesis is left
      // open.
      EXPECT_EQ(error.rfind(expected[i].second, 0), 0U) << i << ": " << error;
      if (i == 3) {
        // The size is checked first, which keeps std::equal from running past the end of `big`.
        EXPECT_TRUE(got.size() < big.size() && std::equal(got.begin(), got.end(), big.begin()));
      } else {
        EXPECT_EQ(got, expected[i].first) << i;
      }
    }
  }
}

TEST(PublicApiTest, NameIndexWithoutANameIsSaidAndTheBytesStillRead) {
  // Four names: "d", "one", "two", "three".
  ArchivePlan plan = testing::planArchive(
      {{"d", "one", text("1")}, {"d", "two", text("2")}, {"d", "three", text("3")}});
  // Indexes count from 0, so with four names 3 is the last that addresses one and 4 the first that
  // does not.
  plan.records[0].dirNameIndex = 4;
  plan.records[1].fileNameIndex = 4;
  plan.records[2].fileNameIndex = 0xFFFF;
  const Bytes bytes = plan.serialize();
  const Archive archive = Archive::fromMemory(bytes);
  ASSERT_EQ(archive.status(), Archive::Status::ok) << archive.problem();
  ASSERT_EQ(archive.entries().size(), 3U);
  const std::pair<const char*, const char*> expected[] = {
      {"directory name index 4 addresses no name (the archive has 4)", "1"},
      {"file name index 4 addresses no name (the archive has 4)", "2"},
      {"file name index 65535 addresses no name (the archive has 4)", "3"},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    const Entry& entry = archive.entries()[i];
    EXPECT_EQ(entry.skipReason, expected[i].first) << i;
    EXPECT_EQ(entry.outputPath, "") << i;
    std::string error;
    EXPECT_EQ(readAll(archive.read(entry), 10, error), text(expected[i].second)) << i;
    EXPECT_EQ(error, "") << i;
  }
}

TEST(PublicApiTest, ProblemsAreSaid) {
  EXPECT_EQ(Archive::fromMemory(text("not an archive")).status(), Archive::Status::notAnArchive);
  // Both texts are shorter than a 20-byte header, so length alone does not tell the two statuses
  // apart; this one begins with "bfs1" and is 8 bytes long.
  const Archive damaged = Archive::fromMemory(text("bfs1 cut"));
  EXPECT_EQ(damaged.status(), Archive::Status::damaged);
  EXPECT_EQ(damaged.problem(), "header is cut off after 8 of 20 bytes");
  testing::ScratchDir dir;
  const Archive missing = Archive::open((dir.path() / "missing.bfs").string());
  EXPECT_EQ(missing.status(), Archive::Status::cannotOpen);
  EXPECT_EQ(missing.problem(), "No such file or directory");
  const Archive fromFile =
      Archive::open(dir.write("a.bfs", testing::buildArchive({{"d", "f", text("x")}})).string());
  ASSERT_EQ(fromFile.status(), Archive::Status::ok);
  std::string error;
  EXPECT_EQ(readAll(fromFile.read(fromFile.entries()[0]), 10, error), text("x"));
}

}  // namespace
}  // namespace quarnex
