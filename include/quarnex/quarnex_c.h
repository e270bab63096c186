#ifndef QUARNEX_QUARNEX_C_H
#define QUARNEX_QUARNEX_C_H

/* Reading and extracting "bfs1" game archives (the archives of FlatOut 2) from C, and from
 * any language that calls C functions (C# through P/Invoke, Python through ctypes). The same
 * library as quarnex/quarnex.h, with handles, status codes and callbacks:
 *
 *   quarnex_archive* archive = NULL;
 *   int status = quarnex_archive_open("fo2a.bfs", &archive);
 *   if (status != QUARNEX_OK) { puts(quarnex_archive_problem(archive)); }
 *   size_t count = 0;
 *   quarnex_archive_entry_count(archive, &count);
 *   for (size_t i = 0; i < count; ++i) {
 *     quarnex_stream* stream = NULL;
 *     quarnex_stream_open(archive, i, &stream);
 *     char buffer[65536];
 *     size_t got = 0;
 *     while ((status = quarnex_stream_read(stream, buffer, sizeof buffer, &got)) == QUARNEX_OK &&
 *            got > 0) { ... }
 *     quarnex_stream_close(stream);
 *   }
 *   quarnex_archive_close(archive);
 *
 * Every function but the two that close answers with a status (enum quarnex_status, as an
 * int); the words for a failure come from the handle it concerns. A NULL handle or pointer
 * and an index past the entries answer with a status, never a crash; nothing throws. A
 * handle of an archive that could not be opened answers every call with the status its
 * open gave (never as an empty archive), and quarnex_archive_problem() with its reason.
 * Text goes in and out as UTF-8 bytes; an archive's names are its own bytes, whatever they
 * are.
 *
 * Threads: distinct handles may be used on distinct threads at once. One handle may be used
 * on one thread at a time, with one exception: the streams of one archive may each be read
 * on a thread of their own while the archive's handle is used (or closed) on another. A
 * stream keeps what it reads from alive, so the archive may be closed before its streams,
 * in any order a garbage collector chooses. quarnex_status_string() may be called from any
 * thread at any time. */

#include <stddef.h>
#include <stdint.h>
#ifdef _WIN32
#include <wchar.h>
#endif

#include "quarnex/export.h"
#include "quarnex/version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a call came to. The values are fixed: bindings may copy them. */
enum quarnex_status {
  QUARNEX_OK = 0,
  QUARNEX_CANNOT_OPEN = 1,         /* the archive's file cannot be opened: the system's words */
  QUARNEX_NOT_AN_ARCHIVE = 2,      /* the magic "bfs1" is missing */
  QUARNEX_DAMAGED = 3,             /* the tables are damaged: which field, its value, where */
  QUARNEX_INVALID_ARGUMENT = 4,    /* a NULL handle or pointer, an index past the entries,
                                      a path that is not UTF-8, an empty buffer */
  QUARNEX_ENTRY_FAILED = 5,        /* an entry's bytes could not all be produced */
  QUARNEX_INTERRUPTED = 6,         /* the extraction callback asked to stop */
  QUARNEX_DECODER_UNAVAILABLE = 7, /* no decompressor could be set up: extraction ended */
  QUARNEX_FOLDER_UNUSABLE = 8,     /* the folder to extract into cannot be opened */
  QUARNEX_OUT_OF_MEMORY = 9,       /* the call found no memory for what it needed */
  QUARNEX_INTERNAL_ERROR = 10,     /* a fault of the library itself */
  QUARNEX_NOT_FOUND = 11           /* quarnex_archive_find*(): no entry goes by that name */
};

/* The words for a status ("ok", "out of memory", ...); "unknown status" for any other
 * number. Never NULL; the text is static. */
QUARNEX_API const char* QUARNEX_CALL quarnex_status_string(int status);

/* The version of the library that is running ("0.4.0"), which may be newer than the header
 * (QUARNEX_VERSION_MAJOR, _MINOR, _PATCH) a program was built with. Any thread. */
