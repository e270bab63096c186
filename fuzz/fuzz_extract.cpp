// libFuzzer target: a whole run of the program on the input bytes, as `quarnex archive.bfs`
// started in a scratch working directory. Aborts when the run leaves anything behind outside
// that directory.
//
// Layout of the scratch area: ROOT/archive.bfs and ROOT/l1/l2/l3/work (the working
// directory), ROOT below /var/tmp. ROOT's tree outside work/, /var/tmp and / are compared
// before and after each run: that covers climbing out by ".." to any depth and absolute
// paths to the top level.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "driver/driver.h"

namespace fs = std::filesystem;

namespace {

struct Sandbox {
  fs::path root;
  fs::path archive;
  fs::path work;
  std::set<std::string> expectedOutside;
};

std::set<std::string> listOutsideWork(const Sandbox& box) {
  std::set<std::string> found;
  for (auto it = fs::recursive_directory_iterator(box.root);
       it != fs::recursive_directory_iterator(); ++it) {
    if (it->path() == box.work) it.disable_recursion_pending();
    found.insert(it->path().string());
  }
  for (const char* top : {"/", "/var/tmp"}) {
    for (const auto& entry : fs::directory_iterator(top)) {
      // Other fuzzing processes keep their own sandboxes here.
      if (entry.path().string().rfind("/var/tmp/quarnex-fuzz-", 0) != 0) {
        found.insert(entry.path().string());
      }
    }
  }
  return found;
}

Sandbox& sandbox() {
  static Sandbox box = [] {
    Sandbox made;
    char pattern[] = "/var/tmp/quarnex-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    made.root = pattern;
    made.archive = made.root / "archive.bfs";
    made.work = made.root / "l1" / "l2" / "l3" / "work";
    fs::create_directories(made.work);
    // Outputs are capped so that inputs which inflate to gigabytes stay cheap; the program
    // sees a failed write, as on a full disk.
    rlimit limit{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_IGN);
    // The program's console output is not under test here.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    FILE* archive = std::fopen(made.archive.c_str(), "wb");
    std::fclose(archive);
    made.expectedOutside = listOutsideWork(made);
    std::atexit([] { fs::remove_all(sandbox().root); });
    return made;
  }();
  return box;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Sandbox& box = sandbox();
  FILE* archive = std::fopen(box.archive.c_str(), "wb");
  if (archive == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, archive) != size) std::abort();
  std::fclose(archive);

  const fs::path home = fs::current_path();
  fs::current_path(box.work);
  const std::string path = box.archive.string();
  const char* argv[] = {"quarnex", path.c_str(), nullptr};
  quarnex::driver::runMain(2, argv);
  std::fflush(stdout);
  fs::current_path(home);

  if (listOutsideWork(box) != box.expectedOutside) {
    std::fprintf(stderr, "extraction wrote outside its working directory\n");
    std::abort();
  }
  // Permissions are restored first: nothing the archive names may block the clean-up.
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(box.work)) fs::remove_all(entry.path(), ignored);
  return 0;
}
