/*
 * Holds the program's fixed texts: the banner, the usage line and the help with its exit statuses.
 * None of the three ends in a line break, so whatever prints them has to add one. The header must
 * be included here, since a const pointer at namespace scope stays private to its file unless an
 * extern declaration comes first.
 */
#include "driver/help.h"

namespace quarnex::driver {

const char* const BANNER = "Tovimar quarnex.exe, alpha2";
const char* const USAGE = "Usage: quarnex.exe <FILE>.bfs";
// Begins with seven spaces, the width of "Usage: ", so that this form lines up under the first
// when USAGE is printed above it. The adjacent literals join into one string, so a line of the
// text ends only where a \n stands.
const char* const HELP =
    "       quarnex.exe [-l | -t | -d | -O] [--json] [-C DIR] [-i PATTERN]... [-x PATTERN]... "
    "[-k] [-q | -qq]\n"
    "                   <FILE>.bfs...\n"
    "Unpacks a bfs1 archive into the working directory; with any option, several, one\n"
    "after the other.\n"
    "  -l, --list             list the entries; nothing is written\n"
    "  -t, --test             read and inflate every entry; nothing is written\n"
    "  -d, --compare          as -t, and compare each entry with the file at its path;\n"
    "                         nothing is written\n"
    "  -C, --directory DIR    unpack into DIR (made if missing); -d: the files there\n"
    "  -i, --include PATTERN  only entries whose path matches (*, ?, [...]; a folder: what\n"
    "                         is below it); repeatable\n"
    "  -x, --exclude PATTERN  no entry whose path matches, whatever -i says; repeatable\n"
    "  -k, --keep             keep existing files: their entries are skipped\n"
    "  -q, --quiet            no banner, and no line for an entry written or a file kept;\n"
    "                         -qq: only what went wrong (entries failed or skipped)\n"
    "  -O, --to-stdout        the chosen entries' bytes to standard output, the lines to\n"
    "                         standard error; no file is written\n"
    "      --json             with -l, -t or -d: one JSON document on standard output\n"
    "      --crc32, --sha256  with -t --json or -d --json: each entry's CRC-32, SHA-256\n"
    "  -h, --help             this text\n"
    "      --version          the version\n"
    "Exit status: 0 all written (or whole, with -t; with -l: listed in full; with -d:\n"
    "all the same), 1 wrong command line, 2 the archive cannot be used, 3 entries\n"
    "failed or were skipped (not with -l) or differ (-d), or an -i pattern matched\n"
    "nothing; of several archives, the worst.";

}  // namespace quarnex::driver
