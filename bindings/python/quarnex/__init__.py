"""Reading and extracting "bfs1" game archives (the archives of FlatOut 2) from Python.

The package loads the quarnex shared library with ctypes and needs nothing beyond the
standard library (Python 3.8 or later). Its wheel (`make wheel`) holds the library beside
it; the Debian package python3-quarnex uses the system's libquarnex0:

    import quarnex

    with quarnex.open("fo2a.bfs") as archive:
        for entry in archive:                       # len(archive) entries
            print(entry.output_path or f"(skipped: {entry.skip_reason})")
        body = archive.read("data/cars/car_1/body.ini")
        archive.extract("out", progress=print)

Which library: the one given to load_library(), else the file $QUARNEX_LIBRARY names, else
one beside this module (libquarnex.so.0, quarnex.dll, libquarnex.0.dylib), else the
system's (libquarnex.so.0 as the dynamic loader finds it, or
ctypes.util.find_library("quarnex")). It is loaded the first time it is needed.

Names. An archive's names are bytes, whatever they are: Entry.directory and Entry.name hold
them as they stand. The paths made of them (Entry.path, Entry.output_path, Event.path) are
text as the library names files: UTF-8 on POSIX, where a byte that is not UTF-8 becomes a
lone surrogate as os.fsdecode() makes it (so os.fsencode() gives the bytes back, and
os.path.join(folder, entry.output_path) is the extracted file); the ANSI code page on
Windows. find() and find_name() take text in the same encoding, or bytes as they stand.
The library's words (problems, reasons) are UTF-8 text.

Errors are exceptions derived from Error, whose message is the library's own words and
whose `status` is the library's Status, and from the standard exception of their kind:

    open(): a file that cannot be opened   CannotOpen, an OSError with errno, strerror
                                           and filename: FileNotFoundError,
                                           IsADirectoryError, PermissionError as the
                                           system said (ArchiveNotFound, ArchiveIsAFolder,
                                           ArchivePermissionError)
    open(), from_bytes(): not bfs1,        BadArchive, a ValueError (NotAnArchive,
      or its tables damaged                DamagedArchive), with `filename`
    read(path), open_entry(path): no       NotFound, a KeyError, as zipfile's getinfo()
      entry is written at that path
    an entry's bytes cannot all be made    EntryError
    a call on a closed archive             ValueError, as on a closed file
    an index past the entries              IndexError

All but the last two are ArchiveError or Error. A damaged or foreign archive is a ValueError
and not an OSError: its file was read without fault, and trying again does not help; the
bytes are what is wrong (from_bytes() takes them as its argument), as with json's and
binascii's errors for text that does not decode. An entry that extraction skips or that fails
is not a failure of the run: it is told in its Event and counted in the result, not raised.

Threads: an Archive may be shared between threads (its calls take turns); the readers that
open_entry() gives are each for one thread at a time, and stay readable after the archive
is closed.
"""

import collections.abc
import ctypes
import ctypes.util
import dataclasses
import enum
import errno
import itertools
import io
import operator
import os
import struct
import sys
import threading
import weakref
from typing import Callable, Iterable, Iterator, List, Optional, Sequence, Union

__all__ = [
    "METHOD_DEFLATED", "Archive", "ArchiveError", "ArchiveIsAFolder", "ArchiveNotFound",
    "ArchivePermissionError", "BadArchive", "Cancel", "CannotOpen", "DamagedArchive", "Entry",
    "EntryError", "EntryReader", "Error", "Event", "ExtractError", "ExtractResult",
    "Interrupted", "LibraryError", "NotAnArchive", "NotFound", "Status", "from_bytes",
    "library_path", "load_library", "open", "version",
]

METHOD_DEFLATED = 5


class Status(enum.IntEnum):
    """What a call of the library came to (enum quarnex_status; the numbers are fixed)."""
    OK = 0
    CANNOT_OPEN = 1
    NOT_AN_ARCHIVE = 2
    DAMAGED = 3
    INVALID_ARGUMENT = 4
    ENTRY_FAILED = 5
    INTERRUPTED = 6
    DECODER_UNAVAILABLE = 7
    FOLDER_UNUSABLE = 8
    OUT_OF_MEMORY = 9
    INTERNAL_ERROR = 10
    NOT_FOUND = 11


# The names of the C interface's codes, by their fixed numbers.
_OUTCOMES = ("written", "skipped", "failed")
_EVENT_KINDS = ("skipped", "started", "progress", "finished", "failed", "interrupted",
                "decoder_unavailable")
_FAULTS = ("none", "name_rule", "archive_itself", "existing_kept", "cannot_create",
           "damaged_data", "cut_short", "cannot_write", "out_of_memory", "no_decoder")


# ---- Errors -------------------------------------------------------------------------------

class Error(Exception):
    """A failure the library reports: str() gives its words, `status` its Status."""

    def __init__(self, message: str, status: Optional[int] = None):
        super().__init__(message)
        self.status = _status_of(status)


class LibraryError(Error):
    """The shared library cannot be found or loaded, or lacks a function this module uses."""


class ArchiveError(Error):
    """The archive cannot be used: missing, unreadable, not bfs1, or its tables damaged."""


class CannotOpen(ArchiveError, OSError):
    """The archive's file cannot be opened: `errno`, `strerror` and `filename` as the system
    said; str() is OSError's ("[Errno 2] No such file or directory: 'cars.bfs'")."""

    def __init__(self, code: Optional[int], words: str, filename, status: Optional[int]):
        OSError.__init__(self, code, words, filename)
        self.status = _status_of(status)


class ArchiveNotFound(CannotOpen, FileNotFoundError):
    """No file at the archive's path."""


class ArchiveIsAFolder(CannotOpen, IsADirectoryError):
    """A folder at the archive's path."""


class ArchivePermissionError(CannotOpen, PermissionError):
    """The archive's file may not be read."""


class BadArchive(ArchiveError, ValueError):
    """The file (or the bytes) is not a bfs1 archive that can be read: `filename` names it
    (None for bytes)."""

    def __init__(self, message: str, status: Optional[int], filename=None):
        super().__init__(message, status)
        self.filename = filename


