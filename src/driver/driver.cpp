#include "driver/driver.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/messages.h"
#include "driver/console_report.h"
#include "driver/console_text.h"
#include "driver/console_window.h"
#include "driver/help.h"
#include "driver/json_observer.h"
#include "driver/json_report.h"
#include "driver/listing.h"
#include "driver/options.h"
#include "driver/platform/command_line.h"
#include "driver/platform/console.h"
#include "driver/platform/folders.h"
#include "driver/platform/process.h"
#include "driver/selection.h"
#include "driver/workers.h"
#include "quarnex/quarnex.h"

namespace quarnex::driver {
namespace {

constexpr const char* INVALID_FILE = "File is no valid bfs1 (flatout2) file!";
constexpr const char* DAMAGED = "Archive is damaged: ";
// The folder to unpack into could not be opened or made (nothing was written).
constexpr const char* NO_FOLDER = "Cannot write into the working directory: ";
constexpr const char* CLOSE_PROMPT = "Press Enter to close this window.";
// Paths from the command line reach the library in the system's widest form.
#ifdef _WIN32
std::wstring libraryPath(const std::string& path) {
  return platform::wideArgument(path);
}
#else
const std::string& libraryPath(const std::string& path) {
  return path;
}
#endif

Archive openArchive(const std::string& path) {
  return Archive::open(libraryPath(path));
}

// How a run ended: its status, and whether its last line was left open.
struct Outcome {
  int status = 0;
  bool lineOpen = false;
};

// A line about the run as a whole (not about one entry): on standard output with the rest,
// and where that goes to a file or a pipe, on standard error as well, so that the screen
// still shows that something went wrong.
void tell(const std::string& line) {
  platform::consoleWriteLine(line);
  platform::errorRepeatLine("quarnex: " + line);
}

// One archive's run: unpacked, listed, tested or sent, with its own lines and summary.
class Run {
 public:
  Run(const Options& options, const std::string& archive, const ConsoleWindowPlan& window)
      : options_(options),
        archive_(archive),
        window_(window),
        selection_(options.patterns, options.exclusions) {}

  Outcome go() {
    const char* verb = options_.action == Options::Action::list      ? "Listing "
                       : options_.action == Options::Action::test    ? "Testing "
                       : options_.action == Options::Action::compare ? "Comparing "
                                                                     : "Unpacking ";
    if (!options_.quiet) {
      platform::consoleWrite(verb);
      platform::consoleWriteArgument(archive_);
      platform::consoleEndLine();
    }
    const Archive archive = openArchive(archive_);
    if (archive.status() != Archive::Status::ok) return refuse(archive);
    if (options_.action == Options::Action::list) return {list(archive), false};
    if (options_.toStandardOutput) return {sendToStandardOutput(archive), false};
    return {extract(archive), false};
  }

  // Where the files went, once they did.
  const std::string& folderShown() const { return folderShown_; }

 private:
  // An archive that cannot be used: the message the tool always gave on standard output,
  // and the reason on standard error.
  Outcome refuse(const Archive& archive) const {
    const std::string shown = consoleSafe(archive_);
    switch (archive.status()) {
      case Archive::Status::cannotOpen:
      case Archive::Status::notAnArchive:
        return refuseUnread(archive, shown);
      case Archive::Status::damaged:
      case Archive::Status::ok:
        break;
    }
    // On a terminal both streams show: the line is said once.
    platform::consoleWriteLine(DAMAGED + archive.problem());
    platform::errorRepeatLine("quarnex: " + shown + ": " + DAMAGED + archive.problem());
    return {EXIT_ARCHIVE_UNUSABLE, false};
  }

  // A file that could not be opened or is no archive. Redirected, the message ends the
  // output without a line end, as it always did; on a terminal the line is ended, so that
  // the prompt does not follow on the same line. Where the lines go to standard error (-O),
  // the reason follows on the same stream.
  static Outcome refuseUnread(const Archive& archive, const std::string& shown) {
    const bool ended = !platform::errorsRepeated();
    if (ended) {
      platform::consoleWriteLine(INVALID_FILE);
    } else {
      platform::consoleWrite(INVALID_FILE);
    }
    platform::errorWriteLine(
        archive.status() == Archive::Status::cannotOpen
            ? "quarnex: cannot open " + shown + ": " + consoleSafe(archive.problem())
            : "quarnex: " + shown + " is not a bfs1 archive: " + archive.problem());
    return {EXIT_ARCHIVE_UNUSABLE, !ended};
  }

