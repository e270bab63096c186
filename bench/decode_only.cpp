// Inflates every entry of an archive into memory and writes no file: the decoding part of an
// extraction alone, for the benchmark's "decode only" rows, and the same through the
// library's reading calls, for its "read into memory" rows.
//   quarnex_bench_decode ARCHIVE.bfs           the library's test run (Archive::test) on
//                                              as many workers as the program would run
//                                              (one per usable processor, up to 16, or
//                                              QUARNEX_WORKERS where set): the same engine as
//                                              an extraction, with the same buffers and
//                                              decompressors, that drops the bytes instead of
//                                              making and writing files
//   quarnex_bench_decode --read ARCHIVE.bfs    every entry whole into memory through
//                                              Archive::readAll (into one EntryContent, used
//                                              again), one after the other on one thread
//   quarnex_bench_decode --stream ARCHIVE.bfs  every entry's bytes into the caller's memory
//                                              through Archive::read and EntryStream::read,
//                                              64 KiB at a time into one buffer, as a tool
//                                              that works on pieces reads them
//   quarnex_bench_decode --crc32 ARCHIVE.bfs   the test run, each entry's CRC-32 computed
//   quarnex_bench_decode --sha256 ARCHIVE.bfs  the test run, each entry's SHA-256 computed
//                                              (what each digest costs a test)
// Prints the number of entries and bytes; exits 1 when the archive cannot be read or an
// entry fails.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/workers.h"
#include "quarnex/quarnex.h"

namespace {

// The same count as the program's: QUARNEX_WORKERS where set, else the library's default.
std::size_t workerCount() {
  const std::size_t asked = quarnex::driver::workersFromEnvironment();
  return asked != 0 ? asked : quarnex::defaultWorkers();
}

// Counts what the test run reports; prints nothing.
class Tally final : public quarnex::ExtractObserver {
 public:
  void skipped(std::size_t, const std::optional<std::string>&, const std::string&) override {}
  void started(std::size_t, const std::string&, std::uint32_t) override { ++entries; }
  void finished(const std::optional<std::string>& failure, std::uint64_t bytesWritten) override {
    bytes += bytesWritten;
    if (failure) ++failed;
  }
  void decoderUnavailable() override { ++failed; }

  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
  std::uint64_t failed = 0;
};

// Every entry into memory through the reading calls, on this thread.
Tally readEveryEntry(const quarnex::Archive& archive, bool whole) {
  Tally total;
  quarnex::EntryContent content;
  std::vector<std::uint8_t> piece(std::size_t{64} << 10);
  for (std::size_t index = 0; index < archive.entries().size(); ++index) {
    ++total.entries;
    if (whole) {
      archive.readAll(index, content);
      total.bytes += content.bytes.size();
      if (content.failed()) ++total.failed;
      continue;
    }
    quarnex::EntryStream stream = archive.read(archive.entries()[index]);
    while (const std::size_t got = stream.read(piece.data(), piece.size())) total.bytes += got;
    if (stream.failed()) ++total.failed;
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc == 3 ? argv[1] : "";
  const bool reading = mode == "--read" || mode == "--stream";
  if ((argc != 2 && argc != 3) ||
      (argc == 3 && !reading && mode != "--crc32" && mode != "--sha256")) {
    std::fprintf(stderr, "usage: %s [--read | --stream | --crc32 | --sha256] ARCHIVE.bfs\n",
                 argv[0]);
    return 2;
  }
  const char* path = argv[argc - 1];
  const quarnex::Archive archive = quarnex::Archive::open(path);
  if (archive.status() != quarnex::Archive::Status::ok) {
    std::fprintf(stderr, "%s: cannot be read: %s\n", path, archive.problem().c_str());
    return 1;
  }
  Tally total;
  std::size_t workers = 1;
  if (reading) {
    total = readEveryEntry(archive, mode == "--read");
  } else {
    // The library's test run: the program's own engine, planning in table order and the
    // workers reading and inflating each entry through their own buffers and decompressor,
    // with no folder walked, no file made and no byte written.
    workers = workerCount();
    quarnex::ExtractOptions options;
    options.workers = workers;
    options.crc32 = mode == "--crc32";
    options.sha256 = mode == "--sha256";
    if (archive.test(total, options).status != quarnex::ExtractResult::Status::completed) {
      std::fprintf(stderr, "%s: the test run did not complete\n", path);
      return 1;
    }
  }
  std::printf("%llu entries, %llu bytes inflated on %zu threads, %llu failed\n",
              static_cast<unsigned long long>(total.entries),
              static_cast<unsigned long long>(total.bytes), workers,
              static_cast<unsigned long long>(total.failed));
  return total.failed == 0 ? 0 : 1;
}
