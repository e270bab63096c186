// libFuzzer target: a whole run of the program on the input bytes, as `quarnex archive.bfs`
// started in a scratch working directory. Aborts when the run leaves anything behind outside
// that directory. Built a second time with QUARNEX_FUZZ_LIBRARY, it extracts through the
// library's public call instead, on two workers, into the same directory named as a folder
// from elsewhere.
//
// Layout of the scratch area: ROOT/archive.bfs, ROOT/outside/sentinel and ROOT/l1/l2/l3/work
// (the working directory), ROOT below /var/tmp. Before each run, work/ holds a symbolic link
// "l" to ROOT/outside, "s" to the sentinel and a hard link "h" to it: an archive that names
// them must replace them or fail, never write through them. ROOT's tree outside work/, the
// sentinel's content, /var/tmp and / are compared before and after each run: that covers
// climbing out by ".." to any depth, absolute paths to the top level, and links.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#ifdef QUARNEX_FUZZ_LIBRARY
#include "quarnex/quarnex.h"
#else
#include "driver/driver.h"
#endif

namespace fs = std::filesystem;

namespace {

struct Sandbox {
  fs::path root;
  fs::path archive;
  fs::path work;
  fs::path sentinel;
  std::set<std::string> expectedOutside;
};

constexpr char SENTINEL[] = "sentinel";

std::string contentOf(const fs::path& path) {
  std::string content;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[64];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
      content.append(buffer, got);
    }
    std::fclose(file);
  }
  return content;
}

// The links an archive must not write through.
void plantLinks(const Sandbox& box) {
  fs::create_directory_symlink(box.sentinel.parent_path(), box.work / "l");
  fs::create_symlink(box.sentinel, box.work / "s");
  fs::create_hard_link(box.sentinel, box.work / "h");
}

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
    made.sentinel = made.root / "outside" / "sentinel";
    fs::create_directories(made.sentinel.parent_path());
    FILE* sentinel = std::fopen(made.sentinel.c_str(), "wb");
    if (sentinel == nullptr || std::fputs(SENTINEL, sentinel) < 0) std::abort();
    std::fclose(sentinel);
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

#ifdef QUARNEX_FUZZ_LIBRARY
// What extraction tells is not under test here.
class Silent final : public quarnex::ExtractObserver {
 public:
  void skipped(std::size_t, const std::optional<std::string>&, const std::string&) override {}
  void started(std::size_t, const std::string&, std::uint32_t) override {}
  void finished(const std::optional<std::string>&, std::uint64_t) override {}
};

void extract(const Sandbox& box) {
  const quarnex::Archive archive = quarnex::Archive::open(box.archive.string());
  Silent silent;
  quarnex::ExtractOptions options;
  options.workers = 2;
  archive.extract(box.work.string(), silent, options);
}
#else
// The program's messages on standard error (it repeats its verdicts there when its output is
// not a terminal) are not under test either: the stdio stream is pointed at the null device
// while it runs. The descriptor stays, for the sanitizers' and the fuzzer's own reports.
void extract(const Sandbox& box) {
  static FILE* const nowhere = std::fopen("/dev/null", "w");
  if (nowhere == nullptr) std::abort();
  const fs::path home = fs::current_path();
  fs::current_path(box.work);
  FILE* const errors = stderr;
  stderr = nowhere;
  quarnex::driver::runMain({box.archive.string()});
  std::fflush(stdout);
  std::fflush(stderr);
  stderr = errors;
  fs::current_path(home);
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Sandbox& box = sandbox();
  FILE* archive = std::fopen(box.archive.c_str(), "wb");
  if (archive == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, archive) != size) std::abort();
  std::fclose(archive);

  plantLinks(box);
  extract(box);

  if (listOutsideWork(box) != box.expectedOutside || contentOf(box.sentinel) != SENTINEL) {
    std::fprintf(stderr, "extraction wrote outside its working directory\n");
    std::abort();
  }
  // The next input starts from an empty folder.
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(box.work)) fs::remove_all(entry.path(), ignored);
  return 0;
}