QUARNEX_API const char* QUARNEX_CALL quarnex_version(void);

/* ---- Archives ------------------------------------------------------------------------- */

typedef struct quarnex_archive quarnex_archive;

/* Opens the archive at `utf8_path` and reads its tables. On QUARNEX_OK, QUARNEX_CANNOT_OPEN,
 * QUARNEX_NOT_AN_ARCHIVE and QUARNEX_DAMAGED, *out is a handle to close, and the last three
 * leave the reason in quarnex_archive_problem(); every other call on such a handle answers
 * that same status (it has no entries to give). On any other status *out is NULL. */
QUARNEX_API int QUARNEX_CALL quarnex_archive_open(const char* utf8_path, quarnex_archive** out);
#ifdef _WIN32
/* The same for a path in UTF-16, as Windows names files. */
QUARNEX_API int QUARNEX_CALL quarnex_archive_open_w(const wchar_t* path, quarnex_archive** out);
#endif
/* The same for an archive of `size` bytes in memory, which are copied. */
QUARNEX_API int QUARNEX_CALL quarnex_archive_from_memory(const void* bytes, size_t size,
                                                         quarnex_archive** out);
/* Closes the handle (NULL: nothing). Its streams stay readable until they are closed. */
QUARNEX_API void QUARNEX_CALL quarnex_archive_close(quarnex_archive* archive);

/* The words for the last failure of opening this archive, of quarnex_stream_open(),
 * quarnex_entry_read() or quarnex_extract() on it: why it could not be opened, why extraction could
 * not begin or stopped, which argument was wrong. "" when nothing failed. Never NULL; valid until
 * the next call on the handle that fails. (The entry getters only answer with a status.) */
QUARNEX_API const char* QUARNEX_CALL quarnex_archive_problem(const quarnex_archive* archive);

/* Where a damaged archive's tables go wrong, as quarnex_archive_problem() says it in words:
 * the field or section (`field`, UTF-8, valid until the handle is closed), its value (a
 * count, or a size in bytes) and the offset in the file where it stands. Answers
 * QUARNEX_DAMAGED with the three filled in for a damaged archive, the status its open gave
 * for any other that could not be opened, and QUARNEX_OK with "" and 0 for one whose tables
 * are whole. Any thread. */
QUARNEX_API int QUARNEX_CALL quarnex_archive_damage(const quarnex_archive* archive,
                                                    const char** field, int64_t* value,
                                                    uint64_t* offset);

/* How many entries the archive has. */
QUARNEX_API int QUARNEX_CALL quarnex_archive_entry_count(const quarnex_archive* archive,
                                                         size_t* count);
/* The header's count of files, which may differ from the number of entries when it is 0 or
 * less. */
QUARNEX_API int QUARNEX_CALL quarnex_archive_declared_file_count(const quarnex_archive* archive,
                                                                 int32_t* count);

/* ---- Entries, by their place in the table: 0 to count - 1 ------------------------------ */
/* An entry is made when it is asked for, from the archive's tables: the names come back
 * as the archive's table holds them and stay valid until the archive is closed; an output
 * path and a skip reason, made with the entry, stay valid until the handle is asked about
 * another entry (or closed). So a listing of any archive holds one entry at a time. */

#define QUARNEX_METHOD_DEFLATED 5 /* a zlib stream; any other method: stored as it is */

/* The entry's directory name and file name, the archive's bytes as they stand (not always
 * UTF-8): `length` bytes, followed by a NUL that is not counted. */
QUARNEX_API int QUARNEX_CALL quarnex_entry_directory(const quarnex_archive* archive, size_t index,
                                                     const char** bytes, size_t* length);
QUARNEX_API int QUARNEX_CALL quarnex_entry_name(const quarnex_archive* archive, size_t index,
                                                const char** bytes, size_t* length);
QUARNEX_API int QUARNEX_CALL quarnex_entry_method(const quarnex_archive* archive, size_t index,
                                                  uint32_t* method);
