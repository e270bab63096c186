// Writes the archives the views' memory is measured on (see bench/README.md):
//   quarnex_bench_views OUTPUT.bfs tiny COUNT
//   quarnex_bench_views OUTPUT.bfs shared RECORDS DIRECTORIES FILES
// "tiny": COUNT one-byte entries, a thousand to a folder; "shared": RECORDS one-byte entries
// over DIRECTORIES and FILES long names (paths of about 4 KB).

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/view_archives.h"

int main(int argc, char** argv) {
  const std::string kind = argc > 2 ? argv[2] : "";
  quarnex::testing::Bytes archive;
  if (kind == "tiny" && argc == 4) {
    archive = quarnex::testing::tinyEntriesArchive(std::strtoul(argv[3], nullptr, 10));
  } else if (kind == "shared" && argc == 6) {
    archive = quarnex::testing::sharedLongNamesArchive(std::strtoul(argv[3], nullptr, 10),
                                                       std::strtoul(argv[4], nullptr, 10),
                                                       std::strtoul(argv[5], nullptr, 10));
  } else {
    std::fprintf(stderr,
                 "usage: quarnex_bench_views OUTPUT.bfs tiny COUNT\n"
                 "       quarnex_bench_views OUTPUT.bfs shared RECORDS DIRECTORIES FILES\n");
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(archive.data()),
            static_cast<std::streamsize>(archive.size()));
  return out ? 0 : 1;
}
