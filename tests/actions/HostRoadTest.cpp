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
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "soundfile/SoundFileFactory.h"
#include "soundfile/SoundFileIO.h"
#include "tests/RunProcess.h"
#include "tests/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr size_t kBytesPerTenth = 3200;  // 16 kHz, 16-bit, mono

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void PutLe(Bytes* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>((value >> (8 * i)) & 0xFF));
}

void PutTag(Bytes* out, const char* tag) { out->insert(out->end(), tag, tag + 4); }

// The canonical 44-byte header of 16 kHz, 16-bit mono PCM, field by field.
Bytes CanonicalHeader(uint32_t dataBytes) {
  Bytes h;
  PutTag(&h, "RIFF");
  PutLe(&h, dataBytes + 36, 4);
  PutTag(&h, "WAVE");
  PutTag(&h, "fmt ");
  PutLe(&h, 16, 4);
  PutLe(&h, 1, 2);
  PutLe(&h, 1, 2);
  PutLe(&h, 16000, 4);
  PutLe(&h, 32000, 4);
  PutLe(&h, 2, 2);
  PutLe(&h, 16, 2);
  PutTag(&h, "data");
  PutLe(&h, dataBytes, 4);
  return h;
}

Bytes WavImage(const Bytes& pcm) {
  Bytes image = CanonicalHeader(static_cast<uint32_t>(pcm.size()));
  image.insert(image.end(), pcm.begin(), pcm.end());
  return image;
}

// Sample i holds (i * 7 + seed) mod 65536, so that any shift, drop or
// repeat of the stream shows in a comparison.
Bytes CountingPcm(size_t bytes, unsigned seed) {
  Bytes data(bytes);
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    const uint16_t v = static_cast<uint16_t>((i / 2) * 7 + seed);
    data[i] = static_cast<uint8_t>(v & 0xFF);
    data[i + 1] = static_cast<uint8_t>(v >> 8);
  }
  return data;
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
      } else if (line.find(" result=") != std::string::npos || line.rfind("until ", 0) == 0) {
        results.push_back(line);
      }
    }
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
};

std::vector<long> SplitNumbers(const std::string& text, char separator) {
  std::vector<long> values;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, separator)) values.push_back(std::stol(item));
  return values;
}

// Sets an environment variable for the programs this test spawns and puts
// back the old state at the end. The test spawns them from its one thread.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : _name(name) {
    const char* old = getenv(name);
    _had = old != nullptr;
    if (_had) _old = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (_had) {
      setenv(_name.c_str(), _old.c_str(), 1);
    } else {
      unsetenv(_name.c_str());
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string _name;
  std::string _old;
  bool _had = false;
};

bool ToolExists(const std::string& path) { return access(path.c_str(), X_OK) == 0; }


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
// tests that measure how soon an event follows a step. The program runs
// with an argument vector, its standard output read as it is written.
struct TimedLine {
  double ms;
  std::string text;
};

std::vector<TimedLine> RunTimed(const std::vector<std::string>& argv, const std::string& workDir, int* exitCode) {
  std::vector<TimedLine> lines;
  *exitCode = -1;
  int pipeFd[2];
  if (argv.empty() || pipe2(pipeFd, O_CLOEXEC) != 0) return lines;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFd[1], 1);
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
    execv(args[0], args.data());
    _exit(127);
  }
  close(pipeFd[1]);
  if (pid < 0) {
    close(pipeFd[0]);
    return lines;
  }
  std::string pending;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(pipeFd[0], buf, sizeof buf);
    if (n <= 0) break;
    const double now =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    pending.append(buf, static_cast<size_t>(n));
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      lines.push_back({now, pending.substr(0, nl)});
      pending.erase(0, nl + 1);
    }
  }
  close(pipeFd[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) *exitCode = WEXITSTATUS(status);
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

class HostRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(_dir.path().empty());
    fs::copy_file(AVUHOST_PATH, File("avuhost"));
    fs::copy_file(AVUKIT_PATH, File("avuKit.so"));
    // Only the switches a test sets apply: none inherited from outside.
    for (const char* name : {"AVU_TEST_CAPTURE_FILE", "AVU_TEST_PLAYBACK_FILE", "AVU_TEST_FAIL_AFTER",
                             "AVU_TEST_STALL_AFTER", "AVU_TEST_OPEN_ERRNO"}) {
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const char* name : {"AVU_TEST_CAPTURE_FILE", "AVU_TEST_FAIL_AFTER"}) unsetenv(name);
  }
  std::string File(const std::string& name) const { return _dir.path() + "/" + name; }
  // Runs a session of the host program with its event callback set first.
  HostOutput Session(std::vector<std::string> steps) {
    steps.insert(steps.begin(), {File("avuhost"), "session", "set", "notify", "@notify"});
    const ProcessResult r = RunProcess(steps, _dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    _lastOutput = r.output;
    return HostOutput(r.output);
  }
  // The same session with every printed line stamped with its arrival time.
  std::vector<TimedLine> TimedSession(std::vector<std::string> steps) {
    steps.insert(steps.begin(), {File("avuhost"), "session", "set", "notify", "@notify"});
    int exitCode = -1;
    std::vector<TimedLine> lines = RunTimed(steps, _dir.path(), &exitCode);
    _lastOutput = JoinLines(lines);
    EXPECT_EQ(exitCode, 0) << _lastOutput;
    return lines;
  }
  // Makes the virtual microphone deliver `pcm` (then silence).
  void FeedMicrophone(const Bytes& pcm) {
    WriteBytes(File("microphone.raw"), pcm);
    setenv("AVU_TEST_CAPTURE_FILE", File("microphone.raw").c_str(), 1);
  }
  TempDir _dir;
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

}  // namespace
