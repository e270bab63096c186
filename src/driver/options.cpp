#include "driver/options.h"

#include <getopt.h>

#include <optional>
#include <string>
#include <string_view>

namespace quarnex::driver {
namespace {

// Long options without a short form.
enum LongOnly : int { VERSION = 256, STRICT, JSON, CRC32, SHA256 };

constexpr const char* SHORT_OPTIONS = ":hltdkqOC:i:x:";
const option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, VERSION},
    {"list", no_argument, nullptr, 'l'},
    {"test", no_argument, nullptr, 't'},
    {"compare", no_argument, nullptr, 'd'},
    {"keep", no_argument, nullptr, 'k'},
    {"directory", required_argument, nullptr, 'C'},
    {"include", required_argument, nullptr, 'i'},
    {"exclude", required_argument, nullptr, 'x'},
    {"quiet", no_argument, nullptr, 'q'},
    {"to-stdout", no_argument, nullptr, 'O'},
    {"json", no_argument, nullptr, JSON},
    {"crc32", no_argument, nullptr, CRC32},
    {"sha256", no_argument, nullptr, SHA256},
    // The exit status tells by default now; scripts written when it did not still run.
    {"strict", no_argument, nullptr, STRICT},
    {nullptr, 0, nullptr, 0},
};

// The option that getopt stopped at, as the user wrote it.
std::string offending(const std::vector<char*>& argv, int shortOption) {
  // After a long option optind already stands on the next word, so the option is one before it.
  // Index 0 is the program's name and is not considered.
  const auto at = static_cast<std::size_t>(optind > 0 ? optind - 1 : 0);
  if (at > 0 && at < argv.size() && argv[at] != nullptr) {
    const std::string_view word = argv[at];
    // Only the name is reported: "--colour=red" gives "--colour".
    if (word.starts_with("--")) return std::string(word.substr(0, word.find('=')));
  }
  // Codes from 256 up belong to long options without a letter and cannot be shown as a character.
  if (shortOption > 0 && shortOption < 256)
    return std::string("-") + static_cast<char>(shortOption);
  return "?";
}

Options refused(std::string why) {
  Options refusal;
  // The action stays at its default, usage, and whatever was parsed before is dropped.
  refusal.error = std::move(why);
  return refusal;
}

// The flags that choose what is done with the archives.
struct ActionFlags {
  bool list = false;
  bool test = false;
  bool compare = false;
  bool help = false;
  bool version = false;
};

// Which action the flags ask for; -l, -t and -d exclude each other, -h and --version win.
// Why they cannot be, where they cannot.
std::optional<std::string> settle(Options& options, const ActionFlags& flags) {
  if (flags.help) {
    options.action = Options::Action::help;
  } else if (flags.version) {
    options.action = Options::Action::version;
  } else if (flags.list && flags.test) {
    return "-l (--list) and -t (--test) cannot be used together";
  } else if (flags.compare && (flags.list || flags.test)) {
    return "-d (--compare) cannot be used with -l or -t";
  } else {
    options.action = flags.list      ? Options::Action::list
                     : flags.test    ? Options::Action::test
                     : flags.compare ? Options::Action::compare
                                     : Options::Action::unpack;
  }
  return std::nullopt;
}

// What the other options may not be used with; none where they all go together.
std::optional<std::string> mismatch(const Options& options) {
  const bool list = options.action == Options::Action::list;
  const bool readsData =
      options.action == Options::Action::test || options.action == Options::Action::compare;
  if (options.toStandardOutput && (list || readsData)) {
    return options.action == Options::Action::compare
               ? "-O (--to-stdout) cannot be used with -d"
               : "-O (--to-stdout) cannot be used with -l or -t";
  }
  // Comparing only reads the folder: there is nothing to keep.
  if (options.keep && options.action == Options::Action::compare) {
    return "-k (--keep) cannot be used with -d: nothing is written";
  }
  if (options.json && !list && !readsData) return "--json goes with -l, -t or -d";
  // The digests are computed as the data is read, and only the document has room for them.
  if ((options.crc32 || options.sha256) && (!readsData || !options.json)) {
    return std::string(options.crc32 ? "--crc32" : "--sha256") +
           " goes with -t --json or -d --json";
  }
  return std::nullopt;
}

}  // namespace

Options parseCommandLine(const std::vector<std::string>& arguments,
                         const CommandLineSystem& system) {
  if (arguments.size() == 1 && system.fileExists(arguments[0])) {
    Options plain;
    plain.action = Options::Action::unpack;
    plain.archives = {arguments[0]};
    return plain;
  }
  if (arguments.empty()) return {};
  if (arguments.size() == 1 && arguments[0] == "/?") {
    Options help;
    help.action = Options::Action::help;
    return help;
  }

  // getopt wants writable C strings, and reorders the pointers (not the strings).
  std::vector<std::string> words{"quarnex"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  Options options;
  ActionFlags flags;
  bool anyOption = false;
  optind = 0;  // starts getopt afresh (GNU and BSD alike)
  opterr = 0;  // the messages are ours
  for (;;) {
    const int found = getopt_long(argc, argv.data(), SHORT_OPTIONS, LONG_OPTIONS, nullptr);
    if (found == -1) break;
    anyOption = true;
    switch (found) {
      case 'h':
        flags.help = true;
        break;
      case VERSION:
        flags.version = true;
        break;
      case 'l':
        flags.list = true;
        break;
      case 't':
        flags.test = true;
        break;
      case 'd':
        flags.compare = true;
        break;
      case 'k':
        options.keep = true;
        break;
      case 'q':
        // A second one (-qq, or -q -q) asks for still less.
        options.errorsOnly = options.quiet;
        options.quiet = true;
        break;
      case 'O':
        options.toStandardOutput = true;
        break;
      case JSON:
        options.json = true;
        break;
      case CRC32:
        options.crc32 = true;
        break;
      case SHA256:
        options.sha256 = true;
        break;
      case STRICT:
        break;
      case 'C':
        options.folder = optarg;
        break;
      case 'i':
        options.patterns.emplace_back(optarg);
        break;
      case 'x':
        options.exclusions.emplace_back(optarg);
        break;
      case ':':
        return refused("option " + offending(argv, optopt) + " needs a value");
      default:
        return refused("unknown option " + offending(argv, optopt));
    }
  }
  std::vector<std::string> operands;
  std::size_t typed = 0;
  for (auto operand = argv.begin() + static_cast<std::ptrdiff_t>(optind); operand != argv.end() - 1;
       ++operand) {
    ++typed;
    for (std::string& archive : system.archivesNamed(*operand)) {
      operands.push_back(std::move(archive));
    }
  }
  if (const std::optional<std::string> why = settle(options, flags)) return refused(*why);
  if (options.action == Options::Action::help || options.action == Options::Action::version) {
    return options;
  }
  if (operands.empty()) return anyOption ? refused("no archive named") : Options{};
  // Without any option, several archives are the historic refusal (the usage line alone),
  // unless the user typed one pattern or dropped the files on the program.
  const bool severalAsked = anyOption || typed == 1 || system.windowOfItsOwn;
  if (operands.size() > 1 && !severalAsked) return {};
  if (options.folder && options.folder->empty()) return refused("-C needs a folder");
  if (const std::optional<std::string> why = mismatch(options)) return refused(*why);
  options.archives = std::move(operands);
  return options;
}

}  // namespace quarnex::driver
