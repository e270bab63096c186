// The machine's faults put in through its seam around the Windows build's own file calls
// (filesystem_windows.cpp, native_file_windows.cpp), run under Wine: built by MinGW-w64
// against that build's libquarnex.a (windows_machine_faults.cmake), since the suite's other
// tests run this system's code in their own process. A refused open of the archive, a
// folder or a file that cannot be made, a short write, a full disk on a write and memory
// that cannot be had for the write buffer: each fails as the real call would, an old file
// at the name stays, and no other name is left behind. Prints "N passed, M failed".

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "platform/input_file.h"
#include "platform/machine.h"
#include "platform/output_file.h"

namespace {

namespace fs = std::filesystem;
using quarnex::platform::Directory;

constexpr const char* NO_SPACE = "No space left on device";

enum class Call { none, openArchive, makeFolder, beginFile, shortWrite, fullOnWrite, writeBuffer };

class FaultyMachine final : public quarnex::platform::MachineWrapper {
 public:
  explicit FaultyMachine(Call call) : call_(call) {}

  std::intptr_t openForReading(const std::string& path, std::uint64_t& size,
                               std::string& error) override {
    if (call_ == Call::openArchive) return refuse(error);
    return MachineWrapper::openForReading(path, size, error);
  }
  std::intptr_t openForReading(const std::wstring& path, std::uint64_t& size,
                               std::string& error) override {
    if (call_ == Call::openArchive) return refuse(error);
    return MachineWrapper::openForReading(path, size, error);
  }
  void enterFolder(quarnex::platform::FolderEntry& entry) override {
    if (call_ == Call::makeFolder && entry.make) {
      entry.error = NO_SPACE;
      entry.step = Directory::Step::failed;
      return;
    }
    MachineWrapper::enterFolder(entry);
  }
  void beginFile(quarnex::platform::FileBeginning& beginning) override {
    if (call_ == Call::beginFile) {
      beginning.error = NO_SPACE;
      beginning.creation = Directory::Creation::failed;
      return;
    }
    MachineWrapper::beginFile(beginning);
  }
  std::size_t writeAll(std::intptr_t file, const unsigned char* bytes, std::size_t count,
                       std::string& error) override {
    if (call_ != Call::shortWrite && call_ != Call::fullOnWrite) {
      return MachineWrapper::writeAll(file, bytes, count, error);
    }
    const std::size_t reached =
        call_ == Call::shortWrite ? MachineWrapper::writeAll(file, bytes, count / 2, error) : 0;
    error = NO_SPACE;
    return reached;
  }
  void* allocate(quarnex::platform::Memory use, std::size_t bytes) override {
    if (call_ == Call::writeBuffer && use == quarnex::platform::Memory::writeBuffer) return nullptr;
    return MachineWrapper::allocate(use, bytes);
  }

