"""The Python package (bindings/python/quarnex) answers as the C++ interface does.

The archives come from quarnex_python_reference (tests/bindings/python_reference.cpp), which
also says what the C++ interface makes of them: entries, the bytes each stream reads, and
what an extraction hears and writes. Run by ctest (bindings/python/CMakeLists.txt) with
    QUARNEX_LIBRARY            this build's shared library
    QUARNEX_PYTHON_MODULE_DIR  the folder that holds the package quarnex
    QUARNEX_PYTHON_REFERENCE   quarnex_python_reference
    QUARNEX_PROGRAM            the quarnex program, whose closing line the counts must match
    QUARNEX_PYTHON_SCRATCH     a folder the tests may empty and fill
"""

import gc
import io
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

LIBRARY = os.environ["QUARNEX_LIBRARY"]
MODULE_DIR = os.environ["QUARNEX_PYTHON_MODULE_DIR"]
REFERENCE = os.environ["QUARNEX_PYTHON_REFERENCE"]
PROGRAM = os.environ.get("QUARNEX_PROGRAM")
SCRATCH = os.environ.get("QUARNEX_PYTHON_SCRATCH") or tempfile.mkdtemp(prefix="quarnex-py-")
ARCHIVES = os.path.join(SCRATCH, "archives")
sys.path.insert(0, MODULE_DIR)

import quarnex  # noqa: E402 (found through MODULE_DIR)

# The C++ interface's status of an archive, as the C interface numbers it.
OPEN_STATUS = {"cannot_open": quarnex.Status.CANNOT_OPEN,
               "not_an_archive": quarnex.Status.NOT_AN_ARCHIVE,
               "damaged": quarnex.Status.DAMAGED}


def setUpModule():
    shutil.rmtree(SCRATCH, ignore_errors=True)
    os.makedirs(ARCHIVES)
    subprocess.run([REFERENCE, "archives", ARCHIVES], check=True)


def reference(*arguments) -> dict:
    """What the C++ interface says (see python_reference.cpp)."""
    done = subprocess.run([REFERENCE, *map(os.fspath, arguments)], check=True,
                          stdout=subprocess.PIPE)
    return json.loads(done.stdout)


_described = {}


def described(name: str, memory: bool = False) -> dict:
    key = (name, memory)
    if key not in _described:
        _described[key] = reference("describe", archive(name), *(["--memory"] if memory else []))
    return _described[key]


def archive(name: str) -> str:
    return os.path.join(ARCHIVES, name + ".bfs")


def all_archives():
    return sorted(name[:-4] for name in os.listdir(ARCHIVES))


def usable_archives():
    return [name for name in all_archives() if described(name)["status"] == "ok"]


def unhex(text: str) -> bytes:
    return bytes.fromhex(text)


def path_text(hex_bytes):
    """A name's bytes as the module gives them as text on POSIX."""
    return None if hex_bytes is None else unhex(hex_bytes).decode("utf-8", "surrogateescape")


def words(hex_bytes: str) -> str:
    return unhex(hex_bytes).decode("utf-8", "replace")


def fresh_folder() -> str:
    return tempfile.mkdtemp(dir=SCRATCH)


def tree(folder: str) -> dict:
    """Every file, folder and link below `folder`: its bytes, None, or ("link", target)."""
    found = {}
    for root, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(root, name)
            relative = os.path.relpath(path, folder)
            if os.path.islink(path):
                found[relative] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                found[relative] = None
            else:
                with open(path, "rb") as file:
                    found[relative] = file.read()
    return found


def heard(events) -> list:
    """The module's events as the reference writes them (without progress)."""
    return [(e.kind, e.index, e.path, e.reason, e.fault, e.bytes_written)
            for e in events if e.kind != "progress"]


def heard_by_cpp(run: dict) -> list:
    return [(e["kind"], e["index"], path_text(e["path"]), words(e["reason"]), e["fault"],
             e["bytes_written"]) for e in run["events"]]


def counts(result) -> dict:
    return {what: getattr(result, what)
            for what in ("written", "failed", "skipped", "kept", "interrupted", "bytes_written")}


