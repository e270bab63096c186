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
    help,     // -h, --help
    version,  // --version
    usage,    // the command line is not one of these: the usage line, status 1
  };
  Action action = Action::usage;
  std::string archive;
  std::optional<std::string> folder;  // -C: where entries go, instead of the working directory
  std::vector<std::string> patterns;  // -i: only entries matching one of them
  bool keep = false;                  // -k: files that exist are kept
  bool quiet = false;                 // -q: no banner, no line for an entry written whole
  // Why the command line was refused, for standard error; empty when it was refused without
  // any option in it, as it always was.
  std::string error;
};

// Reads the arguments after the program's name. A single argument is the archive when a
// file of that name exists (`fileExists`), whatever it looks like: an archive named
// "--help" unpacks as it always did, and "./--help" names the file anyway. Options and the
// archive may come in any order; "--" ends the options.
Options parseCommandLine(const std::vector<std::string>& arguments,
                         const std::function<bool(const std::string&)>& fileExists);

}  // namespace quarnex::driver
