#pragma once

// This interface is C++20 (std::span, designated initialisers in its callers' hands); C,
// and C++ of an older standard, use quarnex/quarnex_c.h.
#if !defined(__cplusplus)
#error "quarnex/quarnex.h is C++: from C, include quarnex/quarnex_c.h"
#elif (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L
#error "quarnex/quarnex.h needs C++20 (-std=c++20, /std:c++20); older C++: quarnex/quarnex_c.h"
#endif

// Reading and extracting "bfs1" game archives (the archives of FlatOut 2): the table of
// contents, the bytes of each archived file, and the safe extraction of a whole archive
// (or of the entries a caller chooses) below a folder. Nothing here prints.
//
//   quarnex::Archive archive = quarnex::Archive::open("fo2a.bfs");
//   if (archive.status() != quarnex::Archive::Status::ok) { /* archive.problem() */ }
//   for (const quarnex::Entry& entry : archive.entries()) {
//     if (!entry.extracted()) { /* entry.skipReason */ continue; }
//     quarnex::EntryStream stream = archive.read(entry);
//     char buffer[65536];
//     while (std::size_t got = stream.read(buffer, sizeof buffer)) { /* use got bytes */ }
//     if (stream.failed()) { /* stream.error() */ }
//   }
//   quarnex::ExtractResult result = archive.extract("out", observer);
//
// Stability: the C interface (quarnex/quarnex_c.h) is the one that stays. A program built
// against it runs with every later library of the same soname (libquarnex.so.0,
// quarnex.dll of the same major version): its functions, codes and structs are only ever
// added to. This C++ interface is not kept so: its classes hold std::string, std::vector
// and std::function, its observer is a class of virtual functions, and a release may
// change any of them. A C++ program is therefore built with the library it runs with: it
// links the static library (CMake quarnex::quarnex_static, pkg-config --static with
// -l:libquarnex.a), or it is rebuilt whenever the shared library changes version. The
// shared library exports this interface for programs built together with it (a
// distribution's own packages, or a tool and the library it ships beside itself), with the
// same compiler and standard library; the Debian symbols file pins its symbols to the
// release they come with.
//
// Errors are answers, not exceptions: nothing declared here throws anything but
// std::bad_alloc, which any call that allocates may throw when memory runs out. So do
// extract() and test(), but not while an entry's data moves: memory that runs out there
// fails that entry (EntryFault::outOfMemory), and the run goes on. Objects that were moved
// from stay usable: they answer as an archive that could not be opened or a stream that
// failed. On threads: distinct objects may be used on distinct threads at once; one
// Archive's const calls (entries(), read(), extract()) may run on several threads at once,
// and each EntryStream they return belongs to the thread that reads it.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "quarnex/export.h"
#include "quarnex/fault.h"
#include "quarnex/version.h"

namespace quarnex {

// The version of the library that is running, which may be newer than the header a
// caller was built with: "0.4.0".
QUARNEX_API const char* version() noexcept;

// The workers a run with ExtractOptions::workers = 0 uses: one per processor this process
// may run on, up to ExtractOptions::MOST_WORKERS. Any thread.
QUARNEX_API std::size_t defaultWorkers() noexcept;

// An archive's names are bytes. These say what they stand for where the library runs, as
// the calls that make files read them: UTF-8 on POSIX, the ANSI code page on Windows. Any
// thread.
// The characters of `nameBytes` (a name, or a path of names) as UTF-8; a byte that stands
// for no character becomes U+FFFD.
QUARNEX_API std::string nameText(std::string_view nameBytes);
// `nameBytes` in its own encoding with every letter in the case this system's file systems
// fold names to, so that names and patterns compare as the system compares them: upper
// case on Windows ("caf\xE9" in code page 1252 becomes "CAF\xC9"); elsewhere, where case
// tells names apart, the bytes as they are.
QUARNEX_API std::string caseFoldedName(std::string_view nameBytes);
// A path of the archive in the form Entry::outputPath has: its names joined by '/', whether
// '/' or '\' separated them, without the empty and "." names that extraction drops. Any
// thread.
QUARNEX_API std::string plainPath(std::string_view path);

// One archived file as the archive's tables describe it, and where extraction puts it: made
// by an EntryList when it is asked for, with strings of its own.
struct Entry {
  std::string directory;         // its directory name, the archive's bytes as they stand
  std::string name;              // its file name, likewise
  std::uint32_t method = 0;      // 5: a zlib stream; anything else: stored as it is
  std::uint32_t dataOffset = 0;  // where its stored bytes begin in the archive
  std::uint32_t storedSize = 0;  // how many bytes it takes in the archive
  // The size the archive's writer gave for the file's content; the tables do not check it,
  // and extraction never relies on it.
  std::int32_t declaredSize = 0;
  // Where extraction writes it, relative to the folder it extracts into: its names joined
  // by '/' ('\' separates names too in the archive; empty and "." names are dropped).
  // Empty when its path breaks a rule (it is skipped, or names no file, or is too long).
  // Checked by the same rules as extraction applies: it never climbs out of that folder,
  // never starts at a root or a drive, and (on Windows) never names a device or a name
  // Windows cannot hold.
  std::string outputPath;

