// Writes the archives the bindings are timed on, the same bytes on every run (fixed seed):
//   quarnex_bench_bindings_corpus DIRECTORY
// small.bfs: 6,000 deflated files of word-like text, 1 to 32 KiB; large.bfs: two deflated
// files of 96 MiB (word-like text, and text mixed with random blocks); many.bfs: 100,000
// entries of a few dozen bytes, stored and deflated in turn, 100 in each of 1,000 folders.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "random.h"
#include "support/archive_writer.h"

namespace {

using quarnex::bench::Random;
using quarnex::testing::ArchiveEntry;
using quarnex::testing::Bytes;

Bytes words(Random& random, std::size_t size) {
  static const char* const WORDS[] = {"car ",    "wheel ", "engine ", "track ", "nitro ",
                                      "crash ",  "body ",  "tyre ",   "lap ",   "race ",
                                      "driver ", "gear ",  "\n",      "= 1.0 ", "[data] "};
  Bytes out;
  out.reserve(size + 8);
  while (out.size() < size) {
    const char* word = WORDS[random.below(std::size(WORDS))];
    for (const char* c = word; *c != '\0'; ++c) out.push_back(static_cast<std::uint8_t>(*c));
  }
  out.resize(size);
  return out;
}

// Word-like text with a random block now and then: compresses to about half.
Bytes mixed(Random& random, std::size_t size) {
  Bytes out = words(random, size);
  for (std::size_t at = 0; at + 65536 <= size; at += 131072) {
    for (std::size_t i = at; i < at + 65536; ++i) out[i] = static_cast<std::uint8_t>(random.next());
  }
  return out;
}

bool write(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries) {
  const Bytes archive = quarnex::testing::buildArchive(entries);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(archive.data()),
            static_cast<std::streamsize>(archive.size()));
  std::printf("%s: %zu entries, %zu bytes\n", path.string().c_str(), entries.size(),
              archive.size());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  Random random(0x5EED'B1D1'4650'0001ULL);
  std::vector<ArchiveEntry> small;
  for (std::size_t n = 0; n < 6000; ++n) {
    small.push_back({"data/cars/car_" + std::to_string(n / 50), "file" + std::to_string(n) + ".ini",
                     words(random, 1024 + random.below(31 * 1024)), quarnex::testing::DEFLATED});
  }
  std::vector<ArchiveEntry> large = {
      {"data/big", "text.bin", words(random, std::size_t{96} << 20), quarnex::testing::DEFLATED},
      {"data/big", "mixed.bin", mixed(random, std::size_t{96} << 20), quarnex::testing::DEFLATED}};
  std::vector<ArchiveEntry> many;
  for (std::size_t n = 0; n < 100'000; ++n) {
    // The tables address at most 32,768 names: 1,000 folders of the same 100 file names.
    std::string name = "e";  // appended, not added: GCC 12 warns falsely on "e" + ... + ".txt"
    name.append(std::to_string(n % 100)).append(".txt");
    many.push_back({"data/f" + std::to_string(n / 100), name, words(random, 20 + random.below(60)),
                    n % 2 == 0 ? quarnex::testing::STORED : quarnex::testing::DEFLATED});
  }
  const bool ok = write(folder / "small.bfs", small) && write(folder / "large.bfs", large) &&
                  write(folder / "many.bfs", many);
  return ok ? 0 : 1;
}
