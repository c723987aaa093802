// The audio check from outside: the host program, copied with the shipped
// library and the build's four model files into a private folder, runs
// "audiocheck FILE" over the fixtures of the verdict suite, without a sound
// device. Each end text is held against the judgement of the same samples
// made in this process through the audio-quality API with the same images
// and preset (AudiocheckTestSupport.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "AudiocheckTestSupport.h"
#include "tests/HostTestSupport.h"
#include "tests/RunProcess.h"
#include "tests/TempDir.h"

namespace audiochecktest {
namespace {

namespace fs = std::filesystem;

using hosttest::Event;
using hosttest::EventsOf;

std::string Fixture(const std::string& name) { return std::string(AVU_AQC_SUITE_DIR) + "/" + name; }

// A folder with the host program, the library and "resource/" holding the
// build's model files, all but `missing`.
class HostCopy {
 public:
  explicit HostCopy(const std::string& missing = "") {
    hosttest::CopyHostAndLibrary(_dir.path(), AVUHOST_PATH, AVUKIT_PATH);
    fs::create_directories(_dir.path() + "/resource");
    for (const char* name : kModelFiles) {
      const std::string file = name;
      if (file != missing) fs::copy_file(std::string(AVU_RESOURCE_DIR) + "/" + file, Path("resource/" + file));
    }
  }
  // The folder as the library names it: without links, with a final "/".
  std::string Folder() const { return fs::canonical(_dir.path()).string() + "/"; }
  std::string Path(const std::string& name) const { return _dir.path() + "/" + name; }

