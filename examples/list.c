/* Prints the table of contents of a bfs1 archive through the library's C interface, one
 * line per entry as list.cpp prints it, and reads every entry's bytes through a stream; a
 * last line counts the entries and the bytes read. The exit status is 0 when everything
 * could be read, 1 when the archive cannot be opened or an entry's bytes cannot all be
 * read, 2 for a wrong command line.
 *   list_c ARCHIVE.bfs
 * (On Windows argv is in the ANSI code page; a program that takes any path uses wmain and
 * quarnex_archive_open_w.) */

#include <inttypes.h>
#include <stdio.h>

#include <quarnex/quarnex_c.h>

static void print_entry(const quarnex_archive* archive, size_t index) {
  uint32_t method = 0;
  uint32_t stored_size = 0;
  int32_t declared_size = 0;
  const char* output_path = "";
  const char* skip_reason = "";
  quarnex_entry_method(archive, index, &method);
  quarnex_entry_stored_size(archive, index, &stored_size);
  quarnex_entry_declared_size(archive, index, &declared_size);
  quarnex_entry_output_path(archive, index, &output_path);
  quarnex_entry_skip_reason(archive, index, &skip_reason);
  printf("%-8s %10" PRIu32 " %10" PRId32 " ",
         method == QUARNEX_METHOD_DEFLATED ? "deflated" : "stored", stored_size, declared_size);
  if (skip_reason[0] == '\0') {
    printf("%s\n", output_path);
  } else {
    printf("(skipped: %s)\n", skip_reason);
  }
}

/* Adds the entry's bytes to *total; says on stderr why they could not all be read. */
static int count_bytes(quarnex_archive* archive, size_t index, uint64_t* total) {
  quarnex_stream* stream = NULL;
  int status = quarnex_stream_open(archive, index, &stream);
  if (status != QUARNEX_OK) {
    fprintf(stderr, "entry %zu: %s\n", index, quarnex_archive_problem(archive));
    return status;
  }
  static char buffer[65536];
  size_t got = 0;
  while ((status = quarnex_stream_read(stream, buffer, sizeof buffer, &got)) == QUARNEX_OK &&
         got > 0) {
    *total += got;
  }
  if (status != QUARNEX_OK) {
    fprintf(stderr, "entry %zu: %s\n", index, quarnex_stream_error(stream));
  }
  quarnex_stream_close(stream);
  return status;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: list_c ARCHIVE.bfs\n");
    return 2;
  }
  quarnex_archive* archive = NULL;
  int status = quarnex_archive_open(argv[1], &archive);
  if (status != QUARNEX_OK) {
    fprintf(stderr, "%s: %s\n", argv[1],
            archive ? quarnex_archive_problem(archive) : quarnex_status_string(status));
    quarnex_archive_close(archive);
    return 1;
  }
  size_t count = 0;
  quarnex_archive_entry_count(archive, &count);
  uint64_t total = 0;
  int all_read = 1;
  for (size_t index = 0; index < count; ++index) {
    print_entry(archive, index);
    if (count_bytes(archive, index, &total) != QUARNEX_OK) all_read = 0;
  }
  printf("%zu entries, %" PRIu64 " bytes\n", count, total);
  quarnex_archive_close(archive);
  return all_read ? 0 : 1;
}