class NotAnArchive(BadArchive):
    """The magic "bfs1" is missing: the library says what the file begins with."""


class DamagedArchive(BadArchive):
    """The tables are damaged: the library names the field, its value and its offset."""


class EntryError(Error):
    """An entry's bytes cannot all be produced (damaged data, data past the archive's end)."""

    def __init__(self, message: str, status: Optional[int], index: int):
        super().__init__(message, status)
        self.index = index


class NotFound(Error, KeyError):
    """No entry goes by the name that was asked for (a KeyError, as zipfile's getinfo()
    raises)."""

    def __str__(self) -> str:
        return str(self.args[0])  # the words, not KeyError's quoted repr of them


class ExtractError(Error):
    """An extraction that could not run to its end (the folder cannot be opened, no
    decompressor could be set up). `result` tells what became of the entries before."""

    def __init__(self, message: str, status: Optional[int], result: "ExtractResult"):
        super().__init__(message, status)
        self.result = result


class Interrupted(ExtractError):
    """The extraction stopped because a callback raised Cancel."""


class Cancel(Exception):
    """Raised by a progress callback to stop the extraction; extract() then raises
    Interrupted."""


def _status_of(status):
    try:
        return Status(status)
    except ValueError:
        return status  # None, or a status newer than this module


# ---- The library --------------------------------------------------------------------------

_c_size_p = ctypes.POINTER(ctypes.c_size_t)
_c_char_pp = ctypes.POINTER(ctypes.c_char_p)
_c_void_pp = ctypes.POINTER(ctypes.c_void_p)


class _ExtractEvent(ctypes.Structure):
    _fields_ = [
        ("kind", ctypes.c_int),
        ("index", ctypes.c_size_t),
        ("path", ctypes.c_void_p),  # path_length bytes, not text: names may hold any byte
        ("path_length", ctypes.c_size_t),
        ("reason", ctypes.c_char_p),
        ("stored_size", ctypes.c_uint32),
        ("bytes_consumed", ctypes.c_uint64),
        ("bytes_written", ctypes.c_uint64),
        ("fault", ctypes.c_int),
    ]


# cdecl on 32-bit Windows too (QUARNEX_CALL), so CFUNCTYPE and CDLL, never the stdcall kinds.
_EXTRACT_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(_ExtractEvent),
                                     ctypes.c_void_p)
_CHOOSE_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_size_t, ctypes.c_void_p)


class _ExtractOptions(ctypes.Structure):
    # `size` tells the library how much of the struct this declaration knows.
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("workers", ctypes.c_size_t),
        ("choose", _CHOOSE_CALLBACK),
        ("progress_bytes", ctypes.c_uint64),
        ("keep_existing", ctypes.c_int),
    ]


class _Summary(ctypes.Structure):
    # quarnex_summary; `size` tells the library how much of it this declaration knows.
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("written", ctypes.c_size_t),
        ("failed", ctypes.c_size_t),
        ("skipped", ctypes.c_size_t),
        ("kept", ctypes.c_size_t),
        ("interrupted", ctypes.c_size_t),
        ("bytes_written", ctypes.c_uint64),
    ]


_SIGNATURES = {
    "quarnex_status_string": (ctypes.c_char_p, [ctypes.c_int]),
    "quarnex_version": (ctypes.c_char_p, []),
    "quarnex_archive_open": (ctypes.c_int, [ctypes.c_char_p, _c_void_pp]),
    "quarnex_archive_from_memory": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t, _c_void_pp]),
    "quarnex_archive_close": (None, [ctypes.c_void_p]),
    "quarnex_archive_problem": (ctypes.c_char_p, [ctypes.c_void_p]),
    "quarnex_archive_entry_count": (ctypes.c_int, [ctypes.c_void_p, _c_size_p]),
    "quarnex_archive_declared_file_count": (ctypes.c_int, [ctypes.c_void_p,
                                                           ctypes.POINTER(ctypes.c_int32)]),
    "quarnex_entry_directory": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t,
                                               ctypes.POINTER(ctypes.c_void_p), _c_size_p]),
    "quarnex_entry_name": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t,
                                          ctypes.POINTER(ctypes.c_void_p), _c_size_p]),
    "quarnex_entry_method": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t,
                                            ctypes.POINTER(ctypes.c_uint32)]),
    "quarnex_entry_stored_size": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t,
                                                 ctypes.POINTER(ctypes.c_uint32)]),
    "quarnex_entry_data_offset": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t,
                                                 ctypes.POINTER(ctypes.c_uint32)]),
    "quarnex_entry_declared_size": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t,
                                                   ctypes.POINTER(ctypes.c_int32)]),
    "quarnex_entry_output_path": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t, _c_char_pp]),
    "quarnex_entry_outcome": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t,
                                             ctypes.POINTER(ctypes.c_int)]),
    "quarnex_entry_skip_reason": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t, _c_char_pp]),
    "quarnex_archive_find": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p, _c_size_p]),
    "quarnex_archive_find_name": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p,
                                                 ctypes.c_size_t, ctypes.c_char_p,
                                                 ctypes.c_size_t, _c_size_p]),
    "quarnex_entry_read": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t, _c_void_pp,
                                          _c_size_p]),
    "quarnex_free": (None, [ctypes.c_void_p]),
    "quarnex_entry_read_into": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t,
                                               ctypes.c_void_p, ctypes.c_size_t, _c_size_p]),
    "quarnex_archive_summary": (ctypes.c_int, [ctypes.c_void_p, ctypes.POINTER(_Summary)]),
    "quarnex_stream_rewind": (ctypes.c_int, [ctypes.c_void_p]),
    "quarnex_entries_pack": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t,
                                            ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p,
                                            ctypes.c_size_t, _c_size_p]),
    "quarnex_entries_read": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t,
                                            ctypes.c_void_p, ctypes.c_size_t, _c_size_p,
                                            _c_size_p]),
    "quarnex_stream_open": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t, _c_void_pp]),
    "quarnex_stream_read": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                                           _c_size_p]),
    "quarnex_stream_error": (ctypes.c_char_p, [ctypes.c_void_p]),
    "quarnex_stream_close": (None, [ctypes.c_void_p]),
    "quarnex_extract": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p,
                                       ctypes.POINTER(_ExtractOptions), _EXTRACT_CALLBACK,
                                       ctypes.c_void_p]),
    "quarnex_test": (ctypes.c_int, [ctypes.c_void_p, ctypes.POINTER(_ExtractOptions),
                                    _EXTRACT_CALLBACK, ctypes.c_void_p]),
}
_WINDOWS = os.name == "nt"
if _WINDOWS:
    _SIGNATURES["quarnex_archive_open_w"] = (ctypes.c_int, [ctypes.c_wchar_p, _c_void_pp])
    _SIGNATURES["quarnex_extract_w"] = (
        ctypes.c_int, [ctypes.c_void_p, ctypes.c_wchar_p, ctypes.POINTER(_ExtractOptions),
                       _EXTRACT_CALLBACK, ctypes.c_void_p])

