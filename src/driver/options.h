#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarnex::driver {

// What the command line asks for.
struct Options {
  enum class Action {
    unpack,   // the archive's entries written (the plain form: the one archive, no option)
    list,     // -l: the entries shown, nothing read or written
    test,     // -t: the entries read and inflated, nothing written
    compare,  // -d: tested, and compared with the files at their paths; nothing written
    help,     // -h, --help
    version,  // --version
    usage,    // the command line is not one of these: the usage line, status 1
  };
  Action action = Action::usage;
  // The archives, in the order given: each is unpacked (listed, tested) in turn, into the
  // same folder, as if the program had been run on one after the other.
  std::vector<std::string> archives;
  std::optional<std::string> folder;    // -C: where entries go, instead of the working directory
  std::vector<std::string> patterns;    // -i: only entries matching one of them
  std::vector<std::string> exclusions;  // -x: no entry matching one of them, whatever -i says
  bool keep = false;                    // -k: files that exist are kept
  bool quiet = false;  // -q: no banner, no line for an entry written whole or a file kept
  // -qq: only what went wrong: the lines of entries that failed or were skipped, the
  // messages about the archive, and the closing line where there are such entries
  bool errorsOnly = false;
  bool toStandardOutput = false;  // -O: the entries' bytes to standard output, no file written
  bool json = false;              // --json: -l, -t or -d as one JSON document on standard output
  bool crc32 = false;             // --crc32: with -t --json or -d --json, each entry's CRC-32
  bool sha256 = false;            // --sha256: with -t --json or -d --json, each entry's SHA-256
  // Why the command line was refused, for standard error; empty when it was refused without
  // any option in it, as it always was.
  std::string error;
};

// What the system has to say about the command line's words.
struct CommandLineSystem {
  // Whether a file of that name exists.
  std::function<bool(const std::string&)> fileExists;
  // The archives an operand names: more than one where the program expands a wildcard
  // pattern itself (Windows); never asked of an option's value.
  std::function<std::vector<std::string>(const std::string&)> archivesNamed;
  // Whether the program has a console window of its own: on Windows, Explorer started it
  // for the files dropped on it.
  bool windowOfItsOwn = false;
};

// Reads the arguments after the program's name. A single argument is the archive when a
// file of that name exists, whatever it looks like: an archive named "--help" unpacks as it
// always did, and "./--help" names the file anyway. Options and the archive may come in any
// order; "--" ends the options. "/?" alone asks for the help, as on Windows. Several
// archives need an option, as they always did without one (the usage line), except where
// the program itself found them (one wildcard operand on Windows) or Explorer gave them
// (files dropped on the program, in a window of its own).
Options parseCommandLine(const std::vector<std::string>& arguments,
                         const CommandLineSystem& system);

}  // namespace quarnex::driver
