/*
 * Builds repeatable PCM and WAV bytes for the tests, moves them to and from disk, and diverts log
 * lines, standard output and the output of child processes so that they can be checked. The
 * generators send their samples through PushSample, and MakeWavImage puts the header from
 * MakeWavHeader before a body. LogCapture objects share one global sink and one saved hook, so
 * only one may live at a time. Both capture classes undo their redirection in the destructor.
 */
#include "SoundTestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/LogFacade.h"
#include "base/TextConvert.h"

extern char** environ;

namespace Corvane::SoundUtility::Testing {

namespace {

// mkdtemp replaces the X letters in place, hence the writable, null-terminated copy. An empty
// TMPDIR counts as unset, and a failure answers an empty string, which ~TempDir takes as nothing
// to remove.
std::string MakeTempDirectory(const char* prefix) {
  const char* env = std::getenv("TMPDIR");
  std::string base = (env != nullptr && env[0] != '\0') ? env : "/tmp";
  std::string pattern = base + "/" + prefix + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return {};
  return buffer.data();
}

void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Clamps before narrowing, so loud peaks flatten instead of wrapping: 40000 becomes 32767, stored
// as FF 7F. Going through uint16_t keeps the shift on an unsigned value, and -2 is stored as FE
// FF.
void PushSample(Bytes& out, double value) {
  long v = std::lround(value);
  if (v > 32767) v = 32767;
  if (v < -32768) v = -32768;
  const uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(v));
  out.push_back(static_cast<uint8_t>(u));
  out.push_back(static_cast<uint8_t>(u >> 8));
}

std::mutex g_logMutex;
std::vector<LogCapture::Line>* g_logLines = nullptr;
Base::WideLogHook g_previousHook = nullptr;

void CaptureWide(int level, const char16_t* text) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (g_logLines != nullptr) g_logLines->push_back({level, Base::WStringToString(text)});
}

}  // namespace

TempDir::TempDir() : _path(MakeTempDirectory("avu-sftest-")) {}

