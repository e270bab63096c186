#pragma once

// Reading "bfs1" game archives (the archives of FlatOut 2): the table of contents and the
// bytes of each archived file. Nothing here prints or writes to disk.
//
//   quarnex::Archive archive = quarnex::Archive::open("fo2a.bfs");
//   if (archive.status() != quarnex::Archive::Status::ok) { /* archive.problem() */ }
//   for (const quarnex::Entry& entry : archive.entries()) {
//     quarnex::EntryStream stream = archive.read(entry);
//     char buffer[65536];
//     while (std::size_t got = stream.read(buffer, sizeof buffer)) { /* use got bytes */ }
//     if (stream.failed()) { /* stream.error() */ }
//   }

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quarnex {

// One archived file as the archive's tables describe it.
struct Entry {
  std::string directory;  // its directory name; '/' and '\' both separate levels
  std::string name;       // its file name
  std::string problem;    // why it has no name (an index the name table does not have)
  std::uint32_t method = 0;      // 5: a zlib stream; anything else: stored as it is
  std::uint32_t dataOffset = 0;  // where its stored bytes begin in the archive
  std::uint32_t storedSize = 0;  // how many bytes it takes in the archive
  // The size the archive's writer gave for the file's content; the tables do not check it,
  // and extraction never relies on it.
  std::int32_t declaredSize = 0;

  bool deflated() const { return method == 5; }
  // The path the program writes it to: directory, "/", name.
  std::string path() const { return directory + "/" + name; }
};

// The bytes of one entry, inflated when it is deflated, read in pieces.
class EntryStream {
 public:
  EntryStream(EntryStream&&) noexcept;
  EntryStream& operator=(EntryStream&&) noexcept;
  ~EntryStream();

  // Reads up to `count` bytes; 0 at the end of the entry or after a failure.
  std::size_t read(void* into, std::size_t count);
  // Whether the entry's bytes could not all be produced (damaged data, data past the end
  // of the archive), and why.
  bool failed() const;
  const std::string& error() const;

  class State;

 private:
  friend class Archive;
  explicit EntryStream(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// An archive's tables, read in full and checked against its size when it is opened.
class Archive {
 public:
  enum class Status {
    ok,
    cannotOpen,    // problem() has the system's words
    notAnArchive,  // the magic "bfs1" is missing
    damaged,       // problem() names the field or section, its value and its offset
  };

  static Archive open(const std::string& path);
  // An archive held in memory (copied).
  static Archive fromMemory(std::span<const std::uint8_t> bytes);

  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  ~Archive();

  Status status() const;
  const std::string& problem() const;
  // The header's count of files (which may differ from the number of entries when it is
  // 0 or less).
  std::int32_t declaredFileCount() const;
  const std::vector<Entry>& entries() const;
  // The bytes of `entry`, one of entries(); the archive must outlive the stream.
  EntryStream read(const Entry& entry) const;

  class Data;

 private:
  explicit Archive(std::unique_ptr<Data> data);
  std::unique_ptr<Data> data_;
};

}  // namespace quarnex
