// The recorder's voice-activity wrapper fed chunks directly, as the
// recorder's worker feeds it, but not in real time: its reports of silence
// and speech that last too long, its limits, and its start without a model.
#include <gtest/gtest.h>

#include <iomanip>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "VadTestSupport.h"
#include "api/LogCapture.h"
#include "base/TextConvert.h"
#include "workers/GetVAD.h"
#include "workers/VadImpl.h"
#include "workers/VadSetup.h"

namespace {

using namespace vadtest;
using Corvane::SoundUtility::VadFrameTimeText;
using Corvane::SoundUtility::VadImpl;

bool HasErr(const std::vector<std::string>& lines, const std::string& text) {
  return avutest::LogCapture::Contains(lines, "W2 " + text) || avutest::LogCapture::Contains(lines, "N2 " + text);
}

// A frame index as tenths of a second, printed by the C++ library's
// general notation with six significant digits (the reference of
// VadFrameTimeText for times below 100000 tenths).
std::string Tenths(uint32_t frame) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::setprecision(6) << static_cast<double>(static_cast<float>(frame) / 10.0f);
  return out.str();
}

// The rule of the reports, on the statuses the wrapper read: the reference
// the wrapper's results are checked against chunk by chunk.
struct ReportModel {
  uint32_t silenceLimit = 1000;
  uint32_t speechLimit = 1000;
  uint32_t frame = 0;
  int status = 0;
  int previous = 0;
  uint32_t speechStart = 0;
  uint32_t speechEnd = 0;

  void Take(int s) {
    if (s != previous) {
      if (s == 1) {
        speechStart = frame;
      } else {
        speechEnd = frame - 1;
      }
    }
    status = previous = s;
    ++frame;
  }
  int Decide(std::string* report) {
    if (frame - speechEnd > silenceLimit && status == 0) {
      *report = "[" + Tenths(speechEnd) + "," + Tenths(frame) + "]";
      speechEnd = speechStart = frame;
      return 3;
    }
    if (frame - speechStart > speechLimit && status == 1) {
      *report = "[" + Tenths(speechStart) + "," + Tenths(frame) + "]";
      speechStart = frame;
      return 2;
    }
    return 1;
  }
};

struct ChunkResult {
  int result;
  std::string report;
};

// Feeds `pcm` in recorder blocks and checks every result against the
// model; answers the results that reported something.
std::vector<ChunkResult> FeedAndCompare(VadImpl& vad, const Bytes& pcm, ReportModel model) {
  std::vector<int> statuses;
  vad.SetStatusProbe([&statuses](uint32_t, int16_t s) { statuses.push_back(s); });
  std::vector<ChunkResult> reports;
  size_t taken = 0;
  for (size_t at = 0; at + kChunkBytes <= pcm.size(); at += kChunkBytes) {
    std::string report = "untouched";
    const int r = vad.doWorking(reinterpret_cast<const char*>(pcm.data() + at), static_cast<int>(kChunkBytes), &report);
    for (; taken < statuses.size(); ++taken) model.Take(statuses[taken]);
    EXPECT_EQ(vad.FramesRead(), model.frame);
    std::string expected = "untouched";
    const int wanted = model.Decide(&expected);
    EXPECT_EQ(r, wanted) << "chunk " << at / kChunkBytes << ", " << vad.FramesRead() << " frames read";
    EXPECT_EQ(report, expected) << "chunk " << at / kChunkBytes;
    if (r != 1) reports.push_back({r, report});
  }
  vad.SetStatusProbe({});
  return reports;
}

TEST(VadFrameTime, TenthsOfASecondWithSixSignificantDigits) {
  const struct {
    uint32_t frame;
    const char* text;
  } cases[] = {{0, "0"},        {5, "0.5"},        {1000, "100"},       {1001, "100.1"},     {1234, "123.4"},
               {2001, "200.1"}, {99999, "9999.9"}, {1234567, "123457"}, {10000000, "1e+006"}};
  for (const auto& c : cases) EXPECT_EQ(VadFrameTimeText(c.frame), c.text) << c.frame;
}

TEST(VadImplReports, SilenceWithTheDefaultLimitIsReportedAfter1000FramesAndAgain1000Later) {
  HostFolder host(true);
  VadImpl vad;
  ASSERT_TRUE(vad.Init());
  ASSERT_TRUE(vad.Start());
  // 25 s of digital silence: the reports come after 10 s and 20 s.
  const std::vector<ChunkResult> reports = FeedAndCompare(vad, Silence(250 * kChunkBytes), ReportModel());
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].result, 3);
  // The first spans from frame 0 to the frame count, just past 1000: one
  // chunk brings ten frames.
  ASSERT_EQ(reports[0].report.rfind("[0,", 0), 0u) << reports[0].report;
  const double end = std::stod(reports[0].report.substr(3));
  EXPECT_GT(end, 100.0) << reports[0].report;
  EXPECT_LE(end, 101.0) << reports[0].report;
  EXPECT_EQ(reports[1].result, 3);
  EXPECT_TRUE(vad.Stop());
}

