// From outside, through real ALSA: the host program, copied with the shipped
// library into a private folder, records from the test plugin's virtual
// microphone, plays into its virtual speaker, plays data from a WAV file and
// scans a file, and every result is read back from what the program printed
// and from the files the plugin wrote. The test runs with the sound-system
// configuration of the test devices (ALSA_CONFIG_PATH, set by CMake); the
// device switches are environment variables that the spawned program
// inherits.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/AvuSpeexStream.h"
#include "soundfile/SoundFileFactory.h"
#include "soundfile/SoundFileIO.h"
#include "tests/HostTestSupport.h"
#include "tests/RunProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace hosttest;

constexpr size_t kBytesPerTenth = 3200;  // 16 kHz, 16-bit, mono

Bytes WavImage(const Bytes& pcm, uint32_t channels = 1) {
  Bytes image = CanonicalHeader(static_cast<uint32_t>(pcm.size()), channels);
  image.insert(image.end(), pcm.begin(), pcm.end());
  return image;
}

Bytes ConstantPcm(size_t samples, int16_t value) {
  Bytes data;
  for (size_t i = 0; i < samples; ++i) PutLe(&data, static_cast<uint16_t>(value), 2);
  return data;
}

// A speech-like signal (a gliding tone with a slow envelope), so that the
// encoder has something to code.
Bytes SpeechLikePcm(size_t samples) {
  Bytes data;
  double phase = 0;
  for (size_t i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i) / 16000.0;
    phase += 2.0 * 3.14159265358979 * (200.0 + 150.0 * t) / 16000.0;
    const double envelope = 0.5 + 0.5 * std::sin(2.0 * 3.14159265358979 * 3.0 * t);
    PutLe(&data, static_cast<uint16_t>(static_cast<int16_t>(8000.0 * envelope * std::sin(phase))), 2);
  }
  return data;
}

// What the host program printed, split into the lines the tests look at.
// The library echoes sound-system messages on standard output without
// always ending their line, so a line of this program is found wherever it
// starts within a printed line.
struct HostOutput {
  struct Event {
    int code;
    std::string text;
    size_t order;
  };
  struct Data {
    int length;
    std::string head;
    size_t order;
  };
  std::vector<Event> events;
  std::vector<Data> data;
  std::vector<std::string> results;  // lines of the steps, e.g. "record result=0"

  explicit HostOutput(const std::string& output) {
    std::istringstream in(output);
    std::string line;
    size_t order = 0;
    while (std::getline(in, line)) {
      const size_t event = line.find("event code=0x");
      const size_t chunk = line.find("data len=");
      if (event != std::string::npos) {
        const size_t userAt = line.find(" user=", event);
        const size_t textAt = line.find(" text=", event);
        Event e{static_cast<int>(std::stol(line.substr(event + 13, userAt - event - 13), nullptr, 16)),
                textAt == std::string::npos ? std::string() : line.substr(textAt + 6), order++};
        events.push_back(e);
      } else if (chunk != std::string::npos) {
        const size_t headAt = line.find(" head=", chunk);
        data.push_back({std::stoi(line.substr(chunk + 9)),
                        headAt == std::string::npos ? std::string() : line.substr(headAt + 6), order++});
      } else {
        const size_t stepAt = StepLineStart(line);
        if (stepAt != std::string::npos) {
          results.push_back(line.substr(stepAt));
        } else if (line.find(" result=") != std::string::npos) {
          results.push_back(line);
        }
      }
    }
  }
  // Where the line of a step starts within a printed line: the first place
  // that reads like one ("play result=", "set KEY result=", "until CODE
  // seen=" ...). The library's 8-bit log texts before it hold nothing alike.
  static size_t StepLineStart(const std::string& line) {
    static const char* const kPlain[] = {"create", "stop", "pause",    "continue",  "destroy",
                                         "record", "play", "playdata", "playbytes", "scan"};
    static const struct {
      const char* head;
      const char* tail;
    } kKeyed[] = {{"set ", " result="}, {"get ", " capacity="}, {"until ", " seen="}, {"cycles ", " failures="}};
    for (size_t at = 0; at < line.size(); ++at) {
      for (const char* word : kPlain) {
        if (line.compare(at, std::strlen(word) + 8, std::string(word) + " result=") == 0) return at;
      }
      for (const auto& k : kKeyed) {
        if (line.compare(at, std::strlen(k.head), k.head) != 0) continue;
        const size_t space = line.find(' ', at + std::strlen(k.head));
        if (space != std::string::npos && line.compare(space, std::strlen(k.tail), k.tail) == 0) return at;
      }
    }
    return std::string::npos;
  }
  std::vector<Event> Of(int code) const {
    std::vector<Event> found;
    for (const Event& e : events) {
      if (e.code == code) found.push_back(e);
    }
    return found;
  }
  bool HasResult(const std::string& line) const {
    for (const std::string& r : results) {
      if (r == line) return true;
    }
    return false;
  }
  // The result lines of one kind of step, in the order of the steps.
  std::vector<std::string> ResultsOf(const std::string& step) const {
    std::vector<std::string> found;
    for (const std::string& r : results) {
      if (r.rfind(step + " ", 0) == 0) found.push_back(r);
    }
    return found;
  }
  std::vector<std::string> TextsOf(int code) const {
    std::vector<std::string> texts;
    for (const Event& e : Of(code)) texts.push_back(e.text);
    return texts;
  }
};

std::vector<long> SplitNumbers(const std::string& text, char separator) {
  std::vector<long> values;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, separator)) values.push_back(std::stol(item));
  return values;
}

std::vector<int16_t> Samples(const Bytes& pcm) {
  std::vector<int16_t> samples;
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
    samples.push_back(static_cast<int16_t>(static_cast<uint16_t>(pcm[i] | (pcm[i + 1] << 8))));
  }
  return samples;
}

