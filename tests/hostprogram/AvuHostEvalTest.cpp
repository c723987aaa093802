// A reading scored against its test paper, from outside, through the host
// program: "paper_file" names a UTF-8 text of the sentence, then a scan of a
// committed held-out reading, and its recording through the test sound
// devices of tests/audio (ALSA_CONFIG_PATH set by CMake), end with the seven
// scores and "read_code"; silence ends rejected with seven zero scores. The
// library finds its two evaluation packages in "resource/" beside the host
// program, copied here from the build's bin/resource/.
//
// The decision is held to the strict reject model, which the instance uses
// unless told otherwise: a reading is accepted ("read_code" 0x0) exactly when
// -22528 < -nPitchDtwScore and 5734.4 < nRateDtwScore, compared as
// single-precision numbers; anything else is 0x8000000f, and the scores still
// come.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/RunProcess.h"
#include "tests/hostprogram/HostProgramRun.h"

namespace {

using namespace hostprogram;

constexpr size_t kBytesPerTenth = 3200;
constexpr const char* kScanEnd = "0x421c";
constexpr const char* kRecordEnd = "0x4218";
// Generous bounds for the sanitizer builds, which score far slower than
// real time; a run that ends sooner ends the wait.
constexpr const char* kWaitMs = "300000";

// The committed correct reading of a held-out sentence (16 kHz mono WAV)
// and its sentence (the line "text: ..." beside it).
constexpr const char* kReadingWav = AVU_HELDOUT_DATA_DIR "/correct-10s.wav";
constexpr const char* kReadingText = AVU_HELDOUT_DATA_DIR "/correct-10s.txt";

struct EndText {
  bool found = false;
  std::string text;
};

// The text of the last event `code` ("0x..." as the program prints it).
EndText EventText(const std::string& out, const std::string& code) {
  EndText end;
  const std::string head = "event code=" + code + " ";
  for (const std::string& line : Lines(out)) {
    if (line.rfind(head, 0) != 0) continue;
    const size_t at = line.find(" text=");
    if (at == std::string::npos) continue;
    end.found = true;
    end.text = line.substr(at + 6);
  }
  return end;
}

struct Scores {
  bool found = false;
  std::string text;  // the value of "score", between its quotes
  uint32_t value[7] = {};
};

// "score" of an end text: the seven labelled values, each in 0..65535.
Scores ScoresOf(const std::string& endText) {
  static const std::regex form(
      "\"score\":\"(nOralScore:([0-9]+),nCorrectScore:([0-9]+),nFluencyScore:([0-9]+),nRateScore:([0-9]+),"
      "nRhythmDtwScore:([0-9]+),nPitchDtwScore:([0-9]+),nRateDtwScore:([0-9]+))\"");
  Scores s;
  std::smatch m;
  if (!std::regex_search(endText, m, form)) return s;
  s.found = true;
  s.text = m[1];
  for (int i = 0; i < 7; ++i) {
    const unsigned long v = std::stoul(m[i + 2].str());
    if (v > 65535) s.found = false;
    s.value[i] = static_cast<uint32_t>(v);
  }
  return s;
}

// The strict model's decision on the printed scores.
bool StrictAccepts(const Scores& s) {
  return -22528.0f < -static_cast<float>(s.value[5]) && 5734.4f < static_cast<float>(s.value[6]);
}

class AvuHostEval : public ::testing::Test {
 protected:
  void SetUp() override {
    hosttest::ClearTestDeviceSwitches();
    std::filesystem::create_directory(_host.Path("resource"));
    for (const char* name : {"qvORVU31_Model.qrf", "qvORVU_TxtFE_EE.qrf"}) {
      const std::string from = std::string(AVU_RESOURCE_DIR) + "/" + name;
      ASSERT_TRUE(std::filesystem::is_regular_file(from)) << "the build has no package " << from;
      std::filesystem::copy_file(from, _host.Path(std::string("resource/") + name));
    }
  }