  // What extraction into an empty folder does with the entry, decided by the rules
  // extraction itself follows, the entries before it in the table included.
  enum class Outcome : std::uint8_t {
    written,    // its file is written at outputPath (a later entry of one file replaces it)
    skipped,    // not extracted at all: its names or its path break a rule
    failed,     // no file can be made for it: its path names no file, is too long, or
                // meets what an earlier entry made (a folder where its file goes, a file
                // where a folder of its file name goes), or its stored data is missing
                // from the archive
    kept,       // keepExisting: a file of an earlier entry stands where it goes, and stays
    notChosen,  // preview(): the options' chooser left it out
  };
  Outcome outcome = Outcome::written;
  // Why extraction does not write the entry, in the words it reports (ending "; the old
  // file is kept" where an earlier entry's file stays at its path). Empty when it writes
  // it; it may still fail then, for reasons of the disk (what stands in the folder
  // already, a full disk, the archive's own file) or of its data.
  std::string skipReason;

  bool deflated() const { return method == 5; }
  bool extracted() const { return outcome == Outcome::written; }
};

// The bytes of one entry, inflated when it is deflated, read in pieces. Reading needs the
// archive it came from to stay alive.
class QUARNEX_API EntryStream {
 public:
  EntryStream(EntryStream&&) noexcept;
  EntryStream& operator=(EntryStream&&) noexcept;
  ~EntryStream();

  // Reads up to `count` bytes; 0 at the end of the entry or after a failure.
  std::size_t read(void* into, std::size_t count);
  // Whether the entry's bytes could not all be produced (damaged data, data past the end
  // of the archive), and why.
  bool failed() const noexcept;
  const std::string& error() const noexcept;

  class State;

