// Inflates every entry of an archive into memory and writes no file: the decoding part of an
// extraction alone, for the benchmark's "decode only" rows.
//   quarnex_bench_decode ARCHIVE.bfs
// It is the library's test run (Archive::test) on as many workers as the program would run
// (one per usable processor, up to 16, or QUARNEX_WORKERS where set): the same engine as an
// extraction, with the same buffers and decompressors, that drops the bytes instead of making
// and writing files. Prints the number of entries and bytes; exits 1 when the archive cannot
// be read or an entry fails.

#ifdef __linux__
#include <sched.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "quarnex/quarnex.h"

namespace {

constexpr std::size_t MOST_WORKERS = 16;

// The same count as the program's: QUARNEX_WORKERS (1 to 16) where set, else one per
// processor this process may run on, up to 16.
std::size_t workerCount() {
  if (const char* setting = std::getenv("QUARNEX_WORKERS")) {
    char* end = nullptr;
    const unsigned long asked = std::strtoul(setting, &end, 10);
    if (end != setting && *end == '\0' && asked >= 1 && asked <= MOST_WORKERS) return asked;
  }
  std::size_t count = std::thread::hardware_concurrency();
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    count = static_cast<std::size_t>(CPU_COUNT(&set));
  }
#endif
  if (count == 0) count = 1;
  return count < MOST_WORKERS ? count : MOST_WORKERS;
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