_library = None


def _names_beside_module() -> List[str]:
    """The files the library may be beside this module, as each system names it."""
    if _WINDOWS:
        names = ["quarnex.dll"]
    elif sys.platform == "darwin":
        names = ["libquarnex.0.dylib", "libquarnex.dylib"]
    else:
        names = ["libquarnex.so.0", "libquarnex.so"]
    here = os.path.dirname(os.path.abspath(__file__))
    return [os.path.join(here, name) for name in names]


def _library_to_load() -> str:
    named = os.environ.get("QUARNEX_LIBRARY")
    if named:
        return named
    for candidate in _names_beside_module():
        if os.path.isfile(candidate):
            return candidate
    if sys.platform.startswith("linux"):
        try:
            ctypes.CDLL("libquarnex.so.0")  # where the runtime package libquarnex0 puts it
            return "libquarnex.so.0"
        except OSError:
            pass
    found = ctypes.util.find_library("quarnex")
    if found:
        return found
    if _WINDOWS:
        return "quarnex.dll"  # the application's folder and the system's, as Windows looks
    raise LibraryError("no quarnex library found: call quarnex.load_library(PATH), set "
                       "QUARNEX_LIBRARY, or put the library beside the quarnex package")


def load_library(path: Optional[Union[str, os.PathLike]] = None) -> None:
    """Loads the quarnex shared library at `path`, or the one found as the module's
    documentation says, for every archive opened after. Raises LibraryError."""
    global _library
    path = os.fspath(path) if path is not None else _library_to_load()
    try:
        library = ctypes.CDLL(path)
    except OSError as problem:
        raise LibraryError(f"cannot load the quarnex library {path}: {problem}") from None
    for name, (restype, argtypes) in _SIGNATURES.items():
        try:
            function = getattr(library, name)
        except AttributeError:
            raise LibraryError(f"the quarnex library {path} is too old for this module: it "
                               f"has no {name}") from None
        function.restype = restype
        function.argtypes = argtypes
    _library = library


def _lib():
    if _library is None:
        load_library()  # two threads may both load it: the same library, harmlessly
    return _library


def library_path() -> str:
    """The file name the loaded library was loaded by (loading it if need be)."""
    return _lib()._name


def version() -> str:
    """The version of the library that is running ("0.4.0")."""
    return _lib().quarnex_version().decode("ascii")


# ---- Text ---------------------------------------------------------------------------------

def _words(raw: Optional[bytes]) -> str:
    """The library's words, for people."""
    return (raw or b"").decode("utf-8", "replace")


# Names as text: the ANSI code page on Windows, as the library names files there; UTF-8 with
# lone surrogates for other bytes elsewhere, as os.fsdecode() makes them.
_NAME_CODEC, _NAME_ERRORS = ("mbcs", "replace") if _WINDOWS else ("utf-8", "surrogateescape")


def _name_text(raw: bytes) -> str:
    return raw.decode(_NAME_CODEC, _NAME_ERRORS)


def _name_bytes(text: str) -> bytes:
    return text.encode(_NAME_CODEC, _NAME_ERRORS)


def _path_bytes(path) -> bytes:
    """An output path as find() compares it: in the names' encoding, as Entry.output_path
    was decoded from; bytes as they are."""
    path = os.fspath(path)
    return path if isinstance(path, bytes) else _name_bytes(path)


def _system_path(path):
    """A file's path for the library's calls: text on Windows (the wide calls take it),
    bytes elsewhere, as the system names the file."""
    path = os.fspath(path)
    if (b"\0" if isinstance(path, bytes) else "\0") in path:
        raise ValueError("embedded null byte")  # the C call would see the path cut there
    return path if _WINDOWS and isinstance(path, str) else os.fsencode(path)


def _name_of(table, number) -> str:
    return table[number] if 0 <= number < len(table) else str(number)


# ---- Entries and events -------------------------------------------------------------------

_new_entry = object.__new__
_give_fields = object.__setattr__
# quarnex_entry_record: nine 32-bit fields in the machine's order, no padding between them.
_RECORD = struct.Struct("=7Iii")

@dataclasses.dataclass(frozen=True)
class Entry:
    """One archived file as the archive's tables describe it, and where extraction puts it."""
    index: int            # its place in the table, in Archive.entries
    directory: bytes      # its directory name, the archive's bytes as they stand
    name: bytes           # its file name, likewise
    path: str             # directory, "/" and name as text, as events name the entry (theirs
                          # is None where the archive has no names for it)
    method: int           # 5: a zlib stream (deflated); anything else: stored as it is
    stored_size: int      # the bytes it takes in the archive
    data_offset: int      # where they begin
    declared_size: int    # the size the archive's writer gave; nothing checks it
    output_path: str      # where extraction writes it, relative to the folder; "" if nowhere
    outcome: str          # extracting all into an empty folder: "written", "skipped", "failed"
    skip_reason: str      # why it is not written; "" when it is

    @property
    def deflated(self) -> bool:
        return self.method == METHOD_DEFLATED