 private:
  friend class Archive;
  explicit EntryStream(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Memory for bytes that are written before they are read: made longer, it leaves the new
// bytes as they are instead of zeroing them first, which would cost as much again as
// filling them. Otherwise a std::vector.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  UninitializedAllocator() noexcept = default;
  template <typename U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}  // NOLINT: as std's
  template <typename U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};
using ByteVector = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

// An entry's bytes read whole (Archive::readAll). When they could not all be produced,
// `error` says why and `bytes` holds those that were.
struct EntryContent {
  ByteVector bytes;
  std::string error;
  bool failed() const { return !error.empty(); }
};

// What an entry's whole content hashes to, where ExtractOptions asked for it.
struct EntryDigests {
  // CRC-32 as zip, gzip and PNG compute it (what `unzip -v` and 7-Zip show).
  std::optional<std::uint32_t> crc32;
  std::optional<std::array<std::uint8_t, 32>> sha256;
};

// What an entry's content came to beside the file that stands at its output path below
// the folder compared with (Archive::compare()).
struct Comparison {
  enum class Kind : std::uint8_t {
    same,      // a regular file holds the entry's bytes, and nothing more
    differs,   // a regular file holds other bytes: see `offset` and `fileSize`
    missing,   // nothing stands at its path, or a folder of its path is missing
    notAFile,  // a folder, a symbolic link (never followed), or something that is no
               // regular file stands at its path, or in place of one of its folders
    replaced,  // a later chosen entry writes the same file: that one is compared with it
  };
  Kind kind = Kind::same;
  // differs: the first byte that is not the entry's; where one of the two is the beginning
  // of the other, the size of the shorter.
  std::uint64_t offset = 0;
  std::uint64_t fileSize = 0;  // same and differs: the file's size
  // notAFile: what stands there, in words ("a folder stands at its name").
  std::string what;
};

// What extraction tells its caller, entry by entry. Every call but the three marked "any
// thread" comes in table order on the thread that called extract(); entries that were not
// chosen are not mentioned. The observer must not throw.
class ExtractObserver {
 public:
  virtual ~ExtractObserver() = default;
  // An entry that is not extracted at all, with the reason: `index` is its place in
  // entries(); `path` its directory, "/" and name as the archive spells them, when it
  // has names.
  virtual void skipped(std::size_t /*index*/, const std::optional<std::string>& /*path*/,
                       const std::string& /*reason*/) {}
  // With `keepExisting`: a file stood at the entry's name (or where a folder of its
  // directory goes) and stays as it was, so the entry is not written. That is what was asked, not a
  // fault; by default it is heard as skippedBecause() (and so skipped()) with the reason "a
  // file of that name already exists".
  virtual void kept(std::size_t index, const std::string& path) {
    skippedBecause(index, path, EntryFault::existingKept, KEPT_REASON);
  }
  static constexpr const char* KEPT_REASON = "a file of that name already exists";
  // An entry's file is made and its data begins to move; `path` as for skipped().
  virtual void started(std::size_t index, const std::string& path, std::uint32_t storedSize) = 0;
  // `consumed` of the started entry's stored bytes have been taken, and more are about to
  // be; only heard when followsProgress() and as progressWantedAfter() asks.
  virtual void progressed(std::uint64_t /*consumed*/) {}
  // With ExtractOptions::crc32 or sha256: the started entry's content came whole, and hashes
  // to these; heard just before its finished() (none for an entry that fails).
  virtual void digested(const EntryDigests& /*digests*/) {}
  // compare(): the started entry's content came whole, and compares so with the file at its
  // path; heard after digested() and just before its finished() (none for an entry that
  // fails: its data is damaged, or its file could not be read).
  virtual void compared(const Comparison& /*comparison*/) {}
  // The started entry is done: written whole (no failure), or not, for the reason given;
  // `bytesWritten` reached its file.
  virtual void finished(const std::optional<std::string>& /*failure*/,
                        std::uint64_t /*bytesWritten*/) {}
  // The started entry's file cannot be made, for the reason given (a folder stands at its
  // name, a folder of its path is missing, the system refused), so none of its data was
  // read; by default heard as finishedWith(EntryFault::cannotCreate, reason, 0) (and so
  // finished(reason, 0)). test() says it where extract() into an empty folder would.
  virtual void notCreated(const std::string& reason) {
    finishedWith(EntryFault::cannotCreate, reason, 0);
  }
  // The started entry's data cannot be inflated because no decompressor could be set up;
  // extraction ends with it (no file is written for it).
  virtual void decoderUnavailable() {}
  // The started entry stopped half way because the run was told to stop; what was written
  // of it is thrown away. `oldFileKept`: a file stood at its name before, and still does.
  virtual void interrupted(bool /*oldFileKept*/) {}

  // Any thread: whether progressed() is wanted at all. Must not change during a run.
  virtual bool followsProgress() const { return false; }
  // Any thread: having heard that `consumed` of an entry's `storedSize` bytes were taken,
  // how many may be taken before the next progressed() (the maximum: not before the end).
  // A function of its arguments.
  virtual std::uint64_t progressWantedAfter(std::uint32_t /*storedSize*/,
                                            std::uint64_t /*consumed*/) const {
    return UINT64_MAX;
  }
  // Any thread, often: whether extraction is to stop. No entry starts any more, those
  // under way stop and leave nothing of themselves, and extract() returns `interrupted`.
  // What is heard after it are only the ends of entries under way: those whose files were
  // written whole meanwhile (started and finished: the files are there), then those cut
  // short (started and interrupted). Once true, it must stay true.
  virtual bool stopRequested() const { return false; }

