// The instance's actions on workers that run on the fake audio system.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ActionTestSupport.h"
#include "api/ActionPaths.h"
#include "api/AvuKitComponents.h"
#include "api/AvuKitImpl.h"
#include "base/TextConvert.h"
#include "workers/PlayerImpl.h"
#include "workers/RecorderImpl.h"
#include "workers/WorkerTestSupport.h"

namespace {

using namespace Corvane::SoundUtility;
using Corvane::Base::StringToWString;
using Testing::MonoPcm;
using Testing::WavImage;

TEST(ActionPaths, NamesAndExtensions) {
  const struct {
    std::u16string path, extension, name, replaced;
  } cases[] = {
      {u"/x/rec.spx", u".spx", u"rec.spx", u"/x/rec.bak"},
      {u"/x.y/rec", u"", u"", u"/x.y/rec"},
      {u"rec.wav", u".wav", u"rec.wav", u"rec.bak"},
      {u"/x/a.b.WAV", u".WAV", u"a.b.WAV", u"/x/a.b.bak"},
      {u"", u"", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Corvane::Base::WStringToString(c.path));
    EXPECT_EQ(ActionPaths::GetFileExtension(c.path), c.extension);
    EXPECT_EQ(ActionPaths::GetFileNameOfPath(c.path), c.name);
    EXPECT_EQ(ActionPaths::ReplaceFileExtension(c.path, u".bak"), c.replaced);
  }
}

TEST(ActionPaths, TemporaryFilesAreUniqueAndPrivate) {
  const std::string a = ActionPaths::getNormalizerFilePath("x.wav");
  const std::string b = ActionPaths::getNormalizerFilePath("x.wav");
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_TRUE(ActionPaths::FileExistsWide(StringToWString(a)));
  EXPECT_TRUE(ActionPaths::getNormalizerFilePath("a/b").empty());
  std::remove(a.c_str());
  std::remove(b.c_str());
}

class FakeDeviceComponents : public AvuKitComponents {
 public:
  explicit FakeDeviceComponents(const ActionTest::FakeDevices& devices) : _devices(devices) {}
  std::unique_ptr<PlayerImpl> CreatePlayer() override { return std::make_unique<PlayerImpl>(_devices.Choice()); }
  std::unique_ptr<RecorderImpl> CreateRecorder() override {
    return std::make_unique<RecorderImpl>(_devices.Choice());
  }

 private:
  const ActionTest::FakeDevices& _devices;
};

struct HostEvents {
  static void Notify(int code, const char16_t* text, void*) {
    std::lock_guard<std::mutex> lock(Instance().mutex);
    Instance().events.push_back({code, Corvane::Base::WStringToString(text ? text : u"")});
  }
  static HostEvents& Instance() {
    static HostEvents events;
    return events;
  }
  bool WaitFor(int code, int timeoutMs = 10000) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& e : events) {
          if (e.first == code) return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> events;
};

class ActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> lock(HostEvents::Instance().mutex);
      HostEvents::Instance().events.clear();
    }
    impl = AvuKitImpl::Create(std::make_shared<FakeDeviceComponents>(devices));
    ASSERT_NE(impl, nullptr);
    const std::u16string address = Corvane::Base::StringToWString(
        std::to_string(reinterpret_cast<uintptr_t>(&HostEvents::Notify)));
    ASSERT_EQ(impl->SetParam(u"notify", address), 0);
  }
  void TearDown() override { impl.reset(); }
  std::u16string Wav(const std::vector<uint8_t>& pcm) {
    const std::string path = devices.dir.path() + "/in.wav";
    EXPECT_TRUE(ActionTest::WriteAll(path, WavImage(pcm)));
    return StringToWString(path);
  }
  ActionTest::FakeDevices devices;
  std::unique_ptr<AvuKitImpl> impl;
  AudioTest::LogCapture log;
};

