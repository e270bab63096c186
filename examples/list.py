#!/usr/bin/env python3
"""Prints the table of contents of a bfs1 archive as list.c does, through the library's C
interface (quarnex/quarnex_c.h) with ctypes, and reads every entry's bytes to count them.

    list.py [--library PATH] ARCHIVE.bfs

The shared library is PATH, else $QUARNEX_LIBRARY, else the one ctypes.util.find_library
finds ("quarnex": libquarnex.so.0, quarnex.dll). The exit status is 0 when everything could
be read, 1 when the archive cannot be opened or an entry's bytes cannot all be read, 2 for
a wrong command line or a library that cannot be loaded.
"""

import argparse
import ctypes
import ctypes.util
import os
import sys

OK = 0
METHOD_DEFLATED = 5

c_size_p = ctypes.POINTER(ctypes.c_size_t)
c_char_pp = ctypes.POINTER(ctypes.c_char_p)


def load_library(path):
    path = path or os.environ.get("QUARNEX_LIBRARY") or ctypes.util.find_library("quarnex")
    if not path:
        raise OSError("no quarnex library found: give --library or set QUARNEX_LIBRARY")
    lib = ctypes.CDLL(path)
    signatures = {
        "quarnex_status_string": (ctypes.c_char_p, [ctypes.c_int]),
        "quarnex_archive_open": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]),
        "quarnex_archive_close": (None, [ctypes.c_void_p]),
        "quarnex_archive_problem": (ctypes.c_char_p, [ctypes.c_void_p]),
        "quarnex_archive_entry_count": (ctypes.c_int, [ctypes.c_void_p, c_size_p]),
        "quarnex_entry_method": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t,
                                                ctypes.POINTER(ctypes.c_uint32)]),
        "quarnex_entry_stored_size": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t,
                                                     ctypes.POINTER(ctypes.c_uint32)]),
        "quarnex_entry_declared_size": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t,
                                                       ctypes.POINTER(ctypes.c_int32)]),
        "quarnex_entry_output_path": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t,
                                                     c_char_pp]),
        "quarnex_entry_skip_reason": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t,
                                                     c_char_pp]),
        "quarnex_stream_open": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t,
                                               ctypes.POINTER(ctypes.c_void_p)]),
        "quarnex_stream_read": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p,
                                               ctypes.c_size_t, c_size_p]),
        "quarnex_stream_error": (ctypes.c_char_p, [ctypes.c_void_p]),
        "quarnex_stream_close": (None, [ctypes.c_void_p]),
    }
    if os.name == "nt":
        signatures["quarnex_archive_open_w"] = (
            ctypes.c_int, [ctypes.c_wchar_p, ctypes.POINTER(ctypes.c_void_p)])
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


def open_archive(lib, path):
    """The archive's handle (to close), or raises OSError with the library's words."""
    handle = ctypes.c_void_p()
    if os.name == "nt":
        status = lib.quarnex_archive_open_w(path, ctypes.byref(handle))
    else:
        # The bytes the system names the file by, as the C call takes them.
        status = lib.quarnex_archive_open(os.fsencode(path), ctypes.byref(handle))
    if status != OK:
        words = (lib.quarnex_archive_problem(handle) if handle.value
                 else lib.quarnex_status_string(status))
        lib.quarnex_archive_close(handle)
        raise OSError(words.decode("utf-8", "replace"))
    return handle


def entry_line(lib, archive, index):
    """The entry's line, as bytes: its names are the archive's, whatever they are."""
    method = ctypes.c_uint32()
    stored_size = ctypes.c_uint32()
    declared_size = ctypes.c_int32()
    output_path = ctypes.c_char_p()
    skip_reason = ctypes.c_char_p()
    lib.quarnex_entry_method(archive, index, ctypes.byref(method))
    lib.quarnex_entry_stored_size(archive, index, ctypes.byref(stored_size))
    lib.quarnex_entry_declared_size(archive, index, ctypes.byref(declared_size))
    lib.quarnex_entry_output_path(archive, index, ctypes.byref(output_path))
    lib.quarnex_entry_skip_reason(archive, index, ctypes.byref(skip_reason))
    kind = "deflated" if method.value == METHOD_DEFLATED else "stored"
    head = f"{kind:<8} {stored_size.value:>10} {declared_size.value:>10} ".encode()
    if skip_reason.value:
        return head + b"(skipped: " + skip_reason.value + b")\n"
    return head + output_path.value + b"\n"


def count_bytes(lib, archive, index):
    """How many of the entry's bytes could be read, and why not all of them (None: all)."""
    stream = ctypes.c_void_p()
    if lib.quarnex_stream_open(archive, index, ctypes.byref(stream)) != OK:
        return 0, lib.quarnex_archive_problem(archive).decode("utf-8", "replace")
    try:
        buffer = ctypes.create_string_buffer(65536)
        got = ctypes.c_size_t()
        total = 0
        while True:
            status = lib.quarnex_stream_read(stream, buffer, len(buffer), ctypes.byref(got))
            if status != OK:
                return total, lib.quarnex_stream_error(stream).decode("utf-8", "replace")
            if got.value == 0:
                return total, None
            total += got.value
    finally:
        lib.quarnex_stream_close(stream)


def main():
    parser = argparse.ArgumentParser(description="Lists a bfs1 archive through libquarnex.")
    parser.add_argument("--library", help="the quarnex shared library")
    parser.add_argument("archive")
    arguments = parser.parse_args()
    try:
        lib = load_library(arguments.library)
    except (OSError, AttributeError) as problem:
        print(f"cannot load the quarnex library: {problem}", file=sys.stderr)
        return 2
    try:
        archive = open_archive(lib, arguments.archive)
    except OSError as problem:
        print(f"{arguments.archive}: {problem}", file=sys.stderr)
        return 1
    out = sys.stdout.buffer
    all_read = True
    total = 0
    try:
        count = ctypes.c_size_t()
        lib.quarnex_archive_entry_count(archive, ctypes.byref(count))
        for index in range(count.value):
            out.write(entry_line(lib, archive, index))
            read, problem = count_bytes(lib, archive, index)
            total += read
            if problem is not None:
                out.flush()
                print(f"entry {index}: {problem}", file=sys.stderr)
                all_read = False
        out.write(f"{count.value} entries, {total} bytes\n".encode())
    finally:
        lib.quarnex_archive_close(archive)
    return 0 if all_read else 1


if __name__ == "__main__":
    sys.exit(main())