  // skipped() and finished() with the kind of fault beside the words, so that a caller can
  // branch on what became of an entry without reading them. Extraction tells skipped and
  // finished entries through these two (kept() and notCreated() come here by default); by
  // default they pass the words on to skipped() and finished(), so an observer overrides
  // whichever pair it likes. `fault` is EntryFault::none for an entry written whole.
  virtual void skippedBecause(std::size_t index, const std::optional<std::string>& path,
                              EntryFault /*fault*/, const std::string& reason) {
    skipped(index, path, reason);
  }
  virtual void finishedWith(EntryFault /*fault*/, const std::optional<std::string>& failure,
                            std::uint64_t bytesWritten) {
    finished(failure, bytesWritten);
  }
};

// What a run did with the chosen entries, counted as the observer hears them: each entry
// the run reached is in exactly one of the first five counts.
struct ExtractCounts {
  std::size_t written = 0;      // finished whole (extract(): their files are there)
  std::size_t failed = 0;       // finished with a failure, not created, or no decompressor
  std::size_t skipped = 0;      // not extracted for their names or their place
  std::size_t kept = 0;         // keepExisting: the file that stood there stays
  std::size_t interrupted = 0;  // cut short by a stop; nothing of them stays
  // The bytes the entries' data came to, as finished() heard them, those of entries that
  // failed half way included (their files are not kept): what the program's rate counts.
  std::uint64_t bytesWritten = 0;
  // compare(): how the entries finished whole compared with their files (an entry that a
  // later one replaces is in none of these).
  std::size_t same = 0;
  std::size_t differing = 0;  // differs or notAFile
  std::size_t missing = 0;
};

// How extraction went as a whole, and what it did: the counts of what the observer heard.
struct ExtractResult {
  enum class Status {
    completed,           // every chosen entry was written, skipped or failed, and told
    decoderUnavailable,  // a decompressor could not be set up: no later entry was touched
    interrupted,         // the observer asked to stop before every entry was done
    archiveUnusable,     // the archive could not be opened or read: problem() says why
    folderUnusable,      // the folder to extract into cannot be opened: `problem` says why
  };
  Status status = Status::completed;
  std::string problem;
  ExtractCounts counts;  // all 0 where the run could not begin
};

// A folder held open by the caller: a descriptor on POSIX, a HANDLE on Windows. It is only
// used during the call (extraction opens its own copy).
#ifdef _WIN32
using NativeFolder = void*;
#else
using NativeFolder = int;
#endif

struct ExtractOptions {
  // The most workers a run uses, whatever `workers` asks.
  static constexpr std::size_t MOST_WORKERS = 16;
  // Threads making files and moving data; 0: defaultWorkers(). The result does not depend
  // on it (see extract()).
  std::size_t workers = 0;
  // Which entries to extract, by their place in entries() (the Entry is made for the call,
  // as entries()[index]); empty: all of them.
  std::function<bool(std::size_t index, const Entry& entry)> choose;
  // Whether what stands at an entry's place already (a file, or a link: anything but a
  // folder), or a file where a folder of its directory goes, is kept: the entry is then
  // skipped, "a file of that name already exists", instead of replacing it. An earlier
  // entry of the same run counts too: of several entries of one file, the first is written
  // (a later one where the first failed, since nothing stands there then).
  bool keepExisting = false;
  // Digests of each entry's content, computed as it is written (or, by test(), read), and
  // told through ExtractObserver::digested(). Each costs time: stored entries are then read
  // through memory instead of being copied inside the kernel. SHA-256 needs the system's
  // cryptography; where it cannot be set up, none is told.
  bool crc32 = false;
  bool sha256 = false;
};

class EntryList;

// An archive's tables, read in full and checked against its size when it is opened.
class QUARNEX_API Archive {
 public:
  enum class Status {
    ok,
    cannotOpen,    // problem() has the system's words
    notAnArchive,  // the magic "bfs1" is missing: problem() says what the file begins with
    damaged,       // problem() names the field or section, its value and its offset
  };

  // `path` in the bytes the system's file calls take: UTF-8 on POSIX, the ANSI code page
  // on Windows.
  static Archive open(const std::string& path);
#ifdef _WIN32
  static Archive open(const std::wstring& path);
#endif
  // An archive held in memory (copied).
  static Archive fromMemory(std::span<const std::uint8_t> bytes);

  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  ~Archive();

