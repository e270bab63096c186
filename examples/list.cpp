// Prints the table of contents of a bfs1 archive, one line per entry: how it is stored,
// the bytes it takes in the archive, the size its writer declared, and the path it is
// extracted to (or why it is not).
//   list ARCHIVE.bfs

#include <cstdio>

#include <quarnex/quarnex.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: list ARCHIVE.bfs\n");
    return 2;
  }
  const quarnex::Archive archive = quarnex::Archive::open(argv[1]);
  if (archive.status() != quarnex::Archive::Status::ok) {
    std::fprintf(stderr, "%s: %s\n", argv[1], archive.problem().c_str());
    return 1;
  }
  for (const quarnex::Entry& entry : archive.entries()) {
    const char* method = entry.deflated() ? "deflated" : "stored";
    if (entry.extracted()) {
      std::printf("%-8s %10u %10d %s\n", method, entry.storedSize, entry.declaredSize,
                  entry.outputPath.c_str());
    } else {
      std::printf("%-8s %10u %10d (skipped: %s)\n", method, entry.storedSize, entry.declaredSize,
                  entry.skipReason.c_str());
    }
  }
  return 0;
}
