// The C interface (include/quarnex/quarnex_c.h) over the C++ one: handles that own the C++
// objects, a status from every call, and no exception past the boundary. Every entry point
// that may allocate or call into the C++ interface's throwing calls runs its body through
// guarded(), which turns std::bad_alloc into QUARNEX_OUT_OF_MEMORY and anything else into
// QUARNEX_INTERNAL_ERROR.

#include "quarnex/quarnex_c.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "base/native_text.h"
#endif

#include "quarnex/quarnex.h"

// The C codes are the C++ ones.
static_assert(QUARNEX_FAULT_NONE == static_cast<int>(quarnex::EntryFault::none) &&
              QUARNEX_FAULT_NAME_RULE == static_cast<int>(quarnex::EntryFault::nameRule) &&
              QUARNEX_FAULT_ARCHIVE_ITSELF ==
                  static_cast<int>(quarnex::EntryFault::archiveItself) &&
              QUARNEX_FAULT_EXISTING_KEPT == static_cast<int>(quarnex::EntryFault::existingKept) &&
              QUARNEX_FAULT_CANNOT_CREATE == static_cast<int>(quarnex::EntryFault::cannotCreate) &&
              QUARNEX_FAULT_DAMAGED_DATA == static_cast<int>(quarnex::EntryFault::damagedData) &&
              QUARNEX_FAULT_CUT_SHORT == static_cast<int>(quarnex::EntryFault::cutShort) &&
              QUARNEX_FAULT_CANNOT_WRITE == static_cast<int>(quarnex::EntryFault::cannotWrite) &&
              QUARNEX_FAULT_OUT_OF_MEMORY == static_cast<int>(quarnex::EntryFault::outOfMemory) &&
              QUARNEX_FAULT_NO_DECODER == static_cast<int>(quarnex::EntryFault::noDecoder));

// The archive is shared with the streams read from it, so that callers whose garbage
// collector closes handles in any order (C#, Python) never leave a stream without its bytes.
// Entries are made when they are asked for: the handle holds the last one, whose texts the
// calls hand out, until it is asked about another.
struct quarnex_archive {
  std::shared_ptr<const quarnex::Archive> archive;
  std::string problem;
  std::string damageField;  // where a damaged archive's tables go wrong ("" when they do not)
  // The handle's own memory, which a call on a const handle may change.
  mutable std::optional<quarnex::EntryList> entries;  // made at the first call that needs them
  mutable std::optional<std::size_t> madeIndex;
  mutable quarnex::Entry made;

  const quarnex::EntryList& entryList() const {
    if (!entries) entries = archive->entries();
    return *entries;
  }
  quarnex::ExtractCounts lastRun;  // what the last extraction or test did

  // The last block quarnex_entries_pack() made: a caller asks for the size of its texts,
  // then for the texts, and the entries are made once for both calls.
  struct PackedBlock {
    std::size_t first = 0;
    std::size_t count = 0;
    std::vector<quarnex_entry_record> records;
    std::string text;
  };
  mutable std::optional<PackedBlock> packed;
  // An entry's bytes read whole before they are copied out to the caller: memory used again
  // from entry to entry, so that reading many small ones allocates nothing.
  quarnex::EntryContent scratch;
};

struct quarnex_stream {
  std::shared_ptr<const quarnex::Archive> archive;  // what `stream` reads from
  quarnex::EntryStream stream;
  std::string error;
  std::size_t index = 0;  // the entry's, to begin it again
};

namespace {

template <typename Body>
int guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    // This handler has to stand before the catch-all, which would otherwise take the exception and
    // report an internal error. Neither handler records any words: the handle's problem or error
    // stays as it was.
    return QUARNEX_OUT_OF_MEMORY;
  } catch (...) {
    return QUARNEX_INTERNAL_ERROR;
  }
}

int statusOf(quarnex::Archive::Status status) {
  switch (status) {
    case quarnex::Archive::Status::ok:
      return QUARNEX_OK;
    case quarnex::Archive::Status::cannotOpen:
      return QUARNEX_CANNOT_OPEN;
    case quarnex::Archive::Status::notAnArchive:
      return QUARNEX_NOT_AN_ARCHIVE;
    case quarnex::Archive::Status::damaged:
      return QUARNEX_DAMAGED;
  }
  // Reached only by a value that none of the cases names, so a status added to the C++ enum
  // without a case here is reported as an internal error and never as success.
  return QUARNEX_INTERNAL_ERROR;
}

// Records why an argument is refused, in the words the caller will ask for.
int refuse(std::string& problem, const char* words) {
  // The copy may itself throw std::bad_alloc, so this must run inside guarded(); the caller then
  // sees QUARNEX_OUT_OF_MEMORY instead of the refusal.
  problem = words;
  return QUARNEX_INVALID_ARGUMENT;
}

// Wraps an archive, opened or not, in a handle for the caller.
int handOut(quarnex::Archive opened, quarnex_archive** out) {
  auto handle = std::make_unique<quarnex_archive>();
  handle->problem = opened.problem();
  if (const std::optional<quarnex::Archive::Damage> damage = opened.damage()) {
    handle->damageField = damage->field;
  }
  const int status = statusOf(opened.status());
  handle->archive = std::make_shared<const quarnex::Archive>(std::move(opened));
  *out = handle.release();
  return status;
}

#ifdef _WIN32
// A UTF-8 path as Windows' wide calls take it; nothing when it is not UTF-8.
std::optional<std::wstring> widePath(const char* utf8) {
  return quarnex::base::windows::widenValid(utf8, CP_UTF8);
}
#endif