/* How many bytes the entry takes in the archive, and where they begin. */
QUARNEX_API int QUARNEX_CALL quarnex_entry_stored_size(const quarnex_archive* archive, size_t index,
                                                       uint32_t* size);
QUARNEX_API int QUARNEX_CALL quarnex_entry_data_offset(const quarnex_archive* archive, size_t index,
                                                       uint32_t* offset);
/* The size the archive's writer gave for the content; nothing checks it. */
QUARNEX_API int QUARNEX_CALL quarnex_entry_declared_size(const quarnex_archive* archive,
                                                         size_t index, int32_t* size);
/* Where extraction writes the entry, relative to the folder it extracts into, its names
 * joined by '/'; "" when its path breaks a rule (it is skipped, names no file, or is too
 * long). Checked by the rules extraction applies: never out of the folder, never at a root
 * or a drive, on Windows never a device or a name Windows cannot hold. */
QUARNEX_API int QUARNEX_CALL quarnex_entry_output_path(const quarnex_archive* archive, size_t index,
                                                       const char** path);
/* What extracting the whole archive into an empty folder does with the entry, decided by
 * the rules extraction itself follows, the entries before it included. The values are
 * fixed. */
enum quarnex_outcome {
  QUARNEX_OUTCOME_WRITTEN = 0, /* its file is written at its output path */
  QUARNEX_OUTCOME_SKIPPED = 1, /* not extracted at all: its names or its path break a rule */
  QUARNEX_OUTCOME_FAILED = 2   /* no file can be made for it: its path names no file or is
                                  too long, an earlier entry's folder stands where its file
                                  goes (or no folder where a folder of its file name goes),
                                  or its stored data is missing from the archive */
};
QUARNEX_API int QUARNEX_CALL quarnex_entry_outcome(const quarnex_archive* archive, size_t index,
                                                   int* outcome);
/* Why extraction does not write the entry, in the words it reports; "" when it writes it
 * (which may still fail then, for reasons of the disk or of its data). */
QUARNEX_API int QUARNEX_CALL quarnex_entry_skip_reason(const quarnex_archive* archive, size_t index,
                                                       const char** reason);

/* Every field of an entry in one call, as the getters above give them one by one (a binding
 * that lists many entries crosses into the library once per entry instead of ten times).
 * Grows at its end only, as the options do: `size` says how many bytes of it the caller
 * knows, and the library fills the fields that fit in them. Start from
 * QUARNEX_ENTRY_INFO_INIT. */
typedef struct quarnex_entry_info {
  size_t size;           /* sizeof(quarnex_entry_info) */
  const char* directory; /* directory_length bytes and a NUL, as quarnex_entry_directory() */
  size_t directory_length;
  const char* name; /* name_length bytes and a NUL, as quarnex_entry_name() */
  size_t name_length;
  const char* output_path; /* as quarnex_entry_output_path(): output_path_length bytes */
  size_t output_path_length;
  const char* skip_reason; /* as quarnex_entry_skip_reason() */
  uint32_t method;
  uint32_t stored_size;
  uint32_t data_offset;
  int32_t declared_size;
  int outcome; /* an enum quarnex_outcome */
} quarnex_entry_info;

#define QUARNEX_ENTRY_INFO_INIT \
  { sizeof(quarnex_entry_info), NULL, 0, NULL, 0, NULL, 0, NULL, 0, 0, 0, 0, 0 }

/* Fills `info` (whose `size` is set) with the fields of the entry at `index`: the names stay
 * valid until the archive is closed, the output path and the skip reason until the handle
 * is asked about another entry (as quarnex_entry_output_path()'s). */
QUARNEX_API int QUARNEX_CALL quarnex_entry_info_get(const quarnex_archive* archive, size_t index,
                                                    quarnex_entry_info* info);