@dataclasses.dataclass(frozen=True)
class Event:
    """What became of one entry during extract() or test(). An entry that is extracted is
    "started", may see "progress", and ends "finished", "failed", "interrupted" or
    "decoder_unavailable"; one that is not is "skipped"."""
    kind: str
    index: int
    path: Optional[str]   # as Entry.path; None for an entry without names
    reason: str           # skipped, failed: why; interrupted: "the old file is kept" or ""
    fault: str            # skipped, failed: "name_rule", "cannot_create", "damaged_data", ...
    stored_size: int
    bytes_consumed: int   # progress: how many of the stored bytes have been taken
    bytes_written: int    # finished, failed: the bytes that reached the file


@dataclasses.dataclass
class ExtractResult:
    """How an extraction (or a test) went, and what it did: the library's own counts of
    the chosen entries (quarnex_archive_summary), each entry the run reached in one of the
    first five."""
    status: str = "completed"
    written: int = 0        # "finished": written whole (test(): whole)
    failed: int = 0         # "failed" and "decoder_unavailable"
    skipped: int = 0        # "skipped" for a name, a path or the archive itself
    kept: int = 0           # "skipped" with fault "existing_kept" (keep_existing)
    interrupted: int = 0    # "interrupted": nothing of them stays
    bytes_written: int = 0  # the bytes the entries' data came to, failed ones included

    @classmethod
    def _of(cls, library, handle) -> "ExtractResult":
        summary = _Summary()
        summary.size = ctypes.sizeof(_Summary)
        if library.quarnex_archive_summary(handle, ctypes.byref(summary)) != Status.OK:
            return cls()
        return cls(written=summary.written, failed=summary.failed, skipped=summary.skipped,
                   kept=summary.kept, interrupted=summary.interrupted,
                   bytes_written=summary.bytes_written)

# ExtractResult.status of a run that did not go to its end.
_RUN_ENDS = {Status.INTERRUPTED: "interrupted", Status.DECODER_UNAVAILABLE: "decoder_unavailable",
             Status.FOLDER_UNUSABLE: "folder_unusable"}


def _event_of(raw: _ExtractEvent) -> Event:
    path = _name_text(ctypes.string_at(raw.path, raw.path_length)) if raw.path else None
    return Event(kind=_name_of(_EVENT_KINDS, raw.kind), index=raw.index, path=path,
                 reason=_words(raw.reason), fault=_name_of(_FAULTS, raw.fault),
                 stored_size=raw.stored_size, bytes_consumed=raw.bytes_consumed,
                 bytes_written=raw.bytes_written)


# ---- Extraction runs ----------------------------------------------------------------------

Include = Union[None, Callable[[Entry], bool], Iterable[Union[int, str, bytes]]]


class _Run:
    """One extract() or test(): the callbacks the library calls, kept alive for the call,
    and what they heard. Nothing raised in them crosses into the library: the first
    exception stops the run and is raised again once the library has returned."""

    def __init__(self, entries: Sequence[Entry], choose, progress):
        self.entries = entries
        self.choose = choose
        self.progress = progress
        self.failure = None
        self.cancelled = False
        self.event_callback = _EXTRACT_CALLBACK(self._on_event)
        self.choose_callback = _CHOOSE_CALLBACK(self._on_choose) if choose is not None else None

    def _stopping(self) -> bool:
        return self.cancelled or self.failure is not None

    def _on_choose(self, index, _user):
        if self.failure is not None:
            return 0
        try:
            return 1 if self.choose(self.entries[index]) else 0
        except BaseException as failure:  # KeyboardInterrupt too: it ends the run
            self.failure = failure
            return 0

    def _on_event(self, raw, _user):
        try:
            event = _event_of(raw.contents)
            # After Cancel the callback still hears how the entries under way ended; after
            # any other exception it is not called again.
            if self.progress is not None and self.failure is None:
                try:
                    self.progress(event)
                except Cancel:
                    self.cancelled = True
        except BaseException as failure:
            self.failure = failure
        return 1 if self._stopping() else 0

    def options(self, workers: int, keep_existing: bool, progress_bytes: int) -> _ExtractOptions:
        if workers < 0 or progress_bytes < 0:
            raise ValueError("workers and progress_bytes cannot be negative")
        options = _ExtractOptions()
        options.size = ctypes.sizeof(_ExtractOptions)
        options.workers = workers
        if self.choose_callback is not None:
            options.choose = self.choose_callback
        options.progress_bytes = progress_bytes
        options.keep_existing = 1 if keep_existing else 0
        return options

    def conclude(self, status: int, archive: "Archive") -> ExtractResult:
        """The result, or what ended the run raised."""
        if self.failure is not None:
            raise self.failure
        result = ExtractResult._of(archive._library, archive._handle)
        if self.cancelled and status == Status.OK:
            # Cancel came with the last entry's end, when nothing was left to stop: the
            # caller still gets the answer its callback asked for.
            status = Status.INTERRUPTED
            words = _words(archive._library.quarnex_status_string(status))
        else:
            words = archive._problem()
        if status == Status.OK:
            return result
        result.status = _RUN_ENDS.get(status, "failed")
        if status == Status.INTERRUPTED:
            raise Interrupted(words, status, result)
        raise ExtractError(words, status, result)


# ---- Archives -----------------------------------------------------------------------------

# How many entries one call into the library makes at once: few calls for a walk through
# all of them, and a bounded number held, whatever the archive.
_ENTRY_BLOCK = 1024


class _Entries(collections.abc.Sequence):
    """Archive.entries: the Entry objects made from the library when they are asked for, a
    block of them in one call, and kept only while someone holds them (and the last block)."""

    def __init__(self, archive: "Archive", count: int):
        self._archive = archive
        self._count = count
        self._made = weakref.WeakValueDictionary()
        self._block_first = None
        self._block: List[Entry] = []

    def __len__(self) -> int:
        return self._count

    def __iter__(self) -> Iterator[Entry]:
        # A walk makes each block once and keeps none of it: an entry a caller holds from a
        # lookup is given again as it is, the others as made.
        for first in range(0, self._count, _ENTRY_BLOCK):
            block = self._archive._made_entries(first, min(_ENTRY_BLOCK, self._count - first))
            if not self._made:
                yield from block
                continue
            for index, entry in enumerate(block, first):
                held = self._made.get(index)
                yield entry if held is None else held

    def __getitem__(self, index):
        if isinstance(index, slice):
            return [self[i] for i in range(*index.indices(self._count))]
        index = operator.index(index)
        if index < 0:
            index += self._count
        if not 0 <= index < self._count:
            raise IndexError("no entry at that index")
        entry = self._made.get(index)
        if entry is None:
            first = index - index % _ENTRY_BLOCK
            if self._block_first != first:
                self._block = self._archive._made_entries(
                    first, min(_ENTRY_BLOCK, self._count - first))
                self._block_first = first
            entry = self._block[index - first]
            self._made[index] = entry
        return entry


