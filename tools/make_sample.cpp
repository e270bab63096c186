// Writes a small sample archive: a few nested directories, stored and deflated entries and
// one entry large enough to show several progress dots.

#include <cstdio>
#include <fstream>
#include <string>

#include "support/archive_writer.h"

namespace {

using quarnex::testing::ArchiveEntry;
using quarnex::testing::Bytes;
using quarnex::testing::text;

// Deterministic, mildly compressible bytes.
Bytes pattern(std::size_t size) {
  Bytes out(size);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every platform. The
    // state advances for letter bytes too, not only where its value is used.
    state = state * 1103515245U + 12345U;
    // Each 64-byte block is 40 copies of one letter, then 24 bytes from the top of the state. Byte
    // 130 is in block 2 at position 2, so it is 'c'; block 26 starts again at 'a'.
    out[i] = static_cast<std::uint8_t>((i % 64 < 40) ? 'a' + (i / 64) % 26 : state >> 24);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.bfs\n", argv[0]);
    return 2;
  }
  using quarnex::testing::DEFLATED;
  using quarnex::testing::STORED;
  const std::vector<ArchiveEntry> entries{
      {"data", "readme.txt", text("Sample archive written by quarnex_make_sample.\n"), STORED},
      {"data/cars/car_1", "body.ini", text("[body]\nmass=1350\ncolor=red\n"), DEFLATED},
      {"data/cars/car_1", "lights.ini", text("[lights]\nfront=2\nrear=2\n"), STORED},
      {"data\\menu", "title.txt", text("Main menu\n"), DEFLATED},
      {"data/tracks/forest/a", "track.dat", pattern(300'000), DEFLATED},
      {"data/tracks/forest/a", "empty.dat", Bytes{}, STORED},
  };
  const Bytes archive = quarnex::testing::buildArchive(entries);
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(archive.data()),
            static_cast<std::streamsize>(archive.size()));
  // A failed open needs no check of its own: it leaves the stream in a failed state, which good()
  // reports here.
  return out.good() ? 0 : 1;
}
