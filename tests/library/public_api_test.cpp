// The library's public face: an archive's entries and each entry's bytes, from memory or
// from a file, with problems said rather than printed.

#include "quarnex/quarnex.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include "support/archive_writer.h"
#include "support/library_run.h"
#include "support/program.h"
#include "support/seed_archives.h"

namespace quarnex {
namespace {

using testing::ArchivePlan;
using testing::Bytes;
using testing::counting;
using testing::DEFLATED;
using testing::text;

Bytes plain(const ByteVector& bytes) {
  return Bytes(bytes.begin(), bytes.end());
}

// All of an entry's bytes, read in pieces of `piece`.
Bytes readAll(EntryStream stream, std::size_t piece, std::string& error) {
  Bytes all;
  Bytes buffer(piece);
  while (const std::size_t got = stream.read(buffer.data(), buffer.size())) {
    all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
  }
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
  plan.records[3].storedSize = static_cast<std::uint32_t>(plan.blobs[3].size() / 2);
  plan.records[4].dataOffset = 0xFFFFFF00U;
  const Bytes bytes = plan.serialize();
  const Archive archive = Archive::fromMemory(bytes);
  ASSERT_EQ(archive.status(), Archive::Status::ok) << archive.problem();
  ASSERT_EQ(archive.entries().size(), 5U);
  EXPECT_EQ(archive.entries()[1].outputPath, "data/cars/deflated.bin");
  EXPECT_TRUE(archive.entries()[1].deflated());
  EXPECT_EQ(archive.entries()[1].declaredSize, 300'000);
  // Stored data the archive does not hold fails; how far a zlib stream gets is for reading
  // to find out.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(archive.entries()[i].outcome, Entry::Outcome::written) << i;
  }
  EXPECT_EQ(archive.entries()[4].outcome, Entry::Outcome::failed);
  EXPECT_EQ(archive.entries()[4].outputPath, "x/far");
  EXPECT_EQ(archive.entries()[4].skipReason.rfind("entry data at offset 4294967040 (3 bytes)", 0),
            0U);

  const std::pair<Bytes, std::string> expected[] = {
      {big, ""},
      {big, ""},
      {{}, ""},
      {{}, "zlib stream is cut off"},  // content checked below: a prefix
      {{}, "entry data at offset 4294967040 (3 bytes) runs past the end of the archive ("},
  };
  for (std::size_t i = 0; i < 5; ++i) {
    // A byte at a time, the decompressor holds output it has no room for.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{1000}, std::size_t{1} << 20}) {
      std::string error;
      const Bytes got = readAll(archive.read(archive.entries()[i]), piece, error);
      EXPECT_EQ(error.rfind(expected[i].second, 0), 0U) << i << ": " << error;
      if (i == 3) {
        EXPECT_TRUE(got.size() < big.size() && std::equal(got.begin(), got.end(), big.begin()));
      } else {
        EXPECT_EQ(got, expected[i].first) << i;
      }
      // Read whole, the same bytes and the same words.
      const EntryContent whole = archive.readAll(i);
      EXPECT_EQ(plain(whole.bytes), got) << i;
      EXPECT_EQ(whole.error, error) << i;
    }
  }
}

// Entries are found where extraction leaves their files, and by their names as the archive
// spells them; reading one whole gives what its stream gives, failures and limits said.
TEST(PublicApiTest, EntriesAreFoundByPathAndByNamesAndReadWhole) {
  Bytes damaged = testing::zlibCompress(counting(100'000));
  damaged[damaged.size() / 2] ^= 0x55;
  ArchivePlan plan = testing::planArchive({{"data", "a.bin", text("first")},
                                           {"data\\sub", "b.bin", counting(70'000), DEFLATED},
                                           {"..", "evil", text("up")},
                                           {"data", "a.bin", text("second")},
                                           {"x", "damaged", counting(100'000), DEFLATED},
                                           {"/abs", "root", text("root")},
                                           {"data/./", "c", text("c")}});
  plan.blobs[4] = damaged;
  const Bytes bytes = plan.serialize();
  const Archive archive = Archive::fromMemory(bytes);
  ASSERT_EQ(archive.status(), Archive::Status::ok) << archive.problem();

  const std::pair<std::string, std::optional<std::size_t>> byPath[] = {
      {"data/a.bin", 3},  // the later entry of one file, whose file stays
      {"data\\sub\\b.bin", 1},
      {"data//sub/./b.bin", 1},
      {"./data/a.bin", 3},
      {"/data/a.bin", std::nullopt},  // not below the folder
      {"data/a.bin/", std::nullopt},  // names a folder
      {"data/a.bin/.", std::nullopt},
      {"data/c", 6},
      {"x/damaged", 4},  // its file is made; its data fails
      {"evil", std::nullopt},
      {"../evil", std::nullopt},  // skipped: no file anywhere
      {"/abs/root", std::nullopt},
      {"abs/root", std::nullopt},
      {"data", std::nullopt},  // a folder
      {"", std::nullopt},
  };
  for (const auto& [path, index] : byPath) EXPECT_EQ(archive.find(path), index) << path;
  const std::tuple<std::string, std::string, std::optional<std::size_t>> byNames[] = {
      {"data", "a.bin", 3},
      {"..", "evil", 2},
      {"/abs", "root", 5},
      {"data\\sub", "b.bin", 1},
      {"data/sub", "b.bin", std::nullopt},  // as the archive spells it, only
      {"data", "c", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& [directory, name, index] : byNames)
    EXPECT_EQ(archive.find(directory, name), index) << directory << " " << name;

  // Each entry into one EntryContent after the other: nothing of the one before stays.
  EntryContent whole;
  for (std::size_t i = 0; i < archive.entries().size(); ++i) {
    std::string error;
    const Bytes streamed = readAll(archive.read(archive.entries()[i]), 4096, error);
    archive.readAll(i, whole);
    EXPECT_EQ(whole.error, error) << i;
    if (error.empty()) {
      EXPECT_EQ(plain(whole.bytes), streamed) << i;
    } else {
      // Where damage is found depends on how much room the decoder had: up to there, the
      // bytes agree.
      const std::size_t common = std::min(whole.bytes.size(), streamed.size());
      EXPECT_TRUE(std::equal(streamed.begin(), streamed.begin() + std::ptrdiff_t(common),
                             whole.bytes.begin()))
          << i;
    }
  }
  EXPECT_EQ(archive.readAll(4).error.rfind("damaged zlib data (", 0), 0U);
  EXPECT_EQ(archive.readAll(7).error, "no entry at index 7 (the archive has 7)");
  // Past the limit: the bytes up to it, and why the rest is missing.
  const EntryContent limited = archive.readAll(1, 1000);
  EXPECT_EQ(limited.error, "its bytes pass the limit of 1000 bytes");
  EXPECT_EQ(plain(limited.bytes), counting(1000));
  EXPECT_EQ(plain(archive.readAll(1, 70'000).bytes), counting(70'000));
  EXPECT_EQ(archive.readAll(1, 70'000).error, "");
}

TEST(PublicApiTest, NameIndexWithoutANameIsSaidAndTheBytesStillRead) {
  // Four names: "d", "one", "two", "three".
  ArchivePlan plan = testing::planArchive(
      {{"d", "one", text("1")}, {"d", "two", text("2")}, {"d", "three", text("3")}});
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

// A preview is what extraction with those options does: what it chooses, what it keeps.
TEST(PublicApiTest, PreviewSaysWhatExtractionWithTheOptionsDoes) {
  const Archive archive = Archive::fromMemory(testing::buildArchive({{"d", "f", text("1")},
                                                                     {"d", "f", text("2")},
                                                                     {"e", "g", text("3")},
                                                                     {"d/f", "h", text("4")}}));
  ASSERT_EQ(archive.status(), Archive::Status::ok) << archive.problem();
  ExtractOptions options;
  options.keepExisting = true;
  options.choose = [](std::size_t index, const Entry&) { return index != 2; };
  const EntryList preview = archive.preview(options);
  ASSERT_EQ(preview.size(), 4U);
  EXPECT_EQ(preview[0].outcome, Entry::Outcome::written);
  EXPECT_EQ(preview[1].outcome, Entry::Outcome::kept);
  EXPECT_EQ(preview[1].skipReason, ExtractObserver::KEPT_REASON);
  EXPECT_EQ(preview[2].outcome, Entry::Outcome::notChosen);
  EXPECT_EQ(preview[3].outcome, Entry::Outcome::kept);  // d/f stands where its folder goes
  // Without options: every entry, the later file of a name replacing the earlier, and a
  // file giving way to a folder.
  for (const Entry& entry : archive.entries()) EXPECT_EQ(entry.outcome, Entry::Outcome::written);
}

TEST(PublicApiTest, ProblemsAreSaid) {
  EXPECT_EQ(Archive::fromMemory(text("not an archive")).status(), Archive::Status::notAnArchive);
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

TEST(PublicApiTest, MovedFromObjectsAnswer) {
  const Bytes bytes = testing::buildArchive({{"d", "f", text("content")}});
  Archive archive = Archive::fromMemory(bytes);
  const Entry entry = archive.entries()[0];
  EntryStream stream = archive.read(entry);
  const Archive kept = std::move(archive);
  const EntryStream taken = std::move(stream);

  EXPECT_EQ(archive.status(), Archive::Status::cannotOpen);
  EXPECT_NE(archive.problem(), "");
  EXPECT_TRUE(archive.entries().empty());
  EXPECT_EQ(archive.declaredFileCount(), 0);
  testing::LineObserver observer;
  testing::ScratchDir folder;
  EXPECT_EQ(archive.extract(folder.path().string(), observer).status,
            ExtractResult::Status::archiveUnusable);
  EXPECT_EQ(observer.lines, "");
  char buffer[16];
  EntryStream fromNothing = archive.read(entry);
  EXPECT_EQ(fromNothing.read(buffer, sizeof buffer), 0U);
  EXPECT_TRUE(fromNothing.failed());
  EXPECT_EQ(stream.read(buffer, sizeof buffer), 0U);
  EXPECT_TRUE(stream.failed());
  EXPECT_NE(stream.error(), "");
  // What they were moved to works.
  std::string error;
  EXPECT_EQ(readAll(kept.read(entry), 3, error), text("content"));
}

// Streams of one archive read on several threads at once (the thread sanitizer's build
// runs this too).
TEST(PublicApiTest, StreamsOfOneArchiveReadOnSeveralThreads) {
  const Bytes big = counting(2'000'000);
  testing::ScratchDir dir;
  const Archive archive =
      Archive::open(dir.write("a.bfs", testing::buildArchive({{"d", "stored", big},
                                                              {"d", "deflated", big, DEFLATED},
                                                              {"d", "again", big, DEFLATED}}))
                        .string());
  ASSERT_EQ(archive.status(), Archive::Status::ok);
  std::vector<Bytes> got(archive.entries().size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&archive, &got, i] {
      std::string error;
      got[i] = readAll(archive.read(archive.entries()[i]), 7'000, error);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const Bytes& bytes : got) EXPECT_EQ(bytes, big);
}

// Extraction below a folder the caller holds open, of the entries the caller chooses: the
// observer hears of those only, by their places in the table, and nothing else is written.
TEST(PublicApiTest, ChosenEntriesBelowAnOpenFolder) {
  testing::ScratchDir dir;
  const Archive archive = Archive::open(dir.write("a.bfs", testing::buildArchive({
                                                               {"a", "one", text("1")},
                                                               {"..", "up", text("2")},
                                                               {"b", "two", text("3")},
                                                               {"c", "three", text("4")},
                                                           }))
                                            .string());
  testing::ScratchDir out;
  const int folder = ::open(out.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  struct Heard final : testing::LineObserver {
    void started(std::size_t index, const std::string& path, std::uint32_t size) override {
      indexes.push_back(index);
      LineObserver::started(index, path, size);
    }
    std::vector<std::size_t> indexes;
  } observer;
  ExtractOptions options;
  options.workers = 2;
  options.choose = [](std::size_t index, const Entry&) { return index != 2; };
  const ExtractResult result = archive.extractInto(folder, observer, options);
  ::close(folder);
  EXPECT_EQ(result.status, ExtractResult::Status::completed) << result.problem;
  EXPECT_EQ(observer.lines,
            "a/one inflating ok\n../up skipped: \"..\" in path\nc/three inflating ok\n");
  EXPECT_EQ(observer.indexes, (std::vector<std::size_t>{0, 3}));
  EXPECT_EQ(testing::listTree(out.path()),
            (std::vector<std::string>{"a", "a/one", "c", "c/three"}));
}

TEST(PublicApiTest, ExtractionThatCannotBeginSaysWhy) {
  testing::ScratchDir dir;
  const Archive archive =
      Archive::open(dir.write("a.bfs", testing::buildArchive({{"a", "one", text("1")}})).string());
  testing::LineObserver observer;
  const ExtractResult missing = archive.extract((dir.path() / "missing").string(), observer);
  EXPECT_EQ(missing.status, ExtractResult::Status::folderUnusable);
  EXPECT_EQ(missing.problem, "No such file or directory");
  const ExtractResult notAFolder = archive.extract((dir.path() / "a.bfs").string(), observer);
  EXPECT_EQ(notAFolder.status, ExtractResult::Status::folderUnusable);
  EXPECT_EQ(notAFolder.problem, "Not a directory");
  const ExtractResult foreign =
      Archive::fromMemory(text("not an archive")).extract(dir.path().string(), observer);
  EXPECT_EQ(foreign.status, ExtractResult::Status::archiveUnusable);
  EXPECT_EQ(observer.lines, "");
  EXPECT_EQ(testing::listTree(dir.path()), (std::vector<std::string>{"a.bfs"}));
}

// Each way an entry can end comes with its own code beside the words, through the calls
// that carry it; the calls without it hear the same words (LineObserver elsewhere).
struct FaultObserver final : ExtractObserver {
  void skippedBecause(std::size_t /*index*/, const std::optional<std::string>& /*path*/,
                      EntryFault fault, const std::string& reason) override {
    heard.emplace_back(fault, reason);
  }
  void started(std::size_t, const std::string&, std::uint32_t) override {}
  void finishedWith(EntryFault fault, const std::optional<std::string>& failure,
                    std::uint64_t /*bytesWritten*/) override {
    heard.emplace_back(fault, failure.value_or(""));
  }
  std::vector<std::pair<EntryFault, std::string>> heard;
};

TEST(PublicApiTest, EachEndOfAnEntryHasItsFaultCode) {
  Bytes damaged = testing::zlibCompress(counting(100000));
  damaged[damaged.size() / 2] ^= 0x55;
  Bytes cutStream = testing::zlibCompress(counting(100000));
  cutStream.resize(cutStream.size() / 2);
  ArchivePlan plan = testing::planArchive({{"a", "whole", text("whole")},
                                           {"..", "up", text("up")},
                                           {".", "a.bfs", text("not me")},
                                           {"a", "kept", text("new")},
                                           {"a", "folder", text("f")},
                                           {"a", "damaged", counting(100000), DEFLATED},
                                           {"a", "cut", counting(100000), DEFLATED},
                                           {"a", "far", text("far")}});
  plan.blobs[5] = damaged;
  plan.blobs[6] = cutStream;
  plan.records[7].dataOffset = 0xFFFFFF00U;
  const std::vector<EntryFault> expected = {EntryFault::none,          EntryFault::nameRule,
                                            EntryFault::archiveItself, EntryFault::existingKept,
                                            EntryFault::cannotCreate,  EntryFault::damagedData,
                                            EntryFault::cutShort,      EntryFault::cutShort};
  for (const std::size_t workers : {std::size_t{1}, std::size_t{3}}) {
    testing::ScratchDir dir;
    const Archive archive = Archive::open(dir.write("a.bfs", plan.serialize()).string());
    dir.write("a/kept", text("old"));
    std::filesystem::create_directories(dir.path() / "a" / "folder");
    FaultObserver observer;
    ExtractOptions options;
    options.workers = workers;
    options.keepExisting = true;
    EXPECT_EQ(archive.extract(dir.path().string(), observer, options).status,
              ExtractResult::Status::completed);
    ASSERT_EQ(observer.heard.size(), expected.size());
    for (std::size_t at = 0; at < expected.size(); ++at) {
      EXPECT_EQ(observer.heard[at].first, expected[at]) << at << ": " << observer.heard[at].second;
      EXPECT_EQ(observer.heard[at].second.empty(), expected[at] == EntryFault::none) << at;
    }
  }
}

// Tells each entry's line and the bytes its data came to.
struct CountingObserver final : testing::LineObserver {
  void finished(const std::optional<std::string>& failure, std::uint64_t bytesWritten) override {
    bytes.push_back(bytesWritten);
    LineObserver::finished(failure, bytesWritten);
  }
  std::vector<std::uint64_t> bytes;
};

// A test run hears what extraction into an empty folder hears, entry for entry and byte
// for byte, on any number of workers, and writes nothing anywhere: not even in the working
// directory, where it would write if it wrote at all.
TEST(PublicApiTest, TestingTellsWhatExtractionWouldAndWritesNothing) {
  const std::filesystem::path before = std::filesystem::current_path();
  for (const auto& [name, bytes] : testing::seedArchives()) {
    const Archive archive = Archive::fromMemory(bytes);
    if (archive.status() != Archive::Status::ok) continue;
    for (const std::size_t workers : {std::size_t{1}, std::size_t{4}}) {
      ExtractOptions options;
      options.workers = workers;
      testing::ScratchDir extracted;
      CountingObserver extraction;
      EXPECT_EQ(archive.extract(extracted.path().string(), extraction, options).status,
                ExtractResult::Status::completed);
      testing::ScratchDir working;
      std::filesystem::current_path(working.path());
      CountingObserver test;
      const ExtractResult result = archive.test(test, options);
      std::filesystem::current_path(before);
      EXPECT_EQ(result.status, ExtractResult::Status::completed) << name;
      EXPECT_EQ(test.lines, extraction.lines) << name << ", " << workers << " workers";
      EXPECT_EQ(test.bytes, extraction.bytes) << name << ", " << workers << " workers";
      EXPECT_TRUE(working.listing().empty()) << name;
    }
  }
}

// Digests asked for are told for each entry whose content came whole, extracting (where
// large stored data would otherwise be copied inside the kernel, unseen) as testing, on any
// number of workers; an entry that failed has none.
TEST(PublicApiTest, DigestsOfWholeEntriesExtractingAndTesting) {
  struct Digests final : testing::LineObserver {
    void started(std::size_t index, const std::string& path, std::uint32_t size) override {
      current = index;
      LineObserver::started(index, path, size);
    }
    void digested(const EntryDigests& digests) override { heard[current] = digests; }
    std::size_t current = 0;
    std::map<std::size_t, EntryDigests> heard;
  };
  const Bytes large = counting(3'000'000);
  ArchivePlan plan = testing::planArchive({{"d", "abc", text("abc")},
                                           {"d", "abc.z", text("abc"), DEFLATED},
                                           {"d", "empty", {}},
                                           {"d", "large", large},
                                           {"d", "damaged", counting(50'000), DEFLATED}});
  plan.blobs[4][plan.blobs[4].size() / 2] ^= 0xFF;
  const Archive archive = Archive::fromMemory(plan.serialize());
  const std::array<std::uint8_t, 32> abc{0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea,
                                         0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
                                         0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c,
                                         0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  std::optional<std::map<std::size_t, EntryDigests>> first;
  for (const bool testing : {false, true}) {
    for (const std::size_t workers : {std::size_t{1}, std::size_t{4}}) {
      ExtractOptions options;
      options.workers = workers;
      options.crc32 = true;
      options.sha256 = true;
      testing::ScratchDir folder;
      Digests heard;
      const ExtractResult result = testing
                                       ? archive.test(heard, options)
                                       : archive.extract(folder.path().string(), heard, options);
      ASSERT_EQ(result.status, ExtractResult::Status::completed);
      const std::string run =
          (testing ? "testing on " : "extracting on ") + std::to_string(workers);
      ASSERT_EQ(heard.heard.size(), 4u) << run;
      EXPECT_EQ(heard.heard[0].crc32, 0x352441C2u) << run;
      EXPECT_EQ(heard.heard[0].sha256, abc) << run;
      EXPECT_EQ(heard.heard[1].crc32, 0x352441C2u) << run;
      EXPECT_EQ(heard.heard[1].sha256, abc) << run;
      EXPECT_EQ(heard.heard[2].crc32, 0u) << run;
      EXPECT_EQ(heard.heard[3].crc32, crc32_z(0, large.data(), large.size())) << run;
      EXPECT_FALSE(heard.heard.contains(4)) << run;
      if (!first) first = heard.heard;
      EXPECT_EQ(heard.heard[3].sha256, (*first)[3].sha256) << run;
    }
  }
}

// Comparing reads each file in pieces beside the entry's bytes: a difference far into a large
// entry is found at its byte, stored or deflated, and the counts are what the observer heard.
TEST(PublicApiTest, ComparingFindsTheFirstDifferenceAndCountsWhatItTells) {
  struct Comparisons final : testing::LineObserver {
    void compared(const Comparison& comparison) override { heard.push_back(comparison); }
    std::vector<Comparison> heard;
  };
  const Bytes large = counting(3'000'000);
  const Archive archive =
      Archive::fromMemory(testing::buildArchive({{"d", "large", large},
                                                 {"d", "large.z", large, DEFLATED},
                                                 {"d", "empty", {}},
                                                 {"d", "grown", {}},
                                                 {"d", "same.z", large, DEFLATED}}));
  testing::ScratchDir folder;
  Bytes changed = large;
  changed[2'000'001] ^= 0x40;
  folder.write("d/large", changed);
  folder.write("d/large.z", Bytes(large.begin(), large.begin() + 1'500'000));
  folder.write("d/empty", {});
  folder.write("d/grown", text("more"));
  folder.write("d/same.z", large);
  for (const std::size_t workers : {std::size_t{1}, std::size_t{4}}) {
    ExtractOptions options;
    options.workers = workers;
    Comparisons heard;
    const ExtractResult result = archive.compare(folder.path().string(), heard, options);
    ASSERT_EQ(result.status, ExtractResult::Status::completed);
    ASSERT_EQ(heard.heard.size(), 5u);
    const std::vector<std::pair<Comparison::Kind, std::uint64_t>> expected{
        {Comparison::Kind::differs, 2'000'001},
        {Comparison::Kind::differs, 1'500'000},
        {Comparison::Kind::same, 0},
        {Comparison::Kind::differs, 0},
        {Comparison::Kind::same, 0}};
    for (std::size_t at = 0; at < expected.size(); ++at) {
      EXPECT_EQ(heard.heard[at].kind, expected[at].first) << at << " on " << workers;
      EXPECT_EQ(heard.heard[at].offset, expected[at].second) << at << " on " << workers;
    }
    EXPECT_EQ(heard.heard[1].fileSize, 1'500'000u);
    EXPECT_EQ(heard.heard[3].fileSize, 4u);
    EXPECT_EQ(result.counts.same, 2u);
    EXPECT_EQ(result.counts.differing, 3u);
    EXPECT_EQ(result.counts.missing, 0u);
    EXPECT_EQ(result.counts.written, 5u);
    EXPECT_EQ(result.counts.bytesWritten, 3 * large.size());
  }
  EXPECT_EQ(testing::readFile(folder.path() / "d/large"), changed);  // only read
}

// Damaged data fails a test as it fails extraction, and the entries after it are whole.
TEST(PublicApiTest, TestingFindsDamagedData) {
  Bytes damaged = testing::zlibCompress(counting(100000));
  damaged[damaged.size() / 2] ^= 0x55;
  ArchivePlan plan = testing::planArchive({{"a", "good", counting(5000), DEFLATED},
                                           {"a", "bad", counting(100000), DEFLATED},
                                           {"a", "after", counting(7000), DEFLATED}});
  plan.blobs[1] = damaged;
  const Archive archive = Archive::fromMemory(plan.serialize());
  for (const std::size_t workers : {std::size_t{1}, std::size_t{3}}) {
    CountingObserver test;
    ExtractOptions options;
    options.workers = workers;
    EXPECT_EQ(archive.test(test, options).status, ExtractResult::Status::completed);
    EXPECT_TRUE(test.lines.starts_with("a/good inflating ok\na/bad inflating failed: "))
        << test.lines;
    EXPECT_TRUE(test.lines.ends_with("a/after inflating ok\n")) << test.lines;
    EXPECT_EQ(test.bytes.front(), 5000U);
    EXPECT_EQ(test.bytes.back(), 7000U);
  }
}

// keepExisting: nothing that stands at an entry's name is touched, a link no more than a
// file (and its target keeps its content); a folder in the way fails the entry as ever; of
// two entries of one file, the first is written.
TEST(PublicApiTest, KeptFilesAndLinksAreLeftAsTheyStand) {
  const Archive archive = Archive::fromMemory(testing::buildArchive({
      {"a", "one", text("new 1")},
      {"b", "two", text("new 2")},
      {"c", "three", text("new 3")},
      {"d", "four", text("first")},
      {"d", "four", text("second")},
  }));
  for (const std::size_t workers : {std::size_t{1}, std::size_t{4}}) {
    testing::ScratchDir out;
    testing::ScratchDir outside;
    out.write("a/one", text("mine"));
    const std::filesystem::path sentinel = outside.write("sentinel", text("keep me"));
    std::filesystem::create_directories(out.path() / "b");
    std::filesystem::create_symlink(sentinel, out.path() / "b/two");
    std::filesystem::create_directories(out.path() / "c/three");
    testing::LineObserver observer;
    ExtractOptions options;
    options.workers = workers;
    options.keepExisting = true;
    EXPECT_EQ(archive.extract(out.path().string(), observer, options).status,
              ExtractResult::Status::completed);
    EXPECT_EQ(
        observer.lines,
        "a/one skipped: a file of that name already exists\n"
        "b/two skipped: a file of that name already exists\n"
        "c/three inflating failed: cannot create the file: a folder of that name already exists\n"
        "d/four inflating ok\n"
        "d/four skipped: a file of that name already exists\n")
        << workers << " workers";
    EXPECT_EQ(testing::readFile(out.path() / "a/one"), text("mine"));
    EXPECT_TRUE(std::filesystem::is_symlink(out.path() / "b/two"));
    EXPECT_EQ(testing::readFile(sentinel), text("keep me"));
    EXPECT_EQ(testing::readFile(out.path() / "d/four"), text("first"));
  }
}

// A stop asked for while an entry is being skipped, before any entry was begun: nothing is
// written, and the run says it was interrupted, on one worker and on several, though the
// observer says so only once.
TEST(PublicApiTest, AStopWhileAnEntryIsSkippedEndsTheRunInterrupted) {
  struct StopAtSkip : testing::LineObserver {
    void skipped(std::size_t index, const std::optional<std::string>& path,
                 const std::string& reason) override {
      LineObserver::skipped(index, path, reason);
      stop = true;
    }
    // Asked once: the run must remember that it was told to stop.
    bool stopRequested() const override { return stop.exchange(false); }
    mutable std::atomic<bool> stop = false;
  };
  const Archive archive = Archive::fromMemory(testing::buildArchive({
      {"..", "escapes", text("1")},
      {"a", "one", text("2")},
      {"b", "two", text("3")},
  }));
  for (const std::size_t workers : {std::size_t{1}, std::size_t{2}}) {
    testing::ScratchDir out;
    StopAtSkip observer;
    ExtractOptions options;
    options.workers = workers;
    EXPECT_EQ(archive.extract(out.path().string(), observer, options).status,
              ExtractResult::Status::interrupted)
        << workers << " workers";
    EXPECT_EQ(observer.lines, "../escapes skipped: \"..\" in path\n") << workers << " workers";
    EXPECT_EQ(out.listing(), std::vector<std::string>{}) << workers << " workers";
  }
}

// A stop asked for as the last entry ends leaves nothing to stop, and the run still says it
// was interrupted (a caller who cancelled hears that its cancel was taken), extracting and
// testing, on one worker and on several; every file is written.
TEST(PublicApiTest, AStopAtTheLastEntrysEndStillInterruptsTheRun) {
  struct StopAtTheLast : testing::LineObserver {
    void finished(const std::optional<std::string>& failure, std::uint64_t bytesWritten) override {
      LineObserver::finished(failure, bytesWritten);
      if (++ended == 3) stop = true;
    }
    bool stopRequested() const override { return stop.load(); }
    int ended = 0;
    std::atomic<bool> stop = false;
  };
  const Archive archive = Archive::fromMemory(testing::buildArchive({
      {"a", "one", text("1")},
      {"b", "two", text("2"), DEFLATED},
      {"c", "three", text("3")},
  }));
  for (const bool testOnly : {false, true}) {
    for (const std::size_t workers : {std::size_t{1}, std::size_t{2}}) {
      testing::ScratchDir out;
      StopAtTheLast observer;
      ExtractOptions options;
      options.workers = workers;
      const ExtractResult result = testOnly
                                       ? archive.test(observer, options)
                                       : archive.extract(out.path().string(), observer, options);
      EXPECT_EQ(result.status, ExtractResult::Status::interrupted)
          << testOnly << ", " << workers << " workers";
      EXPECT_EQ(observer.lines, "a/one inflating ok\nb/two inflating ok\nc/three inflating ok\n");
      EXPECT_EQ(out.files().size(), testOnly ? 0U : 3U);
    }
  }
}

// Where a file gives way to a later entry's folder, extraction leaves no file at its path,
// and nothing is found there; a later entry whose data the archive does not hold leaves the
// file be. What is found is the file extraction leaves.
TEST(PublicApiTest, AFileGivingWayToAFolderIsNotFound) {
  ArchivePlan plan = testing::planArchive({{"a", "f", text("gives way")},
                                           {"a/f", "h", text("its folder")},
                                           {"b", "f", text("stays")},
                                           {"b/f", "h", text("not in the archive")},
                                           {"c", "f", text("gives way")},
                                           {"c/f/g", "h", text("a folder deeper")},
                                           {"d", "f", text("gives way")},
                                           {"d/f", "h", text("its folder")},
                                           {"d", "f", text("meets the folder")}});
  plan.records[3].dataOffset = 0xFFFFFF00U;
  const Archive archive = Archive::fromMemory(plan.serialize());
  ASSERT_EQ(archive.status(), Archive::Status::ok) << archive.problem();
  for (const std::size_t workers : {std::size_t{1}, std::size_t{3}}) {
    ExtractOptions options;
    options.workers = workers;
    testing::ScratchDir out;
    CountingObserver extraction;
    EXPECT_EQ(archive.extract(out.path().string(), extraction, options).status,
              ExtractResult::Status::completed);
    for (const Entry& entry : archive.entries()) {
      if (entry.outputPath.empty()) continue;
      const std::filesystem::path file = out.path() / entry.outputPath;
      const std::optional<std::size_t> found = archive.find(entry.outputPath);
      EXPECT_EQ(found.has_value(), std::filesystem::is_regular_file(file)) << entry.outputPath;
      if (found && std::filesystem::is_regular_file(file)) {
        EXPECT_EQ(plain(archive.readAll(*found).bytes), testing::readFile(file))
            << entry.outputPath;
      }
    }
  }
}

// A damaged stream fails, and what came of it before the failure is the entry's own bytes
// (a beginning of them), however much room each read gives the decoder: never bytes the
// stream does not hold.
TEST(PublicApiTest, ADamagedStreamGivesOnlyItsOwnBytesBeforeItFails) {
  const Bytes before = counting(20'000);
  const Bytes content(before.begin() + 5'000, before.begin() + 15'000);
  ArchivePlan plan = testing::planArchive({{"d", "back", content, DEFLATED}});
  plan.blobs[0] = testing::zlibReachingBack(before, content);
  plan.records[0].storedSize = static_cast<std::uint32_t>(plan.blobs[0].size());
  const Archive archive = Archive::fromMemory(plan.serialize());
  ASSERT_EQ(archive.status(), Archive::Status::ok) << archive.problem();
  const auto isOwn = [&content](const Bytes& got) {
    return got.size() <= content.size() && std::equal(got.begin(), got.end(), content.begin());
  };
  const EntryContent whole = archive.readAll(0);
  EXPECT_EQ(whole.error.rfind("damaged zlib data (", 0), 0U) << whole.error;
  EXPECT_TRUE(isOwn(plain(whole.bytes))) << whole.bytes.size() << " bytes";
  for (const std::size_t piece : {std::size_t{1}, std::size_t{300}, std::size_t{1} << 20}) {
    std::string error;
    const Bytes streamed = readAll(archive.read(archive.entries()[0]), piece, error);
    EXPECT_EQ(error, whole.error) << piece;
    EXPECT_TRUE(isOwn(streamed)) << streamed.size() << " bytes in pieces of " << piece;
  }
  // Extraction counts (and, to standard output, writes) the same bytes as reading whole.
  struct Written final : ExtractObserver {
    void started(std::size_t, const std::string&, std::uint32_t) override {}
    void finished(const std::optional<std::string>&, std::uint64_t bytesWritten) override {
      written = bytesWritten;
    }
    std::uint64_t written = UINT64_MAX;
  } tested;
  EXPECT_EQ(archive.test(tested).status, ExtractResult::Status::completed);
  EXPECT_EQ(tested.written, whole.bytes.size());
}

// Reading whole believes an entry's sizes no further than the archive's bytes bear them
// out: an entry that says it runs far past the archive's end, and is large, claims no
// memory for what the archive does not hold (deflate makes at most 1032 bytes of one).
TEST(PublicApiTest, ReadingWholeClaimsNoMemoryForBytesTheArchiveDoesNotHold) {
  ArchivePlan plan = testing::planArchive(
      {{"d", "stored", text("stored bytes")}, {"d", "deflated", counting(5'000), DEFLATED}});
  for (testing::RecordPlan& record : plan.records) {
    record.storedSize = UINT32_MAX;
    record.declaredSize = INT32_MAX;
  }
  const Bytes bytes = plan.serialize();
  const Archive archive = Archive::fromMemory(bytes);
  ASSERT_EQ(archive.status(), Archive::Status::ok) << archive.problem();
  for (std::size_t i = 0; i < archive.entries().size(); ++i) {
    const EntryContent content = archive.readAll(i);
    EXPECT_LE(content.bytes.capacity(), bytes.size() * 1032) << i << ": " << content.error;
  }
}

}  // namespace
}  // namespace quarnex