/* The fields of many entries in one call, for a binding that lists them all (one call per
 * entry costs such callers more than the library's own work): `count` entries from `first`
 * on. Each one's numbers go into a record of `record_size` bytes (sizeof(quarnex_entry_record)
 * as the caller was built; the library fills what fits, as for the other structs that grow
 * at their end), its texts into `text`, one entry after the other, each entry's directory,
 * name, output path and skip reason in that order, without NULs (the record's lengths
 * mark them off). *text_size is how many bytes of text the entries have: call with `text`
 * NULL and `text_capacity` 0 to learn it (the records are filled all the same); with too
 * little room, QUARNEX_INVALID_ARGUMENT and nothing written to `text`. */
typedef struct quarnex_entry_record {
  uint32_t directory_length;
  uint32_t name_length;
  uint32_t output_path_length;
  uint32_t skip_reason_length;
  uint32_t method;
  uint32_t stored_size;
  uint32_t data_offset;
  int32_t declared_size;
  int32_t outcome; /* an enum quarnex_outcome */
} quarnex_entry_record;

QUARNEX_API int QUARNEX_CALL quarnex_entries_pack(const quarnex_archive* archive, size_t first,
                                                  size_t count, void* records, size_t record_size,
                                                  char* text, size_t text_capacity,
                                                  size_t* text_size);

/* ---- Finding an entry ----------------------------------------------------------------- */
/* The first look-up builds an index of the archive's names (it may answer
 * QUARNEX_OUT_OF_MEMORY); each one after it takes a hash's time for each name of the path,
 * or a binary search's for a pair of names. */

/* The entry whose file extraction leaves at `path`, a path below the folder it extracts
 * into in the bytes quarnex_entry_output_path() gives (the archive's own, not always UTF-8),
 * its names separated by '/' or '\', empty and "." names ignored; on Windows compared as
 * Windows compares names, case folded. Of several entries of one file, the last one
 * written, as in an extraction of the whole archive. QUARNEX_NOT_FOUND when no entry is
 * written there, and for a path that begins with a separator or ends in one or in a "."
 * name (it is not below the folder, or names no file). */
QUARNEX_API int QUARNEX_CALL quarnex_archive_find(const quarnex_archive* archive, const char* path,
                                                  size_t* index);
/* The entry with this directory name and file name, the archive's own bytes compared as
 * they stand (as quarnex_entry_directory() and quarnex_entry_name() give them); of several,
 * the last in the table. QUARNEX_NOT_FOUND when there is none. An entry whose record
 * addresses no name has none to be found by. */
QUARNEX_API int QUARNEX_CALL quarnex_archive_find_name(const quarnex_archive* archive,
                                                       const char* directory,
                                                       size_t directory_length, const char* name,
                                                       size_t name_length, size_t* index);

/* ---- An entry's bytes, inflated when it is deflated, whole ----------------------------- */

/* Reads the entry's bytes whole into memory the library allocates: on QUARNEX_OK, *bytes
 * (NULL when *size is 0) is to be freed with quarnex_free(). QUARNEX_ENTRY_FAILED: its bytes
 * cannot all be produced (the archive's problem says why), or they pass 2 GiB (read such
 * an entry with a stream), and *bytes is NULL, as on any other status. */
QUARNEX_API int QUARNEX_CALL quarnex_entry_read(quarnex_archive* archive, size_t index,
                                                void** bytes, size_t* size);
/* Frees what quarnex_entry_read() gave (NULL: nothing). */
QUARNEX_API void QUARNEX_CALL quarnex_free(void* bytes);

/* Reads the entry's bytes whole into the caller's memory, `capacity` bytes at `buffer`
 * (which may be NULL when `capacity` is 0): inflated straight into it where `capacity` passes
 * 256 KiB, through the handle's own memory for a smaller room (a copy of a small entry costs
 * less than setting up a stream for it). *size is how many the entry came to.
 * QUARNEX_OK: they all fit, the first *size bytes of `buffer` hold them.
 * QUARNEX_ENTRY_FAILED: they could not all be produced (the archive's problem says why;
 * *size is 0), or they pass `capacity`: then *size is capacity + 1 and the problem says
 * so; what `buffer` holds is not the entry's. To read an entry of unknown size, call with
 * a buffer of its declared size (quarnex_entry_info's declared_size) and, should it not
 * fit, read it with a stream. */