  // What an unpacking run with the same options does, entry by entry. A listing shown in
  // full did what was asked, whatever the run would not write; a pattern that matched
  // nothing did not.
  int list(const Archive& archive) {
    if (options_.json) return listAsJson(archive);
    ListTotal total;
    const EntryList entries = archive.preview(extractOptions());
    for (std::size_t index = 0; index < entries.size(); ++index) {
      if (entries.outcome(index) == Entry::Outcome::notChosen) continue;
      const Entry entry = entries[index];
      if (!options_.errorsOnly || wouldGoWrong(entry)) {
        platform::consoleWriteLine(listLine(index, entry));
      }
      total.add(entry);
    }
    const bool unmatched = selection_.reportUnmatched();
    if (!options_.errorsOnly) platform::consoleWriteLine(total.line());
    tellClosingLine(total);
    return unmatched ? EXIT_ENTRIES_FAILED : 0;
  }

  int listAsJson(const Archive& archive) {
    JsonReport json(archive_, archive.declaredFileCount(), false);
    ListTotal total;
    const EntryList entries = archive.preview(extractOptions());
    for (std::size_t index = 0; index < entries.size(); ++index) {
      if (entries.outcome(index) == Entry::Outcome::notChosen) continue;
      const Entry entry = entries[index];
      std::optional<std::string> reason;
      if (!entry.extracted()) reason = entry.skipReason;
      json.entry(index, entry, {entry.outcome, reason, 0, std::nullopt});
      total.add(entry);
    }
    const bool unmatched = selection_.reportUnmatched();
    json.finish(selection_.unmatched(), false);
    tellClosingLine(total);
    return !unmatched && json.written() ? 0 : EXIT_ENTRIES_FAILED;
  }

  // Whether a run would fail or skip the entry: all a listing shows with -qq.
  static bool wouldGoWrong(const Entry& entry) {
    return entry.outcome == Entry::Outcome::failed || entry.outcome == Entry::Outcome::skipped;
  }

  // What a run would not write; with -qq only where it would fail or skip entries.
  void tellClosingLine(const ListTotal& total) const {
    if (options_.errorsOnly && total.allWritten()) return;
    if (const std::optional<std::string> closing = total.closingLine()) tell(*closing);
  }

  ExtractOptions extractOptions() {
    ExtractOptions options;
    options.workers = workersFromEnvironment();  // 0: one per usable processor
    options.keepExisting = options_.keep;
    options.crc32 = options_.crc32;
    options.sha256 = options_.sha256;
    if (!selection_.choosesAll()) {
      options.choose = [this](std::size_t, const Entry& entry) {
        return selection_.chooses(entry);
      };
    }
    return options;
  }

  // The folder entries go into: -C, the archive's own folder for a window of its own, or
  // the working directory. Made when asked for and missing.
  std::optional<std::string> prepareFolder() {
    std::string folder = ".";
    if (options_.folder) {
      folder = *options_.folder;
      folderNamed_ = true;
    } else if (window_.intoArchiveFolder) {
      folder = platform::folderHolding(archive_);
      folderNamed_ = true;
      platform::consoleWrite("Unpacking into the archive's folder, ");
      platform::consoleWriteArgument(folder);
      platform::consoleEndLine();
    }
    if (folderNamed_) {
      const std::string problem = platform::makeFolders(folder);
      if (!problem.empty()) {
        folderProblem(folder, problem);
        return std::nullopt;
      }
    }
    return folder;
  }

  void folderProblem(const std::string& folder, const std::string& problem) const {
    if (!folderNamed_) {
      tell(NO_FOLDER + consoleSafe(problem));
      return;
    }
    platform::consoleWrite("Cannot write into ");
    platform::consoleWriteArgument(folder);
    platform::consoleWriteLine(": " + consoleSafe(problem));
    if (platform::errorsRepeated()) {
      platform::errorWriteLine("quarnex: cannot write into " + consoleSafe(folder) + ": " +
                               consoleSafe(problem));
    }
  }

