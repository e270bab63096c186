#include "driver/options.h"

#include <getopt.h>

#include <string_view>

namespace quarnex::driver {
namespace {

// Long options without a short form.
enum LongOnly : int { VERSION = 256, STRICT, JSON, CRC32, SHA256 };

constexpr const char* SHORT_OPTIONS = ":hltkqOC:i:x:";
const option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, VERSION},
    {"list", no_argument, nullptr, 'l'},
    {"test", no_argument, nullptr, 't'},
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
  const auto at = static_cast<std::size_t>(optind > 0 ? optind - 1 : 0);
  if (at > 0 && at < argv.size() && argv[at] != nullptr) {
    const std::string_view word = argv[at];
    if (word.starts_with("--")) return std::string(word.substr(0, word.find('=')));
  }
  if (shortOption > 0 && shortOption < 256)
    return std::string("-") + static_cast<char>(shortOption);
  return "?";
}

Options refused(std::string why) {
  Options refusal;
  refusal.error = std::move(why);
  return refusal;
}

// Which action the flags ask for; -l and -t exclude each other, -h and --version win.
bool settle(Options& options, bool list, bool test, bool help, bool version) {
  if (help) {
    options.action = Options::Action::help;
  } else if (version) {
    options.action = Options::Action::version;
  } else if (list && test) {
    return false;
  } else {
    options.action = list   ? Options::Action::list
                     : test ? Options::Action::test
                            : Options::Action::unpack;
  }
  return true;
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
  bool list = false;
  bool test = false;
  bool help = false;
  bool version = false;
  bool anyOption = false;
  optind = 0;  // starts getopt afresh (GNU and BSD alike)
  opterr = 0;  // the messages are ours
  for (;;) {
    const int found = getopt_long(argc, argv.data(), SHORT_OPTIONS, LONG_OPTIONS, nullptr);
    if (found == -1) break;
    anyOption = true;
    switch (found) {
      case 'h':
        help = true;
        break;
      case VERSION:
        version = true;
        break;
      case 'l':
        list = true;
        break;
      case 't':
        test = true;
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
  if (!settle(options, list, test, help, version)) {
    return refused("-l (--list) and -t (--test) cannot be used together");
  }
  if (options.action == Options::Action::help || options.action == Options::Action::version) {
    return options;
  }
  if (operands.empty()) return anyOption ? refused("no archive named") : Options{};
  // Without any option, several archives are the historic refusal (the usage line alone),
  // unless the user typed one pattern or dropped the files on the program.
  const bool severalAsked = anyOption || typed == 1 || system.windowOfItsOwn;
  if (operands.size() > 1 && !severalAsked) return {};
  if (options.folder && options.folder->empty()) return refused("-C needs a folder");
  const bool listOrTest =
      options.action == Options::Action::list || options.action == Options::Action::test;
  if (options.toStandardOutput && listOrTest) {
    return refused("-O (--to-stdout) cannot be used with -l or -t");
  }
  if (options.json && !listOrTest) return refused("--json goes with -l or -t");
  // The digests are the test's to compute, and only the document has room for them.
  if ((options.crc32 || options.sha256) &&
      (options.action != Options::Action::test || !options.json)) {
    return refused(std::string(options.crc32 ? "--crc32" : "--sha256") + " goes with -t --json");
  }
  options.archives = std::move(operands);
  return options;
}

}  // namespace quarnex::driver