QUARNEX_API int QUARNEX_CALL quarnex_entry_read_into(quarnex_archive* archive, size_t index,
                                                     void* buffer, size_t capacity, size_t* size);

/* Reads entries whole one after the other, from `first` on, up to `count` of them, into the
 * caller's memory (`capacity` bytes at `buffer`), each right after the one before: sizes[i]
 * is how many bytes entry first + i came to, and its bytes begin where those of the entries
 * before it end. Stops before the first entry whose bytes cannot all be produced or do not
 * fit in the room left: *done is how many entries were read, 0 to `count` (QUARNEX_OK either
 * way); read the one it stopped at with quarnex_entry_read_into() to get its bytes or learn
 * why not. A binding that reads many small entries crosses into the library once for a run
 * of them. Threads: as every call on the handle, one thread at a time. */
QUARNEX_API int QUARNEX_CALL quarnex_entries_read(quarnex_archive* archive, size_t first,
                                                  size_t count, void* buffer, size_t capacity,
                                                  size_t* sizes, size_t* done);

/* ---- An entry's bytes, inflated when it is deflated, in pieces ------------------------- */

typedef struct quarnex_stream quarnex_stream;

/* On QUARNEX_OK *out is a stream to close; otherwise NULL. */
QUARNEX_API int QUARNEX_CALL quarnex_stream_open(quarnex_archive* archive, size_t index,
                                                 quarnex_stream** out);
/* Reads up to `size` bytes (at least 1) into `buffer`. QUARNEX_OK with *got > 0: bytes
 * came; QUARNEX_OK with *got == 0: the entry's end. QUARNEX_ENTRY_FAILED (with *got == 0):
 * the rest of its bytes cannot be produced (damaged data, data past the archive's end), and
 * quarnex_stream_error() says why; the bytes read before are the entry's. */
QUARNEX_API int QUARNEX_CALL quarnex_stream_read(quarnex_stream* stream, void* buffer, size_t size,
                                                 size_t* got);
/* Begins the stream again at the entry's first byte, as if just opened (its data is
 * inflated again from the start: a way back for callers that seek). Works also after the
 * archive's handle is closed. */
QUARNEX_API int QUARNEX_CALL quarnex_stream_rewind(quarnex_stream* stream);
/* The words for the stream's last failure; "" when nothing failed. Never NULL; valid until
 * the next call on the stream that fails. */
QUARNEX_API const char* QUARNEX_CALL quarnex_stream_error(const quarnex_stream* stream);
/* Closes the stream (NULL: nothing). */
QUARNEX_API void QUARNEX_CALL quarnex_stream_close(quarnex_stream* stream);

/* ---- Extraction ------------------------------------------------------------------------ */

enum quarnex_event_kind {
  QUARNEX_EVENT_SKIPPED = 0,            /* not extracted at all: `reason` */
  QUARNEX_EVENT_STARTED = 1,            /* its file is made and its data begins to move */
  QUARNEX_EVENT_PROGRESS = 2,           /* `bytes_consumed` of its stored bytes are taken */
  QUARNEX_EVENT_FINISHED = 3,           /* written whole: `bytes_written` */
  QUARNEX_EVENT_FAILED = 4,             /* not written whole: `reason`, `bytes_written` */
  QUARNEX_EVENT_INTERRUPTED = 5,        /* stopped half way; nothing of it is written */
  QUARNEX_EVENT_DECODER_UNAVAILABLE = 6 /* cannot be inflated; extraction ends with it */
};

/* Why an entry is SKIPPED, or FAILED (quarnex::EntryFault: the same numbers); the reason
 * beside it says the particulars. */
