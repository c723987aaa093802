// The instance's actions on workers that run on the fake audio system.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ActionTestSupport.h"
#include "FakeDeviceComponents.h"
#include "api/ActionPaths.h"
#include "api/AvuKitImpl.h"
#include "api/AvuSpeexStream.h"
#include "base/TextConvert.h"
#include "platform/TempFolder.h"
#include "tests/RunProcess.h"
#include "workers/WorkerTestSupport.h"

namespace {

using namespace Corvane::SoundUtility;
using ActionTest::FakeDeviceComponents;
using Corvane::Base::StringToWString;
using Testing::MonoPcm;
using Testing::WavImage;

// Only the last dot of the last path part starts an extension: "a.b.WAV" gives ".WAV", while the
// dot in the folder "/x.y" does not count. A path without an extension also gives an empty file
// name and comes back from the replacement unchanged.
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

// The same name asked for twice must give two paths, and the file must already exist when the call
// returns. A name with a slash in it is refused with an empty path.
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

// Collects what the host's notify function receives. The instance is given a bare function
// address, so the function is static and finds its storage through one object shared by all tests;
// SetUp empties it before each.
struct HostEvents {
  static void Notify(int code, const char16_t* text, void*) {
    std::lock_guard<std::mutex> lock(Instance().mutex);
    Instance().events.push_back({code, Corvane::Base::WStringToString(text ? text : u"")});
  }
  static HostEvents& Instance() {
    static HostEvents events;
    return events;
  }
  // Looks every 10 ms and lets go of the lock before sleeping, so that Notify can add meanwhile.
  // An event already in the list counts at once, so a test that waits for the same code twice has
  // to clear the list or compare counts.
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

// What reaches the host's data-stream function.
struct HostData {
  // Copies the chunk while the call lasts; null or empty chunks leave no entry, so Chunks() holds
  // real data only.
  static void Stream(const char* data, int len, void*) {
    std::lock_guard<std::mutex> lock(Instance().mutex);
    if (data && len > 0) Instance().chunks.emplace_back(data, data + len);
  }
  static HostData& Instance() {
    static HostData data;
    return data;
  }
  std::vector<std::vector<uint8_t>> Chunks() {
    std::lock_guard<std::mutex> lock(mutex);
    return chunks;
  }
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> chunks;
};

// The names in the process's private temporary folder.
std::vector<std::string> TempFiles() {
  std::vector<std::string> names;
  DIR* dir = opendir(Corvane::Platform::GetPrivateTempFolder().c_str());
  // A folder that cannot be opened looks the same as an empty one.
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order; sorting lets two listings be compared with ==.
  std::sort(names.begin(), names.end());
  return names;
}

// Takes every `step`-th 16-bit sample from sample `first` on, so that one channel can be lifted
// out of interleaved PCM. With first 1 and step 2 it reads at bytes 2, 6, 10 and so on, the right
// channel of a stereo stream. An incomplete sample at the end is dropped.
std::vector<int16_t> Samples(const std::vector<uint8_t>& pcm, size_t first, size_t step) {
  std::vector<int16_t> samples;
  for (size_t i = 2 * first; i + 1 < pcm.size(); i += 2 * step) {
    samples.push_back(static_cast<int16_t>(static_cast<uint16_t>(pcm[i] | (pcm[i + 1] << 8))));
  }
  return samples;
}

// Normalised correlation over the length both have in common: 1 for the same shape at any
// loudness, near 0 for unrelated signals. If either is silent or empty the result is 0, which
// avoids a division by zero.
double Correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    ab += static_cast<double>(a[i]) * b[i];
    aa += static_cast<double>(a[i]) * a[i];
    bb += static_cast<double>(b[i]) * b[i];
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

class ActionsTest : public ::testing::Test {
 protected:
  // The event and data lists outlive each test, so they are emptied before the new instance can
  // report anything. The notify function is then handed over as its address in decimal text.
  void SetUp() override {
    {
      std::lock_guard<std::mutex> lock(HostEvents::Instance().mutex);
      HostEvents::Instance().events.clear();
    }
    {
      std::lock_guard<std::mutex> lock(HostData::Instance().mutex);
      HostData::Instance().chunks.clear();
    }
    impl = AvuKitImpl::Create(std::make_shared<FakeDeviceComponents>(devices));
    ASSERT_NE(impl, nullptr);
    const std::u16string address = Corvane::Base::StringToWString(
        std::to_string(reinterpret_cast<uintptr_t>(&HostEvents::Notify)));
    ASSERT_EQ(impl->SetParam(u"notify", address), 0);
  }
  // Members are destroyed in reverse order, which would take `log` away before `impl`. Ending the
  // instance here lets it shut down while the log capture and the fake devices still exist.
  void TearDown() override { impl.reset(); }
  // Writes the PCM as a WAV file into the test's folder and returns its path. A second call with
  // the same name overwrites the first file, so tests that need two inputs pass different names.
  std::u16string Wav(const std::vector<uint8_t>& pcm, const std::string& name = "in.wav") {
    const std::string path = devices.dir.path() + "/" + name;
    EXPECT_TRUE(ActionTest::WriteAll(path, WavImage(pcm)));
    return StringToWString(path);
  }
  // A failed ASSERT leaves this helper but not the test that called it.
  void SetDataStream() {
    ASSERT_EQ(impl->SetParam(u"datastream", Corvane::Base::StringToWString(std::to_string(
                                                 reinterpret_cast<uintptr_t>(&HostData::Stream)))),
              0);
  }
  // Counts since the list was last cleared; tests with several rounds compare the difference
  // before and after a step.
  int EventCount(int code) {
    std::lock_guard<std::mutex> lock(HostEvents::Instance().mutex);
    int n = 0;
    for (const auto& e : HostEvents::Instance().events) n += e.first == code ? 1 : 0;
    return n;
  }
  // The library's log so far, one line each (shown when a check fails).
  std::string LogText() const {
    std::string text;
    for (const AudioTest::LogCapture::Line& line : log.Lines()) text += line.text + "\n";
    return text;
  }
  ActionTest::FakeDevices devices;
  std::unique_ptr<AvuKitImpl> impl;
  AudioTest::LogCapture log;
};

// Positions count units of 100 ms, 3200 bytes each. For 10..100 the end is cut to the file's 50
// units, so 32000 bytes are skipped and 128000 played. An end of 0 means up to the end of the
// file, a negative begin counts as 0, and a begin after the end is refused.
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
    // The fake device's played bytes are taken as adding up over the cases, so what is there now
    // is cut off below and each case is compared with its own output alone.
    const std::vector<uint8_t> before = devices.system->Played("default");
    {
      // Without this, the end event of the previous case would satisfy the wait below before this
      // play has finished.
      std::lock_guard<std::mutex> lock(HostEvents::Instance().mutex);
      HostEvents::Instance().events.clear();
    }
    EXPECT_EQ(impl->Play(file, c.begin, c.end, nullptr), c.result);
    if (c.line) {
      EXPECT_TRUE(log.Has(c.line));
    }
    if (c.result != 0) {
      // A refused play starts nothing, so there is no end event to wait for.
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
  // Builds one record: a 4-byte length, low byte first, then `body` zero bytes. The length is
  // written as given even when it does not match the body: 100000 becomes A0 86 01 00, and -5
  // becomes FB FF FF FF.
  auto record = [](int32_t n, size_t body) {
    std::vector<char> r(4 + body, 0);
    const uint32_t u = static_cast<uint32_t>(n);
    for (int i = 0; i < 4; ++i) r[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
    return r;
  };
  // The first and third cases claim more bytes than follow, and the second claims a negative
  // count. The last has its whole body of 401 bytes, so a check for missing data alone would let
  // it through.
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
  // 1600 samples make 3200 bytes, one 100 ms chunk. The instance is expected to be idle as soon as
  // the call returns, with no end event to wait for.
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
  // Makes sure that the first recording is really running, so that the second Record has something
  // to stop.
  ASSERT_TRUE(HostEvents::Instance().WaitFor(AVU_EVENT_RECORD_BEGIN));
  ASSERT_EQ(impl->Record(second, 100, nullptr), 0);
  // Checked before Stop is called, so an end event brought about by Stop cannot satisfy it.
  EXPECT_TRUE(HostEvents::Instance().WaitFor(AVU_EVENT_RECORD_END, 1000));
  EXPECT_EQ(impl->Stop(), 0);
}

// The check starts (state 6), hands back the duration, and ends with its
// begin and end events, the end text carrying the verdict; the instance is
// idle again afterwards.
TEST_F(ActionsTest, AudiocheckStartsTheCheckerAndEndsWithItsVerdict) {
  // Starts at a value other than the expected 2, so the check passes only if the call writes the
  // duration.
  int timeLength = 5;
  ASSERT_EQ(impl->Audiocheck(Wav(MonoPcm(2)), &timeLength, nullptr), 0);
  EXPECT_EQ(timeLength, 2);
  ASSERT_TRUE(HostEvents::Instance().WaitFor(AVU_EVENT_CHECK_END));
  EXPECT_EQ(EventCount(AVU_EVENT_CHECK_BEGIN), 1);
  {
    // The list is walked under its mutex because a callback on another thread may still be adding
    // to it.
    std::lock_guard<std::mutex> lock(HostEvents::Instance().mutex);
    for (const auto& e : HostEvents::Instance().events) {
      if (e.first == AVU_EVENT_CHECK_END) {
        EXPECT_NE(e.second.find("\"agc_code\":1,"), std::string::npos) << e.second;
      }
    }
  }
  EXPECT_EQ(impl->GetState(), kActivityIdle);
  // With the check already over there is nothing left to stop, and Stop says so with 1.
  EXPECT_EQ(impl->Stop(), 1);
}

// The paused and resumed callbacks are bound by the first play action only
// when that is a Play: after a PlayBinary first, no play of the instance
// tells the host of a pause or a continue.
TEST_F(ActionsTest, PauseEventsComeOnlyWhenAPlayCameFirst) {
  const std::vector<uint8_t> image = WavImage(MonoPcm(30));
  const std::u16string file = Wav(MonoPcm(30));
  const struct {
    bool binaryFirst;
    int events;
  } cases[] = {{true, 0}, {false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.binaryFirst ? "PlayBinary first" : "Play first");
    // The binding is settled once per instance, by its first play, so each case needs a new one.
    // The notify address set in SetUp belonged to the old instance and has to be given again.
    impl = AvuKitImpl::Create(std::make_shared<FakeDeviceComponents>(devices));
    ASSERT_EQ(impl->SetParam(u"notify", Corvane::Base::StringToWString(std::to_string(
                                            reinterpret_cast<uintptr_t>(&HostEvents::Notify)))),
              0);
    // Both kinds of play run on the same instance, in either order. The second round shows that
    // the first play's choice holds for later plays: after a PlayBinary, even a Play reports no
    // pause.
    for (const bool binary : {c.binaryFirst, !c.binaryFirst}) {
      const int paused = EventCount(AVU_EVENT_PAUSED);
      const int continued = EventCount(AVU_EVENT_CONTINUED);
      const int begun = EventCount(AVU_EVENT_PLAY_BEGIN);
      if (binary) {
        ASSERT_EQ(impl->PlayBinary(u".wav", reinterpret_cast<const char*>(image.data()),
                                   static_cast<int>(image.size()), 0, 0, nullptr),
                  0);
      } else {
        ASSERT_EQ(impl->Play(file, 0, 0, nullptr), 0);
      }
      // HostEvents::WaitFor would return at once on a begin event from an earlier round, so this
      // waits for the count to rise above the one noted before the play.
      for (int waited = 0; waited < 5000 && EventCount(AVU_EVENT_PLAY_BEGIN) == begun; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_EQ(impl->Pause(), 0);
      // Fixed waits, because one of the cases expects no event at all: an unwanted notice gets
      // time to arrive before the counts are compared. The play must still be running at each
      // call; its 30 units hold 3 s of sound against 800 ms of waiting.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_EQ(impl->Continue(), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_EQ(impl->Stop(), 0);
      EXPECT_EQ(EventCount(AVU_EVENT_PAUSED) - paused, c.events);
      EXPECT_EQ(EventCount(AVU_EVENT_CONTINUED) - continued, c.events);
    }
  }
}

// PlayA joins the left file (a WAV, whatever the case of its extension) and
// the right one (an MP3, converted first) into a stereo file and plays it;
// no temporary file is left behind, on success or on failure.
TEST_F(ActionsTest, PlayAJoinsTwoFilesAndLeavesNoTemporaries) {
  if (access("/usr/bin/lame", X_OK) != 0) GTEST_SKIP() << "no outside MP3 encoder";
  const std::vector<uint8_t> left = MonoPcm(10, 3);
  const std::vector<uint8_t> right = MonoPcm(10, 7);
  const std::u16string leftFile = Wav(left, "a.WAV");
  const std::string rightWav = devices.dir.path() + "/b.wav";
  const std::string rightMp3 = devices.dir.path() + "/b.mp3";
  ASSERT_TRUE(ActionTest::WriteAll(rightWav, WavImage(right)));
  ASSERT_EQ(RunProcess({"/usr/bin/lame", "--quiet", "-b", "128", rightWav, rightMp3}).exitCode, 0);
  // Taken after the inputs are made. Later listings are compared with this one and not with an
  // empty list, since the folder may already hold other files.
  const std::vector<std::string> before = TempFiles();

  ASSERT_EQ(impl->PlayA(leftFile, StringToWString(rightMp3), 0, 0, nullptr), 0);
  ASSERT_TRUE(HostEvents::Instance().WaitFor(AVU_EVENT_PLAY_END, 15000));
  // The result is not checked: the play has already reported its end, so there may be nothing left
  // to stop.
  impl->Stop();
  const std::vector<uint8_t> played = devices.system->Played("default");
  // The left channel is the WAV's samples as they are; the right one is the
  // decoded MP3, close to its source (the codec is lossy and delays a little).
  const std::vector<int16_t> playedLeft = Samples(played, 0, 2);
  const std::vector<int16_t> source = Samples(left, 0, 1);
  // The played stream may be longer than the left file, as the decoded MP3 can be longer than its
  // source. It must not be shorter, or std::equal would read past its end.
  ASSERT_GE(playedLeft.size(), source.size());
  EXPECT_TRUE(std::equal(source.begin(), source.end(), playedLeft.begin()));
  const std::vector<int16_t> playedRight = Samples(played, 1, 2);
  double best = 0;
  // The codec's delay is not known in advance, so each shift up to 2399 samples (just under 150 ms
  // at 1600 samples per 100 ms) is tried by dropping that many samples from the front, and the
  // best match counts.
  for (size_t lag = 0; lag < 2400 && lag < playedRight.size(); ++lag) {
    best = std::max(best, Correlation(Samples(right, 0, 1),
                                      std::vector<int16_t>(playedRight.begin() + static_cast<long>(lag),
                                                           playedRight.end())));
  }
  EXPECT_GT(best, 0.9);
  EXPECT_EQ(TempFiles(), before);

  // A right file that cannot be read: nothing plays, nothing stays.
  EXPECT_EQ(impl->PlayA(leftFile, StringToWString(devices.dir.path() + "/missing.mp3"), 0, 0, nullptr), 1);
  EXPECT_EQ(impl->GetState(), kActivityIdle);
  EXPECT_EQ(TempFiles(), before);
}

// ScanfileA scans the joined stereo file: the host gets its interleaved
// chunks and the duration, and the joined file goes with the run.
TEST_F(ActionsTest, ScanfileAScansTheJoinedStereoFile) {
  SetDataStream();
  const std::vector<uint8_t> left = MonoPcm(6, 3);
  const std::vector<uint8_t> right = MonoPcm(6, 5);
  const std::vector<std::string> before = TempFiles();
  int timeLength = -1;
  ASSERT_EQ(impl->ScanfileA(Wav(left, "l.wav"), Wav(right, "r.wav"), &timeLength, nullptr), 0);
  EXPECT_EQ(timeLength, 6);
  ASSERT_TRUE(HostEvents::Instance().WaitFor(AVU_EVENT_SCAN_END));
  impl->Stop();
  std::vector<uint8_t> stream;
  for (const auto& chunk : HostData::Instance().Chunks()) {
    // 100 ms of two channels: 2 times 3200 bytes. Six units per side therefore come as six chunks,
    // 38400 bytes in all.
    EXPECT_EQ(chunk.size(), 6400u);
    stream.insert(stream.end(), chunk.begin(), chunk.end());
  }
  // Compares whole vectors, so a lost or added sample at the end fails as much as a changed one,
  // and so do swapped channels.
  EXPECT_EQ(Samples(stream, 0, 2), Samples(left, 0, 1));
  EXPECT_EQ(Samples(stream, 1, 2), Samples(right, 0, 1));
  EXPECT_EQ(TempFiles(), before);
}

TEST_F(ActionsTest, ScanfileOfAFileThatCannotBeOpenedGivesDurationZero) {
  const std::string garbage = devices.dir.path() + "/garbage.wav";
  ASSERT_TRUE(ActionTest::WriteAll(garbage, std::vector<uint8_t>(100, 0x55)));
  // Three ways to fail: a path that does not exist, a file whose content is no WAV, and a folder
  // in place of a file.
  for (const std::string& path : {devices.dir.path() + "/none.wav", garbage, devices.dir.path()}) {
    SCOPED_TRACE(path);
    // A value that no case expects, so that the 0 must have been written by the failing call
    // itself.
    int timeLength = 77;
    EXPECT_EQ(impl->Scanfile(StringToWString(path), &timeLength, nullptr), 1);
    EXPECT_EQ(timeLength, 0);
    EXPECT_EQ(impl->GetState(), kActivityIdle);
  }
}

// One 100 ms chunk as the Speex data stream delivers it (five records, 370
// bytes) plays as 3200 bytes of PCM close to what was coded.
TEST_F(ActionsTest, PlayDataOfFiveSpeexRecordsPlaysOneChunk) {
  std::unique_ptr<AvuSpeexStream> codec = AvuSpeexStream::Create();
  ASSERT_NE(codec, nullptr);
  std::vector<uint8_t> pcm = MonoPcm(3, 9);
  std::vector<char> records(3 * 370);
  // Goes in as the room in `records` and comes back as the bytes written. Three chunks of five
  // 74-byte records make 1110, so the buffer is filled exactly.
  int capacity = static_cast<int>(records.size());
  ASSERT_EQ(codec->PcmToSpeex(reinterpret_cast<const char*>(pcm.data()), static_cast<int>(pcm.size()),
                              records.data(), &capacity),
            0);
  ASSERT_EQ(capacity, 3 * 370);
  ASSERT_EQ(impl->SetParam(u"datastreamtype", u"1"), 0);
  // The first two chunks prime the decoder; the third is the one looked at.
  ASSERT_EQ(impl->PlayData(records.data(), 740, nullptr), 0);
  // Read straight after the call without waiting for an event: PlayData is expected to have played
  // its data by the time it returns. Two chunks give 2 times 3200 bytes.
  const size_t before = devices.system->Played("default").size();
  EXPECT_EQ(before, 6400u);
  ASSERT_EQ(impl->PlayData(records.data() + 740, 370, nullptr), 0);
  const std::vector<uint8_t> played = devices.system->Played("default");
  ASSERT_EQ(played.size(), before + 3200);
  double best = 0;
  const std::vector<int16_t> decoded = Samples(played, 0, 1);
  const std::vector<int16_t> source = Samples(pcm, 0, 1);
  // Sample 3200 is where the third chunk starts (1600 samples per chunk). The decoded side starts
  // `lag` samples later to make up for the codec's delay, so the overlap shrinks from 1600 samples
  // to 1201 at the last shift.
  for (size_t lag = 0; lag < 400; ++lag) {
    best = std::max(best, Correlation(std::vector<int16_t>(source.begin() + 3200, source.end()),
                                      std::vector<int16_t>(decoded.begin() + 3200 + static_cast<long>(lag),
                                                           decoded.end())));
  }
  EXPECT_GT(best, 0.8);
}

// A host that starts the next activity from the end event of the play it
// is stopping (a recording, or another play): the stop returns with that
// activity running, and the instance says so (a later Stop ends it).
struct StartOnPlayEnd {
  static void Notify(int code, const char16_t*, void*) {
    // Other events pass by, and so does a play's end while no target is set, which lets the test
    // decide which play starts a follow-up.
    if (code != AVU_EVENT_PLAY_END || !target) return;
    AvuKitImpl* instance = target;
    target = nullptr;  // once: the next play's end starts nothing
    // Runs inside the end notice, while the caller's Stop may still be waiting for that play. The
    // next activity therefore begins before the Stop returns.
    started = record ? instance->Record(file, 100, nullptr) : instance->Play(file, 0, 0, nullptr);
    // A slow host: the stop waiting for this run gives up its first waits
    // while the next run is already going.
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
  }
  static inline AvuKitImpl* target = nullptr;
  static inline int holdMs = 0;
  static inline bool record = true;
  static inline std::u16string file;
  // -1 until the notice has started something, then the result of that Record or Play; 0 shows
  // that it was accepted.
  static inline int started = -1;
};

TEST_F(ActionsTest, AnActivityStartedByTheEndEventOfAStoppedOneKeepsItsState) {
  Corvane::Platform::FakeStreamScript script;
  script.captureData = MonoPcm(50);
  devices.system->SetScript("default", script);
  const std::u16string played = Wav(MonoPcm(50));
  // Replaces the notify function set by SetUp, so HostEvents receives nothing in this test and the
  // steps below go by time and state instead.
  ASSERT_EQ(impl->SetParam(u"notify", Corvane::Base::StringToWString(std::to_string(
                                          reinterpret_cast<uintptr_t>(&StartOnPlayEnd::Notify)))),
            0);
  // Each kind of next activity runs once with a prompt host and once with a notice held for 700
  // ms, where the Stop may return by a different way but must leave the same state.
  const struct {
    bool record;
    AvuActivityState next;
    int holdMs;
  } cases[] = {{true, kActivityRecording, 0},
               {false, kActivityPlaying, 0},
               {true, kActivityRecording, 700},
               {false, kActivityPlaying, 700}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.record ? "record next" : "play next") + ", end notice held " +
                 std::to_string(c.holdMs) + " ms");
    StartOnPlayEnd::record = c.record;
    StartOnPlayEnd::holdMs = c.holdMs;
    StartOnPlayEnd::file = c.record ? StringToWString(devices.dir.path() + "/next.wav") : played;
    StartOnPlayEnd::started = -1;
    log.Clear();
    ASSERT_EQ(impl->Play(played, 0, 0, nullptr), 0);
    // Set after the play has been accepted and before Stop, so it is this play's end that starts
    // the next activity. The file holds 5 s of sound, so the end comes from the Stop and not from
    // the file running out 300 ms later.
    StartOnPlayEnd::target = impl.get();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(impl->Stop(), 0);
    EXPECT_EQ(StartOnPlayEnd::started, 0);
    // The stopped play must not set the state back to idle over the activity that its own end
    // notice has just started.
    EXPECT_EQ(impl->GetState(), c.next) << LogText();
    // The target was cleared by the first notice, so this Stop ends the second activity without
    // starting a third, and the instance can become idle.
    EXPECT_EQ(impl->Stop(), 0);
    EXPECT_EQ(impl->GetState(), kActivityIdle);
    // Also covers a round in which the notice did not come: a target left set would start an
    // activity from the end of some later play.
    StartOnPlayEnd::target = nullptr;
  }
}

}  // namespace
