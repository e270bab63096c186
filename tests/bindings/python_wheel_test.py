"""The wheel as a user gets it: built by tools/make-wheel from this build's library,
installed into a fresh virtual environment with pip (no index, no network), and used there
from a folder that holds no source: it lists, finds, reads (seeking back too) and extracts
an archive with the library the wheel brought, and raises the error of each kind.

Run by ctest (bindings/python/CMakeLists.txt) with QUARNEX_LIBRARY (this build's shared
library), QUARNEX_PYTHON_REFERENCE (which writes the archives), QUARNEX_PYTHON_SCRATCH.
"""

import glob
import os
import shutil
import subprocess
import sys
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
LIBRARY = os.environ["QUARNEX_LIBRARY"]
REFERENCE = os.environ["QUARNEX_PYTHON_REFERENCE"]
SCRATCH = os.environ["QUARNEX_PYTHON_SCRATCH"]

# Runs inside the environment, in the scratch folder: every check is an assert, and the
# last line says where the package and its library came from.
USER = r'''
import io, os, sys, quarnex
archives, out = sys.argv[1], sys.argv[2]
def path(name):
    return os.path.join(archives, name + ".bfs")

with quarnex.open(path("hostile-names")) as archive:
    assert len(archive) == len(list(archive)) > 0
    written = [e for e in archive if e.outcome == "written"]
    entry = archive.find(written[0].output_path)
    assert entry is not None and entry.outcome == "written"
    whole = archive.read(entry)
    assert whole == archive.read(entry.output_path)
with quarnex.open(path("large")) as archive:
    big = max(archive, key=lambda e: e.stored_size)
    whole = archive.read(big)
    with archive.open_entry(big) as reader:
        assert reader.read(1000) == whole[:1000]
        assert reader.seek(10) == 10 and reader.read(20) == whole[10:30]
        reader.seek(-50, io.SEEK_END)
        assert reader.read() == whole[-50:]
    result = archive.extract(os.path.join(out, "made", "here"))
    assert result.written == len(archive) and result.failed == 0, result
    assert open(os.path.join(out, "made", "here", big.output_path), "rb").read() == whole

missing = os.path.join(out, "missing.bfs")
table = [(missing, FileNotFoundError, quarnex.ArchiveNotFound),
         (out, IsADirectoryError, quarnex.ArchiveIsAFolder),
         (path("not-an-archive"), ValueError, quarnex.NotAnArchive),
         (path("file-count-too-large"), ValueError, quarnex.DamagedArchive)]
for where, standard, own in table:
    try:
        quarnex.open(where)
    except standard as problem:
        assert type(problem) is own, (where, type(problem))
        assert problem.filename == where, (where, problem.filename)
    else:
        raise AssertionError(f"{where} opened")
with quarnex.open(path("mixed")) as archive:
    try:
        archive.read("no/such/file")
    except KeyError:
        pass
    else:
        raise AssertionError("a path not in the archive was read")
print(quarnex.__file__, quarnex.library_path())
'''


class WheelTest(unittest.TestCase):
    def test_a_fresh_environment_installs_the_wheel_and_uses_it(self):
        shutil.rmtree(SCRATCH, ignore_errors=True)
        archives = os.path.join(SCRATCH, "archives")
        os.makedirs(archives)
        subprocess.run([REFERENCE, "archives", archives], check=True)
        wheels = os.path.join(SCRATCH, "dist")
        subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make-wheel"),
                        "linux_x86_64", LIBRARY, wheels], check=True, stdout=subprocess.DEVNULL)
        wheel, = glob.glob(os.path.join(wheels, "quarnex-*-py3-none-linux_x86_64.whl"))
        environment = os.path.join(SCRATCH, "venv")
        subprocess.run([sys.executable, "-m", "venv", environment], check=True)
        python = os.path.join(environment, "bin", "python")
        clean = {k: v for k, v in os.environ.items()
                 if k not in ("PYTHONPATH", "QUARNEX_LIBRARY", "PYTHONHOME")}
        subprocess.run([python, "-m", "pip", "install", "--no-index", "--quiet",
                        "--disable-pip-version-check", wheel], check=True, env=clean)
        out = os.path.join(SCRATCH, "out")
        os.makedirs(out)
        done = subprocess.run([python, "-c", USER, archives, out], cwd=out, env=clean,
                              check=True, stdout=subprocess.PIPE, text=True)
        module, library = done.stdout.split()
        installed = os.path.join(environment, "lib")
        self.assertTrue(module.startswith(installed), module)
        self.assertEqual(library, os.path.join(os.path.dirname(module), "libquarnex.so.0"))


if __name__ == "__main__":
    unittest.main()
