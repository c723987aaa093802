/*
 * Builds sound data in memory, captures log lines and inspects files and folders for the encoding
 * tests. The WAV and MP3 images are computed from their arguments alone, so equal calls give equal
 * bytes. Log capture swaps a process-wide hook and collects into one shared buffer, so only one
 * NarrowLogCapture may exist at a time, and its lines must be fetched while it lives. The header
 * reader and the folder listing report failure through plain return values and leave the judgement
 * to the test.
 */
#include "EncodingTestSupport.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "base/LogFacade.h"
#include "soundfile/ByteSource.h"

namespace Corvane::SoundUtility::Testing {

namespace {

std::mutex g_narrowMutex;
// Owned by the living NarrowLogCapture and null otherwise. Both the pointer and the lines behind
// it are used under g_narrowMutex.
std::vector<std::string>* g_narrowLines = nullptr;
Base::NarrowLogHook g_previousNarrow = nullptr;

void CaptureNarrow(int /*level*/, const char* text) {
  std::lock_guard<std::mutex> lock(g_narrowMutex);
  // A logging call may have picked up the hook just before the capture ended and get here
  // afterwards; its line is then dropped.
  if (g_narrowLines != nullptr) g_narrowLines->push_back(text);
}

}  // namespace

// Time is counted at a fixed 16000 samples a second, so 1000 Hz repeats every 16 samples and peaks
// at sample 4. The amplitude must fit 16 bits, at most 32767.
Bytes TonePcm(size_t samples, double frequencyHz, int amplitude) {
  Bytes pcm(samples * 2);
  const double pi = 3.14159265358979323846;
  for (size_t i = 0; i < samples; ++i) {
    const double v = amplitude * std::sin(2.0 * pi * frequencyHz * static_cast<double>(i) / 16000.0);
    StoreLE16(pcm.data() + 2 * i, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v))));
  }
  return pcm;
}

// A frame is two 16-bit samples, 4 bytes: 44100 frames give 176400 bytes of data and an image of
// 176444. The channels carry different tones, 300 and 500 Hz, whose pitch does not depend on the
// rate.
Bytes StereoWavImage(size_t frames, uint32_t rateHz) {
  const uint32_t dataLength = static_cast<uint32_t>(frames * 4);
  Bytes image(44 + dataLength);
  uint8_t* h = image.data();
  std::copy_n("RIFF", 4, h);
  StoreLE32(h + 4, dataLength + 36);
  std::copy_n("WAVEfmt ", 8, h + 8);
  StoreLE32(h + 16, 16);
  StoreLE16(h + 20, 1);
  StoreLE16(h + 22, 2);
  StoreLE32(h + 24, rateHz);
  StoreLE32(h + 28, rateHz * 4);
  StoreLE16(h + 32, 4);
  StoreLE16(h + 34, 16);
  std::copy_n("data", 4, h + 36);
  StoreLE32(h + 40, dataLength);
  const double pi = 3.14159265358979323846;
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rateHz;
    StoreLE16(h + 44 + 4 * i, static_cast<uint16_t>(static_cast<int16_t>(std::lround(8000 * std::sin(2 * pi * 300 * t)))));
    StoreLE16(h + 46 + 4 * i, static_cast<uint16_t>(static_cast<int16_t>(std::lround(6000 * std::sin(2 * pi * 500 * t)))));
  }
  return image;
}

// The frames hold a valid header and zeros. With `infoTag` the first one becomes a tag frame,
// which its own frame count leaves out. A `statedBytes` of 0 states the true size; another value
// lets a test state a different one.
Bytes Layer3Image(size_t frames, bool infoTag, uint32_t statedBytes) {
  constexpr size_t kFrameBytes = 720;  // 72000 * 160 kbit/s / 16000 Hz
  Bytes image(frames * kFrameBytes, 0);
  for (size_t f = 0; f < frames; ++f) {
    uint8_t* h = image.data() + f * kFrameBytes;
    // Sync, MPEG-2, Layer III, no CRC; 160 kbit/s, 16 kHz, no padding; mono.
    h[0] = 0xFF;
    h[1] = 0xF3;
    h[2] = 0xE8;
    h[3] = 0xC4;
  }
  if (infoTag && frames > 0) {
    uint8_t* tag = image.data() + 4 + 9;  // after the header and the mono side information
    std::copy_n("Info", 4, tag);
    const uint32_t values[3] = {0x0F, static_cast<uint32_t>(frames - 1),
                                statedBytes != 0 ? statedBytes : static_cast<uint32_t>(image.size())};
    for (int i = 0; i < 3; ++i) {
      // Tag numbers are stored high byte first, unlike the WAV fields: 2160 becomes 00 00 08 70.
      for (int b = 0; b < 4; ++b) tag[4 + 4 * i + b] = static_cast<uint8_t>(values[i] >> (24 - 8 * b));
    }
  }
  return image;
}

NarrowLogCapture::NarrowLogCapture() {
  std::lock_guard<std::mutex> lock(g_narrowMutex);
  g_narrowLines = new std::vector<std::string>();
  // The buffer exists before the hook goes live, so no line is lost in between.
  g_previousNarrow = Base::GetLogHooks().narrow.exchange(&CaptureNarrow);
}

NarrowLogCapture::~NarrowLogCapture() {
  // The old hook returns first, then the buffer is freed under the lock, which waits for a
  // CaptureNarrow still adding its line.
  Base::GetLogHooks().narrow.store(g_previousNarrow);
  std::lock_guard<std::mutex> lock(g_narrowMutex);
  delete g_narrowLines;
  g_narrowLines = nullptr;
}

std::vector<std::string> NarrowLogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(g_narrowMutex);
  // A copy, because other threads may go on logging while the test reads it.
  return g_narrowLines != nullptr ? *g_narrowLines : std::vector<std::string>();
}

WavHeaderFields ReadWavHeader(const Bytes& file) {
  WavHeaderFields f;
  // Too short for a header: the fields stay as they were initialised. Otherwise offsets are fixed
  // and chunks are not walked, so dataLength means something only if dataAt36 is true.
  if (file.size() < 44) return f;
  const uint8_t* h = file.data();
  f.riffWave = std::equal(h, h + 4, "RIFF") && std::equal(h + 8, h + 12, "WAVE");
  f.riffSize = LoadLE32(h + 4);
  f.formatSize = LoadLE32(h + 16);
  f.formatTag = LoadLE16(h + 20);
  f.channels = LoadLE16(h + 22);
  f.sampleRate = LoadLE32(h + 24);
  f.byteRate = LoadLE32(h + 28);
  f.blockAlign = LoadLE16(h + 32);
  f.bits = LoadLE16(h + 34);
  f.dataAt36 = std::equal(h + 36, h + 40, "data");
  f.dataLength = LoadLE32(h + 40);
  return f;
}

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  // readdir promises no order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::string list(path);
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string candidate = list.substr(start, end - start) + "/" + name;
    // Folders are tried in PATH order and the first match wins. Empty entries, as in "/a::/b", are
    // skipped.
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

bool WriteScript(const std::string& path, const std::string& text) {
  const std::string temp = path + ".part";
  if (!WriteFileBytes(temp, Bytes(text.begin(), text.end()))) return false;
  // The mode is set before the rename, so the script is executable from the moment its final name
  // appears.
  if (::chmod(temp.c_str(), 0755) != 0) return false;
  // Renamed into place, so that no process ever runs a half-written script
  // (and none gets "text file busy" from a file still open for writing).
  return ::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace Corvane::SoundUtility::Testing
