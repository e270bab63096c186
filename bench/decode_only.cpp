// Inflates every entry of an archive into memory and writes no file: the decoding part of an
// extraction alone, for the benchmark's "decode only" rows.
//   quarnex_bench_decode ARCHIVE.bfs
// It is the library's test run (Archive::test) on as many workers as the program would run
// (one per usable processor, up to 16, or QUARNEX_WORKERS where set): the same engine as an
// extraction, with the same buffers and decompressors, that drops the bytes instead of making
// and writing files. Prints the number of entries and bytes; exits 1 when the archive cannot
// be read or an entry fails.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s ARCHIVE.bfs\n", argv[0]);
    return 2;
  }
  const quarnex::Archive archive = quarnex::Archive::open(argv[1]);
  if (archive.status() != quarnex::Archive::Status::ok) {
    std::fprintf(stderr, "%s: cannot be read: %s\n", argv[1], archive.problem().c_str());
    return 1;
  }
  // The library's test run: the program's own engine, planning in table order and the
  // workers reading and inflating each entry through their own buffers and decompressor,
  // with no folder walked, no file made and no byte written.
  const std::size_t workers = workerCount();
  Tally total;
  quarnex::ExtractOptions options;
  options.workers = workers;
  if (archive.test(total, options).status != quarnex::ExtractResult::Status::completed) {
    std::fprintf(stderr, "%s: the test run did not complete\n", argv[1]);
    return 1;
  }
  std::printf("%llu entries, %llu bytes inflated on %zu threads, %llu failed\n",
              static_cast<unsigned long long>(total.entries),
              static_cast<unsigned long long>(total.bytes), workers,
              static_cast<unsigned long long>(total.failed));
  return total.failed == 0 ? 0 : 1;
}
