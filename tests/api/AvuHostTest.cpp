// From outside: the host program loads the shipped library (or a test build
// of it) from a private folder and drives the exports; the checks read what
// it printed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "tests/RunProcess.h"
#include "tests/TempDir.h"

namespace fs = std::filesystem;

namespace {

// A private folder with the host program and one build of the library
// beside it (the library writes its log file there).
class HostFolder {
 public:
  explicit HostFolder(const std::string& library) {
    fs::copy_file(AVUHOST_PATH, _dir.path() + "/avuhost");
    fs::copy_file(library, _dir.path() + "/avuKit.so");
  }
  ProcessResult Session(std::vector<std::string> steps) {
    steps.insert(steps.begin(), {_dir.path() + "/avuhost", "session"});
    return RunProcess(steps, _dir.path());
  }

 private:
  TempDir _dir;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

size_t Count(const std::vector<std::string>& lines, const std::string& line) {
  size_t n = 0;
  for (const std::string& l : lines) n += l == line ? 1 : 0;
  return n;
}

std::string ValueAfter(const std::string& line, const std::string& key) {
  const size_t p = line.find(key);
  return p == std::string::npos ? std::string() : line.substr(p + key.size());
}

}  // namespace

TEST(AvuHost, WaveNumIsAnsweredWithinTheCapacity) {
  HostFolder host(AVUKIT_PATH);
  const ProcessResult r = host.Session({"get", "wave_num", "10", "get", "wave_num", "2"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> lines = Lines(r.output);
  EXPECT_EQ(Count(lines, "get wave_num capacity=10 result=0 length=3 untouched=no text=100"), 1u) << r.output;
  EXPECT_EQ(Count(lines, "get wave_num capacity=2 result=1 length=3 untouched=yes"), 1u) << r.output;
}

// Each refused setting with its result and its message, as the host's own
// log functions receive them ("log" wide, "logA" 8-bit; level 2 is ERR).
// The volume settings go down to the sound system, which has no device in
// this test's configuration (see CMakeLists.txt); what the layers below say
// about that varies, so only the instance's own last message is compared.
TEST(AvuHost, SetParamResultsAndTheirMessages) {
  const struct {
    const char* key;
    const char* value;
    const char* result;
    std::vector<std::string> logs;  // the lines just before the result line
    bool lastLinesOnly = false;
  } cases[] = {
      {"wave_num", "50", "0", {}},
      {"wave_num", "3", "1", {"log level=2 text=The input data is illegal!"}},
      {"wave_num", "-2", "1", {"log level=2 text=The data is illegal digital!"}},
      {"wave_num", "", "1", {"log level=2 text=The input data is illegal!"}},
      {"notify_energy", "2", "1", {"log level=2 text=The values is not 0 or 1."}},
      {"notify_curplaypos", "5", "1", {"log level=2 text=The values is not 0 or 1."}},
      {"datastreamtype", "7", "1", {"logA level=2 text=The values is not 0 or 1."}},
      {"check_hardware", "00", "1", {"log level=2 text=The value is not 0 or 1."}},
      {"sysrecvol", "abc", "1", {"log level=2 text=The data is illegal digital!"}},
      {"sysrecvol",
       "50",
       "1",
       {"logA level=2 text= CVolumeCtrlInstance.SetRecordVolume::Set up the system for recording volume failure!"},
       true},
      {"recvol", "50", "1", {"logA level=2 text=Application settings for recording volume failure!"}, true},
      {"playvol", "{\"left\":\"x\"}", "1", {"log level=2 text=Left data is illegal digital!"}},
      {"mix_play_rate", "{\"left_mix\":\"30\"}", "0", {}},
      {"play_param", "{\"zoom\":-500}", "0", {}},
      {"Notify", "1", "1", {}},
  };
  std::vector<std::string> steps = {"set", "wlog_msg", "@wlog", "set", "log_msg", "@log"};
  for (const auto& c : cases) steps.insert(steps.end(), {"set", c.key, c.value});
  HostFolder host(AVUKIT_PATH);
  const ProcessResult r = host.Session(steps);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> lines = Lines(r.output);
  // The cases begin after the host has installed its log functions.
  size_t at = 0;
  while (at < lines.size() && lines[at] != "set log_msg result=0") ++at;
  ++at;
  for (const auto& c : cases) {
    const std::string resultLine = std::string("set ") + c.key + " result=" + c.result;
    size_t found = at;
    while (found < lines.size() && lines[found].rfind("set ", 0) != 0) ++found;
    ASSERT_LT(found, lines.size()) << resultLine << "\n" << r.output;
    EXPECT_EQ(lines[found], resultLine) << r.output;
    std::vector<std::string> logs(lines.begin() + static_cast<long>(at), lines.begin() + static_cast<long>(found));
    if (c.lastLinesOnly && logs.size() > c.logs.size()) {
      logs.erase(logs.begin(), logs.end() - static_cast<long>(c.logs.size()));
    }
    EXPECT_EQ(logs, c.logs) << resultLine;
    at = found + 1;
  }
}

TEST(AvuHost, PlayParamAnswersThroughTheBuffer) {
  HostFolder host(AVUKIT_PATH);
  const ProcessResult r = host.Session({"ask", "play_param", "64", "{\"zoom\":20}", "ask", "play_param", "64",
                                        "{\"zoom\":-150}", "get", "no_such_key", "8"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> lines = Lines(r.output);
  EXPECT_EQ(Count(lines, "get play_param capacity=64 result=0 length=10 untouched=no text={\"zoom\":1}"), 1u)
      << r.output;
  EXPECT_EQ(Count(lines, "get play_param capacity=64 result=0 length=10 untouched=no text={\"zoom\":0}"), 1u)
      << r.output;
  EXPECT_EQ(Count(lines, "get no_such_key capacity=8 result=1 length=8 untouched=yes"), 1u) << r.output;
}

TEST(AvuHost, StaleHandleAfterDestroy) {
  HostFolder host(AVUKIT_PATH);
  const ProcessResult r = host.Session({"destroy", "get", "wave_num", "10", "stop"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> lines = Lines(r.output);
  EXPECT_EQ(Count(lines, "destroy result=0 handle=kept"), 1u);
  EXPECT_EQ(Count(lines, "get wave_num capacity=10 result=1 length=10 untouched=yes"), 1u) << r.output;
  EXPECT_EQ(Count(lines, "stop result=1"), 1u);
}

TEST(AvuHost, ThousandCreateDestroyCycles) {
  HostFolder host(AVUKIT_PATH);
  const ProcessResult r = host.Session({"cycles", "1000"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Count(Lines(r.output), "cycles 1000 failures=0"), 1u) << r.output;
}

// A callback address above 2^32 registers, reads back identical, and the
// events of the device monitor reach it (a test build whose monitor
// reports a missing playback device at every poll).
TEST(AvuHost, NotifyAddressAbove32BitsReceivesEvents) {
  HostFolder host(AVUKIT_EVENTS_PROBE_PATH);
  const ProcessResult r = host.Session({"set", "notify", "@notify", "get", "notify", "64", "set", "check_hardware",
                                        "1", "wait", "350", "set", "check_hardware", "0", "wait", "250"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> lines = Lines(r.output);
  std::string address;
  for (const std::string& l : lines) {
    if (l.rfind("address @notify=", 0) == 0) address = ValueAfter(l, "=");
  }
  ASSERT_FALSE(address.empty()) << r.output;
  EXPECT_GT(std::strtoull(address.c_str(), nullptr, 10), 4294967296ull);
  EXPECT_EQ(Count(lines, "get notify capacity=64 result=0 length=" + std::to_string(address.size()) +
                             " untouched=no text=" + address),
            1u)
      << r.output;
  EXPECT_EQ(Count(lines, "set check_hardware result=0"), 2u) << r.output;
  const size_t events = Count(lines, "event code=0x4240 no-play-device user=0x0 text=无播放设备");
  EXPECT_GE(events, 3u) << r.output;
  // Every forwarded notice is echoed on the console first.
  EXPECT_EQ(Count(lines, "type:16960"), events);
  EXPECT_EQ(Count(lines, "msgValue:无播放设备"), events);
}

TEST(AvuHost, ExactlyTheTwentyNineExports) {
  const ProcessResult r = RunProcess({"/usr/bin/nm", "-D", "--defined-only", AVUKIT_PATH});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::set<std::string> names;
  for (const std::string& line : Lines(r.output)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) names.insert(name);
  }
  const std::set<std::string> expected = {
      "avuCreateInstance", "avuDestoryInstance", "avuSetParam",      "avuGetParam",      "avuStop",
      "avuPause",          "avuContinue",        "avuPlay",          "avuPlayA",         "avuPlayBinary",
      "avuPlayData",       "avuRecord",          "avuScanfile",      "avuScanfileA",     "avuScanfileBinary",
      "avuAudiocheck",     "avuGetVAD",          "avuConvertfile",   "avuConvertfileA",  "avuNormalizefile",
      "avuNormalizefileA", "avuChannelfile",     "avuSliceFile",     "avuDeleteFile",    "avuCutFile",
      "avuCopyFile",       "avuAppendFile",      "avuMergeFile",     "avuGetFileDetail",
  };
  EXPECT_EQ(expected.size(), 29u);
  EXPECT_EQ(names, expected) << r.output;
}