// The best normalised correlation of `decoded` against `reference` over the
// lags a codec's delay can bring (the decoded stream starting up to
// `maxLag` samples late or early), measured over the reference's length.
double BestCorrelation(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded, int maxLag) {
  double best = -1.0;
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    double sumRd = 0;
    double sumRr = 0;
    double sumDd = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
      const long j = static_cast<long>(i) + lag;
      if (j < 0 || j >= static_cast<long>(decoded.size())) continue;
      const double r = reference[i];
      const double d = decoded[static_cast<size_t>(j)];
      sumRd += r * d;
      sumRr += r * r;
      sumDd += d * d;
    }
    if (sumRr > 0 && sumDd > 0) best = std::max(best, sumRd / std::sqrt(sumRr * sumDd));
  }
  return best;
}

// Speex records of `pcm` made by the library core's own encoder, the form in
// which the data stream hands a run's audio to the host: per 640 bytes of
// PCM a 4-byte little-endian count and that many frame bytes. Empty when
// the encoder fails.
Bytes SpeexRecords(const Bytes& pcm) {
  std::unique_ptr<Corvane::SoundUtility::AvuSpeexStream> codec = Corvane::SoundUtility::AvuSpeexStream::Create();
  Bytes records(pcm.size());  // a record takes far fewer bytes than its PCM
  int capacity = static_cast<int>(records.size());
  if (!codec || codec->PcmToSpeex(reinterpret_cast<const char*>(pcm.data()), static_cast<int>(pcm.size()),
                                  reinterpret_cast<char*>(records.data()), &capacity) != 0) {
    return Bytes();
  }
  records.resize(static_cast<size_t>(capacity));
  return records;
}

// Reads a sound file back to PCM with the library's own reader, as the core
// does for playing and scanning. Empty when the reader refuses the file.
Bytes ReadBackWithLibrary(const std::string& path, int* timeLen) {
  std::string inout = path;
  std::unique_ptr<Corvane::SoundUtility::SoundFileIO> io =
      Corvane::SoundUtility::CreateSoundFileIO(0, inout, false);
  Bytes pcm;
  if (!io || !io->Open() || !io->ReadHead(timeLen)) return pcm;
  uint8_t buffer[6400];
  for (;;) {
    int len = static_cast<int>(sizeof buffer);
    if (!io->ReadData(buffer, &len) || len <= 0) break;
    pcm.insert(pcm.end(), buffer, buffer + len);
  }
  io->Close();
  return pcm;
}

// A session whose lines are stamped with the time they arrived, for the
// tests that measure how soon an event follows a step or that act while
// the session runs (`onLine` sees each line as it arrives). The program runs
// with an argument vector, its standard output read as it is written.
struct TimedLine {
  double ms;
  std::string text;
};

std::vector<TimedLine> RunTimed(const std::vector<std::string>& argv, const std::string& workDir, int* exitCode,
                                const std::function<void(const std::string&)>& onLine) {
  std::vector<TimedLine> lines;
  *exitCode = -1;
  const auto start = std::chrono::steady_clock::now();
  int readFd = -1;
  const pid_t pid = SpawnWithOutputPipe(argv, workDir, &readFd);
  if (pid < 0) return lines;
  std::string pending;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(readFd, buf, sizeof buf);
    if (n <= 0) break;
    const double now =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    pending.append(buf, static_cast<size_t>(n));
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      lines.push_back({now, pending.substr(0, nl)});
      pending.erase(0, nl + 1);
      if (onLine) onLine(lines.back().text);
    }
  }
  close(readFd);
  ProcessResult result;
  WaitForChild(pid, &result);
  *exitCode = result.exitCode;
  return lines;
}

// The time of the first line that contains `needle`, or -1.
double TimeOf(const std::vector<TimedLine>& lines, const std::string& needle) {
  for (const TimedLine& l : lines) {
    if (l.text.find(needle) != std::string::npos) return l.ms;
  }
  return -1;
}

std::string JoinLines(const std::vector<TimedLine>& lines) {
  std::string all;
  for (const TimedLine& l : lines) all += l.text + "\n";
  return all;
}

