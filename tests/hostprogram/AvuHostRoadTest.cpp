// From outside, through real ALSA: the host program with the project's test
// sound devices (ALSA_CONFIG_PATH with tests/audio's configuration, set by
// CMake), and with alsa-lib's stock configuration alone, which is what a
// machine without a sound card has. The device switches are environment
// variables that the spawned program inherits.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/RunProcess.h"
#include "tests/hostprogram/HostProgramRun.h"

namespace {

using namespace hostprogram;

constexpr size_t kBytesPerTenth = 3200;

std::vector<std::string> EventLines(const std::string& out, const std::string& code) {
  std::vector<std::string> found;
  for (const std::string& line : Lines(out)) {
    if (line.rfind("event code=" + code + " ", 0) == 0) found.push_back(line);
  }
  return found;
}

class AvuHostRoad : public ::testing::Test {
 protected:
  void SetUp() override { hosttest::ClearTestDeviceSwitches(); }
  HostFolder _host{AVUHOST_PATH, AVUKIT_PATH};
};

// Without an "until" step the session waits for the run's end event: the
// recording is whole, at its length limit, and the play reaches the end of
// the file by itself (media_stop 0: nothing had to stop it). The file names
// are relative, from the current folder.
TEST_F(AvuHostRoad, RecordAndPlayWithoutUntilWaitForTheirEnd) {
  const std::string input = hostprogram::CountingPcm(40 * kBytesPerTenth, 3);
  WriteText(_host.Work("microphone.raw"), input);
  ScopedVariable microphone("AVU_TEST_CAPTURE_FILE", _host.Work("microphone.raw"));
  const HostRun rec = _host.Run({"session", "set", "notify", "@notify", "record", "rec.wav", "20"});
  ASSERT_EQ(rec.exitCode, 0) << rec.out << rec.err;
  EXPECT_TRUE(HasLine(rec.out, "record result=0")) << rec.out;
  EXPECT_EQ(EventLines(rec.out, "0x4218"),
            std::vector<std::string>{"event code=0x4218 record-end user=0x0 text={\"time_len\":20,\"media_stop\":0}"})
      << rec.out;
  EXPECT_TRUE(HasLine(rec.out, "await 0x4218 seen=yes")) << rec.out;
  const std::string recorded = ReadText(_host.Work("rec.wav"));
  ASSERT_EQ(recorded.size(), 44 + 20 * kBytesPerTenth);
  EXPECT_TRUE(recorded.substr(44) == input.substr(0, 20 * kBytesPerTenth));
  if (access("/usr/bin/soxi", X_OK) == 0) {
    EXPECT_EQ(RunProcess({"/usr/bin/soxi", "-s", _host.Work("rec.wav")}).output, "32000\n");
  }

  ScopedVariable speaker("AVU_TEST_PLAYBACK_FILE", _host.Work("speaker.raw"));
  const HostRun play = _host.Run({"session", "set", "notify", "@notify", "play", "rec.wav", "0", "0"});
  ASSERT_EQ(play.exitCode, 0) << play.out << play.err;
  EXPECT_TRUE(HasLine(play.out, "play result=0")) << play.out;
  EXPECT_EQ(EventLines(play.out, "0x4212"),
            std::vector<std::string>{"event code=0x4212 play-begin user=0x0 text={\"time_len\":20}"})
      << play.out;
  EXPECT_EQ(EventLines(play.out, "0x4214"),
            std::vector<std::string>{"event code=0x4214 play-end user=0x0 text={\"media_stop\":0}"})
      << play.out;
  EXPECT_TRUE(HasLine(play.out, "await 0x4214 seen=yes")) << play.out;
  EXPECT_TRUE(ReadText(_host.Work("speaker.raw")) == input.substr(0, 20 * kBytesPerTenth));
}

// An "until" step bounds the wait as before: the session ends when it has
// passed, and the destroy at its end stops the play.
TEST_F(AvuHostRoad, UntilStillBoundsThePlay) {
  const std::string pcm = hostprogram::CountingPcm(100 * kBytesPerTenth, 4);
  WriteText(_host.Work("long.wav"), hostprogram::MonoWav(pcm));
  ScopedVariable speaker("AVU_TEST_PLAYBACK_FILE", _host.Work("speaker.raw"));
  const HostRun r =
      _host.Run({"session", "set", "notify", "@notify", "play", "long.wav", "0", "0", "until", "0x4214", "500"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(HasLine(r.out, "until 0x4214 seen=no")) << r.out;
  for (const std::string& line : Lines(r.out)) EXPECT_NE(line.rfind("await ", 0), 0u) << line;
  EXPECT_EQ(EventLines(r.out, "0x4214"),
            std::vector<std::string>{"event code=0x4214 play-end user=0x0 text={\"media_stop\":1}"})
      << r.out;
  EXPECT_LT(ReadText(_host.Work("speaker.raw")).size(), pcm.size());
}

// A machine without a sound card: alsa-lib finds no card at every open and
// says so ("ALSA lib confmisc.c:... cannot find card '0'"). The host's lines
// on standard output stay whole, one per line, with nothing of alsa-lib's
// glued to them; alsa-lib's messages reach the wide log (here the host's
// own wide log function) at the verbose level, and never the 8-bit one.
TEST_F(AvuHostRoad, WithoutASoundCardEveryLineOfTheHostIsWhole) {
  ScopedVariable stock("ALSA_CONFIG_PATH", "/usr/share/alsa/alsa.conf");
  WriteText(_host.Work("tone.wav"), hostprogram::MonoWav(hostprogram::CountingPcm(10 * kBytesPerTenth, 6)));
  // Every form of line this session prints: the host's own and the
  // library's event echo (two lines per event, each ended).
  const std::regex whole(
      "create result=0 handle=set|address @[a-z]+=[0-9]+|set [a-z_]+ result=[01]|play result=0|"
      "record result=0|event code=0x42[0-9a-f]{2} [a-z-]+ user=0x[0-9a-f]+ text=.*|await 0x42[0-9a-f]{2} seen=yes|"
      "type:[0-9]+|msgValue:.*|log level=[0-9]+ text=.*|logA level=[0-9]+ text=.*|end");
  const struct {
    const char* name;
    std::vector<std::string> steps;
    bool hooks;
  } cases[] = {
      {"the library's own log", {"play", "tone.wav", "0", "0", "record", "rec.wav", "10"}, false},
      {"the host's log functions",
       {"set", "wlog_msg", "@wlog", "set", "log_msg", "@log", "play", "tone.wav", "0", "0"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"session", "set", "notify", "@notify"};
    args.insert(args.end(), c.steps.begin(), c.steps.end());
    const HostRun r = _host.Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n');
    size_t alsaLines = 0;
    for (const std::string& line : Lines(r.out)) {
      EXPECT_TRUE(std::regex_match(line, whole)) << line;
      if (line.find("ALSA lib ") != std::string::npos) {
        // Only as a whole log line of the host's wide log function.
        EXPECT_EQ(line.rfind("log level=16 text=ALSA lib ", 0), 0u) << line;
        ++alsaLines;
      }
    }
    EXPECT_EQ(alsaLines > 0, c.hooks) << r.out;
    // The play's device failure, its text whole in the event and its echo.
    EXPECT_EQ(EventLines(r.out, "0x4242"),
              std::vector<std::string>{"event code=0x4242 play-device-fail user=0x0 text=无播放设备可用。"})
        << r.out;
    EXPECT_TRUE(HasLine(r.out, "msgValue:无播放设备可用。")) << r.out;
    EXPECT_TRUE(HasLine(r.out, "await 0x4214 seen=yes") || HasLine(r.out, "await 0x4218 seen=yes")) << r.out;
    EXPECT_EQ(r.err.find("ALSA lib"), std::string::npos) << r.err;
  }
}

}  // namespace
