// The host program's command line, read and checked as a whole before the
// library is loaded, so that a wrong word stops the program before any call
// and the message can name that word.
#pragma once

#include <string>
#include <vector>

namespace avuhost {

enum class StepKind {
  kSet, kGet, kAsk, kStop, kPause, kContinue, kWait, kDestroy, kCycles,
  kRecord, kPlay, kPlayData, kPlayBytes, kScan, kAudiocheck, kUntil,
};

struct Step {
  StepKind kind = StepKind::kStop;
  std::string name;                // as written: "set", "record" ...
  std::vector<std::string> words;  // the arguments; paths already absolute
  long long numbers[2] = {0, 0};   // the numeric arguments, in their order
  int code = 0;                    // the event code of "until"
};

enum class CommandKind { kHelp, kInfo, kSession, kConvert, kNormalise, kSlice, kJoin, kDetails, kVad };

struct CommandLine {
  std::string libraryPath;  // empty: avuKit.so beside the program
  CommandKind kind = CommandKind::kHelp;
  std::string name;                // the command as written
  std::vector<std::string> paths;  // the file commands' paths, absolute
  float range[2] = {0, 0};         // slice BEGIN END
  std::vector<Step> steps;         // session
};

// Reads argv[1..]. On a usage error returns false with `outError` naming
// the offending word.
bool ParseCommandLine(int argc, char** argv, CommandLine* out, std::string* outError);

}  // namespace avuhost