 private:
  static std::intptr_t refuse(std::string& error) {
    error = "Permission denied";
    return -1;
  }
  const Call call_;
};

int passed = 0;
int failed = 0;

void check(bool holds, const std::string& what) {
  if (holds) {
    ++passed;
  } else {
    ++failed;
    std::printf("FAILED: %s\n", what.c_str());
  }
}

std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> listing(const fs::path& root) {
  std::vector<std::string> names;
  for (const fs::directory_entry& item : fs::recursive_directory_iterator(root)) {
    names.push_back(fs::relative(item.path(), root).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct FileCase {
  const char* title;
  Call call;
  std::size_t bytes;  // written in one piece: large ones go straight to the file
  Directory::Creation creation;
  const char* error;  // after create() when it failed, else after place()
};

// One file written into `folder`/v/f through OutputFile, with `old` standing at v/f first
// (or nothing, when empty).
void runFileCase(const FileCase& c, const fs::path& folder, const std::string& old) {
  const std::string title =
      std::string(c.title) + (old.empty() ? "" : ", an old file stands there");
  fs::create_directories(folder / "v");
  if (!old.empty()) std::ofstream(folder / "v/f", std::ios::binary) << old;
  const Directory top = Directory::at(folder.wstring());
  FaultyMachine faulty(c.call);
  const quarnex::platform::MachineSwap swap(faulty);
  Directory v;
  std::string error;
  check(top.enter("v", true, v, error) == Directory::Step::entered, title + ": enters v");
  quarnex::platform::OutputFile out;
  const Directory::Creation creation = out.create(v, "f", quarnex::platform::FileIdentity{});
  check(creation == c.creation, title + ": creation");
  bool placed = false;
  if (creation == Directory::Creation::created) {
    const std::string bytes(c.bytes, 'n');
    try {
      out.write(bytes.data(), bytes.size());
      placed = out.place();
    } catch (const std::bad_alloc&) {
      out.discard();
      check(c.call == Call::writeBuffer, title + ": out of memory where the buffer is refused");
    }
  }
  check(placed == (c.error == nullptr), title + ": placed");
  if (c.error != nullptr && c.call != Call::writeBuffer) {
    check(out.error() == c.error, title + ": the reason, " + out.error());
  }
  const std::string expected = placed ? std::string(c.bytes, 'n') : old;
  const std::vector<std::string> names = listing(folder);
  const std::vector<std::string> wanted =
      expected.empty() ? std::vector<std::string>{"v"} : std::vector<std::string>{"v", "v/f"};
  check(names == wanted, title + ": nothing but what should stand there");
  if (!expected.empty()) check(contentOf(folder / "v/f") == expected, title + ": content");
}

}  // namespace

int main() {
  const fs::path scratch = fs::temp_directory_path() / "quarnex-windows-machine-faults";
  fs::remove_all(scratch);
  fs::create_directories(scratch);

  {  // The archive cannot be opened: its reason is the machine's, by either path type.
    std::ofstream(scratch / "a.bfs", std::ios::binary) << "bfs1";
    FaultyMachine faulty(Call::openArchive);
    const quarnex::platform::MachineSwap swap(faulty);
    const auto wide = quarnex::platform::InputFile::open((scratch / "a.bfs").wstring());
    const auto narrow = quarnex::platform::InputFile::open((scratch / "a.bfs").string());
    check(!wide.isOpen() && wide.openError() == "Permission denied", "archive refused (wide)");
    check(!narrow.isOpen() && narrow.openError() == "Permission denied", "archive refused");
  }
  {  // A folder that cannot be made is not there.
    const Directory top = Directory::at(scratch.wstring());
    FaultyMachine faulty(Call::makeFolder);
    const quarnex::platform::MachineSwap swap(faulty);
    Directory into;
    std::string error;
    check(top.enter("new", true, into, error) == Directory::Step::failed && error == NO_SPACE,
          "folder refused");
    check(!fs::exists(scratch / "new"), "folder refused: nothing made");
  }
  if (sizeof(std::size_t) == sizeof(unsigned)) {  // the 32-bit build
    // zlib's count of items times their size, when it overflows, is no memory at all,
    // never a smaller piece.
    FaultyMachine faulty(Call::none);
    const quarnex::platform::MachineSwap swap(faulty);
    check(quarnex::platform::allocateForZlib(&faulty, 1U << 20, 1U << 20) == nullptr,
          "zlib's overflowing size");
  }
  const FileCase cases[] = {
      {"the real machine", Call::none, 300'000, Directory::Creation::created, nullptr},
      {"file refused", Call::beginFile, 10, Directory::Creation::failed, NO_SPACE},
      {"short write", Call::shortWrite, 300'000, Directory::Creation::created, NO_SPACE},
      {"full disk on a write", Call::fullOnWrite, 300'000, Directory::Creation::created, NO_SPACE},
      {"full disk on a buffered write", Call::fullOnWrite, 10, Directory::Creation::created,
       NO_SPACE},
      {"no memory for the write buffer", Call::writeBuffer, 10, Directory::Creation::created, ""},
  };
  int round = 0;
  for (const FileCase& c : cases) {
    for (const std::string old : {"", "the old file"}) {
      const fs::path folder = scratch / ("case" + std::to_string(round++));
      runFileCase(c, folder, old);
    }
  }
  fs::remove_all(scratch);
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
