// The C interface: the same entries, bytes, problems and extraction as the C++ one, statuses
// instead of crashes for arguments a C caller can get wrong, and handles that may be closed in
// any order.

#include "quarnex/quarnex_c.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quarnex/quarnex.h"
#include "support/archive_writer.h"
#include "support/program.h"

// The summary is a C struct, in the global namespace, where its operators must be for the
// test macros to find them.
static bool operator==(const quarnex_summary& a, const quarnex_summary& b) {
  return a.size == b.size && a.written == b.written && a.failed == b.failed &&
         a.skipped == b.skipped && a.kept == b.kept && a.interrupted == b.interrupted &&
         a.bytes_written == b.bytes_written;
}

static std::ostream& operator<<(std::ostream& out, const quarnex_summary& s) {
  return out << s.written << " written, " << s.failed << " failed, " << s.skipped << " skipped, "
             << s.kept << " kept, " << s.interrupted << " interrupted, " << s.bytes_written
             << " bytes";
}

namespace quarnex {
namespace {

using testing::ArchivePlan;
using testing::Bytes;
using testing::counting;
using testing::DEFLATED;
using testing::text;

using ArchiveHandle = std::unique_ptr<quarnex_archive, decltype(&quarnex_archive_close)>;
using StreamHandle = std::unique_ptr<quarnex_stream, decltype(&quarnex_stream_close)>;

// Opens an archive from bytes and checks the status against `expected`. An opening that fails may
// still hand out a handle, which carries the problem's words, so the result is owned and closed
// whatever the status was.
ArchiveHandle fromMemory(const Bytes& bytes, int expected = QUARNEX_OK) {
  // NULL to begin with, so that the owner holds nothing if the call writes no handle.
  quarnex_archive* archive = nullptr;
  EXPECT_EQ(quarnex_archive_from_memory(bytes.data(), bytes.size(), &archive), expected);
  return ArchiveHandle(archive, quarnex_archive_close);
}

// For openings that must succeed; refused ones call quarnex_stream_open themselves. The stream
// owns no share of the ArchiveHandle here, and one test closes the archive first on purpose.
StreamHandle openStream(quarnex_archive* archive, std::size_t index) {
  quarnex_stream* stream = nullptr;
  EXPECT_EQ(quarnex_stream_open(archive, index, &stream), QUARNEX_OK);
  return StreamHandle(stream, quarnex_stream_close);
}

// The common form of a read through either interface, so that the tests can compare bytes, status
// and error field by field.
struct Read {
  Bytes bytes;
  int status = QUARNEX_OK;  // of the last call
  std::string error;
};

// All of a stream's bytes, in pieces of `piece`, up to its end or its failure.
Read readAll(quarnex_stream* stream, std::size_t piece) {
  // OK with no bytes is the end of the entry, and any other status is a failure; the assignment in
  // the loop's condition keeps whichever came last. `piece` must be above zero, because a read
  // without room is refused as a wrong argument.
  Read read;
  Bytes buffer(piece);
  std::size_t got = 0;
  while ((read.status = quarnex_stream_read(stream, buffer.data(), piece, &got)) == QUARNEX_OK &&
         got > 0) {
    // Only the first `got` bytes belong to this read; the rest of the buffer may still hold an
    // earlier one.
    read.bytes.insert(read.bytes.end(), buffer.begin(),
                      buffer.begin() + static_cast<std::ptrdiff_t>(got));
  }
  // Copied into a string here, so the result stays good after the caller closes the stream.
  read.error = quarnex_stream_error(stream);
  return read;
}

// The C++ side of the comparison. Its read gives 0 at the end and on failure alike, so failed()
// has to be asked after the loop; the answer is put in terms of the C statuses.
Read readAll(EntryStream stream) {
  Read read;
  Bytes buffer(4096);
  while (const std::size_t got = stream.read(buffer.data(), buffer.size())) {
    read.bytes.insert(read.bytes.end(), buffer.begin(),
                      buffer.begin() + static_cast<std::ptrdiff_t>(got));
  }
  read.status = stream.failed() ? QUARNEX_ENTRY_FAILED : QUARNEX_OK;
  read.error = stream.error();
  return read;
}

// Serves the getters that hand out a pointer and a length, for the directory and for the name. The
// copy is made by length, so bytes that are not UTF-8 come through as they are.
std::string bytesOf(int (*getter)(const quarnex_archive*, size_t, const char**, size_t*),
                    const quarnex_archive* archive, std::size_t index) {
  const char* bytes = nullptr;
  std::size_t length = 0;
  EXPECT_EQ(getter(archive, index, &bytes, &length), QUARNEX_OK);
  // The length leaves out the closing NUL, so the byte just past the text must be readable and
  // zero for callers that use it as a C string.
  EXPECT_EQ(bytes[length], '\0');
  return std::string(bytes, length);
}

// Serves the getters with a single out argument. Value is deduced from the getter's signature, so
// the same call works for numbers and for C strings.
template <typename Value>
Value valueOf(int (*getter)(const quarnex_archive*, size_t, Value*), const quarnex_archive* archive,
              std::size_t index) {
  // Zero or NULL until the getter writes, so a getter that writes nothing gives a steady wrong
  // answer.
  Value value{};
  EXPECT_EQ(getter(archive, index, &value), QUARNEX_OK);
  return value;
}

// Stored, deflated and empty entries; a deflated one cut short, one whose data lies past the
// archive's end, one whose name is not UTF-8, one that climbs out of the folder and one
// whose name index addresses no name.
Bytes mixedArchive() {
  const Bytes big = counting(300'000);
  // The positions matter: the lines below damage records by index, and the test that reads this
  // archive names entries 1 and 3 to 7. Add new entries at the end and raise the expected count of
  // 8.
  ArchivePlan plan = testing::planArchive({{"data", "stored.bin", big},
                                           {"data\\cars", "deflated.bin", big, DEFLATED},
                                           {"menu", "empty", {}},
                                           {"x", "cut", big, DEFLATED},
                                           {"x", "far", text("far")},
                                           {"x", "not utf-8 \xFF\xFE", text("n")},
                                           {"..", "up", text("up")},
                                           {"x", "nameless", text("?")}});
  // Only half of the deflated bytes are counted as the entry's, so its zlib stream breaks off
  // before its end.
  plan.records[3].storedSize = static_cast<std::uint32_t>(plan.blobs[3].size() / 2);
  // 4,294,967,040, far past the end of an archive of less than a few megabytes, yet still a valid
  // 32-bit offset.
  plan.records[4].dataOffset = 0xFFFFFF00U;
  plan.records[7].fileNameIndex = 0xFFFF;
  // A negative size checks that both interfaces hand the field out as signed and unchanged.
  plan.records[1].declaredSize = -7;
  return plan.serialize();
}

TEST(CApiTest, EntriesAndTheirBytesAreThoseOfTheCppApi) {
  const Bytes bytes = mixedArchive();
  const Archive cpp = Archive::fromMemory(bytes);
  ASSERT_EQ(cpp.status(), Archive::Status::ok) << cpp.problem();
  const ArchiveHandle archive = fromMemory(bytes);
  ASSERT_NE(archive, nullptr);
  EXPECT_STREQ(quarnex_archive_problem(archive.get()), "");

  std::size_t count = 0;
  ASSERT_EQ(quarnex_archive_entry_count(archive.get(), &count), QUARNEX_OK);
  ASSERT_EQ(count, cpp.entries().size());
  ASSERT_EQ(count, 8U);
  std::int32_t declared = 0;
  ASSERT_EQ(quarnex_archive_declared_file_count(archive.get(), &declared), QUARNEX_OK);
  EXPECT_EQ(declared, 8);

  for (std::size_t i = 0; i < count; ++i) {
    const Entry& entry = cpp.entries()[i];
    SCOPED_TRACE(entry.directory + "/" + entry.name);
    EXPECT_EQ(bytesOf(quarnex_entry_directory, archive.get(), i), entry.directory);
    EXPECT_EQ(bytesOf(quarnex_entry_name, archive.get(), i), entry.name);
    EXPECT_EQ(valueOf(quarnex_entry_method, archive.get(), i), entry.method);
    EXPECT_EQ(valueOf(quarnex_entry_stored_size, archive.get(), i), entry.storedSize);
    EXPECT_EQ(valueOf(quarnex_entry_data_offset, archive.get(), i), entry.dataOffset);
    EXPECT_EQ(valueOf(quarnex_entry_declared_size, archive.get(), i), entry.declaredSize);
    EXPECT_STREQ(valueOf(quarnex_entry_output_path, archive.get(), i), entry.outputPath.c_str());
    EXPECT_STREQ(valueOf(quarnex_entry_skip_reason, archive.get(), i), entry.skipReason.c_str());
    const int outcome = entry.outcome == Entry::Outcome::skipped  ? QUARNEX_OUTCOME_SKIPPED
                        : entry.outcome == Entry::Outcome::failed ? QUARNEX_OUTCOME_FAILED
                                                                  : QUARNEX_OUTCOME_WRITTEN;
    EXPECT_EQ(valueOf(quarnex_entry_outcome, archive.get(), i), outcome);

    // Every field in one call; a caller of an older, shorter struct gets the fields it knows
    // and nothing written past them.
    quarnex_entry_info info = QUARNEX_ENTRY_INFO_INIT;
    ASSERT_EQ(quarnex_entry_info_get(archive.get(), i, &info), QUARNEX_OK);
    EXPECT_EQ(info.size, sizeof info);
    EXPECT_EQ(std::string(info.directory, info.directory_length), entry.directory);
    EXPECT_EQ(std::string(info.name, info.name_length), entry.name);
    EXPECT_EQ(std::string(info.output_path, info.output_path_length), entry.outputPath);
    EXPECT_STREQ(info.output_path, entry.outputPath.c_str());
    EXPECT_STREQ(info.skip_reason, entry.skipReason.c_str());
    EXPECT_EQ(info.method, entry.method);
    EXPECT_EQ(info.stored_size, entry.storedSize);
    EXPECT_EQ(info.data_offset, entry.dataOffset);
    EXPECT_EQ(info.declared_size, entry.declaredSize);
    EXPECT_EQ(info.outcome, outcome);
    quarnex_entry_info older = QUARNEX_ENTRY_INFO_INIT;
    older.size = offsetof(quarnex_entry_info, outcome);
    older.outcome = -99;
    ASSERT_EQ(quarnex_entry_info_get(archive.get(), i, &older), QUARNEX_OK);
    EXPECT_EQ(older.size, offsetof(quarnex_entry_info, outcome));
    EXPECT_EQ(older.declared_size, entry.declaredSize);
    EXPECT_EQ(older.outcome, -99);

    const Read expected = readAll(cpp.read(entry));
    // Whole, into the caller's memory: room to spare, exactly its size, one byte short.
    const std::size_t length = expected.bytes.size();
    for (const std::size_t capacity : {length + 100, length, length - 1}) {
      if (capacity > length + 100) continue;  // no room one short of nothing
      Bytes room(capacity + 1, 0xAA);
      std::size_t size = 7;
      const int status = quarnex_entry_read_into(archive.get(), i, room.data(), capacity, &size);
      if (expected.status != QUARNEX_OK) {
        EXPECT_EQ(status, QUARNEX_ENTRY_FAILED) << capacity;
        if (capacity >= length) {
          EXPECT_EQ(quarnex_archive_problem(archive.get()), expected.error) << capacity;
        }
      } else if (capacity < length) {
        EXPECT_EQ(status, QUARNEX_ENTRY_FAILED) << capacity;
        EXPECT_EQ(size, capacity + 1);
      } else {
        EXPECT_EQ(status, QUARNEX_OK) << capacity;
        ASSERT_EQ(size, length);
        EXPECT_EQ(Bytes(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(size)),
                  expected.bytes);
        EXPECT_EQ(room[capacity], 0xAA) << "written past the room given";
      }
    }
    for (const std::size_t piece : {std::size_t{1}, std::size_t{1000}, std::size_t{1} << 20}) {
      const StreamHandle stream = openStream(archive.get(), i);
      const Read got = readAll(stream.get(), piece);
      EXPECT_EQ(got.bytes, expected.bytes) << piece;
      EXPECT_EQ(got.status, expected.status) << piece;
      EXPECT_EQ(got.error, expected.error) << piece;
    }
  }
  // Every entry's fields at once: the records and the texts, one entry after the other;
  // from a later first entry, and in an older, shorter record.
  for (const std::size_t first : {std::size_t{0}, std::size_t{3}}) {
    SCOPED_TRACE("from entry " + std::to_string(first));
    const std::size_t some = count - first;
    std::vector<quarnex_entry_record> records(some);
    std::size_t textSize = 0;
    ASSERT_EQ(quarnex_entries_pack(archive.get(), first, some, records.data(), sizeof records[0],
                                   nullptr, 0, &textSize),
              QUARNEX_OK);
    std::string text(textSize, '?');
    if (textSize > 0) {
      std::size_t size = 0;
      EXPECT_EQ(quarnex_entries_pack(archive.get(), first, some, records.data(), sizeof records[0],
                                     text.data(), textSize - 1, &size),
                QUARNEX_INVALID_ARGUMENT);
      EXPECT_EQ(text, std::string(textSize, '?')) << "written with too little room";
    }
    ASSERT_EQ(quarnex_entries_pack(archive.get(), first, some, records.data(), sizeof records[0],
                                   text.data(), text.size(), &textSize),
              QUARNEX_OK);
    std::size_t at = 0;
    const auto next = [&](std::uint32_t length) {
      const std::string part = text.substr(at, length);
      at += length;
      return part;
    };
    for (std::size_t i = 0; i < some; ++i) {
      const Entry& entry = cpp.entries()[first + i];
      const quarnex_entry_record& record = records[i];
      EXPECT_EQ(next(record.directory_length), entry.directory);
      EXPECT_EQ(next(record.name_length), entry.name);
      EXPECT_EQ(next(record.output_path_length), entry.outputPath);
      EXPECT_EQ(next(record.skip_reason_length), entry.skipReason);
      EXPECT_EQ(record.method, entry.method);
      EXPECT_EQ(record.stored_size, entry.storedSize);
      EXPECT_EQ(record.data_offset, entry.dataOffset);
      EXPECT_EQ(record.declared_size, entry.declaredSize);
      EXPECT_EQ(record.outcome, valueOf(quarnex_entry_outcome, archive.get(), first + i));
    }
    EXPECT_EQ(at, text.size());
  }
  constexpr std::size_t olderSize = offsetof(quarnex_entry_record, outcome);
  std::vector<unsigned char> older(count * olderSize + 1, 0xEE);
  std::size_t olderText = 0;
  ASSERT_EQ(quarnex_entries_pack(archive.get(), 0, count, older.data(), olderSize, nullptr, 0,
                                 &olderText),
            QUARNEX_OK);
  EXPECT_EQ(older.back(), 0xEE) << "written past the records' room";
  quarnex_entry_record last{};
  std::memcpy(&last, older.data() + (count - 1) * olderSize, olderSize);
  EXPECT_EQ(last.declared_size, cpp.entries()[count - 1].declaredSize);
  std::size_t unused = 0;
  quarnex_entry_record one{};
  EXPECT_EQ(quarnex_entries_pack(archive.get(), count, 1, &one, sizeof one, nullptr, 0, &unused),
            QUARNEX_INVALID_ARGUMENT);
  EXPECT_EQ(quarnex_entries_pack(archive.get(), 1, SIZE_MAX, &one, sizeof one, nullptr, 0, &unused),
            QUARNEX_INVALID_ARGUMENT);

  // The fixture holds what it says: a failure of each kind, a name that is not UTF-8, skipped
  // entries.
  EXPECT_EQ(readAll(cpp.read(cpp.entries()[3])).error, "zlib stream is cut off");
  EXPECT_NE(readAll(cpp.read(cpp.entries()[4])).error, "");
  EXPECT_EQ(cpp.entries()[5].name, "not utf-8 \xFF\xFE");
  EXPECT_NE(cpp.entries()[6].skipReason, "");
  EXPECT_NE(cpp.entries()[7].skipReason, "");
  EXPECT_EQ(cpp.entries()[1].declaredSize, -7);
}

// A run of entries read in one call: each one's bytes as the C++ interface reads it, one after
// the other, up to the first that fails or does not fit in the room left, and nothing written
// past that room.
TEST(CApiTest, ARunOfEntriesReadsAsEachReadAloneUpToTheFirstThatFailsOrDoesNotFit) {
  const Bytes bytes = mixedArchive();
  const Archive cpp = Archive::fromMemory(bytes);
  const ArchiveHandle archive = fromMemory(bytes);
  std::vector<ByteVector> alone;
  for (std::size_t i = 0; i < cpp.entries().size(); ++i) alone.push_back(cpp.readAll(i).bytes);
  const std::size_t big = alone[0].size();
  struct Case {
    std::size_t first, count, capacity, done;
  };
  const Case cases[] = {
      {0, 8, 2 * big, 3},      // the third is empty; the fourth is cut short
      {0, 8, 2 * big - 1, 1},  // room for the first alone
      {0, 2, 2 * big, 2},      // as many as asked for
      {2, 1, 0, 1},            // an empty entry needs no room
      {4, 4, 100, 0},          // its data lies past the archive's end
      {5, 3, 100, 3},          // names that break a rule, or none: their bytes all the same
      {8, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.first) + ", room " + std::to_string(c.capacity));
    Bytes room(c.capacity + 1, 0xAA);
    std::vector<std::size_t> sizes(c.count + 1, 777);
    std::size_t done = 99;
    ASSERT_EQ(quarnex_entries_read(archive.get(), c.first, c.count, room.data(), c.capacity,
                                   sizes.data(), &done),
              QUARNEX_OK);
    ASSERT_EQ(done, c.done);
    std::size_t at = 0;
    for (std::size_t i = 0; i < done; ++i) {
      ASSERT_EQ(sizes[i], alone[c.first + i].size()) << i;
      EXPECT_TRUE(std::equal(alone[c.first + i].begin(), alone[c.first + i].end(),
                             room.begin() + static_cast<std::ptrdiff_t>(at)))
          << i;
      at += sizes[i];
    }
    EXPECT_EQ(room[c.capacity], 0xAA) << "written past the room given";
  }
  std::size_t size = 0;
  std::size_t done = 0;
  EXPECT_EQ(quarnex_entries_read(archive.get(), 9, 0, nullptr, 0, nullptr, &done),
            QUARNEX_INVALID_ARGUMENT);
  EXPECT_EQ(quarnex_entries_read(archive.get(), 1, 8, &size, 1, &size, &done),
            QUARNEX_INVALID_ARGUMENT);
  EXPECT_EQ(quarnex_entries_read(archive.get(), 0, 1, &size, 1, nullptr, &done),
            QUARNEX_INVALID_ARGUMENT);
  EXPECT_EQ(quarnex_entries_read(archive.get(), 0, 1, &size, 1, &size, nullptr),
            QUARNEX_INVALID_ARGUMENT);
  EXPECT_EQ(quarnex_entries_read(nullptr, 0, 0, nullptr, 0, nullptr, &done),
            QUARNEX_INVALID_ARGUMENT);
}

// A small entry is read whole through the handle's own memory and copied out: its damaged
// data, a room one short and a room to spare answer as through a stream.
TEST(CApiTest, SmallEntriesReadIntoTheCallersMemoryAnswerAsAStreamDoes) {
  ArchivePlan plan = testing::planArchive(
      {{"d", "whole", text("twelve bytes"), DEFLATED}, {"d", "cut", counting(5000), DEFLATED}});
  plan.records[1].storedSize = static_cast<std::uint32_t>(plan.blobs[1].size() / 2);
  const Bytes bytes = plan.serialize();
  const Archive cpp = Archive::fromMemory(bytes);
  const ArchiveHandle archive = fromMemory(bytes);
  const std::string cutShort = readAll(cpp.read(cpp.entries()[1])).error;
  ASSERT_NE(cutShort, "");
  struct Case {
    std::size_t index, capacity;
    int status;
    std::size_t size;
    std::string problem;
  };
  const Case cases[] = {
      {0, 12, QUARNEX_OK, 12, ""},
      {0, 100, QUARNEX_OK, 12, ""},
      {0, 11, QUARNEX_ENTRY_FAILED, 12, "the entry's bytes pass the 11 bytes of the buffer"},
      {1, 6000, QUARNEX_ENTRY_FAILED, 0, cutShort}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " into " + std::to_string(c.capacity));
    Bytes room(c.capacity + 1, 0xAA);
    std::size_t size = 99;
    EXPECT_EQ(quarnex_entry_read_into(archive.get(), c.index, room.data(), c.capacity, &size),
              c.status);
    EXPECT_EQ(size, c.size);
    if (c.status == QUARNEX_OK) {
      EXPECT_EQ(Bytes(room.begin(), room.begin() + 12), text("twelve bytes"));
    } else {
      EXPECT_EQ(quarnex_archive_problem(archive.get()), c.problem);
    }
    EXPECT_EQ(room[c.capacity], 0xAA) << "written past the room given";
  }
}

// A header that counts no files (or less) has no entries, whatever follows it.
TEST(CApiTest, DeclaredFileCountIsTheHeadersEvenWhenItIsNotAboveZero) {
  ArchivePlan plan = testing::planArchive({{"d", "f", text("x")}});
  plan.fileCount = -3;
  const ArchiveHandle archive = fromMemory(plan.serialize());
  std::int32_t declared = 0;
  ASSERT_EQ(quarnex_archive_declared_file_count(archive.get(), &declared), QUARNEX_OK);
  EXPECT_EQ(declared, -3);
  // Starts at 1, so a call that left it alone would not pass for a count of 0.
  std::size_t count = 1;
  ASSERT_EQ(quarnex_archive_entry_count(archive.get(), &count), QUARNEX_OK);
  EXPECT_EQ(count, 0U);
}

TEST(CApiTest, ArchivesThatCannotBeOpenedSayWhyAsTheCppApiDoes) {
  const testing::ScratchDir dir;
  const std::string good = dir.write("a.bfs", testing::buildArchive({{"d", "f", text("x")}}));
  const std::string missing = (dir.path() / "missing.bfs").string();
  struct Case {
    const char* what;
    std::function<Archive()> cpp;
    std::function<int(quarnex_archive**)> c;
    int status;
  };
  const Bytes notAnArchive = text("not an archive");
  const Bytes damaged = text("bfs1 cut");
  const Case cases[] = {
      {"file", [&] { return Archive::open(good); },
       [&](quarnex_archive** out) { return quarnex_archive_open(good.c_str(), out); }, QUARNEX_OK},
      {"missing file", [&] { return Archive::open(missing); },
       [&](quarnex_archive** out) { return quarnex_archive_open(missing.c_str(), out); },
       QUARNEX_CANNOT_OPEN},
      {"folder", [&] { return Archive::open(dir.path().string()); },
       [&](quarnex_archive** out) { return quarnex_archive_open(dir.path().c_str(), out); },
       QUARNEX_CANNOT_OPEN},
      {"no magic", [&] { return Archive::fromMemory(notAnArchive); },
       [&](quarnex_archive** out) {
         return quarnex_archive_from_memory(notAnArchive.data(), notAnArchive.size(), out);
       },
       QUARNEX_NOT_AN_ARCHIVE},
      {"nothing", [&] { return Archive::fromMemory({}); },
       [&](quarnex_archive** out) { return quarnex_archive_from_memory(nullptr, 0, out); },
       QUARNEX_NOT_AN_ARCHIVE},
      {"damaged", [&] { return Archive::fromMemory(damaged); },
       [&](quarnex_archive** out) {
         return quarnex_archive_from_memory(damaged.data(), damaged.size(), out);
       },
       QUARNEX_DAMAGED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Archive cpp = c.cpp();
    quarnex_archive* raw = nullptr;
    EXPECT_EQ(c.c(&raw), c.status);
    const ArchiveHandle archive(raw, quarnex_archive_close);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(quarnex_archive_problem(archive.get()), cpp.problem());
    // Where damaged tables go wrong, as the words say it: the same in both interfaces.
    const char* field = nullptr;
    std::int64_t value = -1;
    std::uint64_t offset = 1;
    EXPECT_EQ(quarnex_archive_damage(archive.get(), &field, &value, &offset), c.status);
    const std::optional<Archive::Damage> damage = cpp.damage();
    EXPECT_EQ(damage.has_value(), c.status == QUARNEX_DAMAGED);
    EXPECT_STREQ(field, damage ? damage->field.c_str() : "");
    EXPECT_EQ(value, damage ? damage->value : 0);
    EXPECT_EQ(offset, damage ? damage->offset : 0U);
    if (c.status == QUARNEX_DAMAGED) {
      EXPECT_STREQ(field, "header");  // "header is cut off after 8 of 20 bytes"
      EXPECT_EQ(value, 8);
      EXPECT_EQ(offset, 0U);
    }
    EXPECT_EQ(quarnex_archive_damage(archive.get(), nullptr, &value, &offset),
              QUARNEX_INVALID_ARGUMENT);
    std::size_t count = 99;
    EXPECT_EQ(quarnex_archive_entry_count(archive.get(), &count), c.status);
    if (c.status == QUARNEX_OK) {
      EXPECT_EQ(count, cpp.entries().size());
      continue;
    }
    // A handle of an archive that could not be opened is no empty archive: every call on
    // it answers the open's status and hands nothing out.
    EXPECT_NE(cpp.problem(), "");
    EXPECT_EQ(count, 99U);
    quarnex_archive* const failed = archive.get();
    const char* bytes = nullptr;
    std::size_t length = 0;
    std::uint32_t u32 = 0;
    std::int32_t i32 = 0;
    void* read = nullptr;
    quarnex_stream* stream = nullptr;
    const std::function<int()> calls[] = {
        [&] { return quarnex_archive_declared_file_count(failed, &i32); },
        [&] { return quarnex_entry_directory(failed, 0, &bytes, &length); },
        [&] { return quarnex_entry_name(failed, 0, &bytes, &length); },
        [&] { return quarnex_entry_method(failed, 0, &u32); },
        [&] { return quarnex_entry_output_path(failed, 0, &bytes); },
        [&] { return quarnex_entry_outcome(failed, 0, &i32); },
        [&] { return quarnex_archive_find(failed, "d/f", &length); },
        [&] { return quarnex_archive_find_name(failed, "d", 1, "f", 1, &length); },
        [&] { return quarnex_entry_read(failed, 0, &read, &length); },
        [&] { return quarnex_stream_open(failed, 0, &stream); },
        [&] { return quarnex_test(failed, nullptr, nullptr, nullptr); },
    };
    for (const auto& call : calls) EXPECT_EQ(call(), c.status);
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(quarnex_archive_problem(failed), cpp.problem());
  }
}

// A table of calls with one thing wrong in each: a NULL archive, a NULL out argument or an index
// past the end. Each must come back with QUARNEX_INVALID_ARGUMENT. A new function of the C
// interface needs its rows here.
TEST(CApiTest, WrongArgumentsAnswerWithAStatus) {
  const ArchiveHandle archive = fromMemory(testing::buildArchive({{"d", "f", text("x")}}));
  quarnex_archive* const a = archive.get();
  const quarnex_archive* const none = nullptr;
  const std::size_t past = 1;  // the archive has one entry
  const char* text = nullptr;
  std::size_t length = 0;
  std::uint32_t u32 = 0;
  std::int32_t i32 = 0;
  quarnex_archive* outArchive = nullptr;
  quarnex_stream* outStream = nullptr;
  // Where a call that refuses hands out its NULL handle.
  enum class Out { nothing, archiveHandle, streamHandle };
  // `out` says which handle the row's call should have set to NULL. It is left at nothing for
  // calls that hand out no handle or were given no place for one.
  struct Call {
    const char* what;
    std::function<int()> call;
    Out out = Out::nothing;
  };
  const Call calls[] = {
      {"open NULL path", [&] { return quarnex_archive_open(nullptr, &outArchive); },
       Out::archiveHandle},
      {"open NULL out", [&] { return quarnex_archive_open("a.bfs", nullptr); }},
      {"memory NULL bytes", [&] { return quarnex_archive_from_memory(nullptr, 4, &outArchive); },
       Out::archiveHandle},
      {"memory NULL out", [&] { return quarnex_archive_from_memory("bfs1", 4, nullptr); }},
      {"count NULL archive", [&] { return quarnex_archive_entry_count(none, &length); }},
      {"count NULL out", [&] { return quarnex_archive_entry_count(a, nullptr); }},
      {"declared NULL archive", [&] { return quarnex_archive_declared_file_count(none, &i32); }},
      {"declared NULL out", [&] { return quarnex_archive_declared_file_count(a, nullptr); }},
      {"directory NULL archive", [&] { return quarnex_entry_directory(none, 0, &text, &length); }},
      {"directory past", [&] { return quarnex_entry_directory(a, past, &text, &length); }},
      {"directory NULL bytes", [&] { return quarnex_entry_directory(a, 0, nullptr, &length); }},
      {"directory NULL length", [&] { return quarnex_entry_directory(a, 0, &text, nullptr); }},
      {"name past", [&] { return quarnex_entry_name(a, past, &text, &length); }},
      {"name NULL archive", [&] { return quarnex_entry_name(none, 0, &text, &length); }},
      {"method past", [&] { return quarnex_entry_method(a, past, &u32); }},
      {"method NULL out", [&] { return quarnex_entry_method(a, 0, nullptr); }},
      {"stored size NULL archive", [&] { return quarnex_entry_stored_size(none, 0, &u32); }},
      {"stored size past", [&] { return quarnex_entry_stored_size(a, past, &u32); }},
      {"data offset past", [&] { return quarnex_entry_data_offset(a, SIZE_MAX, &u32); }},
      {"declared size past", [&] { return quarnex_entry_declared_size(a, past, &i32); }},
      {"output path past", [&] { return quarnex_entry_output_path(a, past, &text); }},
      {"output path NULL out", [&] { return quarnex_entry_output_path(a, 0, nullptr); }},
      {"skip reason past", [&] { return quarnex_entry_skip_reason(a, past, &text); }},
      {"outcome past", [&] { return quarnex_entry_outcome(a, past, &i32); }},
      {"outcome NULL out", [&] { return quarnex_entry_outcome(a, 0, nullptr); }},
      {"skip reason NULL archive", [&] { return quarnex_entry_skip_reason(none, 0, &text); }},
      {"stream NULL archive", [&] { return quarnex_stream_open(nullptr, 0, &outStream); },
       Out::streamHandle},
      {"stream past", [&] { return quarnex_stream_open(a, past, &outStream); }, Out::streamHandle},
      {"stream NULL out", [&] { return quarnex_stream_open(a, 0, nullptr); }},
  };
  for (const Call& call : calls) {
    // Set again before each row, because an earlier refused call has already made them NULL.
    outArchive = a;  // anything but NULL
    // Merely a marker that is not NULL: it is compared afterwards, never read through or closed as
    // a stream.
    outStream = reinterpret_cast<quarnex_stream*>(a);
    EXPECT_EQ(call.call(), QUARNEX_INVALID_ARGUMENT) << call.what;
    if (call.out == Out::archiveHandle) {
      EXPECT_EQ(outArchive, nullptr) << call.what;
    } else if (call.out == Out::streamHandle) {
      EXPECT_EQ(outStream, nullptr) << call.what;
    }
  }
  // These are the words of "stream past", the last row but one. The row after it gives a valid
  // index and a NULL out, and must leave them as they were.
  EXPECT_STREQ(quarnex_archive_problem(a), "no entry at that index");

  const StreamHandle stream = openStream(a, 0);
  char buffer[4];
  std::size_t got = 7;
  // Even without a stream the count is set to 0, so a caller that forgets the status does not go
  // on with 7 bytes that were never read.
  EXPECT_EQ(quarnex_stream_read(nullptr, buffer, 4, &got), QUARNEX_INVALID_ARGUMENT);
  EXPECT_EQ(got, 0U);
  EXPECT_EQ(quarnex_stream_read(stream.get(), buffer, 4, nullptr), QUARNEX_INVALID_ARGUMENT);
  // A missing place for the count is refused without words on the stream; a missing buffer, below,
  // does leave some.
  EXPECT_STREQ(quarnex_stream_error(stream.get()), "");
  // A size of 0 has to be refused, because OK with 0 bytes already means the end of the entry and
  // a caller could not tell the two apart.
  for (const auto& [into, size] : {std::pair<char*, std::size_t>{nullptr, 4}, {buffer, 0}}) {
    got = 7;
    EXPECT_EQ(quarnex_stream_read(stream.get(), into, size, &got), QUARNEX_INVALID_ARGUMENT);
    EXPECT_EQ(got, 0U);
    EXPECT_STREQ(quarnex_stream_error(stream.get()), "no room to read into");
  }
  // A refused read takes nothing: the entry's byte is still there.
  EXPECT_EQ(readAll(stream.get(), 4).bytes, testing::text("x"));

  // There is no handle to hold any words, yet the calls still answer with some text. Closing NULL
  // must do nothing, as with free.
  EXPECT_STRNE(quarnex_archive_problem(nullptr), "");
  EXPECT_STRNE(quarnex_stream_error(nullptr), "");
  quarnex_archive_close(nullptr);
  quarnex_stream_close(nullptr);
}

TEST(CApiTest, EveryStatusHasItsOwnWords) {
  std::set<std::string> words;
  // Relies on the statuses being consecutive from QUARNEX_OK to QUARNEX_NOT_FOUND. A status added
  // after the last one must replace it here and in the check of the first unknown value below.
  for (int status = QUARNEX_OK; status <= QUARNEX_NOT_FOUND; ++status) {
    const std::string said = quarnex_status_string(status);
    EXPECT_NE(said, "unknown status") << status;
    // insert reports false for words already in the set, which shows two statuses with the same
    // text.
    EXPECT_TRUE(words.insert(said).second) << status << ": " << said;
  }
  EXPECT_STREQ(quarnex_status_string(QUARNEX_OK), "ok");
  EXPECT_STREQ(quarnex_status_string(QUARNEX_OUT_OF_MEMORY), "out of memory");
  // One below the first status and one above the last: values outside the range get fixed words
  // and not a NULL.
  EXPECT_STREQ(quarnex_status_string(-1), "unknown status");
  EXPECT_STREQ(quarnex_status_string(QUARNEX_NOT_FOUND + 1), "unknown status");
}

// What a garbage collector may do: close the archive first, and read its streams on
// threads of their own.
TEST(CApiTest, StreamsOutliveTheArchiveHandleAndReadOnThreadsOfTheirOwn) {
  const Bytes big = counting(200'000);
  const Bytes other = counting(150'000);
  ArchiveHandle archive = fromMemory(testing::buildArchive(
      {{"d", "stored", big}, {"d", "deflated", big, DEFLATED}, {"d", "other", other, DEFLATED}}));
  std::vector<StreamHandle> streams;
  for (std::size_t i = 0; i < 3; ++i) streams.push_back(openStream(archive.get(), i));
  archive.reset();

  std::vector<Read> reads(streams.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    threads.emplace_back([&, i] { reads[i] = readAll(streams[i].get(), 3000); });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(reads[0].bytes, big);
  EXPECT_EQ(reads[1].bytes, big);
  EXPECT_EQ(reads[2].bytes, other);
  for (const Read& read : reads) EXPECT_EQ(read.status, QUARNEX_OK) << read.error;
  // Begun again half way and at the end, with the archive's handle long closed: the same
  // bytes from the first.
  for (std::size_t i = 0; i < streams.size(); ++i) {
    ASSERT_EQ(quarnex_stream_rewind(streams[i].get()), QUARNEX_OK);
    char some[777];
    std::size_t got = 0;
    ASSERT_EQ(quarnex_stream_read(streams[i].get(), some, sizeof some, &got), QUARNEX_OK);
    ASSERT_EQ(quarnex_stream_rewind(streams[i].get()), QUARNEX_OK);
    EXPECT_EQ(readAll(streams[i].get(), 5000).bytes, i == 2 ? other : big) << i;
  }
  EXPECT_EQ(quarnex_stream_rewind(nullptr), QUARNEX_INVALID_ARGUMENT);
}

// One event of an extraction, as the C callback or the C++ observer heard it.
struct Heard {
  int kind = 0;
  std::size_t index = 0;
  // Absent for an entry that has no output path, which is not the same as an empty path.
  std::optional<std::string> path;
  std::string reason;
  std::uint32_t storedSize = 0;
  std::uint64_t bytesWritten = 0;
  int fault = QUARNEX_FAULT_NONE;
  // Compares each field, so a wrong fault or byte count fails a test even where the kind, index
  // and words are right.
  bool operator==(const Heard&) const = default;
};

// Lets the test library print an event when a comparison fails; it has to stand in the same
// namespace as Heard to be found.
std::ostream& operator<<(std::ostream& out, const Heard& heard) {
  return out << heard.kind << " #" << heard.index << " " << heard.path.value_or("(none)") << " ["
             << heard.reason << "] " << heard.storedSize << " " << heard.bytesWritten << " fault "
             << heard.fault;
}

// The oracle: what the C++ observer hears, in the C interface's terms (through the calls
// that carry the fault beside the words).
class RecordingObserver final : public ExtractObserver {
 public:
  // The archive is kept by reference and must outlive the observer.
  explicit RecordingObserver(const Archive& archive) : archive_(archive) {}
  std::vector<Heard> heard;

  void skippedBecause(std::size_t index, const std::optional<std::string>& path, EntryFault fault,
                      const std::string& reason) override {
    // The observer is not told the stored size of a skipped entry, so it is looked up by index;
    // the C event carries it in the struct.
    heard.push_back({QUARNEX_EVENT_SKIPPED, index, path, reason,
                     archive_.entries()[index].storedSize, 0, static_cast<int>(fault)});
  }
  void started(std::size_t index, const std::string& path, std::uint32_t storedSize) override {
    // Remembered because finishedWith gets neither index nor path. This works as long as the
    // observer hears an entry's end before the next one's start, on several workers too.
    current_ = {QUARNEX_EVENT_STARTED, index, path, "", storedSize, 0};
    heard.push_back(current_);
  }
  void finishedWith(EntryFault fault, const std::optional<std::string>& failure,
                    std::uint64_t bytesWritten) override {
    // The end repeats the start's index, path and stored size, as the C event does, and replaces
    // the rest. Whether there are failure words decides between FAILED and FINISHED.
    Heard end = current_;
    end.kind = failure ? QUARNEX_EVENT_FAILED : QUARNEX_EVENT_FINISHED;
    end.reason = failure.value_or("");
    end.bytesWritten = bytesWritten;
    end.fault = static_cast<int>(fault);
    heard.push_back(end);
  }

 private:
  const Archive& archive_;
  Heard current_;
};

// What the C callback hears, and on which threads.
struct Listener {
  // The events other than progress, in the order they came, so that the list can be compared
  // directly with the observer's.
  std::vector<Heard> heard;
  struct Progress {
    std::size_t index;
    std::uint64_t consumed;
    std::size_t after;  // how many other events came before it
  };
  std::vector<Progress> progress;
  std::set<std::thread::id> threads;
  // Lets a run go on by default; a test that wants a stop puts its own condition here.
  std::function<bool(const quarnex_extract_event&)> stopAt = [](const auto&) { return false; };

  // Static because a C callback is a plain function pointer; the Listener itself comes back
  // through `user`, which must be the address given to the call.
  static int hear(const quarnex_extract_event* event, void* user) {
    auto& self = *static_cast<Listener*>(user);
    self.threads.insert(std::this_thread::get_id());
    if (event->kind == QUARNEX_EVENT_PROGRESS) {
      // Kept out of `heard`, since the C++ observer records none. The number of events before it
      // is enough to find the entry it belongs to later.
      self.progress.push_back({event->index, event->bytes_consumed, self.heard.size()});
    } else {
      std::optional<std::string> path;
      // Built from pointer and length, and left absent where the event has no path. The reason
      // below goes straight into a string, so an event without one must carry empty text and not
      // NULL.
      if (event->path) path.emplace(event->path, event->path_length);
      self.heard.push_back({event->kind, event->index, path, event->reason, event->stored_size,
                            event->bytes_written, event->fault});
    }
    // Any value but 0 asks for a stop. The event is recorded first, so the one that caused the
    // stop is in the list too.
    return self.stopAt(*event) ? 1 : 0;
  }
  // Takes an entry by answering other than 0. It notes its thread as well, so the check on threads
  // covers the choosing and not just the events.
  static int skipFirst(std::size_t index, void* user) {
    static_cast<Listener*>(user)->threads.insert(std::this_thread::get_id());
    return index != 0;
  }
};

// Written, failed and skipped entries of every kind the C++ observer tells apart.
Bytes extractionArchive() {
  const Bytes big = counting(300'000);
  // Tests refer to these by position: 0 is the one left out when choosing, 1 the deflated one, 2
  // the cut one, 3 the one that climbs out and 5 the nameless one. Index 7 is used as the first
  // past the end.
  ArchivePlan plan = testing::planArchive({{"data", "stored.bin", big},
                                           {"data\\cars", "deflated.bin", big, DEFLATED},
                                           {"x", "cut", big, DEFLATED},
                                           {"..", "up", text("up")},
                                           {"x", "far", text("far")},
                                           {"x", "nameless", text("?")},
                                           {"menu", "empty", {}}});
  plan.records[2].storedSize = static_cast<std::uint32_t>(plan.blobs[2].size() / 2);
  plan.records[4].dataOffset = 0xFFFFFF00U;
  plan.records[5].fileNameIndex = 0xFFFF;
  return plan.serialize();
}

// The counts of what a run's events told, as the summary gives them.
quarnex_summary countsHeard(const std::vector<Heard>& heard) {
  quarnex_summary counts = QUARNEX_SUMMARY_INIT;
  for (const Heard& one : heard) {
    switch (one.kind) {
      case QUARNEX_EVENT_FINISHED:
        ++counts.written;
        counts.bytes_written += one.bytesWritten;
        break;
      case QUARNEX_EVENT_FAILED:
        ++counts.failed;
        counts.bytes_written += one.bytesWritten;
        break;
      case QUARNEX_EVENT_DECODER_UNAVAILABLE:
        ++counts.failed;
        break;
      case QUARNEX_EVENT_SKIPPED:
        ++(one.fault == QUARNEX_FAULT_EXISTING_KEPT ? counts.kept : counts.skipped);
        break;
      case QUARNEX_EVENT_INTERRUPTED:
        ++counts.interrupted;
        break;
      default:
        break;
    }
  }
  return counts;
}

quarnex_summary summaryOf(const quarnex_archive* archive) {
  quarnex_summary summary = QUARNEX_SUMMARY_INIT;
  EXPECT_EQ(quarnex_archive_summary(archive, &summary), QUARNEX_OK);
  return summary;
}

quarnex_summary summaryOf(const ExtractCounts& counts) {
  return {sizeof(quarnex_summary), counts.written,     counts.failed, counts.skipped, counts.kept,
          counts.interrupted,      counts.bytesWritten};
}

TEST(CApiTest, ExtractionTellsTheCallbackWhatTheCppObserverHears) {
  const Bytes bytes = extractionArchive();
  const Archive cpp = Archive::fromMemory(bytes);
  const ArchiveHandle archive = fromMemory(bytes);
  for (const bool chosen : {false, true}) {
    for (const std::size_t workers : {std::size_t{1}, std::size_t{4}}) {
      SCOPED_TRACE(std::string(chosen ? "all but the first" : "all entries") + " on " +
                   std::to_string(workers) + " workers");
      const testing::ScratchDir cppFolder;
      const testing::ScratchDir cFolder;
      RecordingObserver observer(cpp);
      ExtractOptions cppOptions;
      cppOptions.workers = workers;
      if (chosen) cppOptions.choose = [](std::size_t index, const Entry&) { return index != 0; };
      const ExtractResult cppResult = cpp.extract(cppFolder.path().string(), observer, cppOptions);
      EXPECT_EQ(cppResult.status, ExtractResult::Status::completed);

      Listener listener;
      quarnex_extract_options options = QUARNEX_EXTRACT_OPTIONS_INIT;
      options.workers = workers;
      options.choose = chosen ? Listener::skipFirst : nullptr;
      EXPECT_EQ(quarnex_extract(archive.get(), cFolder.path().c_str(), &options, Listener::hear,
                                &listener),
                QUARNEX_OK);
      EXPECT_EQ(listener.heard, observer.heard);
      // The result counts what was heard, in C++ and in C alike.
      EXPECT_EQ(summaryOf(cppResult.counts), countsHeard(observer.heard));
      EXPECT_EQ(summaryOf(archive.get()), countsHeard(listener.heard));
      EXPECT_TRUE(listener.progress.empty());
      EXPECT_EQ(listener.threads, std::set<std::thread::id>{std::this_thread::get_id()});
      EXPECT_EQ(cFolder.files(), cppFolder.files());
      EXPECT_EQ(cFolder.listing(), cppFolder.listing());
      // The fixture holds what it says: written, failed and skipped entries, one without names.
      std::set<int> kinds;
      for (const Heard& heard : observer.heard) kinds.insert(heard.kind);
      EXPECT_EQ(kinds, (std::set<int>{QUARNEX_EVENT_SKIPPED, QUARNEX_EVENT_STARTED,
                                      QUARNEX_EVENT_FINISHED, QUARNEX_EVENT_FAILED}));
      EXPECT_EQ(
          std::count(observer.heard.begin(), observer.heard.end(),
                     Heard{QUARNEX_EVENT_SKIPPED, 5, std::nullopt, cpp.entries()[5].skipReason,
                           cpp.entries()[5].storedSize, 0, QUARNEX_FAULT_NAME_RULE}),
          1);
      std::set<int> faults;
      for (const Heard& heard : listener.heard) faults.insert(heard.fault);
      EXPECT_EQ(faults, (std::set<int>{QUARNEX_FAULT_NONE, QUARNEX_FAULT_NAME_RULE,
                                       QUARNEX_FAULT_CUT_SHORT}));
      EXPECT_EQ(observer.heard.front().index, chosen ? 1U : 0U);

      // A test hears the same, and writes nothing.
      Listener tested;
      EXPECT_EQ(quarnex_test(archive.get(), &options, Listener::hear, &tested), QUARNEX_OK);
      EXPECT_EQ(tested.heard, listener.heard);
      EXPECT_EQ(summaryOf(archive.get()), countsHeard(tested.heard));
      // Kept: every file written whole before is skipped now, and stays as it is.
      Listener kept;
      options.keep_existing = 1;
      EXPECT_EQ(
          quarnex_extract(archive.get(), cFolder.path().c_str(), &options, Listener::hear, &kept),
          QUARNEX_OK);
      const auto count = [](const Listener& heard, int kind, const std::string& reason) {
        return std::count_if(heard.heard.begin(), heard.heard.end(), [&](const Heard& one) {
          return one.kind == kind && (reason.empty() || one.reason == reason);
        });
      };
      EXPECT_EQ(count(kept, QUARNEX_EVENT_SKIPPED, "a file of that name already exists"),
                count(listener, QUARNEX_EVENT_FINISHED, ""));
      const quarnex_summary keptSummary = summaryOf(archive.get());
      EXPECT_EQ(keptSummary, countsHeard(kept.heard));
      EXPECT_EQ(keptSummary.kept, summaryOf(cppResult.counts).written);
      EXPECT_EQ(keptSummary.written, 0U);
      // The same kept run in C++.
      RecordingObserver keptObserver(cpp);
      cppOptions.keepExisting = true;
      EXPECT_EQ(summaryOf(cpp.extract(cppFolder.path().string(), keptObserver, cppOptions).counts),
                keptSummary);
      for (const Heard& heard : kept.heard) {
        if (heard.reason == "a file of that name already exists") {
          EXPECT_EQ(heard.fault, QUARNEX_FAULT_EXISTING_KEPT);
        }
      }
      EXPECT_EQ(cFolder.files(), cppFolder.files());
    }
  }
}

// Options as a program built against an older header has them: the same fields, fewer of
// them; and as one built against a newer header: one more field.
struct OlderOptions {
  // Order and types must match the beginning of quarnex_extract_options, since these bytes are
  // copied over it. With 64-bit sizes and pointers this is 24 bytes.
  size_t size;
  size_t workers;
  quarnex_choose_callback choose;
};
struct NewerOptions {
  // Must come first, so that a pointer to this struct can be passed as a pointer to the known one.
  quarnex_extract_options known;
  std::uint64_t laterField;
};

TEST(CApiTest, OptionsOfAnOlderOrNewerHeaderAreTakenAsFarAsTheyAreKnown) {
  const Bytes bytes = extractionArchive();
  const ArchiveHandle archive = fromMemory(bytes);
  // The run the other two are measured against: two workers and a choice, all of it expressible in
  // the older struct.
  quarnex_extract_options current = QUARNEX_EXTRACT_OPTIONS_INIT;
  current.workers = 2;
  current.choose = Listener::skipFirst;
  Listener expected;
  ASSERT_EQ(quarnex_test(archive.get(), &current, Listener::hear, &expected), QUARNEX_OK);

  // An older struct: what it holds is taken, the rest is at its default (no progress),
  // though the bytes past it would ask for progress at every byte.
  quarnex_extract_options memory = current;
  // Lies past what the older struct covers, so it survives the copy below. It is the trap: a
  // library that ignores the size would report progress.
  memory.progress_bytes = 1;
  const OlderOptions older{sizeof(OlderOptions), 2, Listener::skipFirst};
  // Overwrites just the beginning, the size field included, which now says where the caller's
  // struct ends.
  std::memcpy(&memory, &older, sizeof older);
  Listener heardOlder;
  ASSERT_EQ(quarnex_test(archive.get(), &memory, Listener::hear, &heardOlder), QUARNEX_OK);
  EXPECT_EQ(heardOlder.heard, expected.heard);
  EXPECT_TRUE(heardOlder.progress.empty());

  // A newer struct is taken while its new field is not set, and refused when it is.
  NewerOptions newer{current, 0};
  // Says that the caller's struct goes on past the fields this library knows, so the extra bytes
  // are there to be looked at.
  newer.known.size = sizeof newer;
  const auto* newerAsCurrent = reinterpret_cast<const quarnex_extract_options*>(&newer);
  Listener heardNewer;
  EXPECT_EQ(quarnex_test(archive.get(), newerAsCurrent, Listener::hear, &heardNewer), QUARNEX_OK);
  EXPECT_EQ(heardNewer.heard, expected.heard);
  // The unknown field now asks for something. Going on would silently leave it out, so the call
  // has to be refused.
  newer.laterField = 1;
  Listener refused;
  EXPECT_EQ(quarnex_test(archive.get(), newerAsCurrent, Listener::hear, &refused),
            QUARNEX_INVALID_ARGUMENT);
  EXPECT_STREQ(quarnex_archive_problem(archive.get()),
               "the options set a field this version of the library does not know");
  // No size at all: options made without QUARNEX_EXTRACT_OPTIONS_INIT.
  quarnex_extract_options unsized{};
  const testing::ScratchDir folder;
  EXPECT_EQ(
      quarnex_extract(archive.get(), folder.path().c_str(), &unsized, Listener::hear, &refused),
      QUARNEX_INVALID_ARGUMENT);
  EXPECT_STREQ(quarnex_archive_problem(archive.get()),
               "the options' size is not set (start from QUARNEX_EXTRACT_OPTIONS_INIT)");
  // `refused` was given to both refused calls: neither may have begun, reported an event or
  // written a file.
  EXPECT_TRUE(refused.heard.empty());
  EXPECT_TRUE(folder.files().empty());
}

TEST(CApiTest, EntriesAreFoundAndReadWholeAsTheCppApiDoes) {
  const Bytes bytes = extractionArchive();
  const Archive cpp = Archive::fromMemory(bytes);
  const ArchiveHandle archive = fromMemory(bytes);
  for (std::size_t i = 0; i < cpp.entries().size(); ++i) {
    SCOPED_TRACE(i);
    const Entry& entry = cpp.entries()[i];
    std::size_t found = 99;
    // The C++ answer decides what is expected, not the loop's index, so an entry that cannot be
    // found by its path is checked in the same way.
    const std::optional<std::size_t> byPath = cpp.find(entry.outputPath);
    EXPECT_EQ(quarnex_archive_find(archive.get(), entry.outputPath.c_str(), &found),
              byPath ? QUARNEX_OK : QUARNEX_NOT_FOUND);
    if (byPath) {
      EXPECT_EQ(found, *byPath);
    }
    const std::optional<std::size_t> byNames = cpp.find(entry.directory, entry.name);
    // Both names go in with their lengths, as they stand in the archive and without the changes
    // made for an output path.
    EXPECT_EQ(
        quarnex_archive_find_name(archive.get(), entry.directory.data(), entry.directory.size(),
                                  entry.name.data(), entry.name.size(), &found),
        byNames ? QUARNEX_OK : QUARNEX_NOT_FOUND);
    if (byNames) {
      EXPECT_EQ(found, *byNames);
    }

    const EntryContent content = cpp.readAll(i);
    void* read = nullptr;
    // Starts at 1, so a read that fails has to set the size to 0 itself.
    std::size_t size = 1;
    const int status = quarnex_entry_read(archive.get(), i, &read, &size);
    // The bytes come from the library and have to go back through quarnex_free. The owner is set
    // up before the checks, so they are released on each path.
    const std::unique_ptr<void, decltype(&quarnex_free)> owned(read, quarnex_free);
    if (content.failed()) {
      EXPECT_EQ(status, QUARNEX_ENTRY_FAILED);
      // A whole read has no stream to ask, so the words for a failing entry are left on the
      // archive.
      EXPECT_EQ(quarnex_archive_problem(archive.get()), content.error);
      EXPECT_EQ(read, nullptr);
      EXPECT_EQ(size, 0U);
    } else {
      EXPECT_EQ(status, QUARNEX_OK);
      EXPECT_EQ(Bytes(static_cast<const std::uint8_t*>(read),
                      static_cast<const std::uint8_t*>(read) + size),
                Bytes(content.bytes.begin(), content.bytes.end()));
    }
  }
  // The fixture holds entries found both ways, skipped ones and ones that fail to read.
  std::size_t found = 0;
  // The archive's directory is "data\cars", while the path to look for uses forward slashes.
  EXPECT_EQ(quarnex_archive_find(archive.get(), "data/cars/deflated.bin", &found), QUARNEX_OK);
  EXPECT_EQ(found, 1U);
  // The entry that climbs out of the folder cannot be found by a path, but its raw names still
  // find it, as the next call shows.
  EXPECT_EQ(quarnex_archive_find(archive.get(), "up", &found), QUARNEX_NOT_FOUND);
  EXPECT_EQ(quarnex_archive_find_name(archive.get(), "..", 2, "up", 2, &found), QUARNEX_OK);
  EXPECT_EQ(found, 3U);
  EXPECT_TRUE(cpp.readAll(2).failed());
  void* read = nullptr;
  std::size_t size = 0;
  // The archive has seven entries, numbered 0 to 6, so 7 is the first wrong index.
  EXPECT_EQ(quarnex_entry_read(archive.get(), 7, &read, &size), QUARNEX_INVALID_ARGUMENT);
  EXPECT_EQ(quarnex_archive_find(archive.get(), nullptr, &found), QUARNEX_INVALID_ARGUMENT);
  // NULL with a length of 1 claims a byte that is not there.
  EXPECT_EQ(quarnex_archive_find_name(archive.get(), nullptr, 1, "", 0, &found),
            QUARNEX_INVALID_ARGUMENT);
}

// `size` bytes that do not compress: a deflated entry takes as many bytes as a stored one.
Bytes noise(std::size_t size) {
  // A fixed seed gives the same bytes, and so the same stored sizes, on each run.
  std::minstd_rand generator(2024);
  Bytes out(size);
  for (std::uint8_t& byte : out) byte = static_cast<std::uint8_t>(generator() >> 8);
  return out;
}

TEST(CApiTest, ProgressComesWhenAskedAndAStopFromTheCallbackInterrupts) {
  // Large against the step of 10,000 asked for below, so each entry has room for many progress
  // events.
  const Bytes big = noise(1'000'000);
  const Bytes bytes = testing::buildArchive(
      {{"d", "first", big, DEFLATED}, {"d", "second", big}, {"d", "third", big, DEFLATED}});
  const ArchiveHandle archive = fromMemory(bytes);
  std::uint32_t firstSize = 0;
  ASSERT_EQ(quarnex_entry_stored_size(archive.get(), 0, &firstSize), QUARNEX_OK);
  for (const std::size_t workers : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    quarnex_extract_options options = QUARNEX_EXTRACT_OPTIONS_INIT;
    options.workers = workers;
    // Counts stored bytes taken in, not bytes written: the checks below hold it against the
    // entry's stored size.
    options.progress_bytes = 10'000;

    const testing::ScratchDir whole;
    Listener all;
    ASSERT_EQ(quarnex_extract(archive.get(), whole.path().c_str(), &options, Listener::hear, &all),
              QUARNEX_OK);
    EXPECT_EQ(whole.files().size(), 3U);
    // Progress comes between an entry's start and its end, short of its end, and grows by
    // at least the step. On one worker each entry's begins at 0; on several, the calling
    // thread hears only of the earliest entry not yet done, the latest of what came.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < all.progress.size(); ++i) {
      const Listener::Progress& now = all.progress[i];
      // A start must have come before any progress. This also guards the subtraction in the next
      // line, which would wrap round at 0.
      ASSERT_GT(now.after, 0U);
      // The last other event before this progress. It must be the start of the same entry, which
      // shows that no end or other start came between.
      const Heard& before = all.heard[now.after - 1];
      EXPECT_EQ(before.kind, QUARNEX_EVENT_STARTED) << i;
      EXPECT_EQ(before.index, now.index) << i;
      // Strictly less, because the end of an entry is told by its own event and not by a last
      // progress.
      EXPECT_LT(now.consumed, before.storedSize) << i;
      // An unchanged count of other events means the same entry is still under way, so the step is
      // checked. A changed one means a new entry, whose first value is noted: after 0, 12,000 may
      // be followed by 22,000 but not by 21,999.
      if (i == 0 || all.progress[i - 1].after != now.after) {
        starts.push_back(now.consumed);
      } else {
        EXPECT_GE(now.consumed, all.progress[i - 1].consumed + 10'000) << i;
      }
    }
    if (workers == 1) {
      EXPECT_EQ(starts, (std::vector<std::size_t>{0, 0, 0}));
      // A million bytes in steps of 10,000 give about 100 events an entry. Asking for 50 leaves
      // room for steps that come out larger.
      EXPECT_GE(all.progress.size(), 3 * 50U);
    }
  }

  // A stop asked for half way through the first entry: it is interrupted, its file removed,
  // and nothing starts after it. (On several workers, how far a stopped run got may vary.)
  {
    quarnex_extract_options options = QUARNEX_EXTRACT_OPTIONS_INIT;
    options.workers = 1;
    options.progress_bytes = 10'000;
    const testing::ScratchDir stopped;
    Listener stopper;
    stopper.stopAt = [](const quarnex_extract_event& event) {
      // Far from the end of an entry of about a million bytes, so the stop surely falls within it.
      return event.kind == QUARNEX_EVENT_PROGRESS && event.bytes_consumed >= 30'000;
    };
    EXPECT_EQ(
        quarnex_extract(archive.get(), stopped.path().c_str(), &options, Listener::hear, &stopper),
        QUARNEX_INTERRUPTED);
    // The interrupted entry reports 0 bytes written, no reason and no fault, although part of it
    // had been inflated. The second and third entries do not appear at all.
    const std::vector<Heard> expected{{QUARNEX_EVENT_STARTED, 0, "d/first", "", firstSize, 0},
                                      {QUARNEX_EVENT_INTERRUPTED, 0, "d/first", "", firstSize, 0}};
    EXPECT_EQ(stopper.heard, expected);
    EXPECT_EQ(stopped.files().size(), 0U);
    // A stopped run leaves words on the archive too, as a failed one does.
    EXPECT_STRNE(quarnex_archive_problem(archive.get()), "");
    EXPECT_EQ(stopper.threads, std::set<std::thread::id>{std::this_thread::get_id()});
  }
}

// A stop asked for at the very first event is a stop on any number of workers, extracting
// and testing: the run says so, nothing begins after it, and what follows the stop is only
// how entries already under way ended: the first one, entries whose files were written whole
// meanwhile (each with its start, since its file is on disk), and entries cut short.
TEST(CApiTest, AStopAtTheFirstEventIsAStop) {
  std::vector<testing::ArchiveEntry> entries;
  for (int n = 0; n < 300; ++n) {
    if (n % 10 == 5) {
      entries.push_back({"..", "up" + std::to_string(n), text("up")});  // skipped
    } else {
      entries.push_back({"d", "f" + std::to_string(n), counting(100 + static_cast<std::size_t>(n)),
                         n % 2 == 0 ? DEFLATED : testing::STORED});
    }
  }
  const ArchiveHandle archive = fromMemory(testing::buildArchive(entries));
  for (const bool testOnly : {false, true}) {
    for (const std::size_t workers : {std::size_t{1}, std::size_t{8}}) {
      SCOPED_TRACE(std::string(testOnly ? "testing" : "extracting") + " on " +
                   std::to_string(workers) + " workers");
      quarnex_extract_options options = QUARNEX_EXTRACT_OPTIONS_INIT;
      options.workers = workers;
      const testing::ScratchDir folder;
      Listener stopper;
      stopper.stopAt = [](const quarnex_extract_event&) { return true; };
      const int status = testOnly ? quarnex_test(archive.get(), &options, Listener::hear, &stopper)
                                  : quarnex_extract(archive.get(), folder.path().c_str(), &options,
                                                    Listener::hear, &stopper);
      EXPECT_EQ(status, QUARNEX_INTERRUPTED);
      // A stopped run counts what it did too, the entries cut short among it.
      const quarnex_summary summary = summaryOf(archive.get());
      EXPECT_EQ(summary, countsHeard(stopper.heard));
      ASSERT_GE(stopper.heard.size(), 2U);
      EXPECT_EQ(stopper.heard[0].kind, QUARNEX_EVENT_STARTED);
      EXPECT_EQ(stopper.heard[0].index, 0U);
      EXPECT_TRUE(stopper.progress.empty());
      std::set<std::string> finished;
      for (std::size_t at = 0; at < stopper.heard.size(); at += 2) {
        const Heard& start = stopper.heard[at];
        ASSERT_LT(at + 1, stopper.heard.size()) << start;
        const Heard& end = stopper.heard[at + 1];
        EXPECT_EQ(start.kind, QUARNEX_EVENT_STARTED) << start;
        EXPECT_EQ(end.index, start.index) << end;
        EXPECT_TRUE(end.kind == QUARNEX_EVENT_FINISHED || end.kind == QUARNEX_EVENT_INTERRUPTED)
            << end;
        if (end.kind == QUARNEX_EVENT_FINISHED) finished.insert(*start.path);
      }
      // Nothing else was under way on one worker; a test writes no file that must be told.
      if (workers == 1) {
        EXPECT_EQ(stopper.heard.size(), 2U);
      }
      if (testOnly) {
        // Only the first entry may have ended whole; the others were cut short.
        EXPECT_TRUE(finished.empty() || finished == std::set<std::string>{"d/f0"});
      }
      if (!testOnly) {
        std::set<std::string> onDisk;
        for (const auto& [name, content] : folder.files()) onDisk.insert(name);
        EXPECT_EQ(onDisk, finished);
      }
    }
  }
}

TEST(CApiTest, ExtractionThatCannotBeginSaysWhy) {
  const testing::ScratchDir dir;
  // A folder that does not exist inside one that does. Extraction must refuse it and not create
  // it, which the empty listing further down confirms.
  const std::string missing = (dir.path() / "missing").string();
  const Bytes good = testing::buildArchive({{"d", "f", text("x")}});
  const Archive cpp = Archive::fromMemory(good);
  RecordingObserver observer(cpp);
  // Run first, because its words are what the C call has to repeat.
  const ExtractResult cppResult = cpp.extract(missing, observer);
  ASSERT_EQ(cppResult.status, ExtractResult::Status::folderUnusable);

  const ArchiveHandle archive = fromMemory(good);
  const ArchiveHandle notAnArchive = fromMemory(text("no magic"), QUARNEX_NOT_AN_ARCHIVE);
  Listener listener;
  EXPECT_EQ(quarnex_extract(archive.get(), missing.c_str(), nullptr, Listener::hear, &listener),
            QUARNEX_FOLDER_UNUSABLE);
  EXPECT_EQ(quarnex_archive_problem(archive.get()), cppResult.problem);
  // Both the folder and the options are NULL here, but the words are about the folder: options may
  // be left out, the folder may not.
  EXPECT_EQ(quarnex_extract(archive.get(), nullptr, nullptr, nullptr, nullptr),
            QUARNEX_INVALID_ARGUMENT);
  EXPECT_STREQ(quarnex_archive_problem(archive.get()), "no folder to extract into");
  EXPECT_EQ(quarnex_extract(nullptr, dir.path().c_str(), nullptr, nullptr, nullptr),
            QUARNEX_INVALID_ARGUMENT);
  // The folder is usable this time, so the refusal comes from the archive, with the same status
  // its opening gave.
  EXPECT_EQ(
      quarnex_extract(notAnArchive.get(), dir.path().c_str(), nullptr, Listener::hear, &listener),
      QUARNEX_NOT_AN_ARCHIVE);
  EXPECT_NE(quarnex_archive_problem(notAnArchive.get()), std::string());
  // The same listener was given to the missing folder and to the archive that did not open;
  // neither run may have reported an event.
  EXPECT_EQ(listener.heard, std::vector<Heard>{});
  EXPECT_EQ(dir.listing(), std::vector<std::string>{});

  // Without options or a callback, everything is extracted all the same.
  ASSERT_EQ(quarnex_extract(archive.get(), dir.path().c_str(), nullptr, nullptr, nullptr),
            QUARNEX_OK);
  // NULL options and a NULL callback are accepted, and the file's content shows that the run did
  // its work unheard.
  EXPECT_EQ(testing::readFile(dir.path() / "d" / "f"), text("x"));
}

// Finding and reading whole answer wrong arguments with a status, and leave what they hand
// out empty; an archive that could not be opened answers its open's status.
TEST(CApiTest, FindingAndReadingWholeAnswerWrongArgumentsWithAStatus) {
  const ArchiveHandle archive = fromMemory(testing::buildArchive({{"d", "f", text("x")}}));
  quarnex_archive* const a = archive.get();
  const ArchiveHandle unopened = fromMemory(text("not an archive"), QUARNEX_NOT_AN_ARCHIVE);
  struct WholeRead {
    const char* what;
    quarnex_archive* archive;
    std::size_t index;
    bool bytesOut;
    bool sizeOut;
  };
  const WholeRead reads[] = {
      {"NULL archive", nullptr, 0, true, true}, {"NULL bytes", a, 0, false, true},
      {"NULL size", a, 0, true, false},         {"past", a, 1, true, true},
      {"far past", a, SIZE_MAX, true, true},
  };
  for (const WholeRead& read : reads) {
    void* bytes = a;  // anything but NULL
    std::size_t size = 7;
    EXPECT_EQ(quarnex_entry_read(read.archive, read.index, read.bytesOut ? &bytes : nullptr,
                                 read.sizeOut ? &size : nullptr),
              QUARNEX_INVALID_ARGUMENT)
        << read.what;
    if (read.bytesOut) {
      EXPECT_EQ(bytes, nullptr) << read.what;
    }
    if (read.sizeOut) {
      EXPECT_EQ(size, 0U) << read.what;
    }
  }
  std::size_t index = 7;
  const std::pair<const char*, std::function<int()>> finds[] = {
      {"NULL archive", [&] { return quarnex_archive_find(nullptr, "d/f", &index); }},
      {"NULL out", [&] { return quarnex_archive_find(a, "d/f", nullptr); }},
      {"names, NULL archive",
       [&] { return quarnex_archive_find_name(nullptr, "d", 1, "f", 1, &index); }},
      {"names, NULL out", [&] { return quarnex_archive_find_name(a, "d", 1, "f", 1, nullptr); }},
      {"names, NULL name",
       [&] { return quarnex_archive_find_name(a, "d", 1, nullptr, 1, &index); }},
  };
  for (const auto& [what, find] : finds) EXPECT_EQ(find(), QUARNEX_INVALID_ARGUMENT) << what;
  EXPECT_EQ(quarnex_archive_find(unopened.get(), "d/f", &index), QUARNEX_NOT_AN_ARCHIVE);
  EXPECT_EQ(quarnex_archive_find_name(unopened.get(), "d", 1, "f", 1, &index),
            QUARNEX_NOT_AN_ARCHIVE);
  EXPECT_EQ(index, 7U);
  quarnex_free(nullptr);
  // The handle still finds and reads.
  EXPECT_EQ(quarnex_archive_find_name(a, "d", 1, "f", 1, &index), QUARNEX_OK);
  void* bytes = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(quarnex_entry_read(a, index, &bytes, &size), QUARNEX_OK);
  const std::unique_ptr<void, decltype(&quarnex_free)> owned(bytes, quarnex_free);
  EXPECT_EQ(Bytes(static_cast<const std::uint8_t*>(bytes),
                  static_cast<const std::uint8_t*>(bytes) + size),
            text("x"));
}

}  // namespace
}  // namespace quarnex
