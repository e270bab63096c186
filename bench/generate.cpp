// Writes the benchmark's corpus of large files, the same bytes on every run (fixed seed):
//   quarnex_bench_generate DIRECTORY MEBIBYTES_PER_FILE
// Four files of mixed compressibility: random bytes, word-like text, alternating blocks of
// random and repeated bytes, and mostly zeros with sparse noise.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "random.h"

namespace {

using quarnex::bench::Random;

using Fill = void (*)(std::vector<char>&, Random&, std::size_t block);

void randomBytes(std::vector<char>& buffer, Random& random, std::size_t) {
  // Each draw fills eight bytes, lowest first, so the output does not depend on the machine's byte
  // order. The buffer's size must be a multiple of 8, as main's is, or the last bytes keep their
  // old values.
  for (std::size_t i = 0; i + 8 <= buffer.size(); i += 8) {
    const std::uint64_t value = random.next();
    for (int b = 0; b < 8; ++b)
      buffer[i + static_cast<std::size_t>(b)] = static_cast<char>(value >> (8 * b));
  }
}

void wordText(std::vector<char>& buffer, Random& random, std::size_t) {
  static const char* const WORDS[] = {
      "track", "car",  "engine", "the", "of",     "speed", "race", "menu",  "texture", "model",
      "wheel", "gear", "light",  "a",   "driver", "lap",   "time", "score", "sound",   "data"};
  std::size_t at = 0;
  while (at < buffer.size()) {
    // 20 is the number of WORDS and must change with it.
    const std::string word = WORDS[random.next() % 20];
    for (const char c : word) {
      // A word that meets the end of the block is cut there; the next block starts with a new
      // word.
      if (at < buffer.size()) buffer[at++] = c;
    }
    if (at < buffer.size()) buffer[at++] = random.next() % 12 == 0 ? '\n' : ' ';
  }
}

void mixedBlocks(std::vector<char>& buffer, Random& random, std::size_t block) {
  if (block % 2 == 0) {
    randomBytes(buffer, random, block);
  } else {
    // Runs of 64 equal bytes, repeating every 256: byte 130 gives 130 / 64 = 2, a 'C'. These odd
    // blocks draw nothing from the generator.
    for (std::size_t i = 0; i < buffer.size(); ++i)
      buffer[i] = static_cast<char>("ABCD"[(i / 64) % 4]);
  }
}

void sparseNoise(std::vector<char>& buffer, Random& random, std::size_t) {
  // The buffer still holds the previous block. At most 2000 bytes end up nonzero, since positions
  // can repeat and a drawn byte can be 0.
  std::fill(buffer.begin(), buffer.end(), 0);
  for (int i = 0; i < 2000; ++i)
    buffer[random.next() % buffer.size()] = static_cast<char>(random.next());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DIRECTORY MEBIBYTES_PER_FILE\n", argv[0]);
    return 2;
  }
  const std::filesystem::path directory = argv[1];
  // One block is one MiB, the buffer's size below.
  const std::size_t blocks = std::stoul(argv[2]);
  std::filesystem::create_directories(directory);
  const std::pair<const char*, Fill> files[] = {{"random.bin", randomBytes},
                                                {"text.txt", wordText},
                                                {"mixed.bin", mixedBlocks},
                                                {"sparse.bin", sparseNoise}};
  // All the files draw from this one generator in turn, so reordering them or changing the block
  // count changes the bytes of later files too.
  Random random(0x5EED);
  std::vector<char> buffer(1 << 20);
  for (const auto& [name, fill] : files) {
    std::ofstream out(directory / name, std::ios::binary | std::ios::trunc);
    for (std::size_t block = 0; block < blocks; ++block) {
      fill(buffer, random, block);
      out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    }
    if (!out) return 1;
  }
  return 0;
}