int openArchive(const char* utf8Path, quarnex_archive** out) {
#ifdef _WIN32
  // Archive::open(std::string) takes the ANSI code page there; UTF-8 goes the wide way.
  const std::optional<std::wstring> path = widePath(utf8Path);
  // No handle exists yet to carry any words, so the status is all the caller learns and `*out`
  // stays NULL.
  if (!path) return QUARNEX_INVALID_ARGUMENT;
  return handOut(quarnex::Archive::open(*path), out);
#else
  return handOut(quarnex::Archive::open(std::string(utf8Path)), out);
#endif
}

// Whether calls may ask the handle's archive for entries: QUARNEX_OK, or the status of the
// open that failed (a handle of an archive that could not be opened answers every call
// with it, never as an empty archive), or QUARNEX_INVALID_ARGUMENT for no handle.
int usable(const quarnex_archive* archive) {
  if (archive == nullptr) return QUARNEX_INVALID_ARGUMENT;
  return statusOf(archive->archive->status());
}

const quarnex::Entry* entryAt(const quarnex_archive* archive, std::size_t index) {
  if (archive == nullptr) return nullptr;
  const quarnex::EntryList& entries = archive->entryList();
  if (index >= entries.size()) return nullptr;
  if (archive->madeIndex != index) {
    archive->madeIndex.reset();
    archive->made = entries[index];
    archive->madeIndex = index;
  }
  return &archive->made;
}

// One field of the entry at `index` into `out`.
template <typename Value, typename Field>
int entryField(const quarnex_archive* archive, std::size_t index, Value* out, Field field) {
  return guarded([&]() -> int {
    if (const int status = usable(archive); status != QUARNEX_OK) return status;
    const quarnex::Entry* entry = entryAt(archive, index);
    if (!entry || !out) return QUARNEX_INVALID_ARGUMENT;
    *out = field(*entry);
    return QUARNEX_OK;
  });
}

// A look-up's answer.
int found(std::optional<std::size_t> entry, size_t* index) {
  // The caller's `index` is left untouched when there is no match, so only the status tells the
  // two cases apart.
  if (!entry) return QUARNEX_NOT_FOUND;
  *index = *entry;
  return QUARNEX_OK;
}

// One of the entry's names, as bytes and their count: a view of the archive's name table,
// which ends in a NUL and lives as long as the archive.
int entryBytes(const quarnex_archive* archive, std::size_t index, const char** bytes,
               std::size_t* length,
               std::string_view (quarnex::EntryList::*name)(std::size_t) const) {
  return guarded([&]() -> int {
    if (const int status = usable(archive); status != QUARNEX_OK) return status;
    if (bytes == nullptr || length == nullptr) return QUARNEX_INVALID_ARGUMENT;
    const quarnex::EntryList& entries = archive->entryList();
    if (index >= entries.size()) return QUARNEX_INVALID_ARGUMENT;
    const std::string_view text = (entries.*name)(index);
    *bytes = text.data();
    *length = text.size();
    return QUARNEX_OK;
  });
}

// Tells the caller's callback what extraction tells its observer, one event per call, and
// turns the callback's wish to stop into the flag extraction asks about from any thread.
// Every call but those three comes on the thread that called extract(), so the callback
// does too.
class CallbackObserver final : public quarnex::ExtractObserver {
 public:
  // `entries` are the archive's, made before the run: asking for them the first time may
  // throw, which an observer must not.
  CallbackObserver(const quarnex::EntryList& entries, quarnex_extract_callback callback, void* user,
                   std::uint64_t progressBytes)
      : entries_(entries), callback_(callback), user_(user), progressBytes_(progressBytes) {}

  // Works from the index it is given and leaves current_ and currentPath_ alone, so a skipped
  // entry does not change which entry the later events are about.
  void skippedBecause(std::size_t index, const std::optional<std::string>& path,
                      quarnex::EntryFault fault, const std::string& reason) override {
    quarnex_extract_event event = eventFor(QUARNEX_EVENT_SKIPPED, index);
    event.fault = static_cast<int>(fault);
    // Without a path the event keeps the NULL and the zero length that eventFor() gave it.
    if (path) {
      event.path = path->c_str();
      event.path_length = path->size();
    }
    event.reason = reason.c_str();
    tell(event);
  }

  void started(std::size_t index, const std::string& path, std::uint32_t storedSize) override {
    // The index and the path are stored before the callback is told, because progressed(),
    // finishedWith(), decoderUnavailable() and interrupted() are not given them and read them back
    // through currentEvent().
    current_ = index;
    rememberPath(path);
    quarnex_extract_event event = eventFor(QUARNEX_EVENT_STARTED, index);
    // Points at the argument and not at the stored copy, so this event has its path even when
    // there was no memory to keep one.
    event.path = path.c_str();
    event.path_length = path.size();
    event.stored_size = storedSize;
    tell(event);
  }

  void progressed(std::uint64_t consumed) override {
    quarnex_extract_event event = currentEvent(QUARNEX_EVENT_PROGRESS);
    event.bytes_consumed = consumed;
    tell(event);
  }

  void finishedWith(quarnex::EntryFault fault, const std::optional<std::string>& failure,
                    std::uint64_t bytesWritten) override {
    // Whether there is a failure text decides the kind: with one the event is FAILED and carries
    // it as its reason, without one it is FINISHED and the reason stays the empty string.
    quarnex_extract_event event =
        currentEvent(failure ? QUARNEX_EVENT_FAILED : QUARNEX_EVENT_FINISHED);
    event.fault = static_cast<int>(fault);
    if (failure) event.reason = failure->c_str();
    event.bytes_written = bytesWritten;
    tell(event);
  }

  void decoderUnavailable() override { tell(currentEvent(QUARNEX_EVENT_DECODER_UNAVAILABLE)); }
  void interrupted(bool oldFileKept) override {
    quarnex_extract_event event = currentEvent(QUARNEX_EVENT_INTERRUPTED);
    // A literal, so it stays valid without anyone owning it. When no old file was kept, the reason
    // stays empty.
    if (oldFileKept) event.reason = "the old file is kept";
    tell(event);
  }