TEST_F(ActionsTest, PlayRanges) {
  const std::vector<uint8_t> pcm = MonoPcm(50);
  const std::u16string file = Wav(pcm);
  const struct {
    int begin, end, result;
    size_t fromUnit, toUnit;
    const char* line;
  } cases[] = {
      {0, 0, 0, 0, 50, "Set playing pos Zero!"},
      {10, 100, 0, 10, 50, nullptr},
      {-5, 20, 0, 0, 20, nullptr},
      {30, 20, 1, 0, 0, "Set playing pos Error!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.begin << ".." << c.end);
    log.Clear();
    devices.system->ClearJournal();
    const std::vector<uint8_t> before = devices.system->Played("default");
    {
      std::lock_guard<std::mutex> lock(HostEvents::Instance().mutex);
      HostEvents::Instance().events.clear();
    }
    EXPECT_EQ(impl->Play(file, c.begin, c.end, nullptr), c.result);
    if (c.line) {
      EXPECT_TRUE(log.Has(c.line));
    }
    if (c.result != 0) {
      EXPECT_EQ(impl->GetState(), kActivityIdle);
      continue;
    }
    ASSERT_TRUE(HostEvents::Instance().WaitFor(AVU_EVENT_PLAY_END, 15000));
    const std::vector<uint8_t> played = devices.system->Played("default");
    const std::vector<uint8_t> now(played.begin() + before.size(), played.end());
    EXPECT_EQ(now, std::vector<uint8_t>(pcm.begin() + c.fromUnit * 3200, pcm.begin() + c.toUnit * 3200));
  }
}

TEST_F(ActionsTest, PlayDataRefusesBadSpeexRecordsWithoutACrash) {
  ASSERT_EQ(impl->SetParam(u"datastreamtype", u"1"), 0);
  auto record = [](int32_t n, size_t body) {
    std::vector<char> r(4 + body, 0);
    const uint32_t u = static_cast<uint32_t>(n);
    for (int i = 0; i < 4; ++i) r[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
    return r;
  };
  const struct {
    const char* name;
    std::vector<char> data;
  } cases[] = {{"N = 100000", record(100000, 100)}, {"N = -5", record(-5, 10)}, {"truncated", record(70, 30)},
               {"N = 401", record(401, 401)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    EXPECT_EQ(impl->PlayData(c.data.data(), static_cast<int>(c.data.size()), nullptr), 1);
    EXPECT_TRUE(log.Has("spx to pcm failed!"));
  }
}

TEST_F(ActionsTest, PlayDataOfPcmPlaysAndLeavesTheHostBufferAlone) {
  std::vector<uint8_t> pcm = ActionTest::Constant16(1600, 1000);
  const std::vector<uint8_t> original = pcm;
  // With the level-tone check on the analysis filters the chunk; it must
  // filter a copy.
  impl->SetParam(u"level_tone_check", u"1");
  EXPECT_EQ(impl->PlayData(reinterpret_cast<const char*>(pcm.data()), 3200, nullptr), 0);
  EXPECT_EQ(pcm, original);
  EXPECT_EQ(impl->GetState(), kActivityIdle);
}

TEST_F(ActionsTest, RecordTwiceStopsTheFirstWithItsEndEvent) {
  Corvane::Platform::FakeStreamScript script;
  script.captureData = MonoPcm(50);
  devices.system->SetScript("default", script);
  const std::u16string first = StringToWString(devices.dir.path() + "/a.wav");
  const std::u16string second = StringToWString(devices.dir.path() + "/b.wav");
  ASSERT_EQ(impl->Record(first, 100, nullptr), 0);
  EXPECT_EQ(impl->GetState(), kActivityRecording);
  ASSERT_TRUE(HostEvents::Instance().WaitFor(AVU_EVENT_RECORD_BEGIN));
  ASSERT_EQ(impl->Record(second, 100, nullptr), 0);
  EXPECT_TRUE(HostEvents::Instance().WaitFor(AVU_EVENT_RECORD_END, 1000));
  EXPECT_EQ(impl->Stop(), 0);
}

TEST_F(ActionsTest, AudiocheckIsRefusedWithoutTheEngine) {
  int timeLength = 5;
  EXPECT_EQ(impl->Audiocheck(Wav(MonoPcm(2)), &timeLength, nullptr), 1);
  EXPECT_EQ(impl->GetState(), kActivityIdle);
}

}  // namespace
