// Writes the seed archives into a directory, one file each, for the fuzzer's corpus.

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/seed_archives.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::filesystem::path directory = argv[1];
  std::filesystem::create_directories(directory);
  for (const auto& [name, bytes] : quarnex::testing::seedArchives()) {
    std::ofstream out(directory / (name + ".bfs"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  return 0;
}