  // A progress_bytes of 0 switches progress off. It would otherwise make progressWantedAfter() ask
  // for the next report at the very byte just reached.
  bool followsProgress() const override { return progressBytes_ > 0; }
  std::uint64_t progressWantedAfter(std::uint32_t /*storedSize*/,
                                    std::uint64_t consumed) const override {
    // The next report is due progressBytes_ further on: with 1000 and 5000 bytes consumed, at
    // 6000. The test comes before the addition because an unsigned sum would wrap round to a small
    // number; a huge step gives UINT64_MAX instead.
    return consumed > UINT64_MAX - progressBytes_ ? UINT64_MAX : consumed + progressBytes_;
  }
  // May be called from a thread other than the one that runs the callback, hence the atomic. The
  // acquire here pairs with the release in tell(), so whoever sees the flag also sees what was
  // written before it was set.
  bool stopRequested() const override { return stop_.load(std::memory_order_acquire); }

 private:
  quarnex_extract_event eventFor(int kind, std::size_t index) const {
    // The braces zero every field, so those that do not apply to an event's kind read as 0 or
    // NULL. The reason is the exception: it starts as an empty string, so a callback can print it
    // without a check.
    quarnex_extract_event event{};
    event.kind = kind;
    event.index = index;
    event.reason = "";
    // For an index outside the list the stored size stays 0.
    if (index < entries_.size()) event.stored_size = entries_[index].storedSize;
    return event;
  }

  // An event of the entry that started last, which every event after STARTED is about.
  quarnex_extract_event currentEvent(int kind) const {
    // The path points into currentPath_, which the next started() overwrites, so a callback that
    // wants to keep it has to copy it.
    quarnex_extract_event event = eventFor(kind, current_);
    if (currentPath_) {
      event.path = currentPath_->c_str();
      event.path_length = currentPath_->size();
    }
    return event;
  }

  // Kept for the entry's later events; an observer must not throw, so when there is no
  // memory for the copy they come without it.
  void rememberPath(const std::string& path) noexcept {
    try {
      currentPath_ = path;
    } catch (const std::bad_alloc&) {
      // Clears what is left of the entry before, so that its path is not reported with this
      // entry's events.
      currentPath_.reset();
    }
  }

  // Any answer but 0 asks for a stop. The flag only ever goes up: a later 0 does not take the wish
  // back, and events that still come are still passed on. Without a callback nothing is told and
  // nothing can ask to stop.
  void tell(const quarnex_extract_event& event) {
    if (callback_ != nullptr && callback_(&event, user_) != 0)
      stop_.store(true, std::memory_order_release);
  }

  const quarnex::EntryList& entries_;
  quarnex_extract_callback callback_;
  void* user_;
  std::uint64_t progressBytes_;
  std::size_t current_ = 0;
  std::optional<std::string> currentPath_;
  // Starts false for each run, because every extraction or test makes its own observer.
  std::atomic<bool> stop_{false};
};

