#pragma once

// Real file systems for end-to-end tests: FAT32, exFAT and NTFS, each made by its own mkfs
// in an image file of a scratch folder and mounted through FUSE, as a modder's stick or
// drive is. Mounting needs root, /dev/fuse and the file systems' tools; where one is
// missing, mount() says so and the test is skipped.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quarnex::testing {

struct FileSystemType {
  const char* title;
  bool foldsCase;                   // names that differ only in letter case are one file
  std::vector<std::string> format;  // the mkfs command, the image appended
  std::vector<std::string> mount;   // the mount command, then the image and the mount point
  const char* packages;             // Debian's packages of the two commands
  bool fromBlockDevice = false;     // its server takes a block device: a loop device it is
};

// FAT32, exFAT, NTFS, and NTFS mounted with windows_names.
const std::vector<FileSystemType>& fileSystemTypes();

class MountedFileSystem {
 public:
  // Makes an image of 64 MiB in `folder` and mounts it at folder/mnt; nullptr, with the
  // reason in `whyNot`, where that cannot be done here.
  static std::unique_ptr<MountedFileSystem> mount(const FileSystemType& type,
                                                  const std::filesystem::path& folder,
                                                  std::string& whyNot);
  // Made by mount(): `server` serves `root`, from `loopDevice` (empty: from the image).
  MountedFileSystem(std::filesystem::path root, pid_t server, std::string loopDevice);
  // Unmounts, whatever state the server is in.
  ~MountedFileSystem();
  MountedFileSystem(const MountedFileSystem&) = delete;
  MountedFileSystem& operator=(const MountedFileSystem&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // Stops the file system's server, so that every request to it waits, and lets it go on.
  void hold() const;
  void release() const;

 private:
  std::filesystem::path root_;
  pid_t server_;
  std::string loopDevice_;  // empty: mounted from the image itself
  // Ends a server still at work after a few minutes: one that hangs (fusefat has been seen
  // to spin on a request) would hold every test step that touches the mount for good;
  // ended, it fails them.
  std::jthread watchdog_;
};

// Of the running processes whose working directory is `folder`, the one that has handed
// the most bytes to write() so far; none once no process works there.
struct Writer {
  pid_t pid;
  std::int64_t written;
};
std::optional<Writer> busiestWriterIn(const std::filesystem::path& folder);

}  // namespace quarnex::testing