class Archive:
    """An open archive: open() or from_bytes() give one. Close it (or use `with`)."""

    def __init__(self, library, handle: ctypes.c_void_p, size: Optional[int] = None):
        self._library = library
        self._handle = handle
        self._size = size  # the archive's bytes, where known: bounds a whole read's memory
        self._entries = None
        self._ahead: Optional[_ReadRun] = None  # entries read ahead (see read())
        self._run_length = _RUN_FIRST_ENTRIES
        self._next_read = -1  # the index a read in table order asks for next
        self._lock = threading.RLock()  # reentrant: callbacks run inside extract()
        self._runs = 0
        self._close_after_run = False

    def __enter__(self) -> "Archive":
        return self

    def __iter__(self) -> Iterator[Entry]:
        """The entries in table order, as `entries` holds them."""
        return iter(self.entries)

    def __len__(self) -> int:
        """How many entries the archive has."""
        return len(self.entries)

    def __exit__(self, *_exception) -> None:
        self.close()

    def __del__(self):
        self.close()

    def close(self) -> None:
        """Closes the archive; again: nothing. Readers from open_entry() stay readable.
        Called from a callback of extract() or test(), it closes once the run is over."""
        lock = getattr(self, "_lock", None)
        if lock is None:  # __init__ did not get that far
            return
        with lock:
            if self._runs > 0:  # the library is using the handle
                self._close_after_run = True
            elif self._handle is not None:
                self._library.quarnex_archive_close(self._handle)
                self._handle = None
                self._ahead = None

    @property
    def closed(self) -> bool:
        return self._handle is None

    def _open_handle(self) -> ctypes.c_void_p:
        if self._handle is None:
            raise ValueError("the archive is closed")
        return self._handle

    def _problem(self) -> str:
        return _words(self._library.quarnex_archive_problem(self._handle))

    def _check(self, status: int) -> None:
        # The words of the status: the archive's problem is only set by the calls that say
        # so, and may be an older call's.
        if status != Status.OK:
            raise Error(_words(self._library.quarnex_status_string(status)), status)

    @property
    def entries(self) -> Sequence[Entry]:
        """Every entry, in table order, with the outcome of extracting them all into an
        empty folder: a sequence (the same each time) whose Entry objects are made when
        they are asked for, so that an archive of a million entries costs no more than its
        tables; an Entry still in use is the same object when it is asked for again."""
        with self._lock:
            handle = self._open_handle()
            if self._entries is None:
                count = ctypes.c_size_t()
                self._check(self._library.quarnex_archive_entry_count(handle,
                                                                     ctypes.byref(count)))
                self._entries = _Entries(self, count.value)
            return self._entries

    def _made_entries(self, first: int, count: int) -> List[Entry]:
        with self._lock:
            return self._read_entries(self._open_handle(), first, count)

    @property
    def declared_file_count(self) -> int:
        """The header's count of files, which may differ from len(entries) when it is 0 or
        less."""
        with self._lock:
            count = ctypes.c_int32()
            self._check(self._library.quarnex_archive_declared_file_count(
                self._open_handle(), ctypes.byref(count)))
            return count.value

    def _read_entries(self, handle, first: int, count: int) -> List[Entry]:
        """`count` entries from `first` on, from one call into the library
        (quarnex_entries_pack): the numbers in
        records of nine 32-bit fields, the texts one after the other in one bytes object.
        The Entry objects are filled without their __init__, which checks nothing and would
        cost as much again as the rest (they are frozen: only setattr is barred)."""
        library = self._library
        records = bytearray(count * _RECORD.size)
        record_room = (ctypes.c_char * len(records)).from_buffer(records) if count else None
        text_size = ctypes.c_size_t()
        self._check(library.quarnex_entries_pack(handle, first, count, record_room, _RECORD.size,
                                                 None, 0, ctypes.byref(text_size)))
        text = ctypes.create_string_buffer(text_size.value)
        self._check(library.quarnex_entries_pack(handle, first, count, record_room, _RECORD.size,
                                                 text, text_size.value, ctypes.byref(text_size)))
        text = text.raw[:text_size.value]
        del record_room  # releases the bytearray's buffer
        entries = []
        append = entries.append
        codec, errors = _NAME_CODEC, _NAME_ERRORS
        new, give = _new_entry, _give_fields
        at = 0
        for index, (dir_len, name_len, out_len, reason_len, method, stored, offset, declared,
                    outcome) in enumerate(_RECORD.iter_unpack(records), first):
            name_at = at + dir_len
            out_at = name_at + name_len
            reason_at = out_at + out_len
            end = reason_at + reason_len
            directory = text[at:name_at]
            name = text[name_at:out_at]
            entry = new(Entry)
            # The instance's dict whole, in one step: a frozen dataclass bars setattr only.
            give(entry, "__dict__", {
                "index": index, "directory": directory, "name": name,
                "path": (directory + b"/" + name).decode(codec, errors), "method": method,
                "stored_size": stored, "data_offset": offset, "declared_size": declared,
                "output_path": text[out_at:reason_at].decode(codec, errors) if out_len else "",
                "outcome": _OUTCOMES[outcome] if 0 <= outcome < 3 else str(outcome),
                "skip_reason": text[reason_at:end].decode("utf-8", "replace") if reason_len
                               else ""})
            at = end
            append(entry)
        return entries

    def _found(self, status: int, index: ctypes.c_size_t) -> Optional[Entry]:
        if status == Status.NOT_FOUND:
            return None
        self._check(status)
        return self.entries[index.value]

    def find(self, output_path: Union[str, bytes, os.PathLike]) -> Optional[Entry]:
        """The entry extraction writes at `output_path` (relative to the folder; '/' or '\\'
        between names, as Entry.output_path gives it): of several entries of one file the
        last one written. None when no entry is written there."""
        with self._lock:
            handle = self._open_handle()
            path = _path_bytes(output_path)
            if b"\0" in path:
                return None  # no name holds one; the C call would see the path cut there
            index = ctypes.c_size_t()
            status = self._library.quarnex_archive_find(handle, path, ctypes.byref(index))
            return self._found(status, index)

    def find_name(self, directory: Union[bytes, str], name: Union[bytes, str]) -> Optional[Entry]:
        """The entry with this directory name and file name, compared as the archive's bytes
        stand (text is taken as the names' encoding); of several, the last in the table.
        None when there is none."""
        directory = _name_bytes(directory) if isinstance(directory, str) else bytes(directory)
        name = _name_bytes(name) if isinstance(name, str) else bytes(name)
        with self._lock:
            handle = self._open_handle()
            index = ctypes.c_size_t()
            status = self._library.quarnex_archive_find_name(
                handle, directory, len(directory), name, len(name), ctypes.byref(index))
            return self._found(status, index)

    def _index_of(self, key) -> int:
        """An index (negative ones count from the end), an Entry, or an output path."""
        if isinstance(key, Entry):
            return key.index
        if isinstance(key, int) and not isinstance(key, bool):
            count = len(self.entries)  # no Entry made: only its place is needed
            index = key + count if key < 0 else key
            if not 0 <= index < count:
                raise IndexError("no entry at that index")
            return index
        entry = self.find(key)
        if entry is None:
            raise NotFound(f"no entry is written at {os.fspath(key)!r}", Status.NOT_FOUND)
        return entry.index

    def read(self, key: Union[int, str, bytes, os.PathLike, Entry]) -> bytes:
        """The entry's bytes, inflated when it is deflated. `key`: its index, the Entry, or
        its output path (as find() takes it; NotFound, a KeyError, when no entry is written
        there). Raises EntryError, with the library's words, when its bytes cannot all be
        produced."""
        with self._lock:
            handle = self._open_handle()
            index = self._index_of(key)
            in_order = index == self._next_read
            self._next_read = index + 1
            run = self._ahead
            if run is not None and run.first <= index < run.end:
                return run.bytes_of(index)
            entry = key if isinstance(key, Entry) else self.entries[index]
            expected = _expected_size(entry, self._size)
            if in_order and expected is not None and expected <= _RUN_SMALL:
                data = self._read_run(handle, index)
                if data is not None:
                    return data
            else:
                self._run_length = _RUN_FIRST_ENTRIES
            if expected is not None:
                data = self._read_into_new_bytes(handle, index, expected)
                if data is not None:
                    return data
            # The size is not known, or the entry came to more: the library's own memory.
            return self._read_whole(handle, index)

    def _read_run(self, handle, first: int) -> Optional[bytes]:
        """Reads the entries from `first` on in one call (quarnex_entries_read), as many as
        the run's length and room take, and gives the first one's bytes; None when it was
        not read (it fails, or does not fit: read alone, it says so)."""
        count = min(self._run_length, len(self.entries) - first)
        self._run_length = min(self._run_length * 2, _RUN_MOST_ENTRIES)
        run = self._ahead or _ReadRun()
        self._ahead = run
        run.first = run.end = 0  # until the call has filled it
        done = ctypes.c_size_t()
        self._check(self._library.quarnex_entries_read(handle, first, count, run.address,
                                                       _RUN_ROOM, run.sizes, ctypes.byref(done)))
        if done.value == 0:
            return None
        run.hold(first, done.value)
        return run.bytes_of(first)

    def _read_into_new_bytes(self, handle, index: int, expected: int) -> Optional[bytes]:
        """The entry's bytes inflated straight into a new bytes object of `expected` bytes;
        None when they came to more."""
        data, address = _new_bytes(expected)
        size = ctypes.c_size_t()
        status = self._library.quarnex_entry_read_into(handle, index, address, expected,
                                                       ctypes.byref(size))
        if status == Status.ENTRY_FAILED and size.value > expected:
            return None
        if status == Status.ENTRY_FAILED:
            raise EntryError(self._problem(), status, index)
        self._check(status)
        data = data if size.value == expected else data[:size.value]
        return data if isinstance(data, bytes) else bytes(data)

    def _read_whole(self, handle, index: int) -> bytes:
        data = ctypes.c_void_p()
        size = ctypes.c_size_t()
        status = self._library.quarnex_entry_read(handle, index, ctypes.byref(data),
                                                  ctypes.byref(size))
        if status == Status.ENTRY_FAILED:
            raise EntryError(self._problem(), status, index)
        self._check(status)
        try:
            return ctypes.string_at(data, size.value) if size.value else b""
        finally:
            self._library.quarnex_free(data)

    def open_entry(self, key: Union[int, str, bytes, os.PathLike, Entry],
                   buffer_size: int = io.DEFAULT_BUFFER_SIZE) -> io.BufferedReader:
        """A binary file object that reads the entry's bytes in pieces (`key` as for
        read()): an io.BufferedReader over an EntryReader (its `raw`). It is seekable:
        forward by reading on, back by inflating again from the start (as zipfile's
        readers do), to the end by reading to it. Its reads raise EntryError where the
        bytes cannot all be produced, after giving those before. Close it, or use `with`."""
        with self._lock:
            handle = self._open_handle()
            index = self._index_of(key)
            stream = ctypes.c_void_p()
            status = self._library.quarnex_stream_open(handle, index, ctypes.byref(stream))
            self._check(status)
            return io.BufferedReader(EntryReader(self._library, stream, index), buffer_size)

    def extract(self, folder: Union[str, bytes, os.PathLike], include: Include = None,
                progress: Optional[Callable[[Event], None]] = None, workers: int = 0,
                keep_existing: bool = False, progress_bytes: int = 0) -> ExtractResult:
        """Writes the chosen entries below `folder` (made when missing), as the library does:
        never out of the folder or through a link, whole or not at all, a later entry of one
        file replacing an earlier one.

        include:  which entries: None for all; a callable taking an Entry and returning
                  whether to extract it; or a collection of indexes and output paths (a
                  path names the entry find() gives; NotFound when none is written there).
        progress: called on this thread with an Event for each step of each chosen entry,
                  in table order. It stops the run by raising Cancel: no entry starts any
                  more, those under way leave nothing of themselves, it still hears how
                  they end, and extract() raises Interrupted. Any other exception (Ctrl-C's
                  KeyboardInterrupt included) stops the run the same way and comes out of
                  extract() itself; the callback is not called again.
        workers:  threads making files and moving data; 0: one per processor, up to 16.
                  What is heard and written does not depend on it.
        keep_existing: keep what stands at an entry's path (the entry is skipped,
                  fault "existing_kept") instead of replacing it.
        progress_bytes: "progress" events each time at least this many more of an entry's
                  stored bytes are taken; 0: none.

        Returns an ExtractResult with the library's counts; raises ExtractError when the run
        could not go to its end (the folder cannot be opened: nothing was written),
        Interrupted when stopped, and OSError when the folder cannot be made."""
        folder = _system_path(folder)
        # Made when missing, with the folders above it, as zipfile's extractall() does; what
        # keeps it from being made is os.makedirs()'s OSError.
        os.makedirs(folder, exist_ok=True)
        extract = (self._library.quarnex_extract_w if isinstance(folder, str)
                   else self._library.quarnex_extract)

        def start(handle, options, callback):
            return extract(handle, folder, options, callback, None)
        return self._run(start, include, progress, workers, keep_existing, progress_bytes)

    def test(self, include: Include = None, progress: Optional[Callable[[Event], None]] = None,
             workers: int = 0, keep_existing: bool = False,
             progress_bytes: int = 0) -> ExtractResult:
        """Reads and inflates the chosen entries as extract() does and writes nothing: the
        events are those of extract() into an empty folder, with `bytes_written` the bytes
        each entry's data came to. The arguments and the errors are extract()'s."""
        def start(handle, options, callback):
            return self._library.quarnex_test(handle, options, callback, None)
        return self._run(start, include, progress, workers, keep_existing, progress_bytes)

    def _run(self, start, include, progress, workers, keep_existing, progress_bytes):
        with self._lock:
            handle = self._open_handle()
            run = _Run(self.entries, self._chooser(include), progress)
            options = run.options(workers, keep_existing, progress_bytes)
            self._runs += 1
            try:
                status = start(handle, ctypes.byref(options), run.event_callback)
                return run.conclude(status, self)
            finally:
                self._runs -= 1
                if self._runs == 0 and self._close_after_run:
                    self.close()

    def _chooser(self, include: Include):
        if include is None or callable(include):
            return include
        if isinstance(include, (str, bytes, os.PathLike)):
            include = [include]  # one path, not the characters of one
        chosen = {self._index_of(item) for item in include}
        return lambda entry: entry.index in chosen