  int extract(const Archive& archive) {
    const bool comparing = options_.action == Options::Action::compare;
    const bool testing = options_.action == Options::Action::test || comparing;
    // Compared with the folder as it stands: nothing is made.
    const std::optional<std::string> folder = comparing ? options_.folder.value_or(".")
                                              : testing ? "."
                                                        : prepareFolder();
    if (!folder) return EXIT_ENTRIES_FAILED;
    ConsoleReport report({.testing = testing,
                          .comparing = comparing,
                          .quiet = options_.quiet || options_.json,
                          .errorsOnly = options_.errorsOnly});
    const ExtractOptions options = extractOptions();
    if (platform::consoleShowsProgress() && !options_.json && !options_.errorsOnly) {
      showWholeProgress(archive, report);
    }
    platform::catchInterrupts();
    std::optional<JsonTest> json;
    if (options_.json) {
      json.emplace(archive_, archive, report);
      json->showDigests(options_.crc32, options_.sha256);
      if (comparing) json->showComparisons();
    }
    ExtractObserver& observer = json ? static_cast<ExtractObserver&>(*json) : report;
    const ExtractResult result =
        comparing ? archive.compare(libraryPath(*folder), observer, options)
        : testing ? archive.test(observer, options)
                  : archive.extract(libraryPath(*folder), observer, options);
    if (json) json->finish(selection_.unmatched(), result.status);
    if (const std::optional<int> status = unfinished(result, *folder)) return *status;
    const bool whole = completed(archive, report, result.counts, !json);
    if (!testing) folderShown_ = platform::absolutePath(*folder);
    return whole && (!json || json->written()) ? 0 : EXIT_ENTRIES_FAILED;
  }

  // The end of a run that did not complete: the line that says why, and its status; nothing
  // for one that did.
  std::optional<int> unfinished(const ExtractResult& result, const std::string& folder) const {
    switch (result.status) {
      case ExtractResult::Status::completed:
        break;
      case ExtractResult::Status::decoderUnavailable:
        // The run ends at once, and without a summary; its last line said why.
        platform::errorRepeatLine("quarnex: " + std::string(NO_DECODER_WORDS) +
                                  ": the run ended there");
        return EXIT_ENTRIES_FAILED;
      case ExtractResult::Status::interrupted:
        // The run did not finish: no summary, and the status of the interrupt.
        platform::errorRepeatLine(
            options_.action == Options::Action::compare
                ? "quarnex: interrupted; the entries not done were not compared"
                : "quarnex: interrupted; the entries not done were not written");
        return platform::interruptedExitStatus(platform::interruptSignal());
      case ExtractResult::Status::archiveUnusable:
        tell(DAMAGED + result.problem);
        return EXIT_ARCHIVE_UNUSABLE;
      case ExtractResult::Status::folderUnusable:
        if (options_.action == Options::Action::compare) {
          cannotCompareWith(folder, result.problem);
        } else {
          folderProblem(folder, result.problem);
        }
        return EXIT_ENTRIES_FAILED;
    }
    return std::nullopt;
  }

  // The folder to compare with cannot be opened: nothing was compared.
  static void cannotCompareWith(const std::string& folder, const std::string& problem) {
    platform::consoleWrite("Cannot compare with ");
    platform::consoleWriteArgument(folder);
    platform::consoleWriteLine(": " + consoleSafe(problem));
    platform::errorRepeatLine("quarnex: cannot compare with " + consoleSafe(folder) + ": " +
                              consoleSafe(problem));
  }

  // The end of a run that completed: the patterns that found nothing, the summary (unless
  // a document holds it instead) and the closing line; whether every chosen entry was
  // extracted and every pattern found one.
  bool completed(const Archive& archive, ConsoleReport& report, const ExtractCounts& counts,
                 bool summarized) const {
    const bool unmatched = selection_.reportUnmatched();
    // With patterns, the files counted are those chosen: the header counts them all.
    if (summarized) {
      report.summarize(selection_.choosesAll() ? archive.declaredFileCount()
                                               : static_cast<std::int32_t>(selection_.count()),
                       counts);
    }
    if (const std::optional<std::string> closing = report.closingLine(counts)) tell(*closing);
    const bool done = options_.action == Options::Action::compare
                          ? ConsoleReport::everyEntrySame(counts)
                          : ConsoleReport::everyEntryExtracted(counts);
    return done && !unmatched;
  }