enum quarnex_fault {
  QUARNEX_FAULT_NONE = 0,
  QUARNEX_FAULT_NAME_RULE = 1,      /* a name or the path breaks a rule (it climbs out, starts
                                       at a root or a drive, names a device, has no name) */
  QUARNEX_FAULT_ARCHIVE_ITSELF = 2, /* its file would be the archive being read */
  QUARNEX_FAULT_EXISTING_KEPT = 3,  /* keep_existing: a file stands where it goes */
  QUARNEX_FAULT_CANNOT_CREATE = 4,  /* its file cannot be made (what stands on its path, a
                                       path too long, the system refused) */
  QUARNEX_FAULT_DAMAGED_DATA = 5,   /* its zlib stream is damaged */
  QUARNEX_FAULT_CUT_SHORT = 6,      /* its data runs past the end of the archive, or its zlib
                                       stream ends early */
  QUARNEX_FAULT_CANNOT_WRITE = 7,   /* its file could not be written (a full disk) */
  QUARNEX_FAULT_OUT_OF_MEMORY = 8,
  QUARNEX_FAULT_NO_DECODER = 9 /* no decompressor could be set up for its data */
};

/* What became of one entry. An entry that is extracted is STARTED, may see PROGRESS, and
 * ends FINISHED, FAILED, INTERRUPTED or DECODER_UNAVAILABLE; an entry that is not is
 * SKIPPED. The pointers are valid during the callback only. */
/* New fields are added at the end only, so that a callback built against an older header
 * reads the fields it knows where they were. */
typedef struct quarnex_extract_event {
  int kind;     /* an enum quarnex_event_kind */
  size_t index; /* the entry's place in the table */
  /* Its directory, '/' and name as the archive spells them: path_length bytes and a NUL
   * that is not counted. NULL when the entry has no names (a name index without a name). */
  const char* path;
  size_t path_length;
  const char* reason;      /* SKIPPED and FAILED: why; INTERRUPTED: "the old file is kept"
                              where a file stood at its name; "" otherwise */
  uint32_t stored_size;    /* the bytes it takes in the archive */
  uint64_t bytes_consumed; /* PROGRESS: how many of them have been taken */
  uint64_t bytes_written;  /* FINISHED and FAILED: the bytes that reached its file */
  int fault;               /* SKIPPED and FAILED: an enum quarnex_fault; 0 otherwise */
} quarnex_extract_event;

/* Hears each event; returns 0 to go on, anything else to stop: no entry starts any more,
 * those under way stop and leave nothing of themselves, and quarnex_extract() answers
 * QUARNEX_INTERRUPTED. After a stop only the ends of entries under way are heard: those
 * written whole meanwhile (STARTED, FINISHED: their files are there), then those cut short
 * (STARTED, INTERRUPTED). */
typedef int(QUARNEX_CALL* quarnex_extract_callback)(const quarnex_extract_event* event, void* user);
/* Whether to extract the entry at `index`: nonzero for yes. */
typedef int(QUARNEX_CALL* quarnex_choose_callback)(size_t index, void* user);

/* The options grow at their end, never elsewhere. `size` says how many bytes of them the
 * caller knows (sizeof as it was built): the library takes a field the caller's struct
 * holds whole and gives the rest their default, so a program built against an older,
 * smaller struct works with a newer library; a newer, larger struct is refused with
 * QUARNEX_INVALID_ARGUMENT when a field this library does not know is set (not zero).
 * Start from QUARNEX_EXTRACT_OPTIONS_INIT. */
typedef struct quarnex_extract_options {
  size_t size; /* sizeof(quarnex_extract_options) */
  /* Threads making files and moving data; 0: one per processor the process may run on, up
   * to 16. What the callback hears and what lands on disk do not depend on it (except which
   * entries still fit on a disk that fills up, and how far a stopped run got). */
  size_t workers;
  /* Which entries to extract; NULL: all of them. Entries it declines are not mentioned. */
  quarnex_choose_callback choose;
  /* PROGRESS events as an entry's stored bytes are taken: when they begin to move, and
   * then each time at least this many more have been; 0: none. On several workers the
   * calling thread hears of the earliest entry not yet done only, and of the latest count
   * when several came at once: an entry may have fewer PROGRESS events, or none. */
  uint64_t progress_bytes;
  /* Nonzero: what stands at an entry's path already (a file or a link), or a file where a
   * folder of its directory goes, is kept and the entry SKIPPED, "a file of that name
   * already exists", instead of replacing it. Of two entries of one file the first is
   * written then (the second where the first failed). */
  int keep_existing;
} quarnex_extract_options;

