"""The Python side of the bindings' timings (bench/bindings/run.sh), as bench/bindings/cpp.cpp:
    python3 bindings.py list|read ARCHIVE.bfs
prints "MILLISECONDS CHECKSUM" for the same work through the quarnex package."""

import sys
import time

import quarnex


def list_entries(archive) -> int:
    total = 0
    for entry in archive.entries:  # as earlier versions of the package have it too
        total += (len(entry.directory) + len(entry.name) + len(entry.output_path) +
                  len(entry.skip_reason) + entry.stored_size + entry.method +
                  ("written", "skipped", "failed").index(entry.outcome))
    return total


def read_entries(archive) -> int:
    return sum(len(archive.read(entry)) for entry in archive.entries)


def main() -> int:
    mode, path = sys.argv[1:]
    start = time.perf_counter()
    with quarnex.open(path) as archive:
        total = list_entries(archive) if mode == "list" else read_entries(archive)
    print(f"{(time.perf_counter() - start) * 1000:.1f} {total}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