  // The reading's samples, padded with silence to whole tenths of a second,
  // so that a scan of them and a recording of the same length hand the
  // engine the same chunks. sox reads the committed file.
  std::string ReadingPcm() {
    const std::string raw = _host.Work("reading.raw");
    const ProcessResult sox = RunProcess(
        {"/usr/bin/sox", kReadingWav, "-t", "raw", "-e", "signed-integer", "-b", "16", "-c", "1", "-r", "16000", raw});
    EXPECT_EQ(sox.exitCode, 0) << "sox cannot read " << kReadingWav;
    std::string pcm = ReadText(raw);
    pcm.resize((pcm.size() + kBytesPerTenth - 1) / kBytesPerTenth * kBytesPerTenth, '\0');
    return pcm;
  }

  // The paper: the sentence of the reading, written as a UTF-8 text file.
  std::string Paper() {
    std::string sentence;
    for (const std::string& line : Lines(ReadText(kReadingText))) {
      if (line.rfind("text: ", 0) == 0) sentence = line.substr(6);
    }
    EXPECT_FALSE(sentence.empty()) << "no sentence in " << kReadingText;
    const std::string path = _host.Work("paper.txt");
    WriteText(path, sentence + "\n");
    return path;
  }

  HostFolder _host{AVUHOST_PATH, AVUKIT_PATH};
};

// The table: a scan of a WAV file, or a recording from the virtual
// microphone of the same samples for as long as they last; the reading
// is accepted, silence rejected with nothing scored.
TEST_F(AvuHostEval, ScanAndRecordingEndWithTheScoresAndTheReadCode) {
  const std::string paper = Paper();
  const std::string reading = ReadingPcm();
  ASSERT_GT(reading.size(), 10 * kBytesPerTenth);
  const std::string silence(30 * kBytesPerTenth, '\0');
  const struct {
    const char* name;
    bool record;
    const std::string* pcm;
    const char* readCode;
  } cases[] = {
      {"scan of the reading", false, &reading, "0x0"},
      {"recording of the reading", true, &reading, "0x0"},
      {"scan of silence", false, &silence, "0x8000000f"},
      {"recording of silence", true, &silence, "0x8000000f"},
  };
  std::string scoresOfReading[2];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tenths = std::to_string(c.pcm->size() / kBytesPerTenth);
    std::vector<std::string> args = {"session", "set", "notify", "@notify", "set", "paper_file", paper};
    if (c.record) {
      WriteText(_host.Work("microphone.raw"), *c.pcm);
      args.insert(args.end(), {"record", "rec.wav", tenths, "until", kRecordEnd, kWaitMs});
    } else {
      WriteText(_host.Work("scanned.wav"), MonoWav(*c.pcm));
      args.insert(args.end(), {"scan", "scanned.wav", "until", kScanEnd, kWaitMs});
    }
    ScopedVariable microphone("AVU_TEST_CAPTURE_FILE", _host.Work("microphone.raw"));
    const HostRun r = _host.Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(HasLine(r.out, "set paper_file result=0")) << r.out;
    const std::string code = c.record ? kRecordEnd : kScanEnd;
    ASSERT_TRUE(HasLine(r.out, "until " + code + " seen=yes")) << r.out;
    const EndText end = EventText(r.out, code);
    ASSERT_TRUE(end.found) << r.out;

    // The keys in their order: the recorder's "time_len" first, the frame's
    // "media_stop" last.
    const Scores scores = ScoresOf(end.text);
    ASSERT_TRUE(scores.found) << end.text;
    const std::string expected = std::string("{") + (c.record ? "\"time_len\":" + tenths + "," : "") +
                                 "\"score\":\"" + scores.text + "\",\"read_code\":\"" + c.readCode +
                                 "\",\"media_stop\":0}";
    EXPECT_EQ(end.text, expected);
    EXPECT_EQ(StrictAccepts(scores), std::string(c.readCode) == "0x0") << scores.text;
    if (c.pcm == &silence) {
      for (uint32_t v : scores.value) EXPECT_EQ(v, 0u) << scores.text;
    } else {
      EXPECT_GT(scores.value[0], 0u) << scores.text;
      scoresOfReading[c.record ? 1 : 0] = scores.text;
    }
  }
  // The same samples in the same chunks, each run on an engine of its own:
  // the same scores whichever worker fed them.
  EXPECT_EQ(scoresOfReading[0], scoresOfReading[1]);
}

}  // namespace
