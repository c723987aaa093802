// The speech segments of a whole WAV file: the files it refuses, the lists
// it gives, and where it finds the samples.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "VadTestSupport.h"
#include "api/LogCapture.h"
#include "base/NumberText.h"
#include "base/TextConvert.h"
#include "workers/GetVAD.h"
#include "workers/VadWaveLoader.h"

namespace {

using namespace vadtest;
using Corvane::Base::StringToWString;
using Corvane::SoundUtility::GetVAD;
using Corvane::SoundUtility::LocateVadWaveSamples;
using Corvane::SoundUtility::VadWaveSamples;

// Writes WAV images into a host folder, runs GetVAD on them and checks the return code, the
// segment list and the logged lines; LocateVadWaveSamples is checked on images in memory, without
// files. A failing call returns 1 and must leave the result string alone, so the failure tests
// preload it with a marker. The segment tests collect the status of every frame through a callback
// and compare the list with those statuses. List times are frame indexes divided by ten, so frame
// 319 reads 31.9. Log text is accepted behind either prefix, W2 or N2.
bool HasErr(const std::vector<std::string>& lines, const std::string& text) {
  return avutest::LogCapture::Contains(lines, "W2 " + text) || avutest::LogCapture::Contains(lines, "N2 " + text);
}

// The segments of a list "[[s,e],...]" as numbers.
std::vector<std::pair<double, double>> Segments(const std::string& text) {
  std::vector<std::pair<double, double>> out;
  // Starting at 1 steps over the outer bracket, so the first match is the bracket of the first
  // pair. "[[0.5,3.9],[5,7.2]]" gives (0.5, 3.9) and (5, 7.2); the no-speech list "[[-1,-1]]"
  // gives one pair of -1, not an empty vector.
  size_t at = 1;
  while ((at = text.find('[', at)) != std::string::npos) {
    const size_t comma = text.find(',', at);
    const size_t close = text.find(']', at);
    out.emplace_back(std::stod(text.substr(at + 1, comma - at - 1)),
                     std::stod(text.substr(comma + 1, close - comma - 1)));
    at = close;
  }
  return out;
}

TEST(GetVadFiles, RefusedFilesLeaveTheResultUntouched) {
  HostFolder host(true);
  const Bytes speech = FixturePcm("clean-us-m.wav");
  // Each case must fail with the same logged line, whatever the reason. The 18-byte format chunk
  // is refused here although LocateVadWaveSamples can find the samples behind such a header:
  // locating them and accepting the format are separate checks.
  const struct {
    const char* name;
    Bytes image;
    const char* line;
  } cases[] = {
      {"stereo.wav", WavImage(Join({speech, speech}), 16000, 2), "Not 16k16bitMonoWave!"},
      {"8k.wav", WavImage(speech, 8000), "Not 16k16bitMonoWave!"},
      {"18-byte-format.wav", WavImage(speech, 16000, 1, 18, true), "Not 16k16bitMonoWave!"},
      {"short.wav", Bytes(30, 0), "Not 16k16bitMonoWave!"},
      {"missing.wav", Bytes(), "Not 16k16bitMonoWave!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case is never written, so its path names no file and GetVAD has nothing to open.
    if (std::strcmp(c.name, "missing.wav") != 0) WriteFile(host.Path(c.name), c.image);
    avutest::LogCapture capture;
    std::u16string result = u"untouched";
    EXPECT_EQ(GetVAD(StringToWString(host.Path(c.name)), &result), 1);
    EXPECT_EQ(result, u"untouched");
    EXPECT_TRUE(HasErr(capture.Take(), c.line));
  }
}

TEST(GetVadFiles, WithoutAModelEveryFileFails) {
  HostFolder host(false);
  WriteFile(host.Path("a.wav"), WavImage(FixturePcm("clean-us-m.wav")));
  {
    avutest::LogCapture capture;
    std::u16string result = u"untouched";
    EXPECT_EQ(GetVAD(StringToWString(host.Path("a.wav")), &result), 1);
    EXPECT_EQ(result, u"untouched");
    EXPECT_TRUE(HasErr(capture.Take(), "VadImpl::AccousticModel_16k.bin Not Existed! file=" + host.ModelPath()));
  }
  // A model file that gives nothing is no shorter model.
  std::filesystem::create_directories(host.Path("resource"));
  // An empty model file passes the existence check, so a different line is logged than for the
  // absent file above.
  WriteFile(host.ModelPath(), Bytes());
  avutest::LogCapture capture;
  std::u16string result = u"untouched";
  EXPECT_EQ(GetVAD(StringToWString(host.Path("a.wav")), &result), 1);
  EXPECT_EQ(result, u"untouched");
  EXPECT_TRUE(HasErr(capture.Take(), "Loading Model failed!"));
}

// A model file that the engine refuses: the engine's code is logged, and
// what was made before (buffers, the engine's runtime) is released, which
// the leak checker of the sanitizer builds sees.
TEST(GetVadFiles, AModelTheEngineRefusesFailsTheCall) {
  HostFolder host(false);
  std::filesystem::create_directories(host.Path("resource"));
  // The content must not be empty: with no bytes the call would already end at "Loading Model
  // failed!" and never reach the engine.
  WriteFile(host.ModelPath(), Bytes(100, 0x5a));
  WriteFile(host.Path("a.wav"), WavImage(FixturePcm("clean-us-m.wav")));
  avutest::LogCapture capture;
  std::u16string result = u"untouched";
  EXPECT_EQ(GetVAD(StringToWString(host.Path("a.wav")), &result), 1);
  EXPECT_EQ(result, u"untouched");
  bool logged = false;
  for (const std::string& line : capture.Take()) {
    // The searched text is 33 characters long and must start at index 1, behind the one-letter
    // prefix. That makes 34 characters, so a longer line proves that a code follows the equals
    // sign.
    logged |= line.find("2 scVADInitialize failed! nRet = ") == 1 && line.size() > 34;
  }
  EXPECT_TRUE(logged);
}

TEST(GetVadFiles, NoSpeechOrNoSamplesGiveTheEmptyList) {
  HostFolder host(true);
  // Sizes are in bytes, 32000 to the second: five seconds of silence, no samples, less than one
  // 1024-byte piece, and one byte more than a piece, which is also an odd length. Finding no
  // speech is a success, so the call returns 0.
  for (const Bytes& pcm : {Silence(5 * 32000), Bytes(), Silence(1000), Silence(1025)}) {
    SCOPED_TRACE(pcm.size());
    WriteFile(host.Path("quiet.wav"), WavImage(pcm));
    std::u16string result;
    EXPECT_EQ(GetVAD(StringToWString(host.Path("quiet.wav")), &result), 0);
    EXPECT_EQ(result, u"[[-1,-1]]");
  }
}

// Speech that runs to the end of the file: the last segment closes at the
// last frame the engine read.
TEST(GetVadSegments, SpeechUpToTheEndClosesTheLastSegmentAtTheLastFrame) {
  HostFolder host(true);
  const Bytes phrase = FixturePcm("clean-us-m.wav");
  // The fixture's phrase without its 0.2 s of trailing silence and the
  // last 0.4 s of its last word.
  const Bytes pcm = Join({Silence(16000), Bytes(phrase.begin(), phrase.end() - 19200)});
  WriteFile(host.Path("cut.wav"), WavImage(pcm));
  std::vector<int16_t> statuses;
  std::u16string result;
  ASSERT_EQ(GetVAD(StringToWString(host.Path("cut.wav")), &result,
                   [&statuses](uint32_t, int16_t s) { statuses.push_back(s); }),
            0);
  const uint32_t frames = FramesOf(pcm.size());
  // One status per frame is required first, because the expected end time below is computed from
  // the frame count.
  ASSERT_EQ(statuses.size(), frames);
  ASSERT_EQ(statuses.back(), 1) << "the file must end in speech";
  const auto segments = Segments(Corvane::Base::WStringToString(result));
  ASSERT_FALSE(segments.empty()) << Corvane::Base::WStringToString(result);
  // Both sides are narrowed to float and printed the same way, so rounding in the parsed double
  // cannot make them differ. The last index is frames - 1, since frames count from 0.
  EXPECT_EQ(Corvane::Base::FloatToString(static_cast<float>(segments.back().second)),
            Corvane::Base::FloatToString(static_cast<float>(frames - 1) / 10.0f));
}

// The list is the runs of status 1, each from its first to its last frame.
TEST(GetVadSegments, TheListHoldsTheRunsOfSpeechFrames) {
  HostFolder host(true);
  for (const char* name : {"clean-us-m.wav", "padded.wav", "white-snr20.wav", "pink-snr10.wav"}) {
    SCOPED_TRACE(name);
    WriteFile(host.Path("f.wav"), WavImage(FixturePcm(name)));
    std::vector<int16_t> statuses;
    std::u16string result;
    ASSERT_EQ(GetVAD(StringToWString(host.Path("f.wav")), &result,
                     [&statuses](uint32_t, int16_t s) { statuses.push_back(s); }),
              0);
    std::string expected;
    for (size_t k = 0; k < statuses.size(); ++k) {
      // Only the first frame of a run passes; later frames of the run are skipped here, as k is
      // not moved past the end. Statuses 0,1,1,0,1 give "[0.1,0.2],[0.4,0.4]", so a run of one
      // frame starts and ends at the same time.
      if (statuses[k] != 1 || (k > 0 && statuses[k - 1] == 1)) continue;
      size_t end = k;
      while (end + 1 < statuses.size() && statuses[end + 1] == 1) ++end;
      char item[64];
      std::snprintf(item, sizeof item, "%s[%g,%g]", expected.empty() ? "" : ",", static_cast<float>(k) / 10.0f,
                    static_cast<float>(end) / 10.0f);
      expected += item;
    }
    EXPECT_EQ(Corvane::Base::WStringToString(result), expected.empty() ? "[[-1,-1]]" : "[" + expected + "]");
  }
}

// ---- Where the samples begin ------------------------------------------------

Bytes WithTagAt(size_t tagAt, size_t size) {
  Bytes image(size, 0x11);
  // A tag that does not fit whole is left out: with tagAt 36 and size 39 the image holds only
  // filler.
  if (tagAt + 4 <= size) std::memcpy(image.data() + tagAt, "data", 4);
  return image;
}

// The samples start 8 bytes after the tag, past its four letters and the length field. The byte
// count comes from the image size, not from that field, which holds filler here: 200 bytes with
// the tag at 36 give 200 - 44 = 156. When the image ends before the samples would start, as with
// 55 bytes and offset 58, the count is 0 and must not wrap around.
TEST(VadWaveLoader, DataTagsAt36And50And52AndOddLengths) {
  const struct {
    const char* what;
    Bytes image;
    bool found;
    size_t offset;
    size_t bytes;
  } cases[] = {
      {"tag at 36", WithTagAt(36, 44 + 1000), true, 44, 1000},
      {"tag at 50: a 58-byte header", WithTagAt(50, 58 + 1000), true, 58, 1000},
      {"tag at 52: a 60-byte header", WithTagAt(52, 60 + 1000), true, 60, 1000},
      {"odd length", WithTagAt(36, 44 + 1001), true, 44, 1001},
      {"header only", WithTagAt(36, 44), true, 44, 0},
      {"ends inside the header", WithTagAt(50, 55), true, 58, 0},
      {"tag at 36 wins over 50",
       [] {
         Bytes b = WithTagAt(36, 200);
         std::memcpy(b.data() + 50, "data", 4);
         return b;
       }(),
       true, 44, 156},
      {"upper case tag",
       [] {
         Bytes b(100, 0);
         std::memcpy(b.data() + 36, "DATA", 4);
         return b;
       }(),
       false, 0, 0},
      {"no tag", Bytes(100, 0), false, 0, 0},
      {"too short for the tag at 36", WithTagAt(36, 39), false, 0, 0},
      {"tag at 51", WithTagAt(51, 200), false, 0, 0},
      {"empty", Bytes(), false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VadWaveSamples found;
    // No case expects offset 7, so finding it afterwards shows that a failed search did not write
    // to the output.
    found.offset = 7;
    ASSERT_EQ(LocateVadWaveSamples(c.image.data(), c.image.size(), &found), c.found);
    if (c.found) {
      EXPECT_EQ(found.offset, c.offset);
      EXPECT_EQ(found.bytes, c.bytes);
    } else {
      EXPECT_EQ(found.offset, 7u);
    }
  }
}

// Headers with a longer format chunk and a "fact" chunk: the samples begin
// right after the "data" chunk's header, at byte 58 or 60.
TEST(VadWaveLoader, LongerHeadersAreReadFromByte58And60) {
  Bytes pcm;
  // Neighbouring bytes differ by 7 modulo 256, so samples read from an offset a few bytes off
  // would not compare equal. The count of 999 also covers an odd length.
  for (int i = 0; i < 999; ++i) pcm.push_back(static_cast<uint8_t>(i * 7 + 1));
  // Each pair is the format chunk's size and the expected offset: 12 bytes of RIFF header, 8 + 18
  // of format chunk, 12 of "fact" chunk and 8 of data header make 58; a size of 20 makes 60.
  for (const auto& c : {std::pair<uint32_t, size_t>{18, 58}, std::pair<uint32_t, size_t>{20, 60}}) {
    SCOPED_TRACE(c.first);
    const Bytes image = WavImage(pcm, 16000, 1, c.first, true);
    ASSERT_EQ(image.size(), c.second + pcm.size());
    VadWaveSamples found;
    ASSERT_TRUE(LocateVadWaveSamples(image.data(), image.size(), &found));
    EXPECT_EQ(found.offset, c.second);
    ASSERT_EQ(found.bytes, pcm.size());
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), image.begin() + static_cast<std::ptrdiff_t>(found.offset)));
  }
}

}  // namespace
