#include "support/mounted_filesystem.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace quarnex::testing {

namespace fs = std::filesystem;

const std::vector<FileSystemType>& fileSystemTypes() {
  static const std::vector<FileSystemType> types{
      {.title = "Fat32",
       .foldsCase = true,
       .format = {"mkfs.vfat", "-F", "32"},
       .mount = {"fusefat", "-s", "-o", "rw+"},
       .packages = "dosfstools fusefat"},
      // exfat-fuse asks the kernel for a block device when run as root.
      {.title = "Exfat",
       .foldsCase = true,
       .format = {"mkfs.exfat"},
       .mount = {"mount.exfat-fuse"},
       .packages = "exfatprogs exfat-fuse",
       .fromBlockDevice = true},
      {.title = "Ntfs",
       .foldsCase = false,
       .format = {"mkntfs", "-F", "-f", "-q"},
       .mount = {"ntfs-3g"},
       .packages = "ntfs-3g"},
      {.title = "NtfsWindowsNames",
       .foldsCase = false,
       .format = {"mkntfs", "-F", "-f", "-q"},
       .mount = {"ntfs-3g", "-o", "windows_names"},
       .packages = "ntfs-3g"},
  };
  return types;
}

namespace {

using Clock = std::chrono::steady_clock;

// The full path of a program on PATH or in the system's own folders (root's tools are in
// sbin, which a test's PATH may lack); empty when there is none.
std::string findTool(const std::string& name) {
  std::string folders = "/usr/sbin:/sbin:/usr/bin:/bin";
  if (const char* path = std::getenv("PATH")) folders = std::string(path) + ":" + folders;
  std::istringstream list(folders);
  for (std::string folder; std::getline(list, folder, ':');) {
    std::string candidate = folder;
    candidate.append("/").append(name);
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

struct ToolRun {
  int status = -1;  // -1: did not exit in time, or did not start
  std::string output;
};

// Runs a command with its output (standard output and error) caught in a file, not a pipe:
// a server that detaches keeps its copy of a pipe open for as long as it runs.
ToolRun runTool(const std::vector<std::string>& command, double seconds = 20) {
  ToolRun run;
  char outputName[] = "/tmp/quarnex-tool-XXXXXX";
  const int outputFile = mkstemp(outputName);
  if (outputFile < 0) return run;
  const std::string program = findTool(command.front());
  std::vector<std::string> arguments = command;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(outputFile, STDOUT_FILENO);
    dup2(outputFile, STDERR_FILENO);
    const int nothing = open("/dev/null", O_RDONLY);
    dup2(nothing, STDIN_FILENO);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(outputFile);
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  pid_t done = 0;
  while (child > 0 && (done = waitpid(child, &status, WNOHANG)) == 0 && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (child > 0 && done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  } else if (done == child && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  std::ifstream caught(outputName);
  run.output.assign(std::istreambuf_iterator<char>(caught), std::istreambuf_iterator<char>());
  fs::remove(outputName);
  return run;
}

std::string failure(const std::vector<std::string>& command, const ToolRun& run) {
  std::string line;
  for (const std::string& word : command) line += (line.empty() ? "" : " ") + word;
  return line + (run.status < 0 ? " did not end" : " failed (" + std::to_string(run.status) + ")") +
         ": " + run.output;
}

// What stands in /proc/PID/NAME, or "" when that process is gone. Read with read(): a
// process that ends while it is read makes read() fail, which a stream would throw for.
std::string procFile(const std::string& pid, const char* name) {
  std::string content;
  const int fd = open(("/proc/" + pid + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return content;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
    content.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return content;
}

// The servers detach as they mount: the one serving `root` is found by its command line,
// which names the mount point.
pid_t serverOf(const fs::path& root) {
  std::error_code ignored;
  for (fs::directory_iterator entry("/proc", ignored), end; entry != end;
       entry.increment(ignored)) {
    const std::string pid = entry->path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::istringstream arguments(procFile(pid, "cmdline"));
    for (std::string argument; std::getline(arguments, argument, '\0');) {
      if (argument == root.string()) return static_cast<pid_t>(std::stol(pid));
    }
  }
  return -1;
}

bool isMountPoint(const fs::path& root) {
  // Each line of mountinfo: id, parent id, device, root in the file system, mount point, ...
  std::istringstream mounts(procFile("self", "mountinfo"));
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, inside, mountPoint;
    if (fields >> id >> parent >> device >> inside >> mountPoint && mountPoint == root.string())
      return true;
  }
  return false;
}

bool running(pid_t pid) {
  const std::string stat = procFile(std::to_string(pid), "stat");
  const std::size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

// Why this machine cannot mount `type`, or "" when it can.
std::string missingForMount(const FileSystemType& type) {
  if (geteuid() != 0) return "mounting an image needs root";
  const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) return std::string("no usable /dev/fuse: ") + std::strerror(errno);
  close(fuse);
  std::vector<std::string> tools{type.format.front(), type.mount.front()};
  if (type.fromBlockDevice) tools.emplace_back("losetup");
  for (const std::string& tool : tools) {
    if (findTool(tool).empty()) {
      return "needs " + tool + " (Debian: " + type.packages + (tool == "losetup" ? " mount" : "") +
             ")";
    }
  }
  return "";
}

}  // namespace

std::unique_ptr<MountedFileSystem> MountedFileSystem::mount(const FileSystemType& type,
                                                            const fs::path& folder,
                                                            std::string& whyNot) {
  whyNot = missingForMount(type);
  if (!whyNot.empty()) return nullptr;
  const fs::path image = folder / (std::string(type.title) + ".img");
  const fs::path root = folder / "mnt";
  std::ofstream(image, std::ios::binary).close();
  fs::resize_file(image, std::uintmax_t{64} << 20);
  fs::create_directories(root);

  std::vector<std::string> format = type.format;
  format.push_back(image.string());
  if (const ToolRun made = runTool(format); made.status != 0) {
    whyNot = failure(format, made);
    return nullptr;
  }
  std::string device = image.string();
  std::string loopDevice;
  if (type.fromBlockDevice) {
    const std::vector<std::string> attach{"losetup", "--find", "--show", image.string()};
    const ToolRun attached = runTool(attach);
    if (attached.status != 0) {
      whyNot = "no loop device for the image: " + failure(attach, attached);
      return nullptr;
    }
    loopDevice = attached.output.substr(0, attached.output.find('\n'));
    device = loopDevice;
  }
  std::vector<std::string> mount = type.mount;
  mount.push_back(device);
  mount.push_back(root.string());
  const ToolRun mounted = runTool(mount);
  // From here on the object undoes what was done, however far it got.
  auto made = std::make_unique<MountedFileSystem>(root, serverOf(root), loopDevice);
  if (mounted.status != 0 || !isMountPoint(root) || made->server_ < 0) {
    whyNot = failure(mount, mounted);
    return nullptr;
  }
  return made;
}

MountedFileSystem::MountedFileSystem(fs::path root, pid_t server, std::string loopDevice)
    : root_(std::move(root)), server_(server), loopDevice_(std::move(loopDevice)) {
  watchdog_ = std::jthread([server](const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, std::chrono::minutes(3), [] { return false; });
    if (!stop.stop_requested() && server > 0) kill(server, SIGKILL);
  });
}

MountedFileSystem::~MountedFileSystem() {
  watchdog_.request_stop();
  watchdog_.join();
  release();
  const std::string tool = !findTool("fusermount3").empty() ? "fusermount3" : "fusermount";
  if (runTool({tool, "-u", root_.string()}, 10).status != 0) {
    runTool({"umount", "-l", root_.string()}, 10);
  }
  // A server that hangs (fusefat can spin on a request) is ended, which fails whatever
  // still waits on it; the loop device is let go once its server has closed it.
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (running(server_) && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (server_ > 0 && running(server_)) kill(server_, SIGKILL);
  if (!loopDevice_.empty()) runTool({"losetup", "-d", loopDevice_}, 10);
}

// mount() made sure server_ is a process id: -1 would reach every process.
void MountedFileSystem::hold() const {
  if (server_ > 0) kill(server_, SIGSTOP);
}

void MountedFileSystem::release() const {
  if (server_ > 0) kill(server_, SIGCONT);
}

std::optional<Writer> busiestWriterIn(const fs::path& folder) {
  std::optional<Writer> busiest;
  std::error_code ignored;
  for (fs::directory_iterator entry("/proc", ignored), end; entry != end;
       entry.increment(ignored)) {
    const std::string pid = entry->path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code gone;
    if (fs::read_symlink(entry->path() / "cwd", gone) != folder || gone) continue;
    std::istringstream io(procFile(pid, "io"));
    std::int64_t written = 0;
    for (std::string key; io >> key;) {
      if (key == "wchar:") io >> written;
    }
    if (!busiest || written > busiest->written) {
      busiest = Writer{static_cast<pid_t>(std::stol(pid)), written};
    }
  }
  return busiest;
}

}  // namespace quarnex::testing