 private:
  TempDir _dir;
};

// A session that checks `file` and waits for its end event; `before` are
// the steps in front of the check (settings). After the end the instance
// is idle again: its stop answers 1.
std::vector<std::string> CheckSession(const HostCopy& host, const std::string& file,
                                      const std::vector<std::string>& before) {
  std::vector<std::string> args = {host.Path("avuhost"), "session", "set", "notify", "@notify"};
  args.insert(args.end(), before.begin(), before.end());
  args.insert(args.end(), {"audiocheck", file, "until", "0x4226", "120000", "stop", "destroy"});
  return args;
}

std::vector<std::string> WithSelections(const std::string& preset, const std::string& model) {
  return {"set", "Audio_Threshold_Model", preset, "set", "Audio_Check_Model", model};
}

// Runs the programs side by side, a few at a time (each check is a process
// of its own), and returns their results in the order given. Their output
// is a few lines each, far below a pipe's buffer, so they are read one
// after the other.
std::vector<ProcessResult> RunAll(const std::vector<std::vector<std::string>>& argvs) {
  constexpr size_t kAtOnce = 8;
  std::vector<ProcessResult> results(argvs.size());
  for (size_t first = 0; first < argvs.size(); first += kAtOnce) {
    const size_t last = std::min(argvs.size(), first + kAtOnce);
    std::vector<std::pair<pid_t, int>> children;
    for (size_t k = first; k < last; ++k) {
      int readFd = -1;
      const pid_t pid = SpawnWithOutputPipe(argvs[k], "", &readFd, ChildStderr::OnOutputPipe());
      children.emplace_back(pid, readFd);
    }
    for (size_t k = first; k < last; ++k) {
      const auto& child = children[k - first];
      if (child.first >= 0) results[k] = CollectChild(child.first, child.second);
    }
  }
  return results;
}

// Holds one run's output against the judgement of the same samples: the
// result line with the run length, the begin and end events, "agc_code",
// every slot's key with the item's value, "Aqc_SnrLowErr" -1000 without a
// slot-8 item, the winning "err_code", and the idle instance.
void ExpectAsJudged(const ProcessResult& run, const WavData& wav, const Judgement& judged, const CheckModel& model) {
  ASSERT_TRUE(judged.failure.empty()) << judged.failure;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(hosttest::HasLine(run.output,
                                "audiocheck result=0 time_ds=" + std::to_string(RunTenths(wav.data.size()))))
      << run.output;
  const std::vector<Event> events = EventsOf(run.output);
  ASSERT_EQ(events.size(), 2u) << run.output;
  EXPECT_EQ(events[0].code, kCheckBegin);
  EXPECT_EQ(events[0].text, "");
  ASSERT_EQ(events[1].code, kCheckEnd) << run.output;
  EXPECT_TRUE(hosttest::HasLine(run.output, "until 0x4226 seen=yes")) << run.output;
  EXPECT_TRUE(hosttest::HasLine(run.output, "stop result=1")) << run.output;

  const auto pairs = Pairs(events[1].text);
  const std::string& text = events[1].text;
  const std::string* agc = ValueOf(pairs, "agc_code");
  ASSERT_NE(agc, nullptr) << text;
  EXPECT_EQ(*agc, "1");
  for (const SlotKey& k : kSlotKeys) {
    SCOPED_TRACE(k.key);
    const Item* item = ItemOfSlot(judged.items, k.slot);
    const std::string* value = ValueOf(pairs, k.key);
    if (item == nullptr) {
      if (k.slot == 8) {
        ASSERT_NE(value, nullptr) << text;
        EXPECT_EQ(std::stod(*value), -1000.0) << text;
      } else {
        EXPECT_EQ(value, nullptr) << text;
      }
      continue;
    }
    ASSERT_NE(value, nullptr) << text;
    if (k.secondValueHundredths) {
      // A single-precision number: within half of its last written
      // hundredth of the exact quotient.
      EXPECT_NEAR(std::stod(*value), item->value2 / 100.0, 0.0051) << text;
    } else {
      EXPECT_EQ(*value, std::to_string(item->value)) << text;
    }
  }
  const std::string* err = ValueOf(pairs, "err_code");
  ASSERT_NE(err, nullptr) << text;
  EXPECT_EQ(*err, std::to_string(WinningCode(judged.items, model.order))) << text;
}

// Every fixture of the suite, each preset and each check model: the runs
// through the host program and the API's judgements, made once for all
// tests of this program.
struct SuiteRuns {
  std::vector<std::string> fixtures;
  std::map<std::string, WavData> wav;
  std::map<std::pair<std::string, std::string>, Judgement> judged;  // (fixture, preset)
  std::map<std::tuple<std::string, std::string, std::string>, ProcessResult> runs;  // (fixture, preset, model)
};

const SuiteRuns& Suite() {
  static const std::unique_ptr<SuiteRuns> suite = [] {
    auto s = std::make_unique<SuiteRuns>();
    for (const auto& entry : fs::directory_iterator(AVU_AQC_SUITE_DIR)) {
      if (entry.path().extension() == ".wav") s->fixtures.push_back(entry.path().filename().string());
    }
    std::sort(s->fixtures.begin(), s->fixtures.end());
    HostCopy host;
    std::vector<std::vector<std::string>> argvs;
    std::vector<std::tuple<std::string, std::string, std::string>> keys;
    std::vector<std::pair<std::string, const Preset*>> judgements;
    for (const std::string& f : s->fixtures) {
      s->wav[f] = ReadWavData(Fixture(f));
      for (const Preset& p : kPresets) {
        judgements.emplace_back(f, &p);
        for (const CheckModel* m : {&ManualModel(), &MachineModel()}) {
          argvs.push_back(CheckSession(host, Fixture(f), WithSelections(p.name, m->name)));
          keys.emplace_back(f, p.name, m->name);
        }
      }
    }
    // The judgements here are made on a few threads while the programs run.
    ScopedAqcBlock block;
    std::vector<Judgement> judged(judgements.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> judges;
    for (int t = 0; t < 4; ++t) {
      judges.emplace_back([&] {
        for (size_t k = next++; k < judgements.size(); k = next++) {
          judged[k] = JudgeWithApi(CutToRun(s->wav.at(judgements[k].first).data), judgements[k].second->text,
                                   AVU_RESOURCE_DIR);
        }
      });
    }
    const std::vector<ProcessResult> results = RunAll(argvs);
    for (std::thread& t : judges) t.join();
    for (size_t k = 0; k < keys.size(); ++k) s->runs[keys[k]] = results[k];
    for (size_t k = 0; k < judgements.size(); ++k) {
      s->judged[{judgements[k].first, judgements[k].second->name}] = judged[k];
    }
    return s;
  }();
  return *suite;
}

const char* const kLoose = "Audio_Threshold_Model_Loose";

TEST(AudiocheckHost, TheSuiteHoldsItsFixturesAsTheScannerReadsThem) {
  const SuiteRuns& s = Suite();
  for (const char* name : {"base.wav", "silence.wav", "head8k.wav"}) {
    EXPECT_NE(std::find(s.fixtures.begin(), s.fixtures.end(), name), s.fixtures.end()) << name;
  }
  // The scanner reads the audio from byte 44 on: every fixture's data chunk
  // starts there, so that the samples judged here are the ones it hands on.
  for (const std::string& f : s.fixtures) {
    EXPECT_TRUE(s.wav.at(f).ok) << f;
    EXPECT_EQ(s.wav.at(f).dataOffset, 44u) << f;
    EXPECT_GT(RunTenths(s.wav.at(f).data.size()), 0u) << f;
  }
}

TEST(AudiocheckHost, EveryFixtureAndPresetGetsTheWinningCodeOfTheApisItems) {
  const SuiteRuns& s = Suite();
  ASSERT_FALSE(s.fixtures.empty());
  for (const std::string& f : s.fixtures) {
    for (const Preset& p : kPresets) {
      for (const CheckModel* m : {&ManualModel(), &MachineModel()}) {
        SCOPED_TRACE(f + " " + p.name + " " + m->name);
        ExpectAsJudged(s.runs.at({f, p.name, m->name}), s.wav.at(f), s.judged.at({f, p.name}), *m);
      }
    }
  }
}

TEST(AudiocheckHost, TheBaseFixturePassesUnderTheConstructionDefaults) {
  HostCopy host;
  // No selection is set: Manual and Loose from the construction.
  const std::vector<ProcessResult> r = RunAll({CheckSession(
      host, Fixture("base.wav"), {"get", "Audio_Check_Model", "64", "get", "Audio_Threshold_Model", "64"})});
  const std::string& out = r[0].output;
  EXPECT_NE(out.find("get Audio_Check_Model capacity=64 result=0 length=24 untouched=no text=Audio_Check_Model_Manual"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("text=Audio_Threshold_Model_Loose"), std::string::npos) << out;
  const WavData wav = ReadWavData(Fixture("base.wav"));
  ScopedAqcBlock block;
  const Judgement judged = JudgeWithApi(CutToRun(wav.data), Corvane::SoundUtility::kAqcPresetLoose, AVU_RESOURCE_DIR);
  ExpectAsJudged(r[0], wav, judged, ManualModel());
  const std::vector<Event> events = EventsOf(out);
  ASSERT_EQ(events.size(), 2u);
  const auto pairs = Pairs(events[1].text);
  for (const SlotKey& k : kSlotKeys) EXPECT_NE(ValueOf(pairs, k.key), nullptr) << k.key << " " << events[1].text;
  const std::string* err = ValueOf(pairs, "err_code");
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(*err, "1000") << events[1].text;
}

TEST(AudiocheckHost, DigitalSilenceHasNoSpeechUnderBothCheckModels) {
  const SuiteRuns& s = Suite();
  for (const CheckModel* m : {&ManualModel(), &MachineModel()}) {
    const ProcessResult& run = s.runs.at({"silence.wav", kLoose, m->name});
    const std::vector<Event> events = EventsOf(run.output);
    ASSERT_EQ(events.size(), 2u) << run.output;
    const auto pairs = Pairs(events[1].text);
    const std::string* err = ValueOf(pairs, "err_code");
    ASSERT_NE(err, nullptr) << events[1].text;
    EXPECT_EQ(*err, "1003") << m->name << " " << events[1].text;
  }
}

// The scanner hands the engine samples only, so a wrong rate can show only
// through a head inside the data: the 44-byte head announcing 8000 Hz at the
// start of head8k.wav's data. The engine then reports slot 1 (1001) and
// slot 9 only; Machine lets 1001 win, Manual does not list it, so slot 9's
// code wins there (1000 for the base speech).
TEST(AudiocheckHost, AHeadInsideTheDataGives1001UnderMachineAndSlot9sCodeUnderManual) {
  const SuiteRuns& s = Suite();
  for (const Preset& p : kPresets) {
    SCOPED_TRACE(p.name);
    const Judgement& judged = s.judged.at({"head8k.wav", p.name});
    ASSERT_EQ(judged.items.size(), 2u);
    EXPECT_EQ(judged.items[0].slot, 1);
    EXPECT_EQ(judged.items[0].code, 1001);
    EXPECT_EQ(judged.items[0].value, 8000);
    EXPECT_EQ(judged.items[1].slot, 9);
    const std::string expected[2] = {"1001", std::to_string(judged.items[1].code)};
    const CheckModel* models[2] = {&MachineModel(), &ManualModel()};
    for (int k = 0; k < 2; ++k) {
      const std::vector<Event> events = EventsOf(s.runs.at({"head8k.wav", p.name, models[k]->name}).output);
      ASSERT_EQ(events.size(), 2u);
      const auto pairs = Pairs(events[1].text);
      ASSERT_NE(ValueOf(pairs, "err_code"), nullptr) << events[1].text;
      EXPECT_EQ(*ValueOf(pairs, "err_code"), expected[k]) << models[k]->name << " " << events[1].text;
      // No slot-8 item: the placeholder.
      ASSERT_NE(ValueOf(pairs, "Aqc_SnrLowErr"), nullptr) << events[1].text;
      EXPECT_EQ(std::stod(*ValueOf(pairs, "Aqc_SnrLowErr")), -1000.0);
    }
  }
  // The base speech behind the head is voiced: Manual passes it.
  EXPECT_EQ(s.judged.at({"head8k.wav", kLoose}).items[1].code, kAllPassed);
}

// 1002 is the code of slot 2, which only the rate and length check stores,
// and that check runs only once "aqc_time_len" is set, which the checker
// never does. Shown on the API: the same samples with "aqc_time_len" set to
// 1.25 times their length (12800 samples a second measured) give slot 2
// with 1002; without it, no fixture under any preset has a slot-2 item, and
// the checker's end texts are those judgements (the test above), so 1002
// never comes through the checker.
TEST(AudiocheckHost, TheLengthCheckNeverRunsSo1002NeverComesThroughTheChecker) {
  const SuiteRuns& s = Suite();
  const Bytes pcm = CutToRun(s.wav.at("base.wav").data);
  const int64_t lengthMs = static_cast<int64_t>(pcm.size() / 32);
  ScopedAqcBlock block;
  const Judgement timed = JudgeWithApi(pcm, Corvane::SoundUtility::kAqcPresetLoose, AVU_RESOURCE_DIR, lengthMs * 5 / 4);
  ASSERT_TRUE(timed.failure.empty()) << timed.failure;
  const Item* slot2 = ItemOfSlot(timed.items, 2);
  ASSERT_NE(slot2, nullptr);
  EXPECT_EQ(slot2->code, 1002);
  EXPECT_EQ(WinningCode(timed.items, MachineModel().order), 1002);

  for (const auto& [key, judged] : s.judged) {
    EXPECT_EQ(ItemOfSlot(judged.items, 2), nullptr) << key.first << " " << key.second;
  }
  for (const auto& [key, run] : s.runs) {
    const std::vector<Event> events = EventsOf(run.output);
    ASSERT_FALSE(events.empty()) << std::get<0>(key);
    const auto pairs = Pairs(events.back().text);
    const std::string* err = ValueOf(pairs, "err_code");
    ASSERT_NE(err, nullptr) << events.back().text;
    EXPECT_NE(*err, "1002") << std::get<0>(key) << " " << std::get<1>(key) << " " << std::get<2>(key);
  }
}

// Without one of the four model files the check stops before the engine:
// the run still ends with its end event, "err_code" 39169, the log names
// the missing path, and the instance is idle again. Under the sanitizers
// the program's exit status also says that nothing leaked.
TEST(AudiocheckHost, AMissingModelFileEndsTheRunWith39169AndItsLogLine) {
  std::vector<std::unique_ptr<HostCopy>> hosts;
  std::vector<std::vector<std::string>> argvs;
  for (const char* name : kModelFiles) {
    hosts.push_back(std::make_unique<HostCopy>(name));
    argvs.push_back(CheckSession(*hosts.back(), Fixture("base.wav"),
                                 {"set", "log_msg", "@log", "set", "wlog_msg", "@wlog"}));
  }
  const std::vector<ProcessResult> results = RunAll(argvs);
  for (size_t k = 0; k < results.size(); ++k) {
    SCOPED_TRACE(kModelFiles[k]);
    const std::string& out = results[k].output;
    EXPECT_EQ(results[k].exitCode, 0) << out;
    std::vector<Event> events = EventsOf(out);
    ASSERT_EQ(events.size(), 2u) << out;
    EXPECT_EQ(events[0].code, kCheckBegin);
    EXPECT_EQ(events[1].code, kCheckEnd);
    const auto pairs = Pairs(events[1].text);
    ASSERT_NE(ValueOf(pairs, "err_code"), nullptr) << events[1].text;
    EXPECT_EQ(*ValueOf(pairs, "err_code"), std::to_string(kRunFailed));
    EXPECT_EQ(ValueOf(pairs, "agc_code"), nullptr) << events[1].text;
    const std::string folder = hosts[k]->Folder();
    const std::string line = "level=2 text=AudiocheckerImpl::doWordEnd " + folder + "resource/" + kModelFiles[k] +
                             " Not Existed! file=" + folder;
    EXPECT_TRUE(hosttest::HasLine(out, "logA " + line) || hosttest::HasLine(out, "log " + line)) << line << "\n"
                                                                                                << out;
    EXPECT_TRUE(hosttest::HasLine(out, "stop result=1")) << out;
  }
}

TEST(AudiocheckHost, TheHelpNamesTheStep) {
  HostCopy host;
  const ProcessResult r = RunProcess({host.Path("avuhost"), "--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.output.find("  audiocheck FILE "), std::string::npos) << r.output;
  // The step needs its file.
  const ProcessResult missing = RunProcess({host.Path("avuhost"), "session", "audiocheck"});
  EXPECT_EQ(missing.exitCode, 2);
}

}  // namespace
}  // namespace audiochecktest