  Status status() const noexcept;
  const std::string& problem() const noexcept;
  // Where a damaged archive's tables go wrong, as problem() says it in words: the field or
  // section (such as "name length table"), its value (a count, or a size in bytes) and the
  // offset in the file where it stands. None unless status() is damaged.
  struct Damage {
    std::string field;
    std::int64_t value = 0;
    std::uint64_t offset = 0;
  };
  std::optional<Damage> damage() const;
  // The header's count of files (which may differ from the number of entries when it is
  // 0 or less).
  std::int32_t declaredFileCount() const noexcept;
  // Every entry, in table order, with the outcome of extracting them all (nothing kept).
  // The outcomes are decided at the first call (which may throw std::bad_alloc) and kept,
  // a few bytes an entry; each Entry is made when it is asked for (see EntryList).
  EntryList entries() const;
  // The entries as extract() with `options` treats them in an empty folder: the chosen
  // ones with their outcomes, the others notChosen. What only the disk can tell (what
  // stands in the folder already, a full disk, damaged data) is not foreseen; the number
  // of workers plays no part. Decided at the call, in a few bytes an entry; the list
  // needs this archive to stay alive.
  EntryList preview(const ExtractOptions& options) const;
  // The bytes of `entry`, one of entries(); the archive must outlive the stream.
  EntryStream read(const Entry& entry) const;
  // The bytes of the entry at `index` whole, inflated when it is deflated. An entry whose
  // bytes would pass `most` fails there ("its bytes pass the limit of N"), so that a small
  // hostile entry cannot claim all memory; the default is far above any game file.
  static constexpr std::uint64_t DEFAULT_MOST_BYTES = std::uint64_t{1} << 31;
  EntryContent readAll(std::size_t index, std::uint64_t most = DEFAULT_MOST_BYTES) const;
  // The same into `content`, whose memory is used again: reading entry after entry into one
  // EntryContent costs no new memory once it has held the largest.
  void readAll(std::size_t index, EntryContent& content,
               std::uint64_t most = DEFAULT_MOST_BYTES) const;

  // Looking entries up. The first call of each builds its index (it may throw
  // std::bad_alloc), kept with the archive: of the paths by their names' places in the name
  // table, or of the pairs of names, never the paths' text; every call after it takes a
  // hash's time for each of the path's names (find(outputPath)) or a binary search's
  // (find(directory, name)). Any thread.
  // The entry whose file extraction leaves at `outputPath` (names separated by '/' or '\',
  // empty and "." names ignored, as plainPath() writes them; compared as this system's file
  // systems compare names, see caseFoldedName()): of several entries of one file, the last
  // one written, as in an extraction of the whole archive. None when no entry is written
  // there, and for a path that begins with a separator or ends in one or in a "." name:
  // such a path is not below the folder, or names no file.
  std::optional<std::size_t> find(std::string_view outputPath) const;
  // The entry with this directory name and file name, the archive's bytes compared as they
  // stand; of several, the last in the table. An entry whose record addresses no name has
  // none to be found by.
  std::optional<std::size_t> find(std::string_view directory, std::string_view name) const;

  // Writes the chosen entries below `folder` (which must exist; "" or "." is the working
  // directory). Whatever stands in the folder already is never written through: entries
  // are written only at their outputPath, below the folder, never through a symbolic
  // link (a link met on the way fails the entry), and an existing file is replaced by a
  // new one, not overwritten, so its other names and a link's target keep their content;
  // the archive's own file is never replaced. A later entry of one file replaces an
  // earlier one; a file where a later entry's folder goes gives way to that folder once the
  // later entry's file is whole; a folder is never removed for a file (the entry fails).
  // The observer hears of every chosen entry in table order; what it hears
  // and what ends up on disk do not depend on the number of workers, except where the
  // disk fills up (which entries still fit) and how far an interrupted run got.
  ExtractResult extract(const std::string& folder, ExtractObserver& observer,
                        const ExtractOptions& options = {}) const;
#ifdef _WIN32
  ExtractResult extract(const std::wstring& folder, ExtractObserver& observer,
                        const ExtractOptions& options = {}) const;
#endif
  // The same, below a folder the caller holds open.
  ExtractResult extractInto(NativeFolder folder, ExtractObserver& observer,
                            const ExtractOptions& options = {}) const;
  // Reads and inflates the chosen entries as extract() does, and writes nothing: the
  // observer hears what extract() into an empty folder would tell (the outcomes preview()
  // gives, the same failures of damaged data, `bytesWritten` the bytes each entry's data
  // came to), while what only the disk could say (a full disk) never arises.
  ExtractResult test(ExtractObserver& observer, const ExtractOptions& options = {}) const;
  // Reads and inflates the chosen entries as test() does, and compares each entry's content
  // with the file at its outputPath below `folder` (as extract() would write it there),
  // writing nothing: the observer hears what test() tells, with compared() before each
  // entry that came whole. The files are opened one at a time, read as far as they agree
  // (a difference ends the reading, not the inflating) and never through a symbolic link;
  // a file that cannot be read fails its entry (EntryFault::cannotRead). Of several chosen
  // entries of one file, the last is compared with it and the earlier ones are `replaced`.
  // What stands in the folder that no entry names plays no part.
  ExtractResult compare(const std::string& folder, ExtractObserver& observer,
                        const ExtractOptions& options = {}) const;
#ifdef _WIN32
  ExtractResult compare(const std::wstring& folder, ExtractObserver& observer,
                        const ExtractOptions& options = {}) const;
#endif

