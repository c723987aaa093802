// From outside: the host program's command line. Its help, its refusal of a
// wrong word before anything runs, the paths it makes absolute from the
// current folder, and the notes that say where the reason of a failed call
// is. The program and the shipped library are copied into a private folder
// and run from a folder "work" beside them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/RunProcess.h"
#include "tests/hostprogram/HostProgramRun.h"

namespace {

namespace fs = std::filesystem;
using namespace hostprogram;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The last line of a log file that carries the level tag of an error.
std::string LastErrLine(const std::string& path) {
  std::string last;
  for (const std::string& line : Lines(ReadText(path))) {
    if (Contains(line, "[ERR]")) last = line;
  }
  return last;
}

class AvuHostUsage : public ::testing::Test {
 protected:
  HostFolder _host{AVUHOST_PATH, AVUKIT_PATH};
};

TEST_F(AvuHostUsage, HelpPrintsTheUsageAndSucceeds) {
  for (const char* word : {"--help", "help", "-h"}) {
    SCOPED_TRACE(word);
    const HostRun r = _host.Run({word});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    // Every command and step, with its arguments, and the units.
    for (const char* line :
         {"  info ", "  details FILE ", "  convert SRC DST ", "  slice SRC DST BEGIN END ", "  normalise SRC DST ",
          "  join LEFT RIGHT DST ", "  session STEP... ", "  set KEY VALUE ", "  get KEY CAPACITY ",
          "  ask KEY CAPACITY REQUEST ", "  wait MS ", "  record FILE MAXLEN ", "  play FILE BEGIN END ",
          "  playdata FILE ", "  playbytes FILE ", "  scan FILE ", "  until CODE MS ", "tenths of a second",
          "1 to 2147483647 UTF-16", "absolute", "from the current folder", "does\n                           not change the level"}) {
      EXPECT_TRUE(Contains(r.out, line)) << line << "\n" << r.out;
    }
  }
  // The library is not needed for the help.
  fs::remove(_host.Path("avuKit.so"));
  EXPECT_EQ(_host.Run({"help"}).exitCode, 0);
}

// A wrong word stops the program before it loads the library: no step of
// the line runs (not even those before the word), the message names the
// word, and the exit status is 2.
TEST_F(AvuHostUsage, AWrongWordIsNamedAndNothingRuns) {
  const struct {
    std::vector<std::string> args;
    const char* named;
  } cases[] = {
      {{"session", "set", "wave_num", "50", "frob", "1"}, "\"frob\" is not a step"},
      {{"session", "set", "notify", "@notify", "get", "wave_num", "99999999999"}, "\"99999999999\""},
      {{"session", "get", "wave_num", "2147483648"}, "\"2147483648\""},
      {{"session", "get", "wave_num", "0"}, "\"0\" after step \"get\" is not a capacity"},
      {{"session", "ask", "play_param", "-1", "{}"}, "\"-1\""},
      {{"session", "get", "wave_num"}, "step \"get\" needs KEY CAPACITY"},
      {{"session", "record", "a.wav"}, "step \"record\" needs FILE MAXLEN"},
      {{"session", "play", "a.wav", "0", "x"}, "\"x\""},
      {{"session", "until", "0x42zz", "100"}, "\"0x42zz\""},
      {{"session", "wait", "1e3"}, "\"1e3\""},
      {{"session", "cycles", "-1"}, "\"-1\""},
      {{"frob"}, "\"frob\" is not a command"},
      {{"convert", "only-one.wav"}, "\"convert\" takes SRC DST"},
      {{"slice", "a.wav", "b.wav", "1,5", "3"}, "\"1,5\""},
      {{"details", "a.wav", "b.wav"}, "\"details\" takes FILE"},
      {{"info", "extra"}, "\"extra\""},
      {{"--lib"}, "\"--lib\" needs"},
      {{}, "no command"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const HostRun r = _host.Run(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Contains(r.err, c.named)) << r.err;
    EXPECT_TRUE(Contains(r.err, "avuhost --help")) << r.err;
    // The library never loaded, so it wrote no log.
    EXPECT_FALSE(fs::exists(_host.Path("avuKit.log")));
  }
}

// The capacity is the buffer's room in UTF-16 units: too small for the
// answer, the library leaves the buffer alone and says what it needs.
TEST_F(AvuHostUsage, CapacitiesInRangeReachTheLibrary) {
  const HostRun r = _host.Run({"session", "get", "wave_num", "1", "get", "wave_num", "1000000"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(HasLine(r.out, "get wave_num capacity=1 result=1 length=3 untouched=yes")) << r.out;
  EXPECT_TRUE(HasLine(r.out, "get wave_num capacity=1000000 result=0 length=3 untouched=no text=100")) << r.out;
}

// Relative paths, "../" included, name files from the current folder, not
// from the host program's folder (where the exports themselves would look).
TEST_F(AvuHostUsage, RelativePathsAreTakenFromTheCurrentFolder) {
  const std::string music = _host.Work("music");
  fs::create_directories(music);
  fs::create_directories(_host.Work("other"));
  WriteText(music + "/tone.wav", hostprogram::MonoWav(hostprogram::CountingPcm(15 * 3200, 1)));
  WriteText(_host.Work("other/second.wav"), hostprogram::MonoWav(hostprogram::CountingPcm(5 * 3200, 2)));
  const struct {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"details", "tone.wav"}, "details result=0 time_ds=15"},
      {{"details", "../other/second.wav"}, "details result=0 time_ds=5"},
      {{"convert", "tone.wav", "tone.spx"}, "convert result=0"},
      {{"details", "tone.spx"}, "details result=0 time_ds=15"},
      {{"slice", "tone.wav", "part.wav", "5", "10"}, "slice result=0"},
      {{"join", "tone.wav", "../other/second.wav", "both.wav"}, "join result=0"},
      {{"session", "scan", "tone.spx", "until", "0x421c", "10000"}, "scan result=0 time_ds=15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const HostRun r = _host.Run(c.args, music);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(HasLine(r.out, c.line)) << r.out;
  }
  for (const char* made : {"tone.spx", "part.wav", "both.wav"}) {
    EXPECT_TRUE(fs::exists(music + "/" + made)) << made;
    EXPECT_FALSE(fs::exists(_host.Path(made))) << made;
  }
  if (access("/usr/bin/soxi", X_OK) == 0) {
    // The slice holds tenths 5 to 10, the join both inputs' samples.
    EXPECT_EQ(RunProcess({"/usr/bin/soxi", "-s", music + "/part.wav"}).output, "8000\n");
    EXPECT_EQ(RunProcess({"/usr/bin/soxi", "-c", music + "/both.wav"}).output, "2\n");
  }
}

// A call that answers 1 is followed, on standard error, by where the
// library logs and by the last ERR line it wrote during the call: from the
// host's own log functions when the session set them, else from the log
// file, wherever the configuration put it.
TEST_F(AvuHostUsage, AFailedCallTellsWhereTheReasonIs) {
  const struct {
    const char* name;
    const char* config;  // avuKit.cfg beside the library, "" none
    const char* log;     // the log file, relative to the library's folder
    std::vector<std::string> args;
    const char* resultLine;
    bool fromHooks;
  } cases[] = {
      {"normalise, no encoder", "", "avuKit.log", {"normalise", "missing.wav", "out.wav"}, "normalise result=1", false},
      {"play of a missing file", "", "avuKit.log", {"session", "play", "missing.wav", "0", "0"}, "play result=1", false},
      {"configured log file",
       "[logger]\nfile=logs/mine.log\n",
       "logs/mine.log",
       {"session", "play", "missing.wav", "0", "0"},
       "play result=1",
       false},
      {"host log functions",
       "",
       "avuKit.log",
       {"session", "set", "wlog_msg", "@wlog", "set", "log_msg", "@log", "play", "missing.wav", "0", "0"},
       "play result=1",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostFolder host(AVUHOST_PATH, AVUKIT_PATH);
    if (*c.config) WriteText(host.Path("avuKit.cfg"), c.config);
    const HostRun r = host.Run(c.args);
    EXPECT_EQ(r.signal, 0);
    ASSERT_TRUE(HasLine(r.out, c.resultLine)) << r.out;
    const std::vector<std::string> notes = Lines(r.err);
    ASSERT_EQ(notes.size(), 2u) << r.err;
    EXPECT_EQ(notes[0], "  log file: " + host.Path(c.log));
    std::string reason;
    if (c.fromHooks) {
      // The text of the last error line that the host's functions printed.
      for (const std::string& line : Lines(r.out)) {
        for (const char* head : {"log level=2 text=", "logA level=2 text="}) {
          if (line.rfind(head, 0) == 0) reason = line.substr(std::string(head).size());
        }
      }
    } else {
      reason = LastErrLine(host.Path(c.log));
    }
    ASSERT_FALSE(reason.empty()) << r.out;
    EXPECT_EQ(notes[1], "  last ERR: " + reason);
  }
  // A call that succeeds has no notes.
  HostFolder host(AVUHOST_PATH, AVUKIT_PATH);
  WriteText(host.Work("tone.wav"), hostprogram::MonoWav(hostprogram::CountingPcm(3200, 3)));
  const HostRun r = host.Run({"details", "tone.wav"});
  EXPECT_EQ(r.out, "details result=0 time_ds=1\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
