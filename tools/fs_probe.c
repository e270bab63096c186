// Tells which of the steps a whole-or-nothing write can be built from a folder's file system
// allows: a file without a name (O_TMPFILE) given one by linkat, a hard link, renameat2 with
// RENAME_NOREPLACE and RENAME_EXCHANGE, and whether names fold letter case or refuse a
// backslash. Run as `fs_probe FOLDER` on a mounted file system; it cleans up after itself.

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int folder = -1;

static void say(const char* what, int result) {
  printf("%-28s %s\n", what, result == 0 ? "yes" : strerror(errno));
}

static int makeFile(const char* name, const char* content) {
  const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  const ssize_t length = (ssize_t)strlen(content);
  const int result = write(fd, content, (size_t)length) == length ? 0 : -1;
  close(fd);
  return result;
}

static void probeTmpfile(void) {
  const int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  say("O_TMPFILE", fd < 0 ? -1 : 0);
  if (fd < 0) return;
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  say("linkat of an O_TMPFILE", linkat(AT_FDCWD, path, folder, "probe-tmp", AT_SYMLINK_FOLLOW));
  close(fd);
  unlinkat(folder, "probe-tmp", 0);
}

static void probeRenames(void) {
  makeFile("probe-a", "a");
  makeFile("probe-b", "b");
  say("linkat (hard link)", linkat(folder, "probe-a", folder, "probe-link", 0));
  unlinkat(folder, "probe-link", 0);
  // The kernel refuses RENAME_NOREPLACE onto an existing name itself; to a new name the file
  // system is asked, and one that knows no flags says EINVAL.
  const int noReplace = renameat2(folder, "probe-a", folder, "probe-c", RENAME_NOREPLACE);
  say("RENAME_NOREPLACE", noReplace);
  if (noReplace != 0) say("plain rename", renameat(folder, "probe-a", folder, "probe-c"));
  say("RENAME_EXCHANGE", renameat2(folder, "probe-c", folder, "probe-b", RENAME_EXCHANGE));
  say("plain rename over a file", renameat(folder, "probe-c", folder, "probe-b"));
  unlinkat(folder, "probe-b", 0);
}

static void probeNames(void) {
  makeFile("probe-Case", "x");
  struct stat seen;
  printf("%-28s %s\n", "folds letter case",
         fstatat(folder, "PROBE-CASE", &seen, 0) == 0 ? "yes" : "no");
  unlinkat(folder, "probe-Case", 0);
  static const char* const names[] = {"probe\\x", "probe:x", "probe?x", "probe*x", "probe\"x",
                                      "probe<x",  "probe|x", "probe.",  "probe ",  "aux"};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    char what[64];
    snprintf(what, sizeof what, "name \"%s\"", names[i]);
    say(what, makeFile(names[i], "x"));
    if (strcmp(names[i], "probe.") == 0) {
      printf("%-28s %s\n", "  and \"probe\" is it",
             fstatat(folder, "probe", &seen, 0) == 0 ? "yes" : "no");
    }
    unlinkat(folder, names[i], 0);
  }
}

// Last: fusefat has been seen to spin for good on the unlink after such a rename.
static void probeCaseRename(void) {
  makeFile("probe-d", "d");
  say("rename to another case", renameat(folder, "probe-d", folder, "PROBE-D"));
  fflush(stdout);
  say("unlink after it", unlinkat(folder, "PROBE-D", 0));
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fs_probe FOLDER\n");
    return 1;
  }
  folder = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    perror(argv[1]);
    return 1;
  }
  probeTmpfile();
  probeRenames();
  probeNames();
  probeCaseRename();
  close(folder);
  return 0;
}