// The caller's options as this library knows them: the fields its struct holds whole, the
// others at their defaults. A larger struct, from a newer header, is taken when none of
// the fields this library does not know is set. Empty when the options cannot be taken;
// `problem` says why.
std::optional<quarnex_extract_options> knownOptions(const quarnex_extract_options* given,
                                                    std::string& problem) {
  // Starting from the defaults means that a NULL `given`, or a field the caller's struct does not
  // reach, needs no further handling.
  quarnex_extract_options known = QUARNEX_EXTRACT_OPTIONS_INIT;
  if (given == nullptr) return known;
  const std::size_t size = given->size;
  // The size field itself must be covered before it can be believed. A struct that was only zeroed
  // has size 0 and is refused here.
  if (size < sizeof known.size) {
    refuse(problem, "the options' size is not set (start from QUARNEX_EXTRACT_OPTIONS_INIT)");
    return std::nullopt;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(given);
  // If this library's struct had 40 bytes and the caller's 48, bytes 40 to 47 would have to be
  // zero. For an equal or smaller struct the loop does not run. The size is the caller's word:
  // that many bytes must be readable.
  for (std::size_t at = sizeof known; at < size; ++at) {
    if (bytes[at] != 0) {
      refuse(problem, "the options set a field this version of the library does not know");
      return std::nullopt;
    }
  }
  // Whole fields only: a struct that ends inside one (it cannot, from any header) leaves it
  // at its default.
  const auto holds = [size](std::size_t offset, std::size_t fieldSize) {
    // In a struct of 24 bytes, a 4-byte field at offset 16 ends at 20 and is taken, while an
    // 8-byte field at offset 24 would end at 32 and is not read at all.
    return offset + fieldSize <= size;
  };
// The test guards the read as well as the assignment: `given->field` past the caller's size would
// be memory that is not part of the struct.
#define QUARNEX_TAKE_OPTION(field)                                         \
  if (holds(offsetof(quarnex_extract_options, field), sizeof known.field)) \
  known.field = given->field
  // Each option needs its line here. A field added to the struct but not listed would silently
  // stay at its default, and the scan above would not refuse it, since it then lies within
  // `known`.
  QUARNEX_TAKE_OPTION(workers);
  QUARNEX_TAKE_OPTION(choose);
  QUARNEX_TAKE_OPTION(progress_bytes);
  QUARNEX_TAKE_OPTION(keep_existing);
#undef QUARNEX_TAKE_OPTION
  // The result is a full struct of this library's, whatever size the caller's had.
  known.size = sizeof known;
  return known;
}

// Carries over what the C++ call takes as options. progress_bytes is not among them: it goes to
// the CallbackObserver, which answers for progress.
quarnex::ExtractOptions cppOptions(const quarnex_extract_options& options, void* user) {
  quarnex::ExtractOptions chosen;
  chosen.workers = options.workers;
  chosen.keepExisting = options.keep_existing != 0;
  if (options.choose != nullptr) {
    // The function pointer and `user` are captured by value, so the lambda does not depend on the
    // C struct. With no `choose` the C++ default stays in place.
    chosen.choose = [choose = options.choose, user](std::size_t index, const quarnex::Entry&) {
      return choose(index, user) != 0;
    };
  }
  return chosen;
}

// What extraction came to, as a status; its words go to the archive's problem.
int extractionStatus(const quarnex::ExtractResult& result, const quarnex_archive& archive) {
  switch (result.status) {
    case quarnex::ExtractResult::Status::completed:
      return QUARNEX_OK;
    case quarnex::ExtractResult::Status::decoderUnavailable:
      return QUARNEX_DECODER_UNAVAILABLE;
    case quarnex::ExtractResult::Status::interrupted:
      return QUARNEX_INTERRUPTED;
    case quarnex::ExtractResult::Status::folderUnusable:
      return QUARNEX_FOLDER_UNUSABLE;
    case quarnex::ExtractResult::Status::archiveUnusable: {
      // The extraction says only that the archive is unusable; its own status says why, so the
      // caller gets the same code that opening it gave.
      const int status = statusOf(archive.archive->status());
      // An archive that calls itself ok contradicts the result. Passing its status on would report
      // a failed run as QUARNEX_OK.
      return status == QUARNEX_OK ? QUARNEX_INTERNAL_ERROR : status;
    }
  }
  return QUARNEX_INTERNAL_ERROR;
}

// The status of an extraction or a test; the words of any other outcome than QUARNEX_OK go
// to the archive's problem, the counts to its summary.
int concluded(quarnex_archive& archive, const quarnex::ExtractResult& result) {
  archive.lastRun = result.counts;
  const int status = extractionStatus(result, archive);
  if (status != QUARNEX_OK) {
    archive.problem = result.problem.empty() ? quarnex_status_string(status) : result.problem;
  }
  return status;
}

// `folder` in the form the C++ call takes on this system.
template <typename Folder>
int extractBelow(quarnex_archive& archive, const Folder& folder,
                 const quarnex_extract_options* given, quarnex_extract_callback callback,
                 void* user) {
  archive.lastRun = {};
  const std::optional<quarnex_extract_options> options = knownOptions(given, archive.problem);
  if (!options) return QUARNEX_INVALID_ARGUMENT;
  CallbackObserver observer(archive.entryList(), callback, user, options->progress_bytes);
  return concluded(archive, archive.archive->extract(folder, observer, cppOptions(*options, user)));
}

int testEntries(quarnex_archive& archive, const quarnex_extract_options* given,
                quarnex_extract_callback callback, void* user) {
  archive.lastRun = {};
  const std::optional<quarnex_extract_options> options = knownOptions(given, archive.problem);
  if (!options) return QUARNEX_INVALID_ARGUMENT;
  CallbackObserver observer(archive.entryList(), callback, user, options->progress_bytes);
  return concluded(archive, archive.archive->test(observer, cppOptions(*options, user)));
}

// Whether a struct that begins with its own size holds the field at `offset` whole.
constexpr bool holdsField(std::size_t size, std::size_t offset, std::size_t fieldSize) {
  return offset + fieldSize <= size;
}

int outcomeCode(quarnex::Entry::Outcome outcome) {
  switch (outcome) {
    case quarnex::Entry::Outcome::skipped:
      return QUARNEX_OUTCOME_SKIPPED;
    case quarnex::Entry::Outcome::failed:
      return QUARNEX_OUTCOME_FAILED;
    case quarnex::Entry::Outcome::written:
    case quarnex::Entry::Outcome::kept:  // entries() keeps nothing
    case quarnex::Entry::Outcome::notChosen:
      break;
  }
  return QUARNEX_OUTCOME_WRITTEN;
}

// The entry's fields into the caller's struct, those its size holds: its names as views of
// the archive's name table (each followed by a NUL), its other texts the handle's.
void fillInfo(const quarnex::Entry& entry, std::string_view directory, std::string_view name,
              quarnex_entry_info& info) {
  quarnex_entry_info all{};
  all.size = sizeof all;
  all.directory = directory.data();
  all.directory_length = directory.size();
  all.name = name.data();
  all.name_length = name.size();
  all.output_path = entry.outputPath.c_str();
  all.output_path_length = entry.outputPath.size();
  all.skip_reason = entry.skipReason.c_str();
  all.method = entry.method;
  all.stored_size = entry.storedSize;
  all.data_offset = entry.dataOffset;
  all.declared_size = entry.declaredSize;
  all.outcome = outcomeCode(entry.outcome);
  // The struct is plain data: as much of it as the caller's holds is copied whole (a field
  // cut by a smaller size cannot come from any header), and the caller's size stays.
  const std::size_t size = info.size;
  std::memcpy(&info, &all, std::min(size, sizeof all));
  info.size = size;
}

void fillSummary(const quarnex::ExtractCounts& counts, quarnex_summary& summary) {
  const std::size_t size = summary.size;
#define QUARNEX_GIVE_COUNT(field, value)                                        \
  if (holdsField(size, offsetof(quarnex_summary, field), sizeof summary.field)) \
  summary.field = value
  QUARNEX_GIVE_COUNT(written, counts.written);
  QUARNEX_GIVE_COUNT(failed, counts.failed);
  QUARNEX_GIVE_COUNT(skipped, counts.skipped);
  QUARNEX_GIVE_COUNT(kept, counts.kept);
  QUARNEX_GIVE_COUNT(interrupted, counts.interrupted);
  QUARNEX_GIVE_COUNT(bytes_written, counts.bytesWritten);
#undef QUARNEX_GIVE_COUNT
}

// A length that a record's 32-bit field holds; the archive's names are far shorter, and a
// path is bounded by the limit of what extraction writes.
std::uint32_t length32(const std::string& text) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), UINT32_MAX));
}

