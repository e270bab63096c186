// The C++ side of the bindings' timings: what a tool does through the library's C++
// interface, timed inside the process (start-up left out, as for the bindings):
//   quarnex_bench_bindings_cpp list ARCHIVE.bfs   opens the archive and takes every entry's
//                                                 fields (names, sizes, output path, outcome)
//   quarnex_bench_bindings_cpp read ARCHIVE.bfs   reads every entry whole into memory of its
//                                                 own, as a binding's read() returns it
// Prints "MILLISECONDS CHECKSUM": the time, and a figure of what was taken (the fields'
// lengths and sizes, or the bytes read) that the bindings' runs must give too.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "quarnex/quarnex.h"

namespace {

std::uint64_t listEntries(const quarnex::Archive& archive) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < archive.entries().size(); ++i) {
    const quarnex::Entry& entry = archive.entries()[i];  // a value, or a reference, alike
    sum += entry.directory.size() + entry.name.size() + entry.outputPath.size() +
           entry.skipReason.size() + entry.storedSize + entry.method +
           static_cast<std::uint64_t>(entry.outcome);
  }
  return sum;
}

std::uint64_t readEntries(const quarnex::Archive& archive) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < archive.entries().size(); ++i) {
    const quarnex::EntryContent content = archive.readAll(i);
    sum += content.bytes.size();
  }
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc == 3 ? argv[1] : "";
  if (mode != "list" && mode != "read") {
    std::fprintf(stderr, "usage: %s list|read ARCHIVE.bfs\n", argv[0]);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const quarnex::Archive archive = quarnex::Archive::open(argv[2]);
  if (archive.status() != quarnex::Archive::Status::ok) {
    std::fprintf(stderr, "%s: %s\n", argv[2], archive.problem().c_str());
    return 1;
  }
  const std::uint64_t sum = mode == "list" ? listEntries(archive) : readEntries(archive);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  std::printf("%.1f %llu\n", took.count(), static_cast<unsigned long long>(sum));
  return 0;
}
