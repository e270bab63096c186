// Inflates every entry of an archive into memory and writes no file: the decoding part of an
// extraction alone, for the benchmark's "decode only" rows.
//   quarnex_bench_decode ARCHIVE.bfs
// It runs as many threads as the program would run workers (one per usable processor, up to
// 16, or QUARNEX_WORKERS where set), which take the entries in table order, one at a time,
// from a shared counter, while the calling thread waits. Each reads its entry through the library's
// public EntryStream into a 256 KiB block (the size of a worker's output block) and drops the
// bytes. Prints the number of entries and bytes; exits 1 when the archive cannot be read or an
// entry fails.

#ifdef __linux__
#include <sched.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "quarnex/quarnex.h"

namespace {

constexpr std::size_t MOST_WORKERS = 16;
constexpr std::size_t BLOCK = 256 * 1024;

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

struct Tally {
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
  std::uint64_t failed = 0;
};

void decodeShare(const quarnex::Archive& archive, std::atomic<std::size_t>& next, Tally& tally) {
  const std::vector<quarnex::Entry>& entries = archive.entries();
  std::vector<char> block(BLOCK);
  for (std::size_t index = next++; index < entries.size(); index = next++) {
    const quarnex::Entry& entry = entries[index];
    if (!entry.extracted()) continue;
    quarnex::EntryStream stream = archive.read(entry);
    while (const std::size_t got = stream.read(block.data(), block.size())) tally.bytes += got;
    ++tally.entries;
    if (stream.failed()) ++tally.failed;
  }
}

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
  archive.entries();  // made once, before the threads share it

  const std::size_t workers = workerCount();
  std::atomic<std::size_t> next{0};
  std::vector<Tally> tallies(workers);
  std::vector<std::thread> threads;
  for (Tally& tally : tallies) {
    threads.emplace_back(decodeShare, std::cref(archive), std::ref(next), std::ref(tally));
  }
  for (std::thread& thread : threads) thread.join();

  Tally total;
  for (const Tally& tally : tallies) {
    total.entries += tally.entries;
    total.bytes += tally.bytes;
    total.failed += tally.failed;
  }
  std::printf("%llu entries, %llu bytes inflated on %zu threads, %llu failed\n",
              static_cast<unsigned long long>(total.entries),
              static_cast<unsigned long long>(total.bytes), workers,
              static_cast<unsigned long long>(total.failed));
  return total.failed == 0 ? 0 : 1;
}