  // -O: the chosen entries' bytes, one after the other in table order, with a line each on
  // standard error. Paths play no part: no file is made.
  int sendToStandardOutput(const Archive& archive) {
    ConsoleReport report(
        {.testing = false, .quiet = options_.quiet, .errorsOnly = options_.errorsOnly});
    const EntryList entries = archive.preview(extractOptions());
    platform::catchInterrupts();
    std::int32_t sent = 0;
    bool outputLost = false;
    // No extraction runs here, so no result counts for it: the entries sent are counted as
    // they go.
    ExtractCounts counts;
    for (std::size_t index = 0; index < entries.size() && !outputLost; ++index) {
      if (entries.outcome(index) == Entry::Outcome::notChosen) continue;
      if (platform::interruptSignal() != 0) break;
      ++sent;
      outputLost = !sendEntry(archive, index, entries[index], report, counts);
    }
    if (platform::interruptSignal() != 0) {
      platform::errorRepeatLine("quarnex: interrupted; the entries not done were not sent");
      return platform::interruptedExitStatus(platform::interruptSignal());
    }
    const bool unmatched = selection_.reportUnmatched();
    report.summarize(sent, counts);
    if (const std::optional<std::string> closing = report.closingLine(counts)) tell(*closing);
    if (outputLost) tell("Standard output is closed: the entries after it were not sent");
    return ConsoleReport::everyEntryExtracted(counts) && !unmatched && !outputLost
               ? 0
               : EXIT_ENTRIES_FAILED;
  }

  // One entry's bytes to standard output, and its line; false when standard output took
  // them no longer.
  static bool sendEntry(const Archive& archive, std::size_t index, const Entry& entry,
                        ConsoleReport& report, ExtractCounts& counts) {
    const bool named = !entry.directory.empty() || !entry.name.empty();
    report.started(index,
                   named ? entry.directory + "/" + entry.name : "entry " + std::to_string(index),
                   entry.storedSize);
    EntryStream stream = archive.read(entry);
    const Sent sent = copyToStandardOutput(stream);
    if (platform::interruptSignal() != 0) {
      ++counts.interrupted;
      report.interrupted(false);
      return sent.taken;
    }
    std::optional<std::string> failure;
    if (!sent.taken) {
      failure = "cannot write to standard output: " + sent.error;
    } else if (stream.failed()) {
      failure = stream.error();
    }
    ++(failure ? counts.failed : counts.written);
    counts.bytesWritten += sent.bytes;
    report.finished(failure, sent.bytes);
    return sent.taken;
  }

  // What went to standard output of one entry: its bytes, and whether standard output took
  // them all (else why not).
  struct Sent {
    std::uint64_t bytes = 0;
    bool taken = true;
    std::string error;
  };

  // The stream's bytes to standard output, flushed, until it ends, an interrupt comes or
  // standard output takes no more.
  static Sent copyToStandardOutput(EntryStream& stream) {
    Sent sent;
    std::vector<char> buffer(std::size_t{1} << 16);
    while (const std::size_t got = stream.read(buffer.data(), buffer.size())) {
      if (platform::interruptSignal() != 0) break;
      sent.taken = platform::dataWrite(buffer.data(), got, sent.error);
      if (!sent.taken) break;
      sent.bytes += got;
    }
    sent.taken = sent.taken && platform::dataFlush(sent.error);
    return sent;
  }

  // The totals the terminal's last row counts down: the chosen entries and their bytes.
  void showWholeProgress(const Archive& archive, ConsoleReport& report) const {
    const EntryList entries = archive.entries();
    std::size_t count = 0;
    std::uint64_t bytes = 0;
    for (const Entry& entry : entries) {
      if (!selection_.matches(entry)) continue;
      ++count;
      bytes += entry.storedSize;
    }
    report.showWholeProgress(entries, count, bytes);
  }