// About 9 s of speech without a pause: the phrase of one fixture three
// times, each copy cut to the inside of its first and last word (the
// fixture holds 0.2 s of silence before and after the phrase).
Bytes LongSpeech() {
  const Bytes phrase = FixturePcm("clean-us-m.wav");
  const Bytes speech(phrase.begin() + 9600, phrase.end() - 16000);
  return Join({Silence(16000), speech, speech, speech, Silence(32000)});
}

TEST(VadImplReports, SpeechTimeOf50ReadsBackAndReportsSpeechOver500Frames) {
  HostFolder host(true);
  VadImpl vad;
  EXPECT_FALSE(vad.SetParam(u"{\"vad_speech_time\":\"50\"}"));
  std::u16string value;
  EXPECT_EQ(vad.GetParam(u"vad_speech_time", &value), 0);
  EXPECT_EQ(value, u"50");
  ASSERT_TRUE(vad.Init());
  ASSERT_TRUE(vad.Start());
  ReportModel model;
  model.speechLimit = 500;
  const Bytes pcm = LongSpeech();
  const std::vector<ChunkResult> reports = FeedAndCompare(vad, pcm, model);
  // Reports every 500 frames of the one speech run: after about 5 s of it.
  int speechReports = 0;
  for (const ChunkResult& r : reports) speechReports += r.result == 2 ? 1 : 0;
  EXPECT_GE(speechReports, 1);
  EXPECT_TRUE(vad.Stop());
}

TEST(VadImplParams, LimitsAreTenthsOfASecondAboveZeroAndTenTimesThemFitIn31Bits) {
  avutest::LogCapture capture;
  const struct {
    const char16_t* text;
    bool refused;
    const char* line;
    const char16_t* speech;  // read back afterwards
    const char16_t* silence;
  } cases[] = {
      {u"{\"vad_speech_time\":\"50\"}", false, nullptr, u"50", u"100"},
      {u"{\"vad_slience_time\":\"abc\"}", true, "The data is illegal digital!", u"50", u"100"},
      {u"{\"vad_slience_time\":\"0\"}", true, "The values <= 0", u"50", u"100"},
      {u"{\"vad_slience_time\":\"-5\"}", true, "The data is illegal digital!", u"50", u"100"},
      {u"{\"vad_slience_time\":\"214748365\"}", true, "The data is illegal digital!", u"50", u"100"},
      {u"{\"vad_slience_time\":\"214748364\"}", false, nullptr, u"50", u"214748364"},
      {u"{\"vad_slience_time\":\"20\"}", false, nullptr, u"50", u"20"},
      // Both keys: only the speech limit is looked at.
      {u"{\"vad_speech_time\":\"7\",\"vad_slience_time\":\"9\"}", false, nullptr, u"7", u"20"},
      {u"{\"vad_speech_time\":\"x\",\"vad_slience_time\":\"9\"}", true, "The data is illegal digital!", u"7", u"20"},
      {u"{\"other\":\"3\"}", false, nullptr, u"7", u"20"},
  };
  VadImpl vad;
  for (const auto& c : cases) {
    SCOPED_TRACE(Corvane::Base::WStringToString(c.text));
    capture.Take();
    EXPECT_EQ(vad.SetParam(c.text), c.refused);
    const std::vector<std::string> lines = capture.Take();
    if (c.line != nullptr) {
      EXPECT_TRUE(HasErr(lines, c.line));
    }
    std::u16string speech;
    std::u16string silence;
    EXPECT_EQ(vad.GetParam(u"vad_speech_time", &speech), 0);
    EXPECT_EQ(vad.GetParam(u"vad_slience_time", &silence), 0);
    EXPECT_EQ(speech, c.speech);
    EXPECT_EQ(silence, c.silence);
  }
  std::u16string untouched = u"x";
  EXPECT_EQ(vad.GetParam(u"vad_check", &untouched), 1);
  EXPECT_EQ(untouched, u"x");
}