class HostRoadTest : public HostFolderTest {
 protected:
  HostRoadTest() : HostFolderTest(AVUHOST_PATH, AVUKIT_PATH) {}
  // Runs a session of the host program with its event callback set first.
  HostOutput Session(std::vector<std::string> steps) {
    steps.insert(steps.begin(), {File("avuhost"), "session", "set", "notify", "@notify"});
    const ProcessResult r = RunProcess(steps, _dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    _lastOutput = r.output;
    return HostOutput(r.output);
  }
  // The same session with every printed line stamped with its arrival time.
  std::vector<TimedLine> TimedSession(std::vector<std::string> steps,
                                      const std::function<void(const std::string&)>& onLine = {}) {
    steps.insert(steps.begin(), {File("avuhost"), "session", "set", "notify", "@notify"});
    int exitCode = -1;
    std::vector<TimedLine> lines = RunTimed(steps, _dir.path(), &exitCode, onLine);
    _lastOutput = JoinLines(lines);
    EXPECT_EQ(exitCode, 0) << _lastOutput;
    return lines;
  }
  std::string _lastOutput;
};

TEST_F(HostRoadTest, RecordingFromTheVirtualMicrophoneKeepsItsFirstThreeSeconds) {
  const Bytes input = CountingPcm(40 * kBytesPerTenth, 3);
  WriteBytes(File("input.wav"), WavImage(input));
  // The microphone delivers the known WAV's samples, after its header.
  const Bytes inputWav = ReadBytes(File("input.wav"));
  WriteBytes(File("microphone.raw"), Bytes(inputWav.begin() + 44, inputWav.end()));
  ScopedVariable microphone("AVU_TEST_CAPTURE_FILE", File("microphone.raw"));

  const HostOutput out = Session({"set", "datastream", "@datastream", "record", File("rec.wav"), "30", "until",
                                  "0x4218", "10000"});
  ASSERT_TRUE(out.HasResult("record result=0")) << _lastOutput;
  ASSERT_TRUE(out.HasResult("until 0x4218 seen=yes")) << _lastOutput;

  // The file: the canonical header and, byte for byte, the input's first
  // 3 s; the length limit ends it there.
  const Bytes recorded = ReadBytes(File("rec.wav"));
  const size_t limit = 30 * kBytesPerTenth;
  ASSERT_EQ(recorded.size(), 44 + limit);
  EXPECT_EQ(Bytes(recorded.begin(), recorded.begin() + 44), CanonicalHeader(static_cast<uint32_t>(limit)));
  EXPECT_TRUE(Bytes(recorded.begin() + 44, recorded.end()) == Bytes(input.begin(), input.begin() + limit));

  // The events: one begin, the data stream, one end, in this order.
  const auto begins = out.Of(0x4216);
  const auto ends = out.Of(0x4218);
  ASSERT_EQ(begins.size(), 1u) << _lastOutput;
  ASSERT_EQ(ends.size(), 1u) << _lastOutput;
  EXPECT_EQ(begins[0].text, "");
  // No test paper and no voice-activity check: the duration and the frame's
  // stop flag (the length limit, not a stop, ended the run).
  EXPECT_EQ(ends[0].text, "{\"time_len\":30,\"media_stop\":0}");
  ASSERT_FALSE(out.data.empty());
  size_t streamed = 0;
  for (const auto& d : out.data) {
    EXPECT_GT(d.order, begins[0].order);
    EXPECT_LT(d.order, ends[0].order);
    streamed += static_cast<size_t>(d.length);
  }
  EXPECT_EQ(streamed, limit);

  // sox reads the file back as 16 kHz mono with the same samples.
  if (ToolExists("/usr/bin/sox")) {
    const ProcessResult soxi = RunProcess({"/usr/bin/soxi", "-s", File("rec.wav")});
    EXPECT_EQ(soxi.output, "48000\n");
    const ProcessResult raw = RunProcess({"/usr/bin/sox", File("rec.wav"), "-t", "raw", File("sox.raw")});
    ASSERT_EQ(raw.exitCode, 0);
    EXPECT_TRUE(ReadBytes(File("sox.raw")) == Bytes(input.begin(), input.begin() + limit));
  }
}

TEST_F(HostRoadTest, PlayingAFileSendsItsPcmToTheVirtualSpeaker) {
  const Bytes pcm = CountingPcm(20 * kBytesPerTenth, 11);
  WriteBytes(File("play.wav"), WavImage(pcm));
  ScopedVariable speaker("AVU_TEST_PLAYBACK_FILE", File("speaker.raw"));

  const HostOutput out = Session({"play", File("play.wav"), "0", "0", "until", "0x4214", "10000"});
  ASSERT_TRUE(out.HasResult("play result=0")) << _lastOutput;
  ASSERT_TRUE(out.HasResult("until 0x4214 seen=yes")) << _lastOutput;
  ASSERT_EQ(out.Of(0x4212).size(), 1u) << _lastOutput;
  EXPECT_EQ(out.Of(0x4212)[0].text, "{\"time_len\":20}");
  EXPECT_EQ(out.Of(0x4214)[0].text, "{\"media_stop\":0}");
  EXPECT_TRUE(out.Of(0x4242).empty() && out.Of(0x4240).empty()) << _lastOutput;
  EXPECT_TRUE(ReadBytes(File("speaker.raw")) == pcm);
}

TEST_F(HostRoadTest, PlayDataReportsEnergyAndWaveformOfItsChunk) {
  const struct {
    int16_t value;
    const char* energy;
  } cases[] = {{1000, "65"}, {0, "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const Bytes pcm = ConstantPcm(1600, c.value);  // 3200 bytes
    WriteBytes(File("chunk.wav"), WavImage(pcm));
    fs::remove(File("speaker.raw"));
    ScopedVariable speaker("AVU_TEST_PLAYBACK_FILE", File("speaker.raw"));

    const HostOutput out =
        Session({"set", "notify_energy", "1", "set", "notify_waveform", "1", "playdata", File("chunk.wav")});
    ASSERT_TRUE(out.HasResult("playdata result=0 bytes=3200")) << _lastOutput;
    const auto energy = out.Of(0x4202);
    const auto waveform = out.Of(0x4204);
    ASSERT_EQ(energy.size(), 1u) << _lastOutput;
    ASSERT_EQ(waveform.size(), 1u) << _lastOutput;
    EXPECT_EQ(energy[0].text, c.energy);
    EXPECT_LT(energy[0].order, waveform[0].order);
    EXPECT_EQ(SplitNumbers(waveform[0].text, '|'), std::vector<long>(100, c.value));
    EXPECT_TRUE(ReadBytes(File("speaker.raw")) == pcm);
  }
}

TEST_F(HostRoadTest, ScanWithSpeexStreamGivesFiveRecordChunks) {
  WriteBytes(File("scan.wav"), WavImage(SpeechLikePcm(4 * 16000)));

  const HostOutput out = Session({"set", "datastream", "@datastream", "set", "datastreamtype", "1", "scan",
                                  File("scan.wav"), "until", "0x421c", "15000"});
  ASSERT_TRUE(out.HasResult("scan result=0 time_ds=40")) << _lastOutput;
  ASSERT_TRUE(out.HasResult("until 0x421c seen=yes")) << _lastOutput;
  ASSERT_EQ(out.Of(0x421a).size(), 1u);
  EXPECT_EQ(out.Of(0x421a)[0].text, "{\"time_len\":40}");
  // One chunk per tenth of a second: five records of a 4-byte length (70,
  // little-endian) and 70 bytes of one Speex frame each.
  ASSERT_EQ(out.data.size(), 40u) << _lastOutput;
  for (const auto& d : out.data) {
    EXPECT_EQ(d.length, 370);
    EXPECT_EQ(d.head.substr(0, 8), "46000000");
    EXPECT_GT(d.order, out.Of(0x421a)[0].order);
    EXPECT_LT(d.order, out.Of(0x421c)[0].order);
  }
}

// Each coded format is recorded from the same speech-like input and read
// back: SPX and WOV with the library's own readers, MP3 with the outside
// decoder. The codecs are lossy, so the check is the shape of the signal
// (its correlation with the input at the codec's delay) and the duration.
TEST_F(HostRoadTest, CodedRecordingsReadBackCloseToTheInput) {
  const Bytes input = SpeechLikePcm(4 * 16000);
  const std::vector<int16_t> reference = Samples(Bytes(input.begin(), input.begin() + 30 * kBytesPerTenth));
  FeedMicrophone(input);
  const struct {
    const char* name;
    bool outsideDecoder;
  } cases[] = {{"rec.spx", false}, {"rec.wov", false}, {"rec.mp3", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.outsideDecoder && !ToolExists("/usr/bin/lame")) continue;
    const HostOutput out = Session({"record", File(c.name), "30", "until", "0x4218", "10000"});
    ASSERT_TRUE(out.HasResult("record result=0")) << _lastOutput;
    ASSERT_TRUE(out.HasResult("until 0x4218 seen=yes")) << _lastOutput;
    ASSERT_EQ(out.Of(0x4218).size(), 1u) << _lastOutput;
    EXPECT_EQ(out.Of(0x4218)[0].text, "{\"time_len\":30,\"media_stop\":0}");

    Bytes decoded;
    if (c.outsideDecoder) {
      const ProcessResult r = RunProcess({"/usr/bin/lame", "--quiet", "--decode", "-t", File(c.name), File("mp3.raw")});
      ASSERT_EQ(r.exitCode, 0) << r.output;
      decoded = ReadBytes(File("mp3.raw"));
      // The decoder's output keeps whole frames of 576 samples at 16 kHz and
      // may hold the encoder's padding: 3 s give at most a few frames more.
      EXPECT_GE(decoded.size(), 30 * kBytesPerTenth - 2 * 576 * 2);
      EXPECT_LE(decoded.size(), 30 * kBytesPerTenth + 4 * 576 * 2);
    } else {
      int timeLen = -1;
      decoded = ReadBackWithLibrary(File(c.name), &timeLen);
      EXPECT_EQ(timeLen, 30);
      // 150 frames of 20 ms.
      EXPECT_EQ(decoded.size(), 30 * kBytesPerTenth);
    }
    ASSERT_FALSE(decoded.empty());
    EXPECT_GT(BestCorrelation(reference, Samples(decoded), 1600), 0.9);
  }
}

// A stop ends the recording at once, and every block that reached the host
// as data is in the file, in the input's order.
TEST_F(HostRoadTest, StopEndsARecordingSoonWithNothingLost) {
  const Bytes input = CountingPcm(100 * kBytesPerTenth, 5);
  FeedMicrophone(input);
  const std::vector<TimedLine> lines =
      TimedSession({"set", "datastream", "@datastream", "record", File("rec.wav"), "100", "until", "0x4218",
                    "1500", "stop", "until", "0x4218", "2000"});
  const HostOutput out(_lastOutput);
  ASSERT_TRUE(out.HasResult("record result=0")) << _lastOutput;
  ASSERT_TRUE(out.HasResult("until 0x4218 seen=no")) << _lastOutput;
  ASSERT_TRUE(out.HasResult("stop result=0")) << _lastOutput;
  ASSERT_TRUE(out.HasResult("until 0x4218 seen=yes")) << _lastOutput;
  // The first wait's line is printed when the stop step starts.
  const double stopStep = TimeOf(lines, "until 0x4218 seen=no");
  const double endEvent = TimeOf(lines, "event code=0x4218");
  const double stopReturned = TimeOf(lines, "stop result=");
  ASSERT_GE(stopStep, 0);
  EXPECT_LE(endEvent - stopStep, 300.0) << _lastOutput;
  EXPECT_LE(stopReturned - stopStep, 300.0) << _lastOutput;
  ASSERT_EQ(out.Of(0x4218).size(), 1u) << _lastOutput;

  size_t streamed = 0;
  for (const auto& d : out.data) streamed += static_cast<size_t>(d.length);
  const Bytes recorded = ReadBytes(File("rec.wav"));
  ASSERT_GE(recorded.size(), 44u);
  const size_t dataBytes = recorded.size() - 44;
  // About 1.5 s were captured; the stop came well before the limit.
  EXPECT_GT(dataBytes, 10 * kBytesPerTenth);
  EXPECT_LT(dataBytes, 50 * kBytesPerTenth);
  EXPECT_EQ(streamed, dataBytes);
  EXPECT_EQ(Bytes(recorded.begin(), recorded.begin() + 44), CanonicalHeader(static_cast<uint32_t>(dataBytes)));
  EXPECT_TRUE(Bytes(recorded.begin() + 44, recorded.end()) == Bytes(input.begin(), input.begin() + dataBytes));
  // The end text gives the duration of what the file holds.
  EXPECT_EQ(out.Of(0x4218)[0].text.rfind("{\"time_len\":" + std::to_string(dataBytes / kBytesPerTenth) + ",", 0), 0u)
      << out.Of(0x4218)[0].text;
}

// A pause does not end the run, and what the microphone delivers while the
// run is paused is dropped, not delivered after the continue: the file is the
// input up to the pause, then the input from where the microphone was when
// the run went on, without a repeat.
TEST_F(HostRoadTest, PauseDropsWhatIsCapturedWhilePausedAndKeepsTheOrder) {
  const Bytes input = CountingPcm(100 * kBytesPerTenth, 9);
  FeedMicrophone(input);
  const HostOutput out = Session({"set", "datastream", "@datastream", "record", File("rec.wav"), "100", "wait",
                                  "700", "pause", "until", "0x4218", "600", "continue", "wait", "700", "stop",
                                  "until", "0x4218", "2000"});
  ASSERT_TRUE(out.HasResult("record result=0")) << _lastOutput;
  ASSERT_TRUE(out.HasResult("pause result=0")) << _lastOutput;
  ASSERT_TRUE(out.HasResult("until 0x4218 seen=no")) << _lastOutput;
  ASSERT_TRUE(out.HasResult("continue result=0")) << _lastOutput;
  ASSERT_TRUE(out.HasResult("until 0x4218 seen=yes")) << _lastOutput;
  ASSERT_EQ(out.Of(0x4218).size(), 1u) << _lastOutput;

  size_t streamed = 0;
  for (const auto& d : out.data) streamed += static_cast<size_t>(d.length);
  const Bytes recorded = ReadBytes(File("rec.wav"));
  ASSERT_GE(recorded.size(), 44u);
  const Bytes data(recorded.begin() + 44, recorded.end());
  ASSERT_GT(data.size(), 5 * kBytesPerTenth);
  EXPECT_EQ(streamed, data.size());

  size_t pausedAt = 0;
  while (pausedAt < data.size() && data[pausedAt] == input[pausedAt]) ++pausedAt;
  ASSERT_LT(pausedAt, data.size()) << "nothing captured during the pause was dropped";
  EXPECT_EQ(pausedAt % kBytesPerTenth, 0u);
  ASSERT_LE(pausedAt + kBytesPerTenth, data.size());
  // The counting signal repeats only after about four seconds, so the first
  // place after the pause that holds the next block is where capture went on.
  const auto resumed = std::search(input.begin() + static_cast<long>(pausedAt), input.end(),
                                   data.begin() + static_cast<long>(pausedAt),
                                   data.begin() + static_cast<long>(pausedAt + kBytesPerTenth));
  ASSERT_NE(resumed, input.end());
  const size_t resumedAt = static_cast<size_t>(resumed - input.begin());
  const size_t dropped = resumedAt - pausedAt;
  EXPECT_GE(dropped, 3 * kBytesPerTenth) << "the pause lasted 600 ms";
  EXPECT_LE(dropped, 12 * kBytesPerTenth);
  ASSERT_LE(resumedAt + (data.size() - pausedAt), input.size());
  EXPECT_TRUE(std::equal(data.begin() + static_cast<long>(pausedAt), data.end(), resumed));
}

// The microphone vanishes after one second: the host hears of it from the
// capture device, the run ends with the failure code, and the file keeps
// what was captured up to then.
TEST_F(HostRoadTest, DeviceFailureMidRecordingKeepsWhatWasCaptured) {
  const Bytes input = CountingPcm(50 * kBytesPerTenth, 13);
  FeedMicrophone(input);
  ScopedVariable failAfter("AVU_TEST_FAIL_AFTER", "16000");
  const HostOutput out =
      Session({"set", "datastream", "@datastream", "record", File("rec.wav"), "50", "until", "0x4218", "10000"});
  ASSERT_TRUE(out.HasResult("record result=0")) << _lastOutput;
  ASSERT_TRUE(out.HasResult("until 0x4218 seen=yes")) << _lastOutput;
  const auto failures = out.Of(0x4238);
  ASSERT_FALSE(failures.empty()) << _lastOutput;
  EXPECT_EQ(failures[0].text, "录音过程中，设备中断");
  const auto ends = out.Of(0x4218);
  ASSERT_EQ(ends.size(), 1u) << _lastOutput;
  EXPECT_NE(ends[0].text.find("\"err_code\":39169"), std::string::npos) << ends[0].text;

  size_t streamed = 0;
  for (const auto& d : out.data) streamed += static_cast<size_t>(d.length);
  const Bytes recorded = ReadBytes(File("rec.wav"));
  ASSERT_GE(recorded.size(), 44u);
  const size_t dataBytes = recorded.size() - 44;
  // One second was delivered before the device vanished; a block cut short
  // by the failure may be missing, nothing beyond the failure is there.
  EXPECT_GE(dataBytes, 9 * kBytesPerTenth);
  EXPECT_LE(dataBytes, 10 * kBytesPerTenth);
  EXPECT_EQ(streamed, dataBytes);
  EXPECT_EQ(Bytes(recorded.begin(), recorded.begin() + 44), CanonicalHeader(static_cast<uint32_t>(dataBytes)));
  EXPECT_TRUE(Bytes(recorded.begin() + 44, recorded.end()) == Bytes(input.begin(), input.begin() + dataBytes));
}

// With the position events on and "manual_close" set, a play reports the
// fraction of the sound read with each chunk, then "2" with the notice that
// ends the sound, and rests there until the host stops it. The paused event
// needs the paused callback, which only a Play binds: the position switch
// binds the player's other callbacks and marks the player bound, so a Play
// after it binds nothing more. A Play refused for its range has bound the
// callbacks all the same before the switch.
TEST_F(HostRoadTest, ManualCloseRestsAtTheEndOfAPlayUntilStopped) {
  const Bytes pcm = CountingPcm(10 * kBytesPerTenth, 17);
  WriteBytes(File("play.wav"), WavImage(pcm));
  std::vector<std::string> positions;
  for (int tenth = 1; tenth < 10; ++tenth) positions.push_back("0." + std::to_string(tenth));
  positions.push_back("1");
  positions.push_back("2");
  const struct {
    const char* name;
    bool refusedPlayFirst;
  } cases[] = {{"position switch first", false}, {"refused play first", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(File("speaker.raw"));
    ScopedVariable speaker("AVU_TEST_PLAYBACK_FILE", File("speaker.raw"));
    std::vector<std::string> steps;
    if (c.refusedPlayFirst) steps = {"play", File("play.wav"), "30", "20"};
    steps.insert(steps.end(), {"set", "notify_curplaypos", "1", "ask", "play_param", "100", "{\"manual_close\":1}",
                               "play", File("play.wav"), "0", "0", "until", "0x4254", "2500", "until", "0x4214",
                               "400", "stop", "until", "0x4214", "2000"});
    std::vector<std::string> plays = {"play result=0"};
    if (c.refusedPlayFirst) plays.insert(plays.begin(), "play result=1");
    const HostOutput out = Session(steps);
    ASSERT_EQ(out.ResultsOf("play"), plays) << _lastOutput;
    const std::vector<std::string> asked = out.ResultsOf("get");
    ASSERT_EQ(asked.size(), 1u) << _lastOutput;
    const size_t answerAt = asked[0].find(" text=");
    ASSERT_NE(answerAt, std::string::npos) << asked[0];
    EXPECT_NE(asked[0].find(" result=0 "), std::string::npos) << asked[0];
    EXPECT_EQ(asked[0].substr(answerAt), " text={\"manual_close\":1}");
    EXPECT_TRUE(out.HasResult(std::string("until 0x4254 seen=") + (c.refusedPlayFirst ? "yes" : "no"))) << _lastOutput;
    // The run did not end by itself: its end came only with the stop.
    EXPECT_TRUE(out.HasResult("until 0x4214 seen=no")) << _lastOutput;
    ASSERT_TRUE(out.HasResult("stop result=0")) << _lastOutput;
    ASSERT_TRUE(out.HasResult("until 0x4214 seen=yes")) << _lastOutput;

    const auto notices = out.Of(0x4206);
    EXPECT_EQ(out.TextsOf(0x4206), positions) << _lastOutput;
    const auto paused = out.Of(0x4254);
    ASSERT_EQ(paused.size(), c.refusedPlayFirst ? 1u : 0u) << _lastOutput;
    if (!paused.empty() && !notices.empty()) {
      EXPECT_EQ(paused[0].text, "{\"time_len\":10}");
      EXPECT_GT(paused[0].order, notices.back().order);
    }
    ASSERT_EQ(out.TextsOf(0x4214), std::vector<std::string>{"{\"media_stop\":1}"}) << _lastOutput;
    if (!notices.empty()) {
      EXPECT_GT(out.Of(0x4214)[0].order, notices.back().order);
    }
    EXPECT_TRUE(ReadBytes(File("speaker.raw")) == pcm);
  }
}

// A stop ends a play through the sound system at once, and the speaker has
// heard the start of the file and nothing else.
TEST_F(HostRoadTest, StopEndsAPlaySoonAndTheSpeakerGotAPrefix) {
  const Bytes pcm = CountingPcm(100 * kBytesPerTenth, 19);
  WriteBytes(File("long.wav"), WavImage(pcm));
  ScopedVariable speaker("AVU_TEST_PLAYBACK_FILE", File("speaker.raw"));
  const std::vector<TimedLine> lines =
      TimedSession({"play", File("long.wav"), "0", "0", "until", "0x4214", "1000", "stop", "until", "0x4214", "2000"});
  const HostOutput out(_lastOutput);
  ASSERT_TRUE(out.HasResult("play result=0")) << _lastOutput;
  ASSERT_TRUE(out.HasResult("until 0x4214 seen=no")) << _lastOutput;
  ASSERT_TRUE(out.HasResult("stop result=0")) << _lastOutput;
  ASSERT_TRUE(out.HasResult("until 0x4214 seen=yes")) << _lastOutput;
  // The first wait's line is printed when the stop step starts.
  const double stopStep = TimeOf(lines, "until 0x4214 seen=no");
  const double endEvent = TimeOf(lines, "event code=0x4214");
  const double stopReturned = TimeOf(lines, "stop result=");
  ASSERT_GE(stopStep, 0);
  EXPECT_LE(endEvent - stopStep, 300.0) << _lastOutput;
  EXPECT_LE(stopReturned - stopStep, 300.0) << _lastOutput;
  EXPECT_EQ(out.TextsOf(0x4214), std::vector<std::string>{"{\"media_stop\":1}"}) << _lastOutput;

  const Bytes heard = ReadBytes(File("speaker.raw"));
  // About one second was played; the device may have taken a little more
  // ahead of time, never the whole file.
  EXPECT_GE(heard.size(), 8 * kBytesPerTenth);
  EXPECT_LE(heard.size(), 30 * kBytesPerTenth);
  EXPECT_EQ(heard.size() % 2, 0u);
  EXPECT_TRUE(std::equal(heard.begin(), heard.end(), pcm.begin()));
}

// Speex records as the data stream delivers them, handed back unchanged to
// avuPlayData with "datastreamtype" 1: the speaker gets their PCM, close to
// the signal they were made from.
TEST_F(HostRoadTest, PlayDataDecodesSpeexRecordsToTheSpeaker) {
  const Bytes input = SpeechLikePcm(16000);
  const Bytes records = SpeexRecords(input);
  // 50 blocks of 20 ms, each one record of a count 70 and 70 frame bytes.
  ASSERT_EQ(records.size(), 50u * 74u);
  for (size_t at = 0; at < records.size(); at += 74) {
    ASSERT_EQ(Bytes(records.begin() + static_cast<long>(at), records.begin() + static_cast<long>(at) + 4),
              (Bytes{70, 0, 0, 0}))
        << at;
  }
  WriteBytes(File("speech.records"), records);
  ScopedVariable speaker("AVU_TEST_PLAYBACK_FILE", File("speaker.raw"));
  const HostOutput out = Session({"set", "datastreamtype", "1", "playbytes", File("speech.records")});
  ASSERT_TRUE(out.HasResult("playbytes result=0 bytes=3700")) << _lastOutput;
  const Bytes heard = ReadBytes(File("speaker.raw"));
  ASSERT_EQ(heard.size(), input.size());
  EXPECT_GT(BestCorrelation(Samples(input), Samples(heard), 1600), 0.9);
}

// A record stream with a count out of range or a record cut short is
// refused as a whole: nothing of it is played, and the session goes on.
// Fewer than four bytes after the last record are no record and are
// ignored.
TEST_F(HostRoadTest, PlayDataRefusesBadSpeexRecords) {
  const Bytes good = SpeexRecords(SpeechLikePcm(1600));
  ASSERT_EQ(good.size(), 370u);
  const Bytes frame(good.begin() + 4, good.begin() + 74);
  // The good records, then a record of `count` with `frameBytes` bytes.
  auto after = [&](uint32_t count, size_t frameBytes) {
    Bytes stream = good;
    PutLe(&stream, count, 4);
    stream.insert(stream.end(), frame.begin(), frame.begin() + static_cast<long>(frameBytes));
    return stream;
  };
  Bytes stray = good;
  stray.insert(stray.end(), {70, 0, 0});
  const struct {
    const char* name;
    Bytes stream;
    int result;
  } cases[] = {
      {"a count of 100000", after(100000, 70), 1},
      {"a count of -5", after(static_cast<uint32_t>(-5), 70), 1},
      {"a record cut short", after(70, 30), 1},
      {"three stray bytes after the last record", stray, 0},
      {"the whole records alone", good, 0},
  };
  std::vector<std::string> steps = {"set", "datastreamtype", "1"};
  std::vector<std::string> expected;
  for (size_t k = 0; k < std::size(cases); ++k) {
    const std::string name = File("stream" + std::to_string(k));
    WriteBytes(name, cases[k].stream);
    steps.insert(steps.end(), {"playbytes", name});
    expected.push_back("playbytes result=" + std::to_string(cases[k].result) +
                       " bytes=" + std::to_string(cases[k].stream.size()));
  }
  ScopedVariable speaker("AVU_TEST_PLAYBACK_FILE", File("speaker.raw"));
  const HostOutput out = Session(steps);
  EXPECT_EQ(out.ResultsOf("playbytes"), expected) << _lastOutput;
  // Each accepted stream plays its five records; the refused ones, each
  // beginning with the same five, play nothing.
  const size_t heard = ReadBytes(File("speaker.raw")).size();
  EXPECT_EQ(heard % (5 * 640), 0u) << heard;
  EXPECT_GE(heard, 5 * 640u);
  EXPECT_LE(heard, 2 * 5 * 640u);
}

// A stereo file is scanned in chunks of 100 ms of both channels, and each
// chunk's energy event gives the left and the right figure.
TEST_F(HostRoadTest, StereoScanGivesTwoChannelChunksAndEnergies) {
  Bytes pcm;
  for (int frame = 0; frame < 24000; ++frame) {  // 1.5 s, left 1000, right silent
    PutLe(&pcm, 1000, 2);
    PutLe(&pcm, 0, 2);
  }
  WriteBytes(File("stereo.wav"), WavImage(pcm, 2));
  if (ToolExists("/usr/bin/soxi")) {
    EXPECT_EQ(RunProcess({"/usr/bin/soxi", "-c", File("stereo.wav")}).output, "2\n");
    EXPECT_EQ(RunProcess({"/usr/bin/soxi", "-r", File("stereo.wav")}).output, "16000\n");
    EXPECT_EQ(RunProcess({"/usr/bin/soxi", "-b", File("stereo.wav")}).output, "16\n");
    EXPECT_EQ(RunProcess({"/usr/bin/soxi", "-s", File("stereo.wav")}).output, "24000\n");
  }
  const HostOutput out = Session({"set", "datastream", "@datastream", "set", "notify_energy", "1", "scan",
                                  File("stereo.wav"), "until", "0x421c", "10000"});
  ASSERT_TRUE(out.HasResult("scan result=0 time_ds=15")) << _lastOutput;
  ASSERT_TRUE(out.HasResult("until 0x421c seen=yes")) << _lastOutput;
  const auto energies = out.Of(0x4246);
  ASSERT_EQ(out.data.size(), 15u) << _lastOutput;
  ASSERT_EQ(energies.size(), out.data.size()) << _lastOutput;
  EXPECT_TRUE(out.Of(0x4202).empty()) << _lastOutput;
  for (size_t k = 0; k < out.data.size(); ++k) {
    EXPECT_EQ(out.data[k].length, 6400);
    EXPECT_EQ(out.data[k].head, "e8030000e8030000");
    EXPECT_EQ(energies[k].text, "65$0");
    // The chunk's analysis comes before the chunk itself.
    EXPECT_LT(energies[k].order, out.data[k].order);
  }
}

// "autosave" makes the next scan write a copy of what it scanned beside the
// file, and only the next: a second scan of the same file writes none. The
// copy of the first scan is moved aside as soon as that scan has ended, so
// that a copy from the second would show.
TEST_F(HostRoadTest, AutosaveCopiesOneScanOnly) {
  const Bytes speech = SpeechLikePcm(2 * 16000);
  WriteBytes(File("speech.wav"), WavImage(speech));
  const ProcessResult convert = RunProcess({File("avuhost"), "convert", File("speech.wav"), File("rec.spx")});
  ASSERT_EQ(convert.exitCode, 0) << convert.output;
  ASSERT_NE(convert.output.find("convert result=0"), std::string::npos) << convert.output;

  bool movedAside = false;
  TimedSession({"set", "datastream", "@datastream", "ask", "scanfile_param", "100", "{\"autosave\":\".wav\"}", "scan",
                File("rec.spx"), "until", "0x421c", "10000", "wait", "1000", "scan", File("rec.spx"), "wait", "1000"},
               [&](const std::string& line) {
                 if (movedAside || line != "until 0x421c seen=yes") return;
                 std::error_code error;
                 fs::rename(File("rec.bak.wav"), File("first.bak.wav"), error);
                 movedAside = !error;
               });
  const HostOutput out(_lastOutput);
  ASSERT_TRUE(movedAside) << _lastOutput;
  EXPECT_FALSE(fs::exists(File("rec.bak.wav"))) << "the second scan wrote a copy";
  EXPECT_EQ(out.ResultsOf("scan"), std::vector<std::string>(2, "scan result=0 time_ds=20")) << _lastOutput;
  // Both scans ran to the end of the file.
  const auto ends = out.Of(0x421c);
  ASSERT_EQ(out.TextsOf(0x421c), std::vector<std::string>(2, "{\"media_stop\":0}")) << _lastOutput;
  size_t firstScan = 0;
  size_t secondScan = 0;
  for (const auto& d : out.data) (d.order < ends[0].order ? firstScan : secondScan) += static_cast<size_t>(d.length);
  EXPECT_EQ(firstScan, 20 * kBytesPerTenth);
  EXPECT_EQ(secondScan, 20 * kBytesPerTenth);

  // The copy holds the chunks of the first scan: the file's decoded PCM,
  // as the library's reader gives it.
  int timeLen = -1;
  const Bytes scanned = ReadBackWithLibrary(File("rec.spx"), &timeLen);
  ASSERT_EQ(scanned.size(), firstScan);
  Bytes copy;
  if (ToolExists("/usr/bin/sox")) {
    EXPECT_EQ(RunProcess({"/usr/bin/soxi", "-r", File("first.bak.wav")}).output, "16000\n");
    EXPECT_EQ(RunProcess({"/usr/bin/soxi", "-c", File("first.bak.wav")}).output, "1\n");
    EXPECT_EQ(RunProcess({"/usr/bin/soxi", "-s", File("first.bak.wav")}).output, "32000\n");
    const ProcessResult raw = RunProcess({"/usr/bin/sox", File("first.bak.wav"), "-t", "raw", File("copy.raw")});
    ASSERT_EQ(raw.exitCode, 0) << raw.output;
    copy = ReadBytes(File("copy.raw"));
  } else {
    copy = ReadBackWithLibrary(File("first.bak.wav"), &timeLen);
  }
  EXPECT_TRUE(copy == scanned);
  EXPECT_GT(BestCorrelation(Samples(speech), Samples(copy), 1600), 0.9);
}

// The sound system refuses to open the device: the host hears which device
// is missing, the run ends at once with the failure code and never begins.
TEST_F(HostRoadTest, NoDeviceEndsTheRunWithTheDeviceEvent) {
  WriteBytes(File("play.wav"), WavImage(CountingPcm(10 * kBytesPerTenth, 23)));
  ScopedVariable refused("AVU_TEST_OPEN_ERRNO", std::to_string(ENODEV));
  const struct {
    std::vector<std::string> steps;
    const char* result;
    int deviceCode;
    const char* deviceText;
    int beginCode;
    int endCode;
    const char* endText;
  } cases[] = {
      {{"record", File("rec.wav"), "30", "until", "0x4218", "5000"}, "record result=0", 0x4238, "无录音设备可用。",
       0x4216, 0x4218, "{\"err_code\":39169,\"media_stop\":0}"},
      {{"play", File("play.wav"), "0", "0", "until", "0x4214", "5000"}, "play result=0", 0x4242, "无播放设备可用。",
       0x4212, 0x4214, "{\"err_code\":39169,\"media_stop\":0}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    const HostOutput out = Session(c.steps);
    ASSERT_TRUE(out.HasResult(c.result)) << _lastOutput;
    const auto device = out.Of(c.deviceCode);
    ASSERT_FALSE(device.empty()) << _lastOutput;
    EXPECT_EQ(device[0].text, c.deviceText);
    EXPECT_TRUE(out.Of(c.beginCode).empty()) << _lastOutput;
    ASSERT_EQ(out.TextsOf(c.endCode), std::vector<std::string>{c.endText}) << _lastOutput;
    EXPECT_LT(device[0].order, out.Of(c.endCode)[0].order);
  }
}

// The play volume and the channel mix shape what the speaker gets: half the
// level at a "zoom" of -50 (the volume is 100 + zoom percent); a stereo file mixed to one channel with the same-sign
// rule (1000 and 3000 give 3908), the plain sum for opposite signs (20000
// and -20000 give 0), and the channel rates.
TEST_F(HostRoadTest, PlayVolumeAndMixShapeWhatTheSpeakerGets) {
  auto frames = [](int16_t left, int16_t right) {
    Bytes pcm;
    for (int i = 0; i < 8000; ++i) {
      PutLe(&pcm, static_cast<uint16_t>(left), 2);
      PutLe(&pcm, static_cast<uint16_t>(right), 2);
    }
    return pcm;
  };
  const struct {
    const char* name;
    Bytes pcm;
    uint32_t channels;
    std::vector<std::string> settings;
    int16_t heard;
  } cases[] = {
      {"zoom -50", ConstantPcm(8000, 1000), 1, {"ask", "play_param", "100", "{\"zoom\":-50}"}, 500},
      {"zoom 20", ConstantPcm(8000, 1000), 1, {"ask", "play_param", "100", "{\"zoom\":20}"}, 1200},
      {"mix, same signs", frames(1000, 3000), 2, {"set", "mix_play", "1"}, 3908},
      {"mix, opposite signs", frames(20000, -20000), 2, {"set", "mix_play", "1"}, 0},
      {"mix, left only",
       frames(1000, 3000),
       2,
       {"set", "mix_play", "1", "set", "mix_play_rate", "{\"left_mix\":\"100\",\"right_mix\":\"0\"}"},
       1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(File("play.wav"), WavImage(c.pcm, c.channels));
    fs::remove(File("speaker.raw"));
    ScopedVariable speaker("AVU_TEST_PLAYBACK_FILE", File("speaker.raw"));
    std::vector<std::string> steps = c.settings;
    steps.insert(steps.end(), {"play", File("play.wav"), "0", "0", "until", "0x4214", "5000"});
    const HostOutput out = Session(steps);
    ASSERT_TRUE(out.HasResult("play result=0")) << _lastOutput;
    ASSERT_TRUE(out.HasResult("until 0x4214 seen=yes")) << _lastOutput;
    EXPECT_TRUE(ReadBytes(File("speaker.raw")) == ConstantPcm(8000, c.heard));
  }
}

}  // namespace