  class Data;

 private:
  explicit Archive(std::unique_ptr<Data> data);
  std::unique_ptr<Data> data_;
};

// The entries of an archive (Archive::entries(), Archive::preview()), in table order, as a
// light view: what it holds is the outcome of each entry in a few bytes, and each Entry is
// made when it is asked for, from the archive's tables (its names, its record) and that
// outcome, so that a listing of any archive takes memory in proportion to its tables, not
// to the length of its paths. An Entry made keeps its own strings. The list needs the
// archive it came from to stay alive (a moved archive still serves it); copies are cheap
// and share what they hold. Any thread, as the archive's const calls.
//
//   for (const quarnex::Entry& entry : archive.entries()) { ... }
//   quarnex::Entry third = archive.entries()[2];
class QUARNEX_API EntryList {
 public:
  // A random-access iterator whose elements are made when they are read: `*it` is an Entry
  // by value.
  class Iterator {
   public:
    using iterator_concept = std::random_access_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using reference = Entry;

    Iterator() = default;
    Entry operator*() const { return (*list_)[index_]; }
    Entry operator[](difference_type by) const { return (*list_)[offset(by)]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator was = *this;
      ++index_;
      return was;
    }
    Iterator& operator--() {
      --index_;
      return *this;
    }
    Iterator operator--(int) {
      Iterator was = *this;
      --index_;
      return was;
    }
    Iterator& operator+=(difference_type by) {
      index_ = offset(by);
      return *this;
    }
    Iterator& operator-=(difference_type by) {
      index_ = offset(-by);
      return *this;
    }
    friend Iterator operator+(Iterator it, difference_type by) { return it += by; }
    friend Iterator operator+(difference_type by, Iterator it) { return it += by; }
    friend Iterator operator-(Iterator it, difference_type by) { return it -= by; }
    friend difference_type operator-(const Iterator& a, const Iterator& b) {
      return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }
    friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.index_ <=> b.index_; }

   private:
    friend class EntryList;
    Iterator(const EntryList* list, std::size_t index) : list_(list), index_(index) {}
    std::size_t offset(difference_type by) const {
      return static_cast<std::size_t>(static_cast<difference_type>(index_) + by);
    }
    const EntryList* list_ = nullptr;
    std::size_t index_ = 0;
  };

  // No entries.
  EntryList() noexcept;
  EntryList(const EntryList&) noexcept;
  EntryList& operator=(const EntryList&) noexcept;
  EntryList(EntryList&&) noexcept;
  EntryList& operator=(EntryList&&) noexcept;
  ~EntryList();

  std::size_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }
  // The entry at `index`, which must be below size(); made now (it may throw
  // std::bad_alloc).
  Entry operator[](std::size_t index) const;
  Entry front() const { return (*this)[0]; }
  Entry back() const { return (*this)[size() - 1]; }
  // The entry's outcome alone, without making its texts.
  Entry::Outcome outcome(std::size_t index) const;
  // Its directory name and file name alone (Entry::directory, Entry::name): views of the
  // archive's own table of names, valid as long as the archive, each followed by a NUL.
  std::string_view directory(std::size_t index) const;
  std::string_view name(std::size_t index) const;
  Iterator begin() const noexcept { return Iterator(this, 0); }
  Iterator end() const noexcept { return Iterator(this, size()); }

  class Outcomes;

 private:
  friend class Archive;
  EntryList(const Archive::Data* archive, std::shared_ptr<const Outcomes> outcomes) noexcept;
  const Archive::Data* archive_ = nullptr;
  std::shared_ptr<const Outcomes> outcomes_;
};

}  // namespace quarnex