class EntryReader(io.RawIOBase):
    """An entry's bytes as a raw binary file object, under the io.BufferedReader that
    Archive.open_entry() gives: readinto() inflates straight into the caller's buffer.
    Seekable: forward by reading on, back by beginning the entry again
    (quarnex_stream_rewind), to the end by reading to it."""

    _SKIP_PIECE = 1 << 16

    def __init__(self, library, stream: ctypes.c_void_p, index: int):
        super().__init__()
        self._library = library
        self._stream = stream
        self._lock = threading.Lock()
        self._position = 0
        self._length: Optional[int] = None  # known once the end was reached
        self.index = index

    def readable(self) -> bool:
        return True

    def seekable(self) -> bool:
        return True

    def tell(self) -> int:
        self._checked_stream()
        return self._position

    def readinto(self, buffer) -> int:
        with self._lock:
            return self._readinto(buffer)

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        with self._lock:
            self._checked_stream()
            if whence == io.SEEK_SET:
                target = offset
            elif whence == io.SEEK_CUR:
                target = self._position + offset
            elif whence == io.SEEK_END:
                target = self._end() + offset
            else:
                raise ValueError(f"invalid whence ({whence!r})")
            if target < 0:
                raise ValueError(f"negative seek position {target}")
            if target < self._position:
                self._rewind()
            self._skip_to(target)
            return self._position

    def _checked_stream(self) -> ctypes.c_void_p:
        if self._stream is None:
            raise ValueError("the entry's reader is closed")
        return self._stream

    def _readinto(self, buffer) -> int:
        stream = self._checked_stream()
        view = memoryview(buffer).cast("B")
        if len(view) == 0:
            return 0
        room = (ctypes.c_char * len(view)).from_buffer(view)
        got = ctypes.c_size_t()
        status = self._library.quarnex_stream_read(stream, room, len(view), ctypes.byref(got))
        if status == Status.ENTRY_FAILED:
            raise EntryError(_words(self._library.quarnex_stream_error(stream)), status,
                             self.index)
        if status != Status.OK:
            raise Error(_words(self._library.quarnex_stream_error(stream)), status)
        self._position += got.value
        if got.value == 0:
            self._length = self._position
        return got.value

    def _rewind(self) -> None:
        status = self._library.quarnex_stream_rewind(self._checked_stream())
        if status != Status.OK:
            raise Error(_words(self._library.quarnex_status_string(status)), status)
        self._position = 0

    def _skip_to(self, target: int) -> None:
        """Reads on to `target`; a target past the end leaves the position there, as a
        file's seek does (reads then give nothing)."""
        scratch = bytearray(min(self._SKIP_PIECE, max(target - self._position, 1)))
        while self._position < target:
            if self._length is not None and self._position >= self._length:
                self._position = target
                return
            want = min(len(scratch), target - self._position)
            if self._readinto(memoryview(scratch)[:want]) == 0:
                self._position = target
                return

    def _end(self) -> int:
        if self._length is None:
            self._skip_to(1 << 62)  # reads to the end, which sets the length
        return self._length if self._length is not None else self._position

    def close(self) -> None:
        lock = getattr(self, "_lock", None)
        if lock is not None:
            with lock:
                if self._stream is not None:
                    self._library.quarnex_stream_close(self._stream)
                    self._stream = None
        super().close()


