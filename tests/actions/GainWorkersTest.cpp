// The two gain workers, started directly (no export starts them): the
// recording gain worker through real ALSA with the test plugins (the
// capture device keeps real time, the test control keeps its values in a
// state file), the file gain worker at file speed with a gain control on a
// volume of the test's own; the outside check is the fake check_audio.so.
// Also the instance's stop in the two gain states, and the workers'
// destruction while a run works.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ActionTestSupport.h"
#include "TempDir.h"
#include "api/AvuKitImpl.h"
#include "api/FakeComponents.h"
#include "api/LogCapture.h"
#include "audio/AgcCore.h"
#include "audio/AgcGearTable.h"
#include "audio/AudioTestSupport.h"
#include "audio/CheckAudioLoader.h"
#include "base/ModulePaths.h"
#include "base/TextConvert.h"
#include "workers/AutogainImpl.h"
#include "workers/GainfileImpl.h"
#include "workers/WorkerTestSupport.h"

namespace {

using namespace Corvane::SoundUtility;
using ActionTest::RunLog;
using AudioTest::ScopedEnv;
using Corvane::Base::StringToWString;
using Testing::Bytes;
using Testing::WavImage;

constexpr char kFakeCheckPath[] = FAKE_CHECK_AUDIO_DIR "check_audio.so";

// The module paths point at folders of the test's own; the outside check of
// the shipped set-up (made once per process) is the fake.
class GainPathsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    Corvane::Base::ModulePaths& paths = Corvane::Base::GetModulePaths();
    paths.Init(nullptr, "avuKit");
    paths.module_dir = FAKE_CHECK_AUDIO_DIR;
    paths.module_path.clear();
    paths.exe_path.clear();
  }
};
const ::testing::Environment* const kGainPaths = ::testing::AddGlobalTestEnvironment(new GainPathsEnvironment);

// Where the configuration is looked for while a test runs: the host's file
// beside `host`, the library's beside `library`.
class ScopedConfigPlaces {
 public:
  ScopedConfigPlaces(const std::string& hostPath, const std::string& libraryPath) {
    Corvane::Base::ModulePaths& paths = Corvane::Base::GetModulePaths();
    _exe = paths.exe_path;
    _module = paths.module_path;
    paths.exe_path = hostPath;
    paths.module_path = libraryPath;
  }
  ~ScopedConfigPlaces() {
    Corvane::Base::ModulePaths& paths = Corvane::Base::GetModulePaths();
    paths.exe_path = _exe;
    paths.module_path = _module;
  }

 private:
  std::string _exe;
  std::string _module;
};

bool WriteText(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && written;
}

// Samples of given values, in runs: {count, value}.
Bytes Samples(std::initializer_list<std::pair<int, int>> runs) {
  Bytes bytes;
  for (const auto& run : runs) {
    const Bytes part = ActionTest::Constant16(static_cast<size_t>(run.first), static_cast<int16_t>(run.second));
    bytes.insert(bytes.end(), part.begin(), part.end());
  }
  return bytes;
}

// One second (16000 samples) that the gain control judges as `verdict`.
Bytes SecondWithVerdict(int verdict) {
  switch (verdict) {
    case 0: return Samples({{16000, 10000}});                  // suitable
    case 1: return Samples({{500, 30000}, {15500, 10000}});    // too loud
    case 9: return Samples({{2000, 30000}, {14000, 10000}});   // far too loud
    default: return Samples({{16000, 0}});                     // digital silence: 9999
  }
}

// Ten seconds: too loud, far too loud, then suitable. From gear 6 the gain
// control goes to gear 5 after the first second and to gear 2 after the
// second, stays there (the third second is suitable at gear 2), settles on
// gear 2 and finds the last seven seconds suitable: halfway into gear 1.
Bytes TenSecondsLoudThenSuitable() {
  Bytes pcm = SecondWithVerdict(1);
  const Bytes farTooLoud = SecondWithVerdict(9);
  pcm.insert(pcm.end(), farTooLoud.begin(), farTooLoud.end());
  for (int s = 0; s < 8; ++s) {
    const Bytes suitable = SecondWithVerdict(0);
    pcm.insert(pcm.end(), suitable.begin(), suitable.end());
  }
  return pcm;
}
constexpr int32_t kSettledVolume = 26869;                 // gear 2
constexpr int32_t kSuitableVolume = (17039 + 14400) / 2;  // gear 1's volume and lower bound