// The records and the texts of `count` entries from `first` on, each entry made once.
quarnex_archive::PackedBlock packBlock(const quarnex_archive& archive, std::size_t first,
                                       std::size_t count) {
  quarnex_archive::PackedBlock block{first, count, {}, {}};
  block.records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const quarnex::Entry entry = archive.entryList()[first + i];
    block.records.push_back({length32(entry.directory), length32(entry.name),
                             length32(entry.outputPath), length32(entry.skipReason), entry.method,
                             entry.storedSize, entry.dataOffset, entry.declaredSize,
                             outcomeCode(entry.outcome)});
    for (const std::string* part :
         {&entry.directory, &entry.name, &entry.outputPath, &entry.skipReason}) {
      block.text.append(part->data(), length32(*part));  // no NUL: the lengths mark them off
    }
  }
  return block;
}

// The block of `count` entries from `first` on: the one kept from the call before when it
// is that one.
const quarnex_archive::PackedBlock& packedBlock(const quarnex_archive& archive, std::size_t first,
                                                std::size_t count) {
  if (!archive.packed || archive.packed->first != first || archive.packed->count != count) {
    archive.packed.reset();
    archive.packed = packBlock(archive, first, count);
  }
  return *archive.packed;
}

// The records into the caller's memory, as much of each as its record size holds.
void copyRecords(const std::vector<quarnex_entry_record>& records, unsigned char* into,
                 std::size_t recordSize) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::memcpy(into + i * recordSize, &records[i], std::min(recordSize, sizeof records[i]));
  }
}

// What the handle keeps of a block or of an entry's bytes between calls is bounded: more
// than this is let go after the call.
constexpr std::size_t MOST_KEPT = std::size_t{1} << 20;

void letGoOfLarge(const quarnex_archive& archive) {
  if (archive.packed && archive.packed->text.size() > MOST_KEPT) archive.packed.reset();
}

// The entry at `index` whole into the handle's scratch, up to `most` bytes; whether they all
// came and fit (the scratch's error says why not).
bool readToScratch(quarnex_archive& archive, std::size_t index, std::size_t most) {
  archive.archive->readAll(index, archive.scratch, most);
  return !archive.scratch.failed();
}

void letGoOfScratch(quarnex_archive& archive) {
  if (archive.scratch.bytes.capacity() > MOST_KEPT) archive.scratch = {};
}

// Entries up to this many bytes are read whole into the handle's memory and copied to the
// caller's: the copy costs less than setting a stream up, and the entry's end is seen
// without asking the decompressor for a byte beyond the caller's room (which costs ISA-L a
// copy of its whole window).
constexpr std::size_t MOST_COPIED = std::size_t{256} << 10;

// A small entry's bytes by way of the scratch; one byte more than the room is let in, so
// that an entry that does not fit is told apart from one that fills it exactly.
int readSmallInto(quarnex_archive& archive, std::size_t index, void* buffer, std::size_t capacity,
                  std::size_t& size) {
  readToScratch(archive, index, capacity + 1);
  const quarnex::EntryContent& content = archive.scratch;
  if (content.bytes.size() > capacity) {
    size = capacity + 1;
    archive.problem =
        "the entry's bytes pass the " + std::to_string(capacity) + " bytes of the buffer";
    return QUARNEX_ENTRY_FAILED;
  }
  if (content.failed()) {
    archive.problem = content.error;
    return QUARNEX_ENTRY_FAILED;
  }
  std::copy(content.bytes.begin(), content.bytes.end(), static_cast<unsigned char*>(buffer));
  size = content.bytes.size();
  return QUARNEX_OK;
}

// Entries one after the other into the caller's memory, each right after the one before,
// until one fails or does not fit in the room left; how many came.
std::size_t readRun(quarnex_archive& archive, std::size_t first, std::size_t count,
                    unsigned char* buffer, std::size_t capacity, std::size_t* sizes) {
  std::size_t used = 0;
  std::size_t done = 0;
  for (; done < count; ++done) {
    if (!readToScratch(archive, first + done, capacity - used)) break;
    const std::size_t size = archive.scratch.bytes.size();
    std::copy(archive.scratch.bytes.begin(), archive.scratch.bytes.end(), buffer + used);
    sizes[done] = size;
    used += size;
  }
  letGoOfScratch(archive);
  return done;
}

// An entry's bytes straight into the caller's memory; one byte beyond it is asked for, so
// that an entry that does not fit is told apart from one that fills it exactly.
int streamInto(quarnex_archive& archive, const quarnex::Entry& entry, void* buffer,
               std::size_t capacity, std::size_t& size) {
  quarnex::EntryStream stream = archive.archive->read(entry);
  auto* into = static_cast<unsigned char*>(buffer);
  std::size_t filled = 0;
  while (filled < capacity) {
    const std::size_t got = stream.read(into + filled, capacity - filled);
    if (got == 0) break;
    filled += got;
  }
  unsigned char beyond = 0;
  if (filled == capacity && !stream.failed() && stream.read(&beyond, 1) > 0) {
    size = capacity + 1;
    archive.problem =
        "the entry's bytes pass the " + std::to_string(capacity) + " bytes of the buffer";
    return QUARNEX_ENTRY_FAILED;
  }
  if (stream.failed()) {
    archive.problem = stream.error();
    return QUARNEX_ENTRY_FAILED;
  }
  size = filled;
  return QUARNEX_OK;
}

}  // namespace