# Reading entries in table order (read() of each index after the one before): the entries
# are read ahead in runs, many in one call into the library, and each read() takes its
# bytes from the run. A run begins with a few entries and doubles while the reads keep to
# the table's order; its memory is the archive's, used again run after run.
_RUN_FIRST_ENTRIES = 16
_RUN_MOST_ENTRIES = 256
_RUN_ROOM = 1 << 20  # bytes of one run at most
_RUN_SMALL = 1 << 20  # a larger entry is read alone


class _ReadRun:
    """Entries first to end - 1, read one after the other into one piece of memory."""

    def __init__(self):
        self.room = bytearray(_RUN_ROOM)
        self.view = memoryview(self.room)
        self.address = ctypes.addressof((ctypes.c_char * _RUN_ROOM).from_buffer(self.room))
        self.sizes = (ctypes.c_size_t * _RUN_MOST_ENTRIES)()
        self.first = self.end = 0
        self.starts: List[int] = []

    def hold(self, first: int, count: int) -> None:
        self.first = first
        self.end = first + count
        self.starts = list(itertools.accumulate(self.sizes[:count], initial=0))

    def bytes_of(self, index: int) -> bytes:
        at = index - self.first
        return bytes(self.view[self.starts[at]:self.starts[at + 1]])


def _expected_size(entry: Entry, archive_size: Optional[int]) -> Optional[int]:
    """How many bytes an entry's data comes to, as far as the archive can tell: a stored
    entry's stored bytes that the archive holds, a deflated entry's declared size where
    its stored bytes could inflate to it (deflate makes at most 1032 bytes of one); None
    where nothing tells. Never above the library's limit of a whole read (2 GiB)."""
    present = entry.stored_size
    if archive_size is not None:
        present = max(0, min(present, archive_size - entry.data_offset))
    if not entry.deflated:
        size = present
    elif 0 <= entry.declared_size <= present * 1032:
        size = entry.declared_size
    else:
        return None
    return size if size <= _MOST_WHOLE_READ else None