  const Options& options_;
  const std::string& archive_;
  const ConsoleWindowPlan& window_;
  Selection selection_;
  bool folderNamed_ = false;
  std::string folderShown_;
};

// Before a window of its own closes: where the files are, and a wait for Enter.
void holdWindow(const Outcome& outcome, const std::vector<std::string>& folders) {
  if (outcome.lineOpen) platform::consoleEndLine();
  for (const std::string& folder : folders) {
    platform::consoleWrite("The files are in ");
    platform::consoleWriteArgument(folder);
    platform::consoleEndLine();
  }
  platform::consoleWriteLine(CLOSE_PROMPT);
  platform::waitForEnter();
}

// Options that are not right: the reason on standard error, then the usage line.
void refuse(const std::string& error) {
  if (!error.empty()) platform::errorWriteLine("quarnex: " + error);
  platform::consoleWriteLine(USAGE);
}

// How bad a status is, to tell the worst of several archives' runs: an archive that could
// not be used at all is worse than entries that failed.
int severity(int status) {
  switch (status) {
    case 0:
      return 0;
    case EXIT_ENTRIES_FAILED:
      return 1;
    case EXIT_ARCHIVE_UNUSABLE:
      return 2;
    default:
      return 3;
  }
}

// The archives in turn, into the same folder, as if the program had been run on each: a
// later archive's file replaces an earlier one's. An interrupt ends the whole run. With
// several, a closing line counts those that could not be used; the status is the worst.
Outcome runArchives(const Options& options, const ConsoleWindowPlan& window,
                    std::vector<std::string>& folders) {
  Outcome outcome;
  std::size_t unusable = 0;
  for (const std::string& archive : options.archives) {
    if (outcome.lineOpen) platform::consoleEndLine();
    Run run(options, archive, window);
    const Outcome one = run.go();
    const std::string& folder = run.folderShown();
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(folder);
    }
    if (one.status == EXIT_ARCHIVE_UNUSABLE) ++unusable;
    outcome.lineOpen = one.lineOpen;
    if (severity(one.status) > severity(outcome.status)) outcome.status = one.status;
    if (platform::interruptSignal() != 0) return outcome;
  }
  if (options.archives.size() > 1 && unusable > 0) {
    if (outcome.lineOpen) platform::consoleEndLine();
    outcome.lineOpen = false;
    tell(std::to_string(unusable) + " of " + std::to_string(options.archives.size()) +
         " archives could not be used");
  }
  return outcome;
}

// What the command line asks for: the usage line, the help, the version, or the archives'
// runs (noting the folders their files went to).
Outcome act(const Options& options, const ConsoleWindowPlan& window,
            std::vector<std::string>& folders) {
  switch (options.action) {
    case Options::Action::usage:
      refuse(options.error);
      return {1, false};
    case Options::Action::help:
      platform::consoleWriteLine(USAGE);
      platform::consoleWriteLine(HELP);
      break;
    case Options::Action::version:
      platform::consoleWriteLine(std::string("quarnex ") + version());
      break;
    case Options::Action::unpack:
    case Options::Action::list:
    case Options::Action::test:
    case Options::Action::compare:
      return runArchives(options, window, folders);
  }
  return {};
}

}  // namespace

int runMain(const std::vector<std::string>& arguments) {
  platform::prepareProcess();
  const std::size_t consoleProcesses = platform::consoleProcessCount();
  const Options options = parseCommandLine(arguments, {.fileExists = platform::pathExists,
                                                       .archivesNamed = platform::archivesNamed,
                                                       .windowOfItsOwn = consoleProcesses == 1});
  // Standard output carries the data (-O) or the document (--json): the lines go aside.
  if (options.toStandardOutput || options.json) platform::consoleToStandardError();
  if (!options.quiet) platform::consoleWriteLine(BANNER);
  const ConsoleWindowPlan window = planConsoleWindow(consoleProcesses, options);
  std::vector<std::string> folders;
  const Outcome outcome = act(options, window, folders);
  if (window.waitBeforeClosing) holdWindow(outcome, folders);
  return outcome.status;
}

}  // namespace quarnex::driver
