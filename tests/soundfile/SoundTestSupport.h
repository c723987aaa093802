// Fixtures shared by the sound-file tests: a private folder, generated
// signals, WAV headers with chosen fields, captured log lines and standard
// output, and outside tools run with an argument vector.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Corvane::SoundUtility::Testing {

using Bytes = std::vector<uint8_t>;

// A folder made with mkdtemp, removed with its content at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return _path; }
  std::string File(const std::string& name) const { return _path + "/" + name; }

 private:
  std::string _path;
};

Bytes ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const Bytes& bytes);
bool FileExistsOnDisk(const std::string& path);
long long FileSizeOnDisk(const std::string& path);  // -1 when missing

// 16 kHz mono 16-bit little-endian PCM, the same for the same arguments.
// A voiced signal with a moving pitch, formant-like harmonics and syllable-
// rate loudness changes:
Bytes SpeechLikePcm(size_t samples, uint32_t seed = 1);
// White noise from a fixed linear congruential generator:
Bytes NoisePcm(size_t samples, uint32_t seed = 1, int amplitude = 12000);
// A stereo signal: left and right interleaved, each a different ramp.
Bytes StereoRampPcm(size_t frames);

// A 44-byte WAV header with every field chosen by the caller.
struct WavFields {
  char riff[5] = "RIFF";
  uint32_t riffSize = 0;  // 0: data length + 36
  char wave[5] = "WAVE";
  uint32_t formatSize = 16;
  uint16_t formatTag = 1;
  uint16_t channels = 1;
  uint32_t sampleRate = 16000;
  uint32_t byteRate = 0;    // 0 below means: derived from rate, channels, bits
  bool byteRateZero = false;  // write a byte rate of 0
  uint16_t blockAlign = 0;  // 0: derived
  uint16_t bits = 16;
  char dataTag[5] = "data";
  uint32_t dataLength = 0;
};
Bytes MakeWavHeader(const WavFields& fields);
// Header + body; the header's data length is the body's unless set.
Bytes MakeWavImage(WavFields fields, const Bytes& body, bool keepDataLength = false);

// Log lines captured from the wide hook while the object lives (UTF-8).
class LogCapture {
 public:
  struct Line {
    int level;
    std::string text;
  };
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::vector<Line> Lines() const;
  // Lines whose text equals `text`, at any level.
  int Count(const std::string& text) const;
  // True when some line contains `part`.
  bool Contains(const std::string& part) const;
};

// Standard output redirected into a file while the object lives.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  // Restores standard output and answers what was written.
  std::string Finish();

 private:
  int _savedFd = -1;
  std::string _path;
  bool _finished = false;
};

// True when `name` is an executable on PATH.
bool HaveTool(const std::string& name);
// Runs argv[0] from PATH with the arguments, standard input from /dev/null
// and standard output and error into `outputPath` (or /dev/null when empty);
// answers its exit status, or -1 when it could not be run or was killed.
int RunTool(const std::vector<std::string>& argv, const std::string& outputPath = {});

std::vector<int16_t> ToSamples(const Bytes& pcm);

}  // namespace Corvane::SoundUtility::Testing
