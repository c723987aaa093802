/*
 * Turns the program's arguments into a CommandLine without running any command. An optional
 * library path is taken off the front, and the next word selects the command. File commands and
 * session steps are each described by a table that gives their argument count and the wording for
 * errors, and a session is read step by step until the words run out. Parsing stops at the first
 * bad word with a message and false, and the output may then be partly filled.
 */
#include "CommandLine.h"

#include <charconv>
#include <iterator>
#include <limits>

#include "HostText.h"

namespace avuhost {

namespace {

// Kept as long long so that a word just past the int range, such as 2147483648, is still read as a
// number and then refused by the range check.
constexpr long long kIntMax = std::numeric_limits<int>::max();
constexpr long long kIntMin = std::numeric_limits<int>::min();

// What kind of word each argument of a step is, and its accepted range.
enum class Arg { kText, kPath, kCapacity, kMs, kCount, kTenths, kCode };

// The length of args decides how many words a step consumes. shape is only text for messages, so
// the two must be changed together.
struct StepForm {
  const char* name;
  StepKind kind;
  const char* shape;  // the arguments as the usage names them
  std::vector<Arg> args;
};

// Built on the first call and kept for the life of the process, so pointers to its entries stay
// valid.
const std::vector<StepForm>& StepForms() {
  static const std::vector<StepForm> forms = {
      {"set", StepKind::kSet, "KEY VALUE", {Arg::kText, Arg::kText}},
      {"get", StepKind::kGet, "KEY CAPACITY", {Arg::kText, Arg::kCapacity}},
      {"ask", StepKind::kAsk, "KEY CAPACITY REQUEST", {Arg::kText, Arg::kCapacity, Arg::kText}},
      {"stop", StepKind::kStop, "", {}},
      {"pause", StepKind::kPause, "", {}},
      {"continue", StepKind::kContinue, "", {}},
      {"wait", StepKind::kWait, "MS", {Arg::kMs}},
      {"destroy", StepKind::kDestroy, "", {}},
      {"cycles", StepKind::kCycles, "N", {Arg::kCount}},
      {"record", StepKind::kRecord, "FILE MAXLEN", {Arg::kPath, Arg::kTenths}},
      {"play", StepKind::kPlay, "FILE BEGIN END", {Arg::kPath, Arg::kTenths, Arg::kTenths}},
      {"playdata", StepKind::kPlayData, "FILE", {Arg::kPath}},
      {"playbytes", StepKind::kPlayBytes, "FILE", {Arg::kPath}},
      {"scan", StepKind::kScan, "FILE", {Arg::kPath}},
      {"audiocheck", StepKind::kAudiocheck, "FILE", {Arg::kPath}},
      {"until", StepKind::kUntil, "CODE MS", {Arg::kCode, Arg::kMs}},
  };
  return forms;
}

// A whole word as a decimal integer within [low, high].
bool ReadInteger(const std::string& text, long long low, long long high, long long* out) {
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars accepts a minus sign but no plus sign, so a leading plus is skipped by hand.
  if (first != last && *first == '+') ++first;
  long long v = 0;
  const std::from_chars_result r = std::from_chars(first, last, v);
  // Refuses an empty word, a lone plus, trailing characters as in "12ms", and numbers too large
  // for long long. The output is written only on success.
  if (first == last || r.ec != std::errc() || r.ptr != last || v < low || v > high) return false;
  *out = v;
  return true;
}

// A whole word as a float, without the process locale.
bool ReadFloat(const std::string& text, float* out) {
  const char* first = text.data();
  const char* last = first + text.size();
  const std::from_chars_result r = std::from_chars(first, last, *out);
  // The pointer test refuses a word with a tail, such as "2.5s". The output may already hold 2.5
  // by then, so callers must go by the return value.
  return first != last && r.ec == std::errc() && r.ptr == last;
}

bool ReadHexCode(const std::string& text, int* out) {
  // In base 16 from_chars doesn't know the 0x prefix and would stop at the x. "0x4214" and "4214"
  // both give 16916. A bare "0x" is too short to count as prefixed and fails as a zero followed by
  // a stray letter.
  const bool prefixed = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* first = text.data() + (prefixed ? 2 : 0);
  const char* last = text.data() + text.size();
  const std::from_chars_result r = std::from_chars(first, last, *out, 16);
  // A minus sign gets through from_chars, so negative codes are refused here. Codes above 7FFFFFFF
  // don't fit an int and fail as out of range.
  return first != last && r.ec == std::errc() && r.ptr == last && *out >= 0;
}

std::string Quoted(const std::string& word) { return "\"" + word + "\""; }

// Holds because a session's steps are only collected while parsing, so a mistake in the last step
// is reported before the first could start.
const char* kNothingRan = "; nothing was run";

// One step and its arguments from `words` at `*at`, which moves past them.
bool ParseStep(const std::vector<std::string>& words, size_t* at, Step* out, std::string* outError) {
  // The caller must make sure a word is left at this position.
  const std::string& name = words[*at];
  const StepForm* form = nullptr;
  for (const StepForm& f : StepForms()) {
    if (name == f.name) form = &f;
  }
  if (form == nullptr) {
    *outError = Quoted(name) + " is not a step of a session (see avuhost --help)" + kNothingRan;
    return false;
  }
  // Only the number of remaining words is checked. In "session set KEY stop", stop is taken as the
  // value and not as a step.
  if (*at + form->args.size() >= words.size()) {
    *outError = "step " + Quoted(name) + " needs " + form->shape + kNothingRan;
    return false;
  }
  out->kind = form->kind;
  out->name = name;
  // Counts the numeric arguments alone, so in "play FILE 0 50" the first slot gets 0 and the next
  // 50, whatever precedes them.
  size_t number = 0;
  for (size_t k = 0; k < form->args.size(); ++k) {
    const std::string& word = words[*at + 1 + k];
    long long v = 0;
    const char* wrong = nullptr;
    switch (form->args[k]) {
      case Arg::kText:
        out->words.push_back(word);
        // Continues the loop over the arguments, not just the switch. The word is already stored,
        // so the shared code below must not add it again.
        continue;
      case Arg::kPath:
        out->words.push_back(AbsoluteFromCurrentFolder(word));
        continue;
      case Arg::kCode:
        if (!ReadHexCode(word, &out->code)) wrong = "an event code in hexadecimal, such as 0x4214";
        break;
      case Arg::kCapacity:
        if (!ReadInteger(word, 1, kIntMax, &v)) wrong = "a capacity: a whole number of UTF-16 units, 1 to 2147483647";
        break;
      case Arg::kMs:
        if (!ReadInteger(word, 0, kIntMax, &v)) wrong = "a time in milliseconds, 0 to 2147483647";
        break;
      case Arg::kCount:
        if (!ReadInteger(word, 0, kIntMax, &v)) wrong = "a count, 0 to 2147483647";
        break;
      case Arg::kTenths:
        // Negative values pass here, unlike with the other integer kinds.
        if (!ReadInteger(word, kIntMin, kIntMax, &v)) wrong = "a whole number of tenths of a second";
        break;
    }
    if (wrong != nullptr) {
      *outError = Quoted(word) + " after step " + Quoted(name) + " is not " + wrong + kNothingRan;
      return false;
    }
    // An event code has its own field and is kept out of the numbers. Numbers beyond the array's
    // room are left out of it, but their words are still stored below.
    if (form->args[k] != Arg::kCode && number < std::size(out->numbers)) out->numbers[number++] = v;
    out->words.push_back(word);
  }
  *at += 1 + form->args.size();
  return true;
}

// range adds two positions after the paths, which pathCount doesn't include.
struct FileForm {
  const char* name;
  CommandKind kind;
  const char* shape;
  size_t pathCount;
  bool range;
};

constexpr FileForm kFileForms[] = {
    {"convert", CommandKind::kConvert, "SRC DST", 2, false},
    {"normalise", CommandKind::kNormalise, "SRC DST", 2, false},
    {"slice", CommandKind::kSlice, "SRC DST BEGIN END", 2, true},
    {"join", CommandKind::kJoin, "LEFT RIGHT DST", 3, false},
    {"details", CommandKind::kDetails, "FILE", 1, false},
    {"vad", CommandKind::kVad, "FILE", 1, false},
};

}  // namespace

bool ParseCommandLine(int argc, char** argv, CommandLine* out, std::string* outError) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // Recognised only before the command. Later on it is an ordinary word, so a session can pass
    // "--lib" as a value. If it is given twice in front, the last path counts.
    if (word == "--lib" && words.empty()) {
      if (i + 1 >= argc) {
        *outError = "\"--lib\" needs the library's PATH";
        return false;
      }
      out->libraryPath = argv[++i];
      continue;
    }
    words.push_back(word);
  }
  if (words.empty()) {
    *outError = "no command given";
    return false;
  }
  const std::string& command = words[0];
  out->name = command;
  // Further words are ignored, so help can be asked for with anything after it.
  if (command == "help" || command == "--help" || command == "-h") {
    out->kind = CommandKind::kHelp;
    return true;
  }
  if (command == "info") {
    if (words.size() > 1) {
      *outError = "command \"info\" takes no arguments, not " + Quoted(words[1]);
      return false;
    }
    out->kind = CommandKind::kInfo;
    return true;
  }
  if (command == "session") {
    out->kind = CommandKind::kSession;
    size_t at = 1;
    // A session without steps is accepted and gives an empty list.
    while (at < words.size()) {
      // A new Step each time round, because ParseStep appends to its words.
      Step step;
      if (!ParseStep(words, &at, &step, outError)) return false;
      out->steps.push_back(step);
    }
    return true;
  }
  for (const FileForm& f : kFileForms) {
    if (command != f.name) continue;
    // For slice this is 2 + 2 = 4. The count must match exactly, so surplus words are refused as
    // well as missing ones.
    const size_t needed = f.pathCount + (f.range ? 2 : 0);
    if (words.size() - 1 != needed) {
      *outError = "command " + Quoted(command) + " takes " + f.shape + ", " + std::to_string(needed) +
                  " arguments, not " + std::to_string(words.size() - 1);
      return false;
    }
    out->kind = f.kind;
    for (size_t k = 0; k < f.pathCount; ++k) out->paths.push_back(AbsoluteFromCurrentFolder(words[1 + k]));
    if (f.range) {
      for (size_t k = 0; k < 2; ++k) {
        // The positions follow the paths: for slice they are words 3 and 4, after the command and
        // two paths.
        const std::string& word = words[1 + f.pathCount + k];
        if (!ReadFloat(word, &out->range[k])) {
          *outError = Quoted(word) + " after command " + Quoted(command) +
                      " is not a position in tenths of a second (such as 5 or 2.5)";
          return false;
        }
      }
    }
    return true;
  }
  *outError = Quoted(command) + " is not a command (see avuhost --help)";
  return false;
}

}  // namespace avuhost
