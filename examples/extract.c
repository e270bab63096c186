/* Extracts a bfs1 archive into a folder through the library's C interface (quarnex_extract),
 * one line for each entry event it hears: started, progress, finished, failed, skipped,
 * interrupted; a last line gives the library's counts of what the run did
 * (quarnex_archive_summary). Ctrl+C (SIGINT) stops the run cleanly: a signal
 * handler sets a flag, and the callback, seeing it, returns nonzero; no entry starts after
 * that, those under way end, whole or not written at all, and quarnex_extract() answers
 * QUARNEX_INTERRUPTED. A second Ctrl+C ends the program at once.
 *
 *   extract_c [OPTIONS] ARCHIVE.bfs FOLDER
 *     --workers N         threads that write (default 0: one per processor, up to 16)
 *     --progress BYTES    a progress line each time BYTES more of an entry's stored bytes
 *                         are taken (default 1048576; 0: none)
 *     --keep-existing     keep a file that stands where an entry goes, and skip the entry
 *     --stop-after N      stop as Ctrl+C does after the callback heard N events (any kind,
 *                         printed or not): raises SIGINT itself, to see what a stop
 *                         leaves, or to test it
 *
 * FOLDER must exist. The exit status is 0 when every entry was written or skipped, 1 when
 * an entry failed or the extraction could not be done, 2 for a wrong command line, 130
 * when the run was interrupted. Paths are shown as extraction writes them (relative to
 * FOLDER, names joined by '/'), or, for an entry whose path breaks a rule, as the archive
 * spells it, control characters escaped.
 * (On Windows argv is in the ANSI code page; a program that takes any path uses wmain,
 * quarnex_archive_open_w and quarnex_extract_w.) */

#include <errno.h>
#include <inttypes.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <quarnex/quarnex_c.h>

/* Set by the handler of SIGINT; read by the callback. */
static volatile sig_atomic_t interrupted = 0;

static void on_interrupt(int signal_number) {
  interrupted = 1;
  /* The next one takes its default course: it ends the program. */
  signal(signal_number, SIG_DFL);
}

/* What the callback keeps between events. */
struct run {
  const quarnex_archive* archive;
  uint64_t stop_after; /* 0: never */
  uint64_t events;
};

/* What a fault code (enum quarnex_fault) says, in brief; the event's reason gives the
 * particulars. */
static const char* fault_meaning(int fault) {
  switch (fault) {
    case QUARNEX_FAULT_NAME_RULE:
      return "its path breaks a rule";
    case QUARNEX_FAULT_ARCHIVE_ITSELF:
      return "it would be the archive itself";
    case QUARNEX_FAULT_EXISTING_KEPT:
      return "what stands there is kept";
    case QUARNEX_FAULT_CANNOT_CREATE:
      return "its file cannot be made";
    case QUARNEX_FAULT_DAMAGED_DATA:
      return "its data is damaged";
    case QUARNEX_FAULT_CUT_SHORT:
      return "its data is cut short";
    case QUARNEX_FAULT_CANNOT_WRITE:
      return "its file cannot be written";
    case QUARNEX_FAULT_OUT_OF_MEMORY:
      return "out of memory";
    case QUARNEX_FAULT_NO_DECODER:
      return "no decoder";
    default:
      return "";
  }
}

/* Bytes that are not text to a terminal (controls) are written as \xNN. */
static void print_bytes(const char* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const unsigned char byte = (unsigned char)bytes[i];
    if (byte < 0x20 || byte == 0x7f) {
      printf("\\x%02x", (unsigned)byte);
    } else {
      putchar(byte);
    }
  }
}

/* Where the entry lands below the folder; as the archive spells it when it lands nowhere. */
static void print_path(const struct run* run, const quarnex_extract_event* event) {
  const char* output_path = "";
  quarnex_entry_output_path(run->archive, event->index, &output_path);
  if (output_path[0] != '\0') {
    print_bytes(output_path, strlen(output_path));
  } else if (event->path != NULL) {
    print_bytes(event->path, event->path_length);
  } else {
    printf("(entry %zu, without a name)", event->index);
  }
}

static void print_reason(const quarnex_extract_event* event) {
  const char* meaning = fault_meaning(event->fault);
  printf(": %s", event->reason);
  if (meaning[0] != '\0') printf(" [%s]", meaning);
  putchar('\n');
}