// The volume as the gain control sets it, for the file gain worker.
class RecordingVolume : public AgcVolumeControl {
 public:
  int32_t GetRecordLevel() override { return -1; }
  bool SetRecordLevel(int32_t level) override {
    std::lock_guard<std::mutex> lock(_mutex);
    _sets.push_back(level);
    return true;
  }
  std::vector<int32_t> Sets() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _sets;
  }

 private:
  mutable std::mutex _mutex;
  std::vector<int32_t> _sets;
};

// The fake check_audio.so, opened by the test to script its answer; the
// gain control's loader opens the same library and so sees the script.
class FakeCheckAudio {
 public:
  FakeCheckAudio() : _handle(dlopen(kFakeCheckPath, RTLD_NOW)) {}
  ~FakeCheckAudio() {
    if (_handle) dlclose(_handle);
  }
  bool Loaded() const { return _handle != nullptr; }
  void Script(int32_t code) { reinterpret_cast<void (*)(int32_t)>(dlsym(_handle, "fake_check_audio_script"))(code); }

 private:
  void* _handle;
};

// A file gain worker whose gain control sets `volume` and consults the
// check at `checkPath`.
struct FileGainSetUp {
  explicit FileGainSetUp(const std::string& checkPath = kFakeCheckPath)
      : volume(std::make_shared<RecordingVolume>()),
        loader(checkPath),
        worker(std::make_unique<GainfileImpl>(
            [this] { return std::make_unique<AgcCore>(volume, &loader); })) {}

  std::string WriteWav(const Bytes& pcm, uint16_t channels = 1) {
    const std::string path = dir.path() + "/in" + std::to_string(++files) + ".wav";
    EXPECT_TRUE(ActionTest::WriteAll(path, WavImage(pcm, channels)));
    return path;
  }

  TempDir dir;
  std::shared_ptr<RecordingVolume> volume;
  CheckAudioLoader loader;
  std::unique_ptr<GainfileImpl> worker;
  int files = 0;
};