TempDir::~TempDir() {
  if (_path.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(_path, ec);
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
  // Truncation reuses the existing file, so a reader that has it open sees the new content.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool FileExistsOnDisk(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

long long FileSizeOnDisk(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

Bytes SpeechLikePcm(size_t samples, uint32_t seed) {
  Bytes out;
  out.reserve(samples * 2);
  const double kPi = 3.14159265358979323846;
  const double rate = 16000.0;
  double phase = 0.0;
  uint32_t lcg = seed * 2654435761u + 1u;
  for (size_t n = 0; n < samples; ++n) {
    const double t = static_cast<double>(n) / rate;
    // The pitch glides between about 110 and 190 Hz, as in running speech.
    const double f0 = 150.0 + 40.0 * std::sin(2.0 * kPi * 0.7 * t + seed);
    // Summing the phase step by step makes the wave follow the moving pitch; computing it as f0 *
    // t would put the pitch further off as t grows.
    phase += 2.0 * kPi * f0 / rate;
    // Harmonics weighted by two formant bumps near 700 Hz and 1800 Hz.
    double v = 0.0;
    for (int h = 1; h <= 20; ++h) {
      const double f = f0 * h;
      // A harmonic at 700 Hz weighs about 1.05 and one at 1800 Hz about 0.55; the 0.05 floor keeps
      // the others present.
      const double w = std::exp(-std::pow((f - 700.0) / 300.0, 2)) +
                       0.5 * std::exp(-std::pow((f - 1800.0) / 400.0, 2)) + 0.05;
      v += w * std::sin(phase * h);
    }
    // Syllables: the loudness rises and falls about four times a second.
    const double envelope = 0.5 + 0.5 * std::sin(2.0 * kPi * 4.0 * t);
    lcg = lcg * 1664525u + 1013904223u;
    // The high bits are used because the low bits of such a generator repeat quickly. The result
    // lies between -150 and 150, and stays when the envelope falls to zero.
    const double breath = (static_cast<double>(lcg >> 16) / 65535.0 - 0.5) * 300.0;
    PushSample(out, 4000.0 * envelope * v + breath);
  }
  return out;
}

Bytes NoisePcm(size_t samples, uint32_t seed, int amplitude) {
  Bytes out;
  out.reserve(samples * 2);
  uint32_t lcg = seed;
  for (size_t n = 0; n < samples; ++n) {
    lcg = lcg * 1664525u + 1013904223u;
    const double u = static_cast<double>(lcg >> 8) / 16777215.0 * 2.0 - 1.0;
    PushSample(out, u * amplitude);
  }
  return out;
}

Bytes StereoRampPcm(size_t frames) {
  Bytes out;
  out.reserve(frames * 4);
  for (size_t n = 0; n < frames; ++n) {
    // Left runs from 0 to 999 and right from -1 down to -777, so swapped channels show by their
    // sign.
    PushSample(out, static_cast<double>(n % 1000));
    PushSample(out, -static_cast<double>(n % 777) - 1.0);
  }
  return out;
}

Bytes MakeWavHeader(const WavFields& f) {
  Bytes h(44, 0);
  std::memcpy(h.data(), f.riff, 4);
  Put32(h, 4, f.riffSize != 0 ? f.riffSize : f.dataLength + 36);
  std::memcpy(h.data() + 8, f.wave, 4);
  std::memcpy(h.data() + 12, "fmt ", 4);
  Put32(h, 16, f.formatSize);
  Put16(h, 20, f.formatTag);
  Put16(h, 22, f.channels);
  Put32(h, 24, f.sampleRate);
  // byteRateZero wins over byteRate, since 0 there already means derived. The defaults give 16000
  // * 1 * 2 = 32000.
  const uint32_t byteRate = f.byteRateZero ? 0
                            : f.byteRate != 0 ? f.byteRate
                                              : f.sampleRate * f.channels * (f.bits / 8u);
  Put32(h, 28, byteRate);
  Put16(h, 32, f.blockAlign != 0 ? f.blockAlign : static_cast<uint16_t>(f.channels * (f.bits / 8u)));
  Put16(h, 34, f.bits);
  std::memcpy(h.data() + 36, f.dataTag, 4);
  Put32(h, 40, f.dataLength);
  return h;
}

Bytes MakeWavImage(WavFields fields, const Bytes& body, bool keepDataLength) {
  // With keepDataLength the header may claim more or less data than the body has.
  if (!keepDataLength) fields.dataLength = static_cast<uint32_t>(body.size());
  Bytes image = MakeWavHeader(fields);
  image.insert(image.end(), body.begin(), body.end());
  return image;
}

LogCapture::LogCapture() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_logLines = new std::vector<Line>();
  g_previousHook = Base::GetLogHooks().wide.exchange(&CaptureWide);
}

LogCapture::~LogCapture() {
  // The hook is put back first; a late CaptureWide then waits for the lock and finds a null sink,
  // not a deleted one.
  Base::GetLogHooks().wide.store(g_previousHook);
  std::lock_guard<std::mutex> lock(g_logMutex);
  delete g_logLines;
  g_logLines = nullptr;
}

std::vector<LogCapture::Line> LogCapture::Lines() const {
  // Answers a copy taken under the lock, so Count and Contains can search while other threads
  // still log.
  std::lock_guard<std::mutex> lock(g_logMutex);
  return g_logLines != nullptr ? *g_logLines : std::vector<Line>();
}

int LogCapture::Count(const std::string& text) const {
  int n = 0;
  for (const Line& line : Lines()) n += line.text == text ? 1 : 0;
  return n;
}

bool LogCapture::Contains(const std::string& part) const {
  for (const Line& line : Lines()) {
    if (line.text.find(part) != std::string::npos) return true;
  }
  return false;
}

StdoutCapture::StdoutCapture() {
  // Text buffered earlier must reach the real standard output before the descriptor is swapped.
  std::fflush(stdout);
  const char* env = std::getenv("TMPDIR");
  std::string base = (env != nullptr && env[0] != '\0') ? env : "/tmp";
  std::string pattern = base + "/avu-stdout-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) return;
  _path = buffer.data();
  _savedFd = ::dup(STDOUT_FILENO);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
}

StdoutCapture::~StdoutCapture() { Finish(); }

std::string StdoutCapture::Finish() {
  // A negative _savedFd means nothing was redirected. The first call removes the file, so later
  // calls, the destructor's included, answer an empty string.
  if (_finished || _savedFd < 0) return {};
  _finished = true;
  // Text still buffered belongs to the capture, so it is flushed before the descriptor is
  // restored.
  std::fflush(stdout);
  ::dup2(_savedFd, STDOUT_FILENO);
  ::close(_savedFd);
  const Bytes bytes = ReadFileBytes(_path);
  ::unlink(_path.c_str());
  return std::string(bytes.begin(), bytes.end());
}

bool HaveTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string dirs(path);
  size_t start = 0;
  // For "/usr/bin:/bin" the first colon is at 8, so the second search starts at 9, finds none and
  // is the last. Empty entries are skipped.
  while (start <= dirs.size()) {
    const size_t colon = dirs.find(':', start);
    const std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return false;
}

int RunTool(const std::vector<std::string>& argv, const std::string& outputPath) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const std::string out = outputPath.empty() ? "/dev/null" : outputPath;
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The actions run in order, so standard error copies the output file opened just before.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<int16_t> ToSamples(const Bytes& pcm) {
  std::vector<int16_t> s(pcm.size() / 2);
  for (size_t i = 0; i < s.size(); ++i) {
    // Low byte first: FE FF becomes 0xFFFE and then -2. An odd last byte is ignored.
    s[i] = static_cast<int16_t>(static_cast<uint16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8)));
  }
  return s;
}

}  // namespace Corvane::SoundUtility::Testing