TEST(VadImplStart, WithoutAModelTheRecordingRunsWithoutReports) {
  avutest::LogCapture capture;
  HostFolder host(false);
  VadImpl vad;
  EXPECT_FALSE(vad.Init());
  EXPECT_TRUE(HasErr(capture.Take(), "VadImpl::AccousticModel_16k.bin Not Existed! file=" + host.ModelPath()));
  EXPECT_TRUE(vad.Start());
  const Bytes chunk = Silence(kChunkBytes);
  for (int k = 0; k < 120; ++k) {
    EXPECT_EQ(vad.doWorking(reinterpret_cast<const char*>(chunk.data()), static_cast<int>(chunk.size()), nullptr), 1);
  }
  EXPECT_EQ(vad.FramesRead(), 0u);
  EXPECT_TRUE(vad.Stop());
}

TEST(VadImplStart, AnInitAfterOneThatFoundNoModelLoadsTheModelInstalledSince) {
  HostFolder host(false);
  VadImpl vad;
  EXPECT_FALSE(vad.Init());
  host.InstallModel();
  ASSERT_TRUE(vad.Init());
  ASSERT_TRUE(vad.Start());
  const Bytes pcm = Silence(20 * kChunkBytes);
  for (size_t at = 0; at < pcm.size(); at += kChunkBytes) {
    ASSERT_EQ(vad.doWorking(reinterpret_cast<const char*>(pcm.data() + at), static_cast<int>(kChunkBytes), nullptr), 1);
  }
  EXPECT_GT(vad.FramesRead(), 0u);
  EXPECT_TRUE(vad.Stop());
  // A second run on the same engine starts counting again.
  ASSERT_TRUE(vad.Init());
  ASSERT_TRUE(vad.Start());
  EXPECT_EQ(vad.FramesRead(), 0u);
  EXPECT_TRUE(vad.Stop());
}

TEST(VadImplStart, AnEmptyModelFileIsNoModel) {
  avutest::LogCapture capture;
  HostFolder host(false);
  std::filesystem::create_directories(host.Path("resource"));
  WriteFile(host.ModelPath(), Bytes());
  VadImpl vad;
  EXPECT_FALSE(vad.Init());
  EXPECT_TRUE(HasErr(capture.Take(), "Read VADModle failed!"));
}

// The recorder's feeding (3200-byte chunks, status 0 then 1, never a last
// chunk) and the file segmenter's (1024-byte pieces, the last one marked)
// read the same status for every frame that both read; the recorder's
// lacks only the frames the engine holds back for want of the end.
TEST(VadImplStatuses, ChunksOf3200BytesReadTheStatusesOfTheFileSegmenter) {
  HostFolder host(true);
  for (const char* name : {"clean-us-m.wav", "white-snr20.wav", "padded.wav"}) {
    SCOPED_TRACE(name);
    const Bytes pcm = FixturePcm(name);
    const std::string path = host.Path("file.wav");
    WriteFile(path, WavImage(pcm));
    std::vector<int16_t> fromFile;
    std::u16string text;
    ASSERT_EQ(Corvane::SoundUtility::GetVAD(Corvane::Base::StringToWString(path), &text,
                                            [&fromFile](uint32_t frame, int16_t s) {
                                              EXPECT_EQ(frame, fromFile.size());
                                              fromFile.push_back(s);
                                            }),
              0);
    EXPECT_EQ(fromFile.size(), FramesOf(pcm.size()));

    VadImpl vad;
    ASSERT_TRUE(vad.Init());
    ASSERT_TRUE(vad.Start());
    std::vector<int16_t> fromChunks;
    vad.SetStatusProbe([&fromChunks](uint32_t frame, int16_t s) {
      EXPECT_EQ(frame, fromChunks.size());
      fromChunks.push_back(s);
    });
    size_t at = 0;
    for (; at + kChunkBytes <= pcm.size(); at += kChunkBytes) {
      ASSERT_NE(vad.doWorking(reinterpret_cast<const char*>(pcm.data() + at), static_cast<int>(kChunkBytes), nullptr),
                0);
    }
    ASSERT_NE(vad.doWorking(reinterpret_cast<const char*>(pcm.data() + at), static_cast<int>(pcm.size() - at), nullptr),
              0);
    ASSERT_LE(fromChunks.size(), fromFile.size());
    // Held back at most: the longest wait of the detector, the 50-frame
    // model window (longer than the 20-frame margins plus the 10-frame
    // minimum speech), once more for a confirmation under way.
    EXPECT_GE(fromChunks.size() + 100, fromFile.size());
    EXPECT_TRUE(std::equal(fromChunks.begin(), fromChunks.end(), fromFile.begin()));
    EXPECT_TRUE(vad.Stop());
  }
}

}  // namespace