bool HasLine(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// The recording gain worker's settings.

TEST(AutogainSettings, ReadFromTheConfigurationFoundOnce) {
  const struct {
    const char* name;
    const char* hostFile;     // text of the host's configuration, or null
    const char* libraryFile;  // text of "avuKit.cfg" beside the library, or null
    bool adjustVol;
    bool curVolAtStart;
    bool fromHost;  // where the log line says the settings came from
  } cases[] = {
      {"no file", nullptr, nullptr, true, false, false},
      {"section cfg without keys", nullptr, "[cfg]\n", false, false, false},
      {"section cfg without use_adjustvol", nullptr, "[cfg]\nuse_curvol_atstart=1\n", false, true, false},
      {"both keys on", nullptr, "[cfg]\nuse_adjustvol=1\nuse_curvol_atstart=1\n", true, true, false},
      {"non-zero is on", nullptr, "[cfg]\nuse_adjustvol=5\nuse_curvol_atstart=-2\n", true, true, false},
      {"both keys off", nullptr, "[cfg]\nuse_adjustvol=0\nuse_curvol_atstart=0\n", false, false, false},
      {"another section only", nullptr, "[logger]\nuse_adjustvol=0\n", true, false, false},
      {"the section's letter case differs", nullptr, "[CFG]\nuse_adjustvol=0\n", true, false, false},
      {"the host's prefixed section wins", "[avuKit_cfg]\nuse_curvol_atstart=1\n", "[cfg]\nuse_adjustvol=1\n",
       false, true, true},
      {"the host's plain section is not used", "[cfg]\nuse_adjustvol=0\n", nullptr, true, false, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string host = dir.path() + "/host";
    const std::string library = dir.path() + "/lib/avuKit.so";
    ASSERT_EQ(::mkdir((dir.path() + "/lib").c_str(), 0700), 0);
    if (c.hostFile) {
      ASSERT_TRUE(WriteText(host + ".cfg", c.hostFile));
    }
    if (c.libraryFile) {
      ASSERT_TRUE(WriteText(dir.path() + "/lib/avuKit.cfg", c.libraryFile));
    }
    ScopedConfigPlaces places(host, library);
    avutest::LogCapture logs;
    AutogainImpl worker(ActionTest::FakeDevices().Choice(), [] { return std::unique_ptr<AgcCore>(); });
    EXPECT_EQ(worker.AdjustVol(), c.adjustVol) << c.name;
    EXPECT_EQ(worker.CurVolAtStart(), c.curVolAtStart) << c.name;
    std::string expected = "W16 AutogainImpl::AutogainImpl: cfi.cfg_file=,cfi.sec_name=";
    if (c.fromHost) {
      expected = "W16 AutogainImpl::AutogainImpl: cfi.cfg_file=" + host + ".cfg,cfi.sec_name=avuKit_cfg";
    } else if (c.libraryFile && std::string(c.libraryFile).rfind("[cfg]", 0) == 0) {
      expected = "W16 AutogainImpl::AutogainImpl: cfi.cfg_file=" + dir.path() + "/lib/avuKit.cfg,cfi.sec_name=cfg";
    }
    EXPECT_TRUE(avutest::LogCapture::Contains(logs.Take(), expected)) << c.name << ": " << expected;
  }
}

TEST(AutogainSettings, SetParamAppliesOnlyUseAdjustvolWhenBothAreGiven) {
  const struct {
    const char16_t* text;
    bool adjustVol;
    bool curVolAtStart;
  } cases[] = {
      {u"{\"use_adjustvol\":\"0\",\"use_curvol_atstart\":\"1\"}", false, false},
      {u"{\"use_curvol_atstart\":\"1\",\"use_adjustvol\":\"0\"}", false, false},
      {u"{\"use_curvol_atstart\":\"1\"}", true, true},
      {u"{\"use_adjustvol\":0}", false, false},
      // On exactly when the value is 1.
      {u"{\"use_adjustvol\":\"2\"}", false, false},
      {u"{\"use_adjustvol\":\"1\",\"use_curvol_atstart\":\"0\"}", true, false},
      {u"{\"other\":\"1\"}", true, false},
  };
  for (const auto& c : cases) {
    AutogainImpl worker(ActionTest::FakeDevices().Choice(), [] { return std::unique_ptr<AgcCore>(); });
    ASSERT_TRUE(worker.AdjustVol());
    ASSERT_FALSE(worker.CurVolAtStart());
    EXPECT_EQ(worker.SetParam(c.text), 0) << Corvane::Base::WStringToString(c.text);
    EXPECT_EQ(worker.AdjustVol(), c.adjustVol) << Corvane::Base::WStringToString(c.text);
    EXPECT_EQ(worker.CurVolAtStart(), c.curVolAtStart) << Corvane::Base::WStringToString(c.text);
  }
  // The recorder's own keys are not passed on: "vad_check" stays off, and a
  // test paper that does not exist is no failure.
  AutogainImpl worker(ActionTest::FakeDevices().Choice(), [] { return std::unique_ptr<AgcCore>(); });
  EXPECT_EQ(worker.SetParam(u"{\"vad_check\":\"1\"}"), 0);
  std::u16string value;
  EXPECT_EQ(worker.GetParam(u"vad_check", &value), 0);
  EXPECT_EQ(value, u"0");
  EXPECT_EQ(worker.SetParam(u"{\"paper_file\":\"/no/such/paper\"}"), 0);
}

// ---------------------------------------------------------------------------
// The file gain worker, at file speed.

TEST(FileGain, RefusesFilesThatAreNotTenSecondsOfMono) {
  const struct {
    const char* name;
    int tenths;
    uint16_t channels;
    const char* line;
  } cases[] = {
      {"9.9 s", 99, 1, "the sound lasts 99 tenths of a second; the gain control needs exactly 100"},
      {"10.1 s", 101, 1, "the sound lasts 101 tenths of a second; the gain control needs exactly 100"},
      {"10 s of stereo", 100, 2, "the sound has 2 channels; the gain control takes 16 kHz mono only"},
  };
  for (const auto& c : cases) {
    FileGainSetUp setUp;
    const Bytes pcm(static_cast<size_t>(c.tenths) * 3200 * c.channels, 0);
    const std::string path = setUp.WriteWav(pcm, c.channels);
    avutest::LogCapture logs;
    RunLog log;
    log.BindTo(*setUp.worker, false);
    int timeLen = 0;
    EXPECT_FALSE(setUp.worker->Start(nullptr, StringToWString(path), &timeLen, nullptr)) << c.name;
    EXPECT_EQ(setUp.worker->GetState(), kWorkFailed) << c.name;
    const std::vector<std::string> lines = logs.Take();
    EXPECT_TRUE(HasLine(lines, std::string("W2 GainfileImpl::doStart - ") + c.line)) << c.name;
    EXPECT_TRUE(HasLine(lines, "W2 SoundWorker::start - doStart return false!")) << c.name;
    EXPECT_TRUE(log.Notices().empty()) << c.name;
    EXPECT_TRUE(setUp.volume->Sets().empty()) << c.name;
  }
}

TEST(FileGain, ASuitableFileMovesTheGearsAndEndsWithAgcCode1) {
  FileGainSetUp setUp;
  RunLog log;
  log.BindTo(*setUp.worker, false);
  int timeLen = 0;
  ASSERT_TRUE(setUp.worker->Start(nullptr, StringToWString(setUp.WriteWav(TenSecondsLoudThenSuitable())), &timeLen,
                                  nullptr));
  EXPECT_EQ(timeLen, 100);
  ASSERT_TRUE(log.WaitFor("end"));
  setUp.worker->Stop();
  EXPECT_EQ(log.EndText(), "{\"agc_code\":1,\"err_code\":0,\"media_stop\":0}");
  EXPECT_EQ(log.Count("data"), 100);
  // The start's top gear, the three windows, the settling, the final volume.
  EXPECT_EQ(setUp.volume->Sets(), (std::vector<int32_t>{kGearTable[6].volume, kGearTable[5].volume, kSettledVolume,
                                                         kSettledVolume, kSettledVolume, kSuitableVolume}));
}

TEST(FileGain, TheOutsideCheckDecidesOnTenSecondsOfSilence) {
  FakeCheckAudio fake;
  ASSERT_TRUE(fake.Loaded());
  const struct {
    const char* name;
    std::string checkPath;
    int32_t scripted;
    const char* endText;
  } cases[] = {
      {"the check finds fault", kFakeCheckPath, 7, "{\"agc_code\":0,\"err_code\":7,\"media_stop\":0}"},
      {"the check finds nothing", kFakeCheckPath, 0, "{\"agc_code\":1,\"err_code\":0,\"media_stop\":0}"},
      {"no check_audio.so", std::string(FAKE_CHECK_AUDIO_DIR) + "missing/check_audio.so", 0,
       "{\"agc_code\":0,\"err_code\":-1,\"media_stop\":0}"},
  };
  for (const auto& c : cases) {
    fake.Script(c.scripted);
    FileGainSetUp setUp(c.checkPath);
    RunLog log;
    log.BindTo(*setUp.worker, false);
    ASSERT_TRUE(setUp.worker->Start(nullptr, StringToWString(setUp.WriteWav(Bytes(320000, 0))), nullptr, nullptr))
        << c.name;
    ASSERT_TRUE(log.WaitFor("end")) << c.name;
    setUp.worker->Stop();
    EXPECT_EQ(log.EndText(), c.endText) << c.name;
  }
  fake.Script(0);
}

// The volume's use count tells how many gain controls hold it.
TEST(FileGain, AFailedStartKeepsItsGainControlUntilTheNextStartOrTheEnd) {
  FileGainSetUp setUp;
  const std::string tooShort = setUp.WriteWav(Bytes(99 * 3200, 0));
  const std::string tenSeconds = setUp.WriteWav(Bytes(100 * 3200, 0));
  ASSERT_EQ(setUp.volume.use_count(), 1);
  EXPECT_FALSE(setUp.worker->Start(nullptr, StringToWString(tooShort), nullptr, nullptr));
  EXPECT_EQ(setUp.volume.use_count(), 2);
  // The next start replaces it; the run's end releases its own.
  RunLog log;
  log.BindTo(*setUp.worker, false);
  ASSERT_TRUE(setUp.worker->Start(nullptr, StringToWString(tenSeconds), nullptr, nullptr));
  ASSERT_TRUE(log.WaitFor("end"));
  setUp.worker->Stop();
  EXPECT_EQ(setUp.volume.use_count(), 1);
  // A failed start, then the worker's end.
  EXPECT_FALSE(setUp.worker->Start(nullptr, StringToWString(tooShort), nullptr, nullptr));
  EXPECT_EQ(setUp.volume.use_count(), 2);
  setUp.worker.reset();
  EXPECT_EQ(setUp.volume.use_count(), 1);
}

// ---------------------------------------------------------------------------
// Through real ALSA: the recording gain worker in its shipped set-up.

// The test control's state file and the capture device's data.
class AlsaGain : public ::testing::Test {
 protected:
  AlsaGain()
      : _statePath(_dir.path() + "/ctl.state"),
        _capturePath(_dir.path() + "/capture.raw"),
        _state("AVU_TEST_CTL_STATE", _statePath) {}

  void SetCapture(const Bytes& pcm) {
    ASSERT_TRUE(ActionTest::WriteAll(_capturePath, pcm));
    _capture = std::make_unique<ScopedEnv>("AVU_TEST_CAPTURE_FILE", _capturePath);
  }
  void SetCaptureVolume(long value) {
    ASSERT_TRUE(WriteText(_statePath, "0 0 " + std::to_string(value) + "\n"));
  }
  // The recording volume as the test control holds it; -1 when unreadable.
  long CaptureVolume() const {
    std::ifstream in(_statePath);
    long left = -1;
    long right = -1;
    long capture = -1;
    in >> left >> right >> capture;
    return capture;
  }
  std::string OutputPath(const std::string& name) const { return _dir.path() + "/" + name; }
  const std::string& Dir() const { return _dir.path(); }

 private:
  TempDir _dir;
  std::string _statePath;
  std::string _capturePath;
  ScopedEnv _state;
  std::unique_ptr<ScopedEnv> _capture;
};

// At most two ten-second recordings in real time run in this binary: these.
TEST_F(AlsaGain, TheRecordingVolumeFollowsTheGearsUnlessVolumeChangesAreOff) {
  SetCapture(TenSecondsLoudThenSuitable());
  const struct {
    const char* name;
    const char* libraryFile;  // "avuKit.cfg" beside the library, or null
    std::vector<long> atChunks;  // the volume at chunks 1, 9, 10, 19, 20, 30, 31, 100
    long atEnd;
  } cases[] = {
      {"volume changes on (no configuration)", nullptr,
       {65535, 65535, 55704, 55704, kSettledVolume, kSettledVolume, kSettledVolume, kSettledVolume},
       kSuitableVolume},
      {"section cfg without use_adjustvol", "[cfg]\n", {30000, 30000, 30000, 30000, 30000, 30000, 30000, 30000},
       30000},
  };
  const int probes[] = {1, 9, 10, 19, 20, 30, 31, 100};
  for (const auto& c : cases) {
    SetCaptureVolume(30000);
    const std::string library = Dir() + "/avuKit.so";
    if (c.libraryFile) {
      ASSERT_TRUE(WriteText(Dir() + "/avuKit.cfg", c.libraryFile));
    } else {
      std::remove((Dir() + "/avuKit.cfg").c_str());
    }
    ScopedConfigPlaces places(Dir() + "/host", library);
    AutogainImpl worker;
    RunLog log;
    log.BindTo(worker, false);
    // Read on the worker thread after each step, when the gain control has
    // had the chunk.
    std::mutex volumesLock;
    std::vector<long> volumes;
    worker.SetDataCallback([&](const char*, int, void*) {
      const long volume = CaptureVolume();
      std::lock_guard<std::mutex> lock(volumesLock);
      volumes.push_back(volume);
    });
    int timeLen = 5;  // the worker sets its own length
    ASSERT_TRUE(worker.Start(nullptr, StringToWString(OutputPath("rec.wav")), &timeLen, nullptr)) << c.name;
    EXPECT_EQ(timeLen, 100);
    ASSERT_TRUE(log.WaitFor("end", 1, 30000)) << c.name;
    worker.Stop();
    EXPECT_EQ(log.EndText(), "{\"time_len\":100,\"agc_code\":1,\"err_code\":0,\"media_stop\":0}") << c.name;
    std::lock_guard<std::mutex> lock(volumesLock);
    ASSERT_EQ(volumes.size(), 100u) << c.name;
    for (size_t i = 0; i < c.atChunks.size(); ++i) {
      EXPECT_EQ(volumes[static_cast<size_t>(probes[i] - 1)], c.atChunks[i]) << c.name << ", chunk " << probes[i];
    }
    EXPECT_EQ(CaptureVolume(), c.atEnd) << c.name;
  }
}

// Both gain workers, each with a run that keeps working until it is
// stopped: a recording, and a scan held at its end by "manual_close".
struct WorkingGainRun {
  std::unique_ptr<AutogainImpl> autoGain;
  std::unique_ptr<FileGainSetUp> fileSetUp;
  RunLog log;

  SoundWorker& Worker() { return autoGain ? static_cast<SoundWorker&>(*autoGain) : *fileSetUp->worker; }
  // Starts the run and waits until it works.
  void Start(AvuActivityState state, const std::string& dir) {
    if (state == kActivityAutoGain) {
      autoGain = std::make_unique<AutogainImpl>();
      log.BindTo(*autoGain, false);
      ASSERT_TRUE(autoGain->Start(nullptr, StringToWString(dir + "/rec.wav"), nullptr, nullptr));
      ASSERT_TRUE(log.WaitFor("data", 3));
    } else {
      fileSetUp = std::make_unique<FileGainSetUp>();
      ASSERT_EQ(fileSetUp->worker->SetParam(u"{\"manual_close\":\"1\"}"), 0);
      log.BindTo(*fileSetUp->worker, true);
      ASSERT_TRUE(fileSetUp->worker->Start(nullptr, StringToWString(fileSetUp->WriteWav(TenSecondsLoudThenSuitable())),
                                           nullptr, nullptr));
      ASSERT_TRUE(log.WaitFor("paused"));
    }
    ASSERT_EQ(Worker().GetState(), kWorkWorking);
  }
};

// The instance's components with the two gain workers given by the test.
class GainComponents : public avutest::FakeComponents {
 public:
  SoundWorker& AutoGainWorker() override { return autoGainWorker ? *autoGainWorker : autoGain; }
  SoundWorker& FileGainWorker() override { return fileGainWorker ? *fileGainWorker : fileGain; }
  SoundWorker* autoGainWorker = nullptr;
  SoundWorker* fileGainWorker = nullptr;
};

TEST_F(AlsaGain, InstanceStopInTheGainStatesStopsTheGainWorker) {
  SetCaptureVolume(30000);
  for (AvuActivityState state : {kActivityAutoGain, kActivityFileGain}) {
    WorkingGainRun run;
    auto components = std::make_shared<GainComponents>();
    std::unique_ptr<AvuKitImpl> impl = AvuKitImpl::Create(components);
    ASSERT_NE(impl, nullptr);
    run.Start(state, Dir());
    if (HasFatalFailure()) return;
    (state == kActivityAutoGain ? components->autoGainWorker : components->fileGainWorker) = &run.Worker();
    // No export enters the gain states; the test sets them.
    impl->SetState(state);
    EXPECT_EQ(impl->Stop(), 0) << state;
    EXPECT_EQ(impl->GetState(), kActivityIdle) << state;
    // The run has ended, its end notice sent, before the stop returned.
    EXPECT_EQ(run.Worker().GetState(), kWorkStopped) << state;
    EXPECT_EQ(run.log.Count("end"), 1) << state;
    EXPECT_NE(run.log.EndText().find("\"agc_code\":"), std::string::npos) << state;
    EXPECT_EQ(impl->Stop(), 1) << state;
  }
}

// A recording whose device fails keeps the failure's code in its end text:
// the gain control adds its judgement, but not a second "err_code".
TEST_F(AlsaGain, ADeviceFailureKeepsItsCodeBesideTheJudgement) {
  SetCaptureVolume(30000);
  SetCapture(TenSecondsLoudThenSuitable());
  ScopedEnv failAfter("AVU_TEST_FAIL_AFTER", "8000");
  AutogainImpl worker;
  RunLog log;
  log.BindTo(worker, false);
  int timeLen = 5;
  ASSERT_TRUE(worker.Start(nullptr, StringToWString(OutputPath("failed.wav")), &timeLen, nullptr));
  ASSERT_TRUE(log.WaitFor("end", 1, 30000));
  worker.Stop();
  const std::string text = log.EndText();
  EXPECT_NE(text.find("\"err_code\":39169"), std::string::npos) << text;
  EXPECT_EQ(text.find("\"err_code\":"), text.rfind("\"err_code\":")) << text;
  EXPECT_NE(text.find("\"agc_code\":"), std::string::npos) << text;
}

TEST_F(AlsaGain, AGainWorkerDestroyedWhileItsRunWorksStopsAndJoinsItFirst) {
  SetCaptureVolume(30000);
  for (AvuActivityState state : {kActivityAutoGain, kActivityFileGain}) {
    const int threadsBefore = Testing::ThreadCount();
    avutest::LogCapture logs;
    WorkingGainRun run;
    run.Start(state, Dir());
    if (HasFatalFailure()) return;
    run.autoGain.reset();
    if (run.fileSetUp) run.fileSetUp->worker.reset();
    EXPECT_EQ(run.log.Count("end"), 1) << state;
    EXPECT_NE(run.log.EndText().find("\"agc_code\":"), std::string::npos) << state;
    EXPECT_TRUE(Testing::WaitForThreadCount(threadsBefore, 2000)) << state;
    // The frame's destructor found nothing left to detach.
    EXPECT_FALSE(HasLine(logs.Take(), "is destroyed while its run works")) << state;
  }
}

}  // namespace