/* Every option at its default: all entries, default workers, no PROGRESS, replace. */
#define QUARNEX_EXTRACT_OPTIONS_INIT \
  { sizeof(quarnex_extract_options), 0, NULL, 0, 0 }

/* Writes the chosen entries below `utf8_folder`, which must exist ("" or "." is the working
 * directory), as quarnex::Archive::extract does: never through a symbolic link or into
 * what stands there already, a later entry of one file replacing an earlier one. `options`
 * may be NULL (all entries, default workers); `callback` may be NULL. The callback and the
 * chooser are called on the calling thread, in table order, and get `user`.
 * QUARNEX_OK: every chosen entry was told (some of them may have FAILED). Otherwise
 * QUARNEX_INTERRUPTED, QUARNEX_DECODER_UNAVAILABLE, QUARNEX_FOLDER_UNUSABLE (the archive's
 * problem says why), or the status of an archive that could not be opened. */
QUARNEX_API int QUARNEX_CALL quarnex_extract(quarnex_archive* archive, const char* utf8_folder,
                                             const quarnex_extract_options* options,
                                             quarnex_extract_callback callback, void* user);

/* What the last quarnex_extract() or quarnex_test() on an archive did, counted as its
 * callback heard it: each entry the run reached is in one of the first five counts. All 0
 * before the first run and where a run could not begin. Grows at its end only: `size`
 * says how many bytes of it the caller knows (start from QUARNEX_SUMMARY_INIT), and the
 * library fills the fields that fit in them. */
typedef struct quarnex_summary {
  size_t size;        /* sizeof(quarnex_summary) */
  size_t written;     /* FINISHED: written whole (quarnex_test(): whole) */
  size_t failed;      /* FAILED and DECODER_UNAVAILABLE */
  size_t skipped;     /* SKIPPED for a name, a path or the archive itself */
  size_t kept;        /* SKIPPED with QUARNEX_FAULT_EXISTING_KEPT (keep_existing) */
  size_t interrupted; /* INTERRUPTED: nothing of them stays */
  /* bytes_written of every FINISHED and FAILED event: the bytes the entries' data came to,
   * those that failed half way included (their files are not kept) */
  uint64_t bytes_written;
} quarnex_summary;

#define QUARNEX_SUMMARY_INIT \
  { sizeof(quarnex_summary), 0, 0, 0, 0, 0, 0 }

QUARNEX_API int QUARNEX_CALL quarnex_archive_summary(const quarnex_archive* archive,
                                                     quarnex_summary* summary);

#ifdef _WIN32
/* The same for a folder's path in UTF-16, as Windows names files. */
QUARNEX_API int QUARNEX_CALL quarnex_extract_w(quarnex_archive* archive, const wchar_t* folder,
                                               const quarnex_extract_options* options,
                                               quarnex_extract_callback callback, void* user);
#endif

/* Reads and inflates the chosen entries as quarnex_extract() does and writes nothing
 * anywhere: the callback hears what quarnex_extract() into an empty folder would tell, with
 * the same reasons for what is skipped or fails (entries that meet each other included, and
 * with keep_existing, the later entries of a file kept), and bytes_written the bytes each
 * entry's data came to; what only a disk could say (a full disk) never arises. The same
 * statuses as quarnex_extract(), but QUARNEX_FOLDER_UNUSABLE. */
QUARNEX_API int QUARNEX_CALL quarnex_test(quarnex_archive* archive,
                                          const quarnex_extract_options* options,
                                          quarnex_extract_callback callback, void* user);

#ifdef __cplusplus
}
#endif

#endif /* QUARNEX_QUARNEX_C_H */