extern "C" {

const char* QUARNEX_CALL quarnex_version(void) {
  return quarnex::version();
}

// Answers every int, known or not, with a literal: the result is never NULL, needs no freeing and
// outlives all handles. concluded() uses it as well, so these words can turn up as an archive's
// problem.
const char* QUARNEX_CALL quarnex_status_string(int status) {
  switch (status) {
    case QUARNEX_OK:
      return "ok";
    case QUARNEX_CANNOT_OPEN:
      return "the archive cannot be opened";
    case QUARNEX_NOT_AN_ARCHIVE:
      return "not a bfs1 archive";
    case QUARNEX_DAMAGED:
      return "the archive is damaged";
    case QUARNEX_INVALID_ARGUMENT:
      return "invalid argument";
    case QUARNEX_ENTRY_FAILED:
      return "the entry's bytes could not all be read";
    case QUARNEX_INTERRUPTED:
      return "interrupted";
    case QUARNEX_DECODER_UNAVAILABLE:
      return "no decompressor could be set up";
    case QUARNEX_FOLDER_UNUSABLE:
      return "the folder to extract into cannot be opened";
    case QUARNEX_OUT_OF_MEMORY:
      return "out of memory";
    case QUARNEX_INTERNAL_ERROR:
      return "internal error";
    case QUARNEX_NOT_FOUND:
      return "no entry goes by that name";
    default:
      return "unknown status";
  }
}

int QUARNEX_CALL quarnex_archive_open(const char* utf8_path, quarnex_archive** out) {
  // Cleared before any check, so a call that makes no handle leaves NULL and not an old pointer. A
  // status other than QUARNEX_OK does not prove there is none: look at `*out`.
  if (out != nullptr) *out = nullptr;
  return guarded([&]() -> int {
    if (utf8_path == nullptr || out == nullptr) return QUARNEX_INVALID_ARGUMENT;
    return openArchive(utf8_path, out);
  });
}

#ifdef _WIN32
int QUARNEX_CALL quarnex_archive_open_w(const wchar_t* path, quarnex_archive** out) {
  if (out) *out = nullptr;
  return guarded([&]() -> int {
    if (!path || !out) return QUARNEX_INVALID_ARGUMENT;
    return handOut(quarnex::Archive::open(std::wstring(path)), out);
  });
}
#endif

int QUARNEX_CALL quarnex_archive_from_memory(const void* bytes, size_t size,
                                             quarnex_archive** out) {
  if (out != nullptr) *out = nullptr;
  return guarded([&]() -> int {
    // NULL is accepted together with size 0, as an empty span, which then goes the normal way
    // through fromMemory().
    if ((bytes == nullptr && size > 0) || out == nullptr) return QUARNEX_INVALID_ARGUMENT;
    const std::span<const std::uint8_t> memory(static_cast<const std::uint8_t*>(bytes), size);
    return handOut(quarnex::Archive::fromMemory(memory), out);
  });
}

// NULL is accepted and does nothing. Only this handle's share of the archive is given up: streams
// opened from it hold their own and can be read on.
void QUARNEX_CALL quarnex_archive_close(quarnex_archive* archive) {
  // Destruction frees memory and closes a file; neither throws.
  std::unique_ptr<quarnex_archive>{archive}.reset();
}

// The text belongs to the handle: the pointer is good until a later call records another problem
// or the handle is closed. Only the calls that take a non-const handle record one.
const char* QUARNEX_CALL quarnex_archive_problem(const quarnex_archive* archive) {
  return archive != nullptr ? archive->problem.c_str() : "no archive: the handle is NULL";
}

int QUARNEX_CALL quarnex_archive_damage(const quarnex_archive* archive, const char** field,
                                        int64_t* value, uint64_t* offset) {
  if (archive == nullptr || field == nullptr || value == nullptr || offset == nullptr) {
    return QUARNEX_INVALID_ARGUMENT;
  }
  *field = archive->damageField.c_str();
  *value = 0;
  *offset = 0;
  if (const std::optional<quarnex::Archive::Damage> damage = archive->archive->damage()) {
    *value = damage->value;
    *offset = damage->offset;
  }
  return usable(archive);
}

int QUARNEX_CALL quarnex_archive_entry_count(const quarnex_archive* archive, size_t* count) {
  return guarded([&]() -> int {
    if (count == nullptr) return QUARNEX_INVALID_ARGUMENT;
    if (const int status = usable(archive); status != QUARNEX_OK) return status;
    *count = archive->entryList().size();  // decided on first use: may allocate
    return QUARNEX_OK;
  });
}

int QUARNEX_CALL quarnex_archive_declared_file_count(const quarnex_archive* archive,
                                                     int32_t* count) {
  if (count == nullptr) return QUARNEX_INVALID_ARGUMENT;
  if (const int status = usable(archive); status != QUARNEX_OK) return status;
  *count = archive->archive->declaredFileCount();
  return QUARNEX_OK;
}

int QUARNEX_CALL quarnex_entry_directory(const quarnex_archive* archive, size_t index,
                                         const char** bytes, size_t* length) {
  return entryBytes(archive, index, bytes, length, &quarnex::EntryList::directory);
}

int QUARNEX_CALL quarnex_entry_name(const quarnex_archive* archive, size_t index,
                                    const char** bytes, size_t* length) {
  return entryBytes(archive, index, bytes, length, &quarnex::EntryList::name);
}

int QUARNEX_CALL quarnex_entry_method(const quarnex_archive* archive, size_t index,
                                      uint32_t* method) {
  return entryField(archive, index, method, [](const quarnex::Entry& e) { return e.method; });
}

int QUARNEX_CALL quarnex_entry_stored_size(const quarnex_archive* archive, size_t index,
                                           uint32_t* size) {
  return entryField(archive, index, size, [](const quarnex::Entry& e) { return e.storedSize; });
}

int QUARNEX_CALL quarnex_entry_data_offset(const quarnex_archive* archive, size_t index,
                                           uint32_t* offset) {
  return entryField(archive, index, offset, [](const quarnex::Entry& e) { return e.dataOffset; });
}

int QUARNEX_CALL quarnex_entry_declared_size(const quarnex_archive* archive, size_t index,
                                             int32_t* size) {
  return entryField(archive, index, size, [](const quarnex::Entry& e) { return e.declaredSize; });
}

int QUARNEX_CALL quarnex_entry_output_path(const quarnex_archive* archive, size_t index,
                                           const char** path) {
  // The pointer is into the archive's entry, as with the names, but no length is given: the text
  // is read up to its first zero byte.
  return entryField(archive, index, path,
                    [](const quarnex::Entry& e) { return e.outputPath.c_str(); });
}

int QUARNEX_CALL quarnex_entry_outcome(const quarnex_archive* archive, size_t index, int* outcome) {
  return entryField(archive, index, outcome,
                    [](const quarnex::Entry& e) { return outcomeCode(e.outcome); });
}

int QUARNEX_CALL quarnex_entry_skip_reason(const quarnex_archive* archive, size_t index,
                                           const char** reason) {
  return entryField(archive, index, reason,
                    [](const quarnex::Entry& e) { return e.skipReason.c_str(); });
}

int QUARNEX_CALL quarnex_stream_open(quarnex_archive* archive, size_t index, quarnex_stream** out) {
  if (out != nullptr) *out = nullptr;
  return guarded([&]() -> int {
    if (archive == nullptr || out == nullptr) return QUARNEX_INVALID_ARGUMENT;
    if (const int status = usable(archive); status != QUARNEX_OK) return status;
    const quarnex::Entry* entry = entryAt(archive, index);
    if (entry == nullptr) return refuse(archive->problem, "no entry at that index");
    *out = std::make_unique<quarnex_stream>(
               quarnex_stream{archive->archive, archive->archive->read(*entry), {}, index})
               .release();
    return QUARNEX_OK;
  });
}

int QUARNEX_CALL quarnex_stream_read(quarnex_stream* stream, void* buffer, size_t size,
                                     size_t* got) {
  // Set before the checks, so a refused or failed call never leaves a stale count behind.
  if (got != nullptr) *got = 0;
  return guarded([&]() -> int {
    if (stream == nullptr || got == nullptr) return QUARNEX_INVALID_ARGUMENT;
    if (buffer == nullptr || size == 0) return refuse(stream->error, "no room to read into");
    *got = stream->stream.read(buffer, size);
    // Bytes that were read come first: a call that got some returns QUARNEX_OK even if the stream
    // has failed, and the failure is reported by a call that gets none. QUARNEX_OK with 0 bytes is
    // therefore the entry's end, and callers have to read until then to know that it was whole.
    if (*got == 0 && stream->stream.failed()) {
      stream->error = stream->stream.error();
      return QUARNEX_ENTRY_FAILED;
    }
    return QUARNEX_OK;
  });
}

int QUARNEX_CALL quarnex_stream_rewind(quarnex_stream* stream) {
  return guarded([&]() -> int {
    if (stream == nullptr) return QUARNEX_INVALID_ARGUMENT;
    // The archive the stream keeps alive has the entry still: it was there when it opened.
    stream->stream = stream->archive->read(stream->archive->entries()[stream->index]);
    stream->error.clear();
    return QUARNEX_OK;
  });
}

// Empty until a read is refused or fails. A later good read does not clear it, so the status of
// the read decides whether it applies.
const char* QUARNEX_CALL quarnex_stream_error(const quarnex_stream* stream) {
  return stream != nullptr ? stream->error.c_str() : "no stream: the handle is NULL";
}

// NULL is accepted. If the archive's handle was closed before, the last stream to go frees the
// archive with it.
void QUARNEX_CALL quarnex_stream_close(quarnex_stream* stream) {
  std::unique_ptr<quarnex_stream>{stream}.reset();
}

int QUARNEX_CALL quarnex_extract(quarnex_archive* archive, const char* utf8_folder,
                                 const quarnex_extract_options* options,
                                 quarnex_extract_callback callback, void* user) {
  return guarded([&]() -> int {
    if (archive == nullptr) return QUARNEX_INVALID_ARGUMENT;
    if (utf8_folder == nullptr) return refuse(archive->problem, "no folder to extract into");
#ifdef _WIN32
    // As for opening: the narrow call takes the ANSI code page there.
    const std::optional<std::wstring> folder = widePath(utf8_folder);
    // Unlike in opening, there is a handle here to hold the reason.
    if (!folder) return refuse(archive->problem, "the folder's path is not UTF-8");
    return extractBelow(*archive, *folder, options, callback, user);
#else
    return extractBelow(*archive, std::string(utf8_folder), options, callback, user);
#endif
  });
}

#ifdef _WIN32
int QUARNEX_CALL quarnex_extract_w(quarnex_archive* archive, const wchar_t* folder,
                                   const quarnex_extract_options* options,
                                   quarnex_extract_callback callback, void* user) {
  return guarded([&]() -> int {
    if (archive == nullptr) return QUARNEX_INVALID_ARGUMENT;
    if (folder == nullptr) return refuse(archive->problem, "no folder to extract into");
    return extractBelow(*archive, std::wstring(folder), options, callback, user);
  });
}
#endif

int QUARNEX_CALL quarnex_test(quarnex_archive* archive, const quarnex_extract_options* options,
                              quarnex_extract_callback callback, void* user) {
  return guarded([&]() -> int {
    if (archive == nullptr) return QUARNEX_INVALID_ARGUMENT;
    return testEntries(*archive, options, callback, user);
  });
}

int QUARNEX_CALL quarnex_archive_find(const quarnex_archive* archive, const char* path,
                                      size_t* index) {
  return guarded([&]() -> int {
    if (archive == nullptr || path == nullptr || index == nullptr) return QUARNEX_INVALID_ARGUMENT;
    if (const int status = usable(archive); status != QUARNEX_OK) return status;
    return found(archive->archive->find(path), index);
  });
}

int QUARNEX_CALL quarnex_archive_find_name(const quarnex_archive* archive, const char* directory,
                                           size_t directory_length, const char* name,
                                           size_t name_length, size_t* index) {
  return guarded([&]() -> int {
    if (archive == nullptr || index == nullptr || (directory == nullptr && directory_length > 0) ||
        (name == nullptr && name_length > 0))
      return QUARNEX_INVALID_ARGUMENT;
    if (const int status = usable(archive); status != QUARNEX_OK) return status;
    return found(archive->archive->find(std::string_view(directory, directory_length),
                                        std::string_view(name, name_length)),
                 index);
  });
}

int QUARNEX_CALL quarnex_entry_read(quarnex_archive* archive, size_t index, void** bytes,
                                    size_t* size) {
  if (bytes != nullptr) *bytes = nullptr;
  if (size != nullptr) *size = 0;
  return guarded([&]() -> int {
    if (archive == nullptr || bytes == nullptr || size == nullptr) return QUARNEX_INVALID_ARGUMENT;
    if (const int status = usable(archive); status != QUARNEX_OK) return status;
    if (entryAt(archive, index) == nullptr)
      return refuse(archive->problem, "no entry at that index");
    const quarnex::EntryContent content = archive->archive->readAll(index);
    if (content.failed()) {
      archive->problem = content.error;
      return QUARNEX_ENTRY_FAILED;
    }
    if (content.bytes.empty()) return QUARNEX_OK;
    // malloc, so that quarnex_free() is free() whoever's runtime the caller has.
    void* copy = std::malloc(content.bytes.size());
    if (copy == nullptr) return QUARNEX_OUT_OF_MEMORY;
    std::memcpy(copy, content.bytes.data(), content.bytes.size());
    *bytes = copy;
    *size = content.bytes.size();
    return QUARNEX_OK;
  });
}

// For the bytes from quarnex_entry_read() only. Handles have their own close functions, and the
// texts and names belong to their handles.
void QUARNEX_CALL quarnex_free(void* bytes) {
  std::free(bytes);
}

int QUARNEX_CALL quarnex_entry_info_get(const quarnex_archive* archive, size_t index,
                                        quarnex_entry_info* info) {
  return guarded([&]() -> int {
    if (const int status = usable(archive); status != QUARNEX_OK) return status;
    const quarnex::Entry* entry = entryAt(archive, index);
    if (entry == nullptr || info == nullptr || info->size < sizeof info->size)
      return QUARNEX_INVALID_ARGUMENT;
    const quarnex::EntryList& entries = archive->entryList();
    fillInfo(*entry, entries.directory(index), entries.name(index), *info);
    return QUARNEX_OK;
  });
}

int QUARNEX_CALL quarnex_entries_pack(const quarnex_archive* archive, size_t first, size_t count,
                                      void* records, size_t record_size, char* text,
                                      size_t text_capacity, size_t* text_size) {
  if (text_size != nullptr) *text_size = 0;
  return guarded([&]() -> int {
    if (const int status = usable(archive); status != QUARNEX_OK) return status;
    const std::size_t entries = archive->archive->entries().size();
    if (text_size == nullptr || first > entries || count > entries - first ||
        (records == nullptr && count > 0) || record_size == 0 || count > SIZE_MAX / record_size ||
        (text == nullptr && text_capacity > 0))
      return QUARNEX_INVALID_ARGUMENT;
    const quarnex_archive::PackedBlock& block = packedBlock(*archive, first, count);
    copyRecords(block.records, static_cast<unsigned char*>(records), record_size);
    *text_size = block.text.size();
    int status = QUARNEX_OK;
    if (text != nullptr && block.text.size() > text_capacity) {
      status = QUARNEX_INVALID_ARGUMENT;
    } else if (text != nullptr) {
      std::copy(block.text.begin(), block.text.end(), text);
    }
    letGoOfLarge(*archive);
    return status;
  });
}

int QUARNEX_CALL quarnex_entry_read_into(quarnex_archive* archive, size_t index, void* buffer,
                                         size_t capacity, size_t* size) {
  if (size != nullptr) *size = 0;
  return guarded([&]() -> int {
    if (archive == nullptr || size == nullptr || (buffer == nullptr && capacity > 0))
      return QUARNEX_INVALID_ARGUMENT;
    if (const int status = usable(archive); status != QUARNEX_OK) return status;
    if (index >= archive->entryList().size())
      return refuse(archive->problem, "no entry at that index");
    if (capacity <= MOST_COPIED) return readSmallInto(*archive, index, buffer, capacity, *size);
    return streamInto(*archive, *entryAt(archive, index), buffer, capacity, *size);
  });
}

int QUARNEX_CALL quarnex_entries_read(quarnex_archive* archive, size_t first, size_t count,
                                      void* buffer, size_t capacity, size_t* sizes, size_t* done) {
  if (done != nullptr) *done = 0;
  return guarded([&]() -> int {
    if (archive == nullptr || done == nullptr) return QUARNEX_INVALID_ARGUMENT;
    if (const int status = usable(archive); status != QUARNEX_OK) return status;
    const std::size_t entries = archive->entryList().size();
    if (first > entries || count > entries - first || (sizes == nullptr && count > 0) ||
        (buffer == nullptr && capacity > 0))
      return refuse(archive->problem, "no such entries, or no room given for them");
    *done = readRun(*archive, first, count, static_cast<unsigned char*>(buffer), capacity, sizes);
    return QUARNEX_OK;
  });
}

int QUARNEX_CALL quarnex_archive_summary(const quarnex_archive* archive, quarnex_summary* summary) {
  if (archive == nullptr || summary == nullptr || summary->size < sizeof summary->size)
    return QUARNEX_INVALID_ARGUMENT;
  fillSummary(archive->lastRun, *summary);
  return QUARNEX_OK;
}

}  // extern "C"