def counts_heard(events) -> dict:
    """The counts of a run's events: what the library's summary must say."""
    kinds = [(e.kind, e.fault) for e in events]
    return {
        "written": sum(kind == "finished" for kind, _ in kinds),
        "failed": sum(kind in ("failed", "decoder_unavailable") for kind, _ in kinds),
        "skipped": sum(kind == "skipped" and fault != "existing_kept" for kind, fault in kinds),
        "kept": sum(kind == "skipped" and fault == "existing_kept" for kind, fault in kinds),
        "interrupted": sum(kind == "interrupted" for kind, _ in kinds),
        "bytes_written": sum(e.bytes_written for e in events if e.kind in ("finished", "failed")),
    }


def program_counts(folder, flags, workers) -> dict:
    """What the program's summary and closing line count when it unpacks hostile-names
    into `folder`: "Unpacked N files ...", "Not written: F failed, S skipped, K existing
    files kept"."""
    done = subprocess.run([PROGRAM, *flags, "-C", folder, archive("hostile-names")],
                          env=dict(os.environ, QUARNEX_WORKERS=str(workers)),
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    said = {"failed": 0, "skipped": 0, "kept": 0}
    closing = re.search(r"^Not written: (.*?)(, as asked; nothing failed)?$", done.stdout,
                        re.MULTILINE)
    for count, what in re.findall(r"(\d+) (failed|skipped|existing files? kept)",
                                  closing.group(1) if closing else ""):
        said["kept" if what.startswith("existing") else what] = int(count)
    return said


def extract_with_module(name, folder, **options):
    """The events the module's extract() tells, and its result."""
    events = []
    with quarnex.open(archive(name)) as opened:
        result = opened.extract(folder, progress=events.append, **options)
    return events, result


class EntriesTest(unittest.TestCase):
    def assert_entries_match(self, opened, expected):
        self.assertEqual(opened.declared_file_count, expected["declared_file_count"])
        self.assertEqual(len(opened.entries), len(expected["entries"]))
        for index, (entry, cpp) in enumerate(zip(opened.entries, expected["entries"])):
            with self.subTest(index=index):
                self.assertEqual(entry.index, index)
                self.assertEqual(entry.directory, unhex(cpp["directory"]))
                self.assertEqual(entry.name, unhex(cpp["name"]))
                self.assertEqual(entry.path, path_text(cpp["directory"] + "2f" + cpp["name"]))
                self.assertEqual(entry.method, cpp["method"])
                self.assertEqual(entry.deflated, cpp["method"] == quarnex.METHOD_DEFLATED)
                self.assertEqual(entry.data_offset, cpp["data_offset"])
                self.assertEqual(entry.stored_size, cpp["stored_size"])
                self.assertEqual(entry.declared_size, cpp["declared_size"])
                self.assertEqual(entry.output_path, path_text(cpp["output_path"]))
                self.assertEqual(entry.outcome, cpp["outcome"])
                self.assertEqual(entry.skip_reason, words(cpp["skip_reason"]))

    def test_entries_are_the_cpp_interfaces(self):
        for name in usable_archives():
            with self.subTest(archive=name), quarnex.open(archive(name)) as opened:
                self.assert_entries_match(opened, described(name))
                self.assertIs(opened.entries, opened.entries)
                self.assertEqual(list(opened), list(opened.entries))
                self.assertEqual(len(opened), len(described(name)["entries"]))

    def test_an_archive_in_memory_has_the_cpp_interfaces_entries(self):
        for name in usable_archives():
            with open(archive(name), "rb") as file:
                data = file.read()
            for form in (bytes, bytearray, memoryview):
                with self.subTest(archive=name, form=form.__name__):
                    with quarnex.from_bytes(form(data)) as opened:
                        self.assert_entries_match(opened, described(name, memory=True))

    def test_an_output_path_is_the_file_extraction_writes(self):
        folder = fresh_folder()
        extract_with_module("hostile-names", folder)
        with quarnex.open(archive("hostile-names")) as opened:
            written = {e.output_path for e in opened.entries if e.outcome == "written"}
            for output_path in written:
                with self.subTest(output_path=output_path):
                    self.assertTrue(os.path.lexists(os.path.join(folder, output_path)))


class FindingTest(unittest.TestCase):
    @staticmethod
    def spellings(entry):
        """An entry's own names, and its output path as find() takes it in several forms."""
        found = [unhex(entry["directory"]) + b"/" + unhex(entry["name"])]
        if entry["output_path"]:
            output_path = path_text(entry["output_path"])
            found += [output_path, unhex(entry["output_path"]), pathlib.PurePosixPath(output_path),
                      output_path.replace("/", "\\"), "./" + output_path,
                      output_path.replace("/", "//"), output_path + "/x"]
        return found

    def assert_found(self, opened, answers, expected):
        self.assertEqual(len(answers), len(expected))
        for answer, index in zip(answers, expected):
            self.assertIs(answer, None if index is None else opened.entries[index])

    def test_find_answers_as_the_cpp_interface(self):
        misses = ["no/such/file", "", ".", "dup", "../x", "/etc/passwd", b"caf\xe9"]
        for name in usable_archives():
            probes = misses + [s for e in described(name)["entries"] for s in self.spellings(e)]
            expected = reference("find", archive(name), *(os.fsencode(p).hex() for p in probes))
            with self.subTest(archive=name), quarnex.open(archive(name)) as opened:
                self.assert_found(opened, [opened.find(p) for p in probes], expected)
                # A NUL would end the path in C: what stands before it must not be found.
                hits = [p for p, i in zip(probes, expected) if i is not None]
                for hit in hits[:1]:
                    self.assertIsNone(opened.find(os.fsdecode(hit) + "\0ignored"))

    def test_find_name_answers_as_the_cpp_interface(self):
        for name in usable_archives():
            entries = described(name)["entries"]
            pairs = [(unhex(e["directory"]), unhex(e["name"])) for e in entries]
            pairs += [(d, n + b"x") for d, n in pairs] + [(d + b"/", n) for d, n in pairs]
            expected = reference("find-name", archive(name), *(b.hex() for p in pairs for b in p))
            with self.subTest(archive=name), quarnex.open(archive(name)) as opened:
                self.assert_found(opened, [opened.find_name(d, n) for d, n in pairs], expected)
                as_text = [opened.find_name(os.fsdecode(d), os.fsdecode(n)) for d, n in pairs]
                self.assert_found(opened, as_text, expected)


class ReadingTest(unittest.TestCase):
    def test_read_gives_what_the_cpp_interface_reads_whole(self):
        for name in usable_archives():
            with self.subTest(archive=name), quarnex.open(archive(name)) as opened:
                for index, cpp in enumerate(described(name)["entries"]):
                    with self.subTest(index=index):
                        if cpp["whole_error"] is None:
                            self.assertEqual(opened.read(index), unhex(cpp["whole_bytes"]))
                            continue
                        with self.assertRaises(quarnex.EntryError) as raised:
                            opened.read(index)
                        self.assertEqual(str(raised.exception), words(cpp["whole_error"]))
                        self.assertEqual(raised.exception.index, index)
                        self.assertEqual(raised.exception.status, quarnex.Status.ENTRY_FAILED)

    def test_reads_in_any_order_give_each_entry_its_bytes_or_its_failure(self):
        """In table order the entries come from runs read ahead, many in one call; out of
        order, alone: the same bytes either way, and an entry that fails inside a run fails
        alone, with its own words."""
        for name in ("many", "damaged-zlib", "large"):
            entries = described(name)["entries"]
            count = len(entries)
            orders = {"in order": range(count), "backwards": range(count - 1, -1, -1),
                      "one from the middle, then in order, twice":
                          [count // 2, *range(count), *range(count)],
                      "every other one, then in order from the second":
                          [*range(0, count, 2), *range(1, count)]}
            for order, indexes in orders.items():
                with self.subTest(archive=name, order=order), quarnex.open(archive(name)) as opened:
                    for index in indexes:
                        cpp = entries[index]
                        if cpp["whole_error"] is None:
                            self.assertEqual(opened.read(index), unhex(cpp["whole_bytes"]), index)
                            continue
                        with self.assertRaises(quarnex.EntryError) as raised:
                            opened.read(index)
                        self.assertEqual(str(raised.exception), words(cpp["whole_error"]))
                        self.assertEqual(raised.exception.index, index)

    def test_a_reader_gives_what_the_cpp_stream_reads_then_its_error(self):
        for name in usable_archives():
            with self.subTest(archive=name), quarnex.open(archive(name)) as opened:
                for index, cpp in enumerate(described(name)["entries"]):
                    got = bytearray()
                    error = None
                    with opened.open_entry(index) as reader:
                        try:
                            while True:
                                piece = reader.read(1000)
                                if not piece:
                                    break
                                got += piece
                        except quarnex.EntryError as raised:
                            error = str(raised)
                    self.assertEqual(error, None if cpp["error"] is None else words(cpp["error"]))
                    if error is None:
                        self.assertEqual(bytes(got), unhex(cpp["bytes"]), index)
                    else:
                        # Where damage is found depends on how much each read asked for;
                        # up to there, the bytes agree.
                        expected = unhex(cpp["bytes"])
                        common = min(len(got), len(expected))
                        self.assertEqual(bytes(got[:common]), expected[:common], index)

    def test_a_reader_seeks_forward_and_back_as_a_file_does(self):
        """Back by inflating again, forward by reading on, from the end by reading to it;
        in stored and deflated entries alike, each position giving the entry's bytes."""
        tried = set()
        for name in ("large", "many"):
            with quarnex.open(archive(name)) as opened:
                for index, entry in enumerate(opened):
                    whole = opened.read(index)
                    if len(whole) >= 20000 and entry.deflated not in tried:
                        tried.add(entry.deflated)
                        self.assert_seeks(opened, index, entry, whole)
        self.assertEqual(tried, {False, True})

    def assert_seeks(self, opened, index, entry, whole):
        with self.subTest(index=index, deflated=entry.deflated), \
                opened.open_entry(index) as reader:
            self.assertIsInstance(reader, io.BufferedReader)
            self.assertTrue(reader.seekable())
            middle = len(whole) // 2
            self.assertEqual(reader.read(middle + 7), whole[:middle + 7])
            steps = [(0, io.SEEK_SET), (middle, io.SEEK_SET), (-5000, io.SEEK_CUR),
                     (100, io.SEEK_CUR), (-3000, io.SEEK_END), (10, io.SEEK_SET)]
            for offset, whence in steps:
                start = {io.SEEK_SET: 0, io.SEEK_CUR: reader.tell(),
                         io.SEEK_END: len(whole)}[whence]
                position = start + offset
                self.assertEqual(reader.seek(offset, whence), position)
                self.assertEqual(reader.tell(), position)
                self.assertEqual(reader.read(4096), whole[position:position + 4096])
            self.assertEqual(reader.seek(len(whole) + 5), len(whole) + 5)
            self.assertEqual(reader.read(), b"")
            reader.seek(0)
            self.assertEqual(reader.read(), whole)
            with self.assertRaises(ValueError):
                reader.seek(-1)

    def test_an_entry_is_named_by_index_entry_or_output_path(self):
        with quarnex.open(archive("hostile-names")) as opened:
            entries = opened.entries
            last = opened.read(len(entries) - 1)
            self.assertEqual(opened.read(-1), last)
            self.assertEqual(opened.read(entries[-1]), last)
            winner = opened.find("dup/same.txt")
            self.assertEqual(opened.read("dup/same.txt"), opened.read(winner.index))
            self.assertEqual(opened.read(b"dup\\same.txt"), opened.read(winner.index))
            with opened.open_entry("dup/same.txt") as reader:
                self.assertEqual(reader.read(), opened.read(winner.index))
            for missing in ("no/such/file", "../x"):
                with self.assertRaises(quarnex.NotFound):
                    opened.read(missing)
                with self.assertRaises(LookupError):
                    opened.open_entry(missing)
            for past in (len(entries), -len(entries) - 1):
                with self.assertRaises(IndexError):
                    opened.read(past)

    def test_a_reader_outlives_its_archive(self):
        opened = quarnex.open(archive("large"))
        expected = opened.read(1)
        reader = opened.open_entry(1)
        opened.close()
        del opened
        gc.collect()
        with reader:
            self.assertEqual(reader.read(), expected)


class ExtractionTest(unittest.TestCase):
    def assert_extracts_as_cpp(self, name, cpp_options=(), **options):
        cpp_folder, folder = fresh_folder(), fresh_folder()
        cpp = reference("extract", archive(name), cpp_folder, *cpp_options)
        events, result = extract_with_module(name, folder, **options)
        self.assertEqual(cpp["status"], "completed")
        self.assertEqual(heard(events), heard_by_cpp(cpp))
        self.assertEqual(tree(folder), tree(cpp_folder))
        self.assertEqual(result.status, "completed")
        self.assertEqual(counts(result), counts_heard(events))

    def test_extract_writes_and_tells_what_the_cpp_interface_does(self):
        for name in usable_archives():
            for workers in (0, 1):
                with self.subTest(archive=name, workers=workers):
                    self.assert_extracts_as_cpp(name, workers=workers)

    def test_include_chooses_as_the_cpp_chooser_does(self):
        with quarnex.open(archive("hostile-names")) as opened:
            chosen = [1, 5, 9, 11, 14]  # climbs out, a plain one, a later duplicate, ...
            paths = [opened.entries[5].output_path, opened.entries[11].output_path]
        only = ("--only", ",".join(map(str, chosen)))
        for include in (chosen, set(chosen), lambda entry: entry.index in chosen,
                        [chosen[0], chosen[2], chosen[4]] + paths):
            with self.subTest(include=include):
                self.assert_extracts_as_cpp("hostile-names", only, include=include)
        self.assert_extracts_as_cpp("hostile-names", ("--only", "5"), include=paths[0])
        with quarnex.open(archive("hostile-names")) as opened:
            with self.assertRaises(quarnex.NotFound):
                opened.extract(fresh_folder(), include=["no/such/file"])

    def test_keep_existing_keeps_as_the_cpp_interface_does(self):
        # What the first run leaves: a file of a later duplicate, a file where a folder goes.
        for name, first in (("hostile-names", [5, 8, 10]), ("mixed", [0, 2])):
            with self.subTest(archive=name):
                cpp_folder, folder = fresh_folder(), fresh_folder()
                reference("extract", archive(name), cpp_folder, "--only",
                          ",".join(map(str, first)))
                extract_with_module(name, folder, include=first)
                cpp = reference("extract", archive(name), cpp_folder, "--keep")
                events, result = extract_with_module(name, folder, keep_existing=True)
                self.assertEqual(heard(events), heard_by_cpp(cpp))
                self.assertEqual(tree(folder), tree(cpp_folder))
                self.assertEqual(counts(result), counts_heard(events))
                self.assertGreater(result.kept, 0)

    def test_the_counts_are_the_programs_closing_line(self):
        """Written, failed, skipped and kept entries, on one worker and on four: the
        library's counts, as the module gives them, are the figures the program prints."""
        # hostile-names has written, failed and skipped entries; the second run into the
        # same folder keeps what the first wrote.
        for workers in (1, 4):
            with self.subTest(workers=workers):
                folder, program_folder = fresh_folder(), fresh_folder()
                runs = [({}, []), ({"keep_existing": True}, ["-k"])]
                for options, flags in runs:
                    _, result = extract_with_module("hostile-names", folder, workers=workers,
                                                    **options)
                    said = program_counts(program_folder, flags, workers)
                    self.assertEqual({k: v for k, v in counts(result).items()
                                      if k in said}, said, flags)
                self.assertGreater(result.kept, 0)
                self.assertGreater(result.failed + result.skipped, 0)

    def test_test_hears_what_the_cpp_test_hears(self):
        for name in usable_archives():
            with self.subTest(archive=name), quarnex.open(archive(name)) as opened:
                events = []
                result = opened.test(progress=events.append)
                self.assertEqual(heard(events), heard_by_cpp(reference("test", archive(name))))
                self.assertEqual(counts(result), counts_heard(events))

    def test_a_folder_of_any_kind_of_path(self):
        expected = tree(self.cpp_extraction("mixed"))
        for to_path in (str, pathlib.Path, os.fsencode):
            with self.subTest(path=to_path.__name__):
                folder = fresh_folder()
                extract_with_module("mixed", to_path(folder))
                self.assertEqual(tree(folder), expected)

    def test_a_missing_folder_is_made_as_extractall_makes_it(self):
        expected = tree(self.cpp_extraction("mixed"))
        missing = os.path.join(fresh_folder(), "missing", "below")
        extract_with_module("mixed", missing)
        self.assertEqual(tree(missing), expected)
        # A folder that cannot be made is os.makedirs()'s error, and nothing is written.
        blocked = fresh_folder()
        with open(os.path.join(blocked, "a file"), "wb"):
            pass
        with quarnex.open(archive("mixed")) as opened:
            with self.assertRaises(OSError):
                opened.extract(os.path.join(blocked, "a file", "below"))
        self.assertEqual(os.listdir(blocked), ["a file"])

    @staticmethod
    def cpp_extraction(name):
        folder = fresh_folder()
        reference("extract", archive(name), folder)
        return folder


class CallbacksTest(unittest.TestCase):
    def test_progress_events_arrive_in_table_order(self):
        for name in ("large", "hostile-names"):
            cpp = heard_by_cpp(reference("extract", archive(name), fresh_folder()))
            for workers in (1, 0):
                with self.subTest(archive=name, workers=workers):
                    events = []

                    def progress(event):
                        gc.collect()  # the callbacks the library holds must stay alive
                        events.append(event)

                    with quarnex.open(archive(name)) as opened:
                        opened.extract(fresh_folder(), progress=progress, workers=workers,
                                       progress_bytes=4096)
                    self.assertEqual(heard(events), cpp)
                    self.assert_in_order(events)
                    if (name, workers) == ("large", 1):
                        steps = [e for e in events if e.kind == "progress"]
                        self.assertGreater(len(steps), 1)
        events, _ = extract_with_module("large", fresh_folder())
        self.assertNotIn("progress", [e.kind for e in events])

    def assert_in_order(self, events):
        """Entries in table order; an entry's steps between its start and its end."""
        last_index = -1
        started = None
        consumed = 0
        for event in events:
            if event.kind in ("started", "skipped"):
                self.assertGreater(event.index, last_index)
                last_index = event.index
            if event.kind == "started":
                started, consumed = event, 0
            elif event.kind in ("progress", "finished", "failed"):
                self.assertEqual((event.index, event.path), (started.index, started.path))
            if event.kind == "progress":
                self.assertGreaterEqual(event.bytes_consumed, consumed)
                self.assertLessEqual(event.bytes_consumed, event.stored_size)
                consumed = event.bytes_consumed
            if event.kind in ("finished", "failed"):
                started = None

    def test_cancel_stops_the_run_with_interrupted(self):
        with quarnex.open(archive("many")) as opened:
            count = len(opened.entries)
        for workers in (1, 2):
            with self.subTest(workers=workers), quarnex.open(archive("many")) as opened:
                folder = fresh_folder()
                events = []

                def progress(event):
                    events.append(event)
                    if [e.kind for e in events].count("started") == 2:
                        raise quarnex.Cancel

                with self.assertRaises(quarnex.Interrupted) as raised:
                    opened.extract(folder, progress=progress, workers=workers)
                result = raised.exception.result
                self.assertEqual(raised.exception.status, quarnex.Status.INTERRUPTED)
                self.assertEqual(result.status, "interrupted")
                # What was written is told, whole, and nothing else is there.
                finished = {opened.entries[e.index].output_path for e in events
                            if e.kind == "finished"}
                self.assertEqual(counts(result), counts_heard(events))
                self.assertEqual(result.written, len(finished))
                files = {path for path, content in tree(folder).items() if content is not None}
                self.assertEqual(files, finished)
                if workers == 1:  # more workers may have written them all before the cancel
                    self.assertLess(len(finished), count)
                # The entries under way were heard to their end.
                ends = [e.index for e in events if e.kind in ("finished", "interrupted")]
                self.assertEqual(sorted(ends),
                                 sorted(e.index for e in events if e.kind == "started"))
                self.assertEqual(len(ends), result.written + result.interrupted)

    def test_cancel_as_the_last_entry_ends_still_interrupts(self):
        """Nothing is left to stop, every file is written, and extract() still answers the
        Cancel with Interrupted."""
        for workers in (1, 2):
            with self.subTest(workers=workers), quarnex.open(archive("many")) as opened:
                last = len(opened.entries) - 1

                def progress(event):
                    if event.kind == "finished" and event.index == last:
                        raise quarnex.Cancel

                with self.assertRaises(quarnex.Interrupted) as raised:
                    opened.extract(fresh_folder(), progress=progress, workers=workers)
                self.assertEqual(raised.exception.status, quarnex.Status.INTERRUPTED)
                self.assertEqual(raised.exception.result.status, "interrupted")
                self.assertEqual(raised.exception.result.written, len(opened.entries))

    def test_an_exception_in_a_callback_comes_out_of_the_run(self):
        for raised in (LookupError("from the callback"), KeyboardInterrupt()):
            for where in ("progress", "include"):
                with self.subTest(exception=type(raised).__name__, where=where):
                    calls = []

                    def callback(argument):
                        calls.append(argument)
                        if len(calls) == 3:
                            raise raised
                        return True

                    folder = fresh_folder()
                    with quarnex.open(archive("many")) as opened:
                        caught = None
                        try:
                            opened.extract(folder, workers=1, **{where: callback})
                        except BaseException as exception:  # assertRaises drops the traceback
                            caught = exception
                            caught.traceback = exception.__traceback__
                        self.assertIs(caught, raised)
                        self.assertEqual(len(calls), 3)  # not called after it raised
                        files = [p for p, c in tree(folder).items() if c is not None]
                        self.assertLess(len(files), len(opened.entries))
                    frames = []
                    trace = caught.traceback
                    while trace is not None:
                        frames.append(trace.tb_frame.f_code.co_name)
                        trace = trace.tb_next
                    self.assertEqual(frames[-1], "callback")


class ErrorsTest(unittest.TestCase):
    def assert_refused_as_cpp(self, open_it, cpp, kind, filename):
        with self.assertRaises(kind) as raised:
            open_it()
        problem = raised.exception
        self.assertIsInstance(problem, quarnex.ArchiveError)
        self.assertEqual(problem.status, OPEN_STATUS[cpp["status"]])
        self.assertEqual(problem.filename, filename)
        if isinstance(problem, OSError):
            self.assertEqual(problem.strerror, words(cpp["problem"]))
            self.assertIsNotNone(problem.errno)
        else:
            self.assertEqual(str(problem), words(cpp["problem"]))

    def test_an_archive_that_cannot_be_used_raises_the_error_of_its_kind(self):
        """The error table: each kind of archive that cannot be used, the exception of the
        standard library's kind it raises (with the C++ interface's words) and its
        filename."""
        refused = [name for name in all_archives() if described(name)["status"] != "ok"]
        self.assertIn("not-an-archive", refused)
        bad = {"not_an_archive": quarnex.NotAnArchive, "damaged": quarnex.DamagedArchive}
        for name in refused:
            with open(archive(name), "rb") as file:
                data = file.read()
            kind = bad[described(name)["status"]]
            with self.subTest(archive=name):
                self.assertTrue(issubclass(kind, ValueError))
                self.assert_refused_as_cpp(lambda: quarnex.open(archive(name)), described(name),
                                           kind, archive(name))
                self.assert_refused_as_cpp(lambda: quarnex.from_bytes(data),
                                           described(name, memory=True), kind, None)
        missing = os.path.join(fresh_folder(), "missing.bfs")
        folder = fresh_folder()
        for path, kind in ((missing, FileNotFoundError), (folder, IsADirectoryError),
                           (pathlib.Path(missing), FileNotFoundError)):
            with self.subTest(path=path):
                # As open() names it: a path object by its text.
                self.assert_refused_as_cpp(lambda: quarnex.open(path),
                                           reference("describe", path), kind, os.fspath(path))
        unreadable = os.path.join(fresh_folder(), "unreadable.bfs")
        shutil.copy(archive(refused[0]), unreadable)
        os.chmod(unreadable, 0)
        if not os.access(unreadable, os.R_OK):  # root reads it all the same
            with self.assertRaises(PermissionError) as raised:
                quarnex.open(unreadable)
            self.assertEqual(raised.exception.filename, unreadable)

    def test_a_path_that_is_not_in_the_archive_is_a_key_error(self):
        with quarnex.open(archive("mixed")) as opened:
            for call in (opened.read, opened.open_entry):
                with self.subTest(call=call.__name__), self.assertRaises(KeyError) as raised:
                    call("no/such/file")
                self.assertIsInstance(raised.exception, quarnex.NotFound)
                self.assertIn("no/such/file", str(raised.exception))

    def test_a_closed_archive_refuses_every_call(self):
        opened = quarnex.open(archive("mixed"))
        with opened:
            self.assertTrue(opened.entries)  # made before: still refused once closed
        self.assertTrue(opened.closed)
        opened.close()  # again: nothing
        calls = {
            "entries": lambda: opened.entries,
            "declared_file_count": lambda: opened.declared_file_count,
            "find": lambda: opened.find("data/a.txt"),
            "find_name": lambda: opened.find_name(b"data", b"a.txt"),
            "read": lambda: opened.read(0),
            "open_entry": lambda: opened.open_entry(0),
            "extract": lambda: opened.extract(fresh_folder()),
            "test": lambda: opened.test(),
        }
        for name, call in calls.items():
            with self.subTest(call=name), self.assertRaises(ValueError):
                call()

    def test_closing_in_a_callback_closes_once_the_run_is_over(self):
        read_in_callback = []

        def progress(event):
            opened.close()  # the library still uses the handle: it stays open until the end
            read_in_callback.append(opened.read(event.index))

        with quarnex.open(archive("mixed")) as opened:
            expected = [opened.read(i) for i in range(len(opened.entries))]
            result = opened.test(progress=progress)
            self.assertTrue(opened.closed)
        self.assertEqual(result.written, len(expected))
        self.assertEqual(read_in_callback[-1], expected[-1])

    def test_arguments_the_c_calls_would_take_otherwise_are_refused(self):
        folder = fresh_folder()
        with quarnex.open(archive("mixed")) as opened:
            calls = {
                "negative workers": lambda: opened.extract(folder, workers=-1),
                "negative progress_bytes": lambda: opened.test(progress_bytes=-1),
                "a folder's path cut by NUL": lambda: opened.extract(folder + "\0/elsewhere"),
                "an archive's path cut by NUL": lambda: quarnex.open(archive("mixed") + "\0x"),
            }
            for name, call in calls.items():
                with self.subTest(call=name), self.assertRaises(ValueError):
                    call()
        self.assertEqual(os.listdir(folder), [])


class LoadingTest(unittest.TestCase):
    PROBE = ("import json, os, quarnex\n"
             "try:\n"
             "    if os.environ.get('LOAD'): quarnex.load_library(os.environ['LOAD'])\n"
             "    print(json.dumps([quarnex.library_path(), quarnex.version()]))\n"
             "except quarnex.LibraryError as problem:\n"
             "    print(json.dumps(['LibraryError', str(problem)]))\n")

    def probe(self, module_dir, environment):
        env = {k: v for k, v in os.environ.items() if k not in ("QUARNEX_LIBRARY", "LOAD")}
        env.update(environment, PYTHONPATH=module_dir)
        done = subprocess.run([sys.executable, "-c", self.PROBE], env=env, check=True,
                              stdout=subprocess.PIPE)
        return json.loads(done.stdout)

    def test_the_library_is_found_where_the_module_says(self):
        beside = fresh_folder()
        package = os.path.join(beside, "quarnex")
        shutil.copytree(os.path.join(MODULE_DIR, "quarnex"), package)
        shutil.copy(LIBRARY, os.path.join(package, "libquarnex.so.0"))
        missing = os.path.join(fresh_folder(), "libquarnex.so.0")
        cases = [
            ("the variable", MODULE_DIR, {"QUARNEX_LIBRARY": LIBRARY}, LIBRARY),
            ("beside the module", beside, {}, os.path.join(package, "libquarnex.so.0")),
            ("the variable first", beside, {"QUARNEX_LIBRARY": LIBRARY}, LIBRARY),
            ("the argument first", beside, {"QUARNEX_LIBRARY": missing, "LOAD": LIBRARY},
             LIBRARY),
        ]
        for case, module_dir, environment, expected in cases:
            with self.subTest(case=case):
                self.assertEqual(self.probe(module_dir, environment),
                                 [expected, quarnex.version()])

    def test_a_library_that_cannot_be_loaded_is_said(self):
        missing = os.path.join(fresh_folder(), "libquarnex.so.0")
        kind, words = self.probe(MODULE_DIR, {"QUARNEX_LIBRARY": missing})
        self.assertEqual(kind, "LibraryError")
        self.assertIn(missing, words)


if __name__ == "__main__":
    unittest.main()
