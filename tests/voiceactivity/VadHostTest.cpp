// From outside, through real ALSA with the test plugins of tests/audio: the
// host program, copied with the shipped library and the build's model into a
// private folder, records with "vad_check" on from the virtual microphone
// and lists the speech segments of a fixture with avuGetVAD.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "VadTestSupport.h"
#include "base/TextConvert.h"
#include "tests/HostTestSupport.h"
#include "tests/RunProcess.h"
#include "workers/GetVAD.h"

namespace {

using hosttest::Event;
using hosttest::EventsOf;

// "[A,B]" as its two numbers.
bool Span(const std::string& text, double* from, double* to) {
  if (text.size() < 5 || text.front() != '[' || text.back() != ']') return false;
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  *from = std::stod(text.substr(1, comma - 1));
  *to = std::stod(text.substr(comma + 1));
  return true;
}

class VadHostTest : public hosttest::HostFolderTest {
 protected:
  VadHostTest() : HostFolderTest(AVUHOST_PATH, AVUKIT_PATH) {}
  void SetUp() override {
    HostFolderTest::SetUp();
    std::filesystem::create_directories(File("resource"));
    std::filesystem::copy_file(AVU_VAD_MODEL_PATH, File("resource/AccousticModel_16k.bin"));
  }
  // A session with the event function and the per-chunk energy events on.
  std::vector<Event> Session(std::vector<std::string> steps) {
    steps.insert(steps.begin(), {File("avuhost"), "session", "set", "notify", "@notify", "set", "notify_energy", "1"});
    // After the end event the instance goes before the library is unloaded,
    // so that the recorder's thread (still closing its device after that
    // event) has been joined when the session ends.
    steps.insert(steps.end(), {"until", "0x4218", "20000", "destroy"});
    const ProcessResult r = RunProcess(steps, _dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    _output = r.output;
    return EventsOf(r.output);
  }
  std::string _output;
};

constexpr int kEnergy = 0x4202;
constexpr int kRecordEnd = 0x4218;
constexpr int kSpeechTooLong = 0x4250;
constexpr int kSilenceTooLong = 0x4252;

TEST_F(VadHostTest, SilenceOverTheLimitComesBeforeTheEnergyOfItsChunk) {
  FeedMicrophone({});  // silence from the start
  const std::vector<Event> events =
      Session({"set", "vad_check", "1", "set", "vad_slience_time", "20", "record", File("quiet.wav"), "30"});
  size_t first = events.size();
  for (size_t k = 0; k < events.size(); ++k) {
    if (events[k].code == kSilenceTooLong) {
      first = k;
      break;
    }
  }
  ASSERT_LT(first, events.size()) << _output;
  double from = -1;
  double to = -1;
  ASSERT_TRUE(Span(events[first].text, &from, &to)) << events[first].text;
  EXPECT_EQ(from, 0.0);
  // Over 200 frames, and at most one chunk's ten frames more.
  EXPECT_GT(to, 20.0) << events[first].text;
  EXPECT_LE(to, 21.0) << events[first].text;
  // The event travels with its chunk: right before that chunk's energy.
  ASSERT_LT(first + 1, events.size());
  EXPECT_EQ(events[first + 1].code, kEnergy) << _output;
  ASSERT_GT(first, 0u);
  EXPECT_EQ(events[first - 1].code, kEnergy) << _output;
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().code, kRecordEnd);
  EXPECT_NE(events.back().text.find("\"vad_code\":1"), std::string::npos) << events.back().text;
}

TEST_F(VadHostTest, APhraseOverTheSpeechLimitIsReported) {
  // "The quick brown fox jumps over the lazy dog.": 3.4 s of speech.
  FeedMicrophone(vadtest::FixturePcm("clean-us-m.wav"));
  const std::vector<Event> events =
      Session({"set", "vad_check", "1", "set", "vad_speech_time", "20", "record", File("phrase.wav"), "45"});
  std::vector<std::string> speech;
  for (const Event& e : events) {
    if (e.code == kSpeechTooLong) speech.push_back(e.text);
    EXPECT_NE(e.code, kSilenceTooLong) << e.text;
  }
  ASSERT_FALSE(speech.empty()) << _output;
  double from = -1;
  double to = -1;
  ASSERT_TRUE(Span(speech.front(), &from, &to)) << speech.front();
  EXPECT_GT(to - from, 20.0) << speech.front();
  EXPECT_LE(to - from, 21.0) << speech.front();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().code, kRecordEnd);
  EXPECT_NE(events.back().text.find("\"vad_code\":1"), std::string::npos) << events.back().text;
}

TEST_F(VadHostTest, TheVadCommandPrintsTheSegmentListOfAFixture) {
  const std::string fixture = std::string(AVU_SPEECH_DATA_DIR) + "/padded.wav";
  std::u16string expected;
  {
    vadtest::HostFolder models(true);
    ASSERT_EQ(Corvane::SoundUtility::GetVAD(Corvane::Base::StringToWString(fixture), &expected), 0);
  }
  ProcessResult r = RunProcess({File("avuhost"), "vad", fixture}, _dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(hosttest::HasLine(r.output, "vad result=0 segments=" + Corvane::Base::WStringToString(expected)))
      << r.output;

  // A stereo file is refused: the result line and exit status 1.
  const vadtest::Bytes pcm = vadtest::FixturePcm("padded.wav");
  vadtest::WriteFile(File("stereo.wav"), vadtest::WavImage(vadtest::Join({pcm, pcm}), 16000, 2));
  r = RunProcess({File("avuhost"), "vad", File("stereo.wav")}, _dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(hosttest::HasLine(r.output, "vad result=1")) << r.output;
}

}  // namespace
