#!/usr/bin/env python3
"""Prints the table of contents of a bfs1 archive as list.c does, through the quarnex Python
package, and reads every entry's bytes to count them.

    list.py [--library PATH] ARCHIVE.bfs

The package is the one Python finds: installed from the wheel (`pip install
quarnex-0.4.0-py3-none-linux_x86_64.whl`, which holds the library) or from the Debian package
python3-quarnex (which uses libquarnex0's), so the example runs from wherever it is copied.
The shared library is PATH, else $QUARNEX_LIBRARY, else the one beside the package, else the
system's. The exit status is 0 when everything could be read, 1 when the archive cannot be
opened or an entry's bytes cannot all be read, 2 for a wrong command line, a package that is
not installed or a library that cannot be loaded.
"""

import argparse
import os
import sys

try:
    import quarnex
except ImportError:
    print("list.py: the quarnex package is not installed: pip install the quarnex wheel, "
          "or apt install python3-quarnex", file=sys.stderr)
    sys.exit(2)


def entry_line(entry):
    """The entry's line, as bytes: its path is the archive's bytes, whatever they are."""
    kind = "deflated" if entry.deflated else "stored"
    head = f"{kind:<8} {entry.stored_size:>10} {entry.declared_size:>10} "
    if entry.skip_reason:
        return f"{head}(skipped: {entry.skip_reason})\n".encode()
    return head.encode() + os.fsencode(entry.output_path) + b"\n"


def count_bytes(archive, entry):
    """How many of the entry's bytes could be read, and why not all of them (None: all)."""
    total = 0
    with archive.open_entry(entry) as reader:
        try:
            while True:
                piece = reader.read(65536)
                if not piece:
                    return total, None
                total += len(piece)
        except quarnex.EntryError as problem:
            return total, str(problem)


def main():
    parser = argparse.ArgumentParser(description="Lists a bfs1 archive through libquarnex.")
    parser.add_argument("--library", help="the quarnex shared library")
    parser.add_argument("archive")
    arguments = parser.parse_args()
    try:
        quarnex.load_library(arguments.library)
    except quarnex.LibraryError as problem:
        print(problem, file=sys.stderr)
        return 2
    try:
        archive = quarnex.open(arguments.archive)
    except quarnex.CannotOpen as problem:  # an OSError: the system's words for it
        print(f"{arguments.archive}: {problem.strerror}", file=sys.stderr)
        return 1
    except quarnex.ArchiveError as problem:
        print(f"{arguments.archive}: {problem}", file=sys.stderr)
        return 1
    out = sys.stdout.buffer
    all_read = True
    total = 0
    with archive:
        for entry in archive:
            out.write(entry_line(entry))
            read, problem = count_bytes(archive, entry)
            total += read
            if problem is not None:
                out.flush()
                print(f"entry {entry.index}: {problem}", file=sys.stderr)
                all_read = False
        out.write(f"{len(archive)} entries, {total} bytes\n".encode())
    return 0 if all_read else 1


if __name__ == "__main__":
    sys.exit(main())