_MOST_WHOLE_READ = 1 << 31


def _bytes_makers():
    """CPython's calls that make a bytes object of n bytes not yet written (which the
    library then fills) and give its address; None elsewhere."""
    try:
        make = ctypes.pythonapi.PyBytes_FromStringAndSize
        address = ctypes.pythonapi.PyBytes_AsString
    except AttributeError:
        return None
    make.restype = ctypes.py_object
    make.argtypes = [ctypes.c_void_p, ctypes.c_ssize_t]
    address.restype = ctypes.c_void_p
    address.argtypes = [ctypes.py_object]
    return make, address


_BYTES_MAKERS = _bytes_makers()


def _new_bytes(size: int):
    """Memory of `size` bytes for the library to fill, and its address: a bytes object
    that no one else has seen yet (CPython: PyBytes_FromStringAndSize(NULL, size), whose
    content is undefined until written), else a bytearray."""
    if _BYTES_MAKERS is not None:
        make, address = _BYTES_MAKERS
        data = make(None, size)
        return data, address(data)
    data = bytearray(size)
    return data, ctypes.addressof((ctypes.c_char * size).from_buffer(data)) if size else None


def _open_error(path, system_path, words: str, status: int) -> Exception:
    """The OSError of a file that cannot be opened, with the system's errno as Python
    finds it and the library's words."""
    code = None
    try:
        if os.path.isdir(system_path):
            code = errno.EISDIR
        else:
            with io.open(system_path, "rb"):
                pass
    except OSError as problem:
        code = problem.errno
    kind = {errno.ENOENT: ArchiveNotFound, errno.EISDIR: ArchiveIsAFolder,
            errno.EACCES: ArchivePermissionError, errno.EPERM: ArchivePermissionError}
    return kind.get(code, CannotOpen)(code, words, path, status)


def _opened(library, status: int, handle: ctypes.c_void_p, path=None, system_path=None,
            size: Optional[int] = None) -> Archive:
    """The archive of a handle the library handed out, or the error of its kind with the
    library's words."""
    if status == Status.OK:
        return Archive(library, handle, size)
    if handle.value:
        words = _words(library.quarnex_archive_problem(handle))
        library.quarnex_archive_close(handle)
    else:
        words = _words(library.quarnex_status_string(status))
    if status == Status.CANNOT_OPEN and system_path is not None:
        raise _open_error(path, system_path, words, status)
    if status == Status.NOT_AN_ARCHIVE:
        raise NotAnArchive(words, status, path)
    if status == Status.DAMAGED:
        raise DamagedArchive(words, status, path)
    raise ArchiveError(words, status)


def open(path: Union[str, bytes, os.PathLike]) -> Archive:  # noqa: A001 (as io.open, gzip.open)
    """Opens the archive at `path` and reads its tables. Raises CannotOpen (an OSError:
    FileNotFoundError, IsADirectoryError, PermissionError, ...) or BadArchive (a
    ValueError)."""
    library = _lib()
    shown = os.fspath(path)
    path = _system_path(path)
    handle = ctypes.c_void_p()
    if isinstance(path, str):
        status = library.quarnex_archive_open_w(path, ctypes.byref(handle))
    else:
        status = library.quarnex_archive_open(path, ctypes.byref(handle))
    size = None
    if status == Status.OK:
        try:
            size = os.path.getsize(path)
        except OSError:
            pass  # only a hint for how much memory a whole read takes
    return _opened(library, status, handle, shown, path, size)


def from_bytes(data: Union[bytes, bytearray, memoryview]) -> Archive:
    """An archive held in memory (the library copies it). Raises BadArchive (a
    ValueError)."""
    library = _lib()
    data = bytes(data)
    handle = ctypes.c_void_p()
    status = library.quarnex_archive_from_memory(data, len(data), ctypes.byref(handle))
    return _opened(library, status, handle, None, None, len(data))
