/*
 * Builds an archive whose folders collide with existing files, kills an extraction midway, and
 * checks that no old content was lost and that later runs recover. The archive builder and the
 * check derive names and contents from the same numbering, so both need the same `conflicts`.
 * Faults gather in one string across the three runs, so an early fault does not hide later ones.
 */
#include "support/give_way.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <vector>

#include "support/program.h"

namespace quarnex::testing {
namespace fs = std::filesystem;

namespace {

std::string folderName(int n) {
  return "g/b" + std::to_string(n);
}

void writeFile(const fs::path& path, const Bytes& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()),
             static_cast<std::streamsize>(content.size()));
}

// Whether a file of `folder` moved aside from `name` holds the old content of entry `n`.
bool movedAside(const fs::path& folder, const std::string& name, int n) {
  for (const auto& item : fs::directory_iterator(folder)) {
    const std::string itemName = item.path().filename().string();
    // The `.old~` before the name keeps entries apart: for b1, a name ending in `.old~b11` does
    // not match. Comparing the content also rules out a partial copy.
    if (itemName.starts_with(".quarnex") && itemName.ends_with(".old~" + name) &&
        readFile(item.path()) == text("old " + std::to_string(n))) {
      return true;
    }
  }
  return false;
}

}  // namespace

Bytes giveWayArchive(int conflicts) {
  std::vector<ArchiveEntry> entries;
  for (int n = 0; n < conflicts; ++n) {
    entries.push_back({folderName(n), "c", text("new " + std::to_string(n))});
  }
  return buildArchive(entries);
}

std::string killWhileFilesGiveWay(const std::string& archive, const fs::path& work, int conflicts,
                                  std::size_t killAfter, int workers) {
  for (int n = 0; n < conflicts; ++n) {
    writeFile(work / folderName(n), text("old " + std::to_string(n)));
  }
  // SIGKILL cannot be caught, so the program gets no chance to tidy up. The comparison is strict:
  // with `killAfter` 3, the condition holds at the fourth newline.
  RunOptions options{.environment = {"QUARNEX_WORKERS=" + std::to_string(workers)},
                     .interruptWhen =
                         [killAfter](const std::string& output) {
                           return static_cast<std::size_t>(
                                      std::count(output.begin(), output.end(), '\n')) > killAfter;
                         },
                     .interruptSignal = SIGKILL};
  options.timeoutSeconds = 120;
  runQuarnex({archive}, work, options);
  std::string faults;
  for (int n = 0; n < conflicts; ++n) {
    const fs::path name = work / folderName(n);
    // Links are not followed, and a missing name gives a status that is neither file nor folder,
    // leaving only the moved-aside file to account for it.
    const auto status = fs::symlink_status(name);
    const bool oldStands =
        fs::is_regular_file(status) && readFile(name) == text("old " + std::to_string(n));
    const bool newStands =
        fs::is_directory(status) && readFile(name / "c") == text("new " + std::to_string(n));
    if (!oldStands && !newStands && !movedAside(work / "g", "b" + std::to_string(n), n)) {
      faults += folderName(n) + " holds neither, and no file moved aside holds the old one; ";
    }
  }
  // The next run puts a file moved aside back (and, asked to keep files, keeps it).
  RunOptions keep{.environment = options.environment};
  keep.timeoutSeconds = 120;
  runQuarnex({"-k", archive}, work, keep);
  for (int n = 0; n < conflicts; ++n) {
    const fs::path name = work / folderName(n);
    // Either outcome counts here, the old file or the new folder; only an absent name is a fault.
    if (!fs::exists(fs::symlink_status(name))) faults += folderName(n) + " was not put back; ";
  }
  RunOptions again{.environment = options.environment};
  again.timeoutSeconds = 120;
  const ProgramRun next = runQuarnex({archive}, work, again);
  if (next.exitStatus != 0) faults += "the next run ended with " + std::to_string(next.exitStatus);
  std::vector<std::string> expected{"g"};
  for (int n = 0; n < conflicts; ++n) {
    expected.push_back(folderName(n));
    expected.push_back(folderName(n) + "/c");
  }
  // Numeric order is not string order: g/b10 sorts before g/b2. The binary search below needs
  // sorted names.
  std::sort(expected.begin(), expected.end());
  const std::vector<std::string> tree = listTree(work);
  if (tree != expected) {
    for (const std::string& name : tree) {
      if (!std::binary_search(expected.begin(), expected.end(), name)) {
        faults += name + " is left; ";
      }
    }
    // When an extra name hides a missing one in the count, the loop above has already reported the
    // extra.
    if (tree.size() < expected.size()) faults += "names are missing; ";
  }
  return faults;
}

}  // namespace quarnex::testing