/* One line for the event; none for a kind it does not know (added after it was written). */
static void print_event(struct run* run, const quarnex_extract_event* event) {
  switch (event->kind) {
    case QUARNEX_EVENT_STARTED:
      printf("started     ");
      print_path(run, event);
      printf(" (%" PRIu32 " bytes stored)\n", event->stored_size);
      break;
    case QUARNEX_EVENT_PROGRESS:
      /* The first, as the entry's data begins to move, says no more than STARTED. */
      if (event->bytes_consumed == 0) break;
      printf("progress    ");
      print_path(run, event);
      printf(": %" PRIu64 " of %" PRIu32 " bytes\n", event->bytes_consumed, event->stored_size);
      break;
    case QUARNEX_EVENT_FINISHED:
      printf("finished    ");
      print_path(run, event);
      printf(": %" PRIu64 " bytes written\n", event->bytes_written);
      break;
    case QUARNEX_EVENT_FAILED:
      printf("failed      ");
      print_path(run, event);
      print_reason(event);
      break;
    case QUARNEX_EVENT_SKIPPED:
      printf("skipped     ");
      print_path(run, event);
      print_reason(event);
      break;
    case QUARNEX_EVENT_INTERRUPTED:
      printf("interrupted ");
      print_path(run, event);
      printf(": not written%s%s\n", event->reason[0] != '\0' ? "; " : "", event->reason);
      break;
    case QUARNEX_EVENT_DECODER_UNAVAILABLE:
      printf("no decoder  ");
      print_path(run, event);
      putchar('\n');
      break;
    default:
      break;
  }
}

/* The callback: returns nonzero, which stops the run, once SIGINT has come. */
static int on_event(const quarnex_extract_event* event, void* user) {
  struct run* run = user;
  print_event(run, event);
  if (run->stop_after != 0 && ++run->events == run->stop_after) {
    /* As if Ctrl+C came now: the handler runs before raise() returns. */
    fflush(stdout);
    raise(SIGINT);
  }
  return interrupted;
}

/* A whole decimal number of 64 bits in `text`. */
static int parse_count(const char* text, uint64_t* value) {
  char* end = NULL;
  if (text == NULL || text[0] < '0' || text[0] > '9') return 0;
  errno = 0;
  const unsigned long long parsed = strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0') return 0;
  *value = (uint64_t)parsed;
  return 1;
}

static int usage(void) {
  fprintf(stderr,
          "usage: extract_c [--workers N] [--progress BYTES] [--keep-existing]\n"
          "                 [--stop-after N] ARCHIVE.bfs FOLDER\n");
  return 2;
}

int main(int argc, char** argv) {
  quarnex_extract_options options = QUARNEX_EXTRACT_OPTIONS_INIT;
  struct run run = {NULL, 0, 0};
  options.progress_bytes = 1048576;
  int at = 1;
  for (; at < argc && strncmp(argv[at], "--", 2) == 0; ++at) {
    const char* option = argv[at];
    if (strcmp(option, "--keep-existing") == 0) {
      options.keep_existing = 1;
      continue;
    }
    uint64_t value = 0;
    if (at + 1 == argc || !parse_count(argv[at + 1], &value)) return usage();
    ++at;
    if (strcmp(option, "--workers") == 0 && (uint64_t)(size_t)value == value) {
      options.workers = (size_t)value;
    } else if (strcmp(option, "--progress") == 0) {
      options.progress_bytes = value;
    } else if (strcmp(option, "--stop-after") == 0 && value > 0) {
      run.stop_after = value;
    } else {
      return usage();
    }
  }
  if (argc - at != 2) return usage();
  const char* archive_path = argv[at];
  const char* folder = argv[at + 1];

  quarnex_archive* archive = NULL;
  int status = quarnex_archive_open(archive_path, &archive);
  if (status != QUARNEX_OK) {
    fprintf(stderr, "%s: %s\n", archive_path,
            archive ? quarnex_archive_problem(archive) : quarnex_status_string(status));
    quarnex_archive_close(archive);
    return 1;
  }
  run.archive = archive;
  signal(SIGINT, on_interrupt);
  status = quarnex_extract(archive, folder, &options, on_event, &run);
  signal(SIGINT, SIG_DFL);
  /* The counts come from the library, not from the events: a kept file is an entry skipped
   * for what stands there, counted apart. */
  quarnex_summary summary = QUARNEX_SUMMARY_INIT;
  quarnex_archive_summary(archive, &summary);
  printf("%zu finished, %zu failed, %zu skipped, %zu kept, %zu interrupted\n", summary.written,
         summary.failed, summary.skipped, summary.kept, summary.interrupted);
  fflush(stdout);
  int exit_status = summary.failed == 0 ? 0 : 1;
  switch (status) {
    case QUARNEX_OK:
      break;
    case QUARNEX_INTERRUPTED:
      /* What QUARNEX_INTERRUPTED means for the folder. */
      fprintf(stderr,
              "extract_c: interrupted (QUARNEX_INTERRUPTED): no entry started after the "
              "stop; those under way were written whole (finished) or not at all "
              "(interrupted), and the entries after them were not written\n");
      exit_status = 130;
      break;
    default: /* QUARNEX_DECODER_UNAVAILABLE, QUARNEX_FOLDER_UNUSABLE, ... */
      fprintf(stderr, "extract_c: %s: %s\n", quarnex_status_string(status),
              quarnex_archive_problem(archive));
      exit_status = 1;
      break;
  }
  quarnex_archive_close(archive);
  return exit_status;
}
