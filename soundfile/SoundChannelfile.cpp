#include "soundfile/SoundChannelfile.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "base/LogFacade.h"
#include "base/TextConvert.h"
#include "soundfile/ByteSource.h"
#include "soundfile/RegularFile.h"
#include "soundfile/SoundFileFactory.h"
#include "soundfile/StagedFile.h"
#include "soundfile/WaveFileIO.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LogStream;

namespace {

// Header offsets of the fields the join reads or sets.
constexpr size_t kRiffSizeAt = 4;
constexpr size_t kFormatTagAt = 20;
constexpr size_t kChannelsAt = 22;
constexpr size_t kSampleRateAt = 24;
constexpr size_t kByteRateAt = 28;
constexpr size_t kBlockAlignAt = 32;
constexpr size_t kDataLengthAt = 40;

// The output counts its data in 32 bits, with the RIFF size 36 above it, so
// each channel may hold at most half of that.
constexpr uint64_t kMaxChannelBytes = (0xFFFFFFFFull - 36) / 2;

void LogError(const char* text) { LogStream(LOG_LVL_ERR) << text; }

// Closes the file when the join leaves, whichever way.
class FileCloser {
 public:
  explicit FileCloser(FILE* file) : _file(file) {}
  ~FileCloser() { Close(); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;
  FILE* Get() const { return _file; }
  // True when the file was open and closed cleanly.
  bool Close() {
    if (_file == nullptr) return false;
    const bool ok = std::fclose(_file) == 0;
    _file = nullptr;
    return ok;
  }

 private:
  FILE* _file;
};

bool HasWavExtension(const std::string& path) { return ToLowerAscii(GetFileExtension(path)) == ".wav"; }

// Opens an input without waiting on it. A path that exists but is no
// regular file (a FIFO would hold the join until some other process wrote
// to it) is refused with a line naming it; any other failure has the
// caller's message.
FILE* OpenInput(const std::string& path, const char* failure) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    LogRefusedFile("SoundChannelfile", path, RegularFileFault(path));
    return nullptr;
  }
  FILE* file = OpenRegularFileForReading(path);
  if (file == nullptr) LogError(failure);
  return file;
}

// What the output header copies from the left input must make a WAV file
// that others read, and the right input must be what the left one is: a
// RIFF (not RIFX) file of 16-bit PCM whose header the WAV reader accepts.
// Empty when the header is one; otherwise the reason for the log line.
std::string InputHeaderFault(const uint8_t* header) {
  if (std::memcmp(header, "RIFF", 4) != 0) return "it is no RIFF file (no \"RIFF\" at byte 0)";
  const uint16_t formatTag = LoadLE16(header + kFormatTagAt);
  if (formatTag != 1) return "its format tag is " + std::to_string(formatTag) + ", not 1 (PCM)";
  return WaveFileIO::HeaderFault(header);
}

// The audio of one input: no more than the header says and the file holds,
// read from byte 44 into a zero-filled buffer. `outAudio` is cut to the
// bytes the read delivered. False after the message when the buffer cannot
// be had.
bool ReadChannel(FILE* file, const uint8_t* header, const char* memoryFailure, const char* sizeFailure,
                 std::vector<uint8_t>* outAudio) {
  FileByteSource source(file);
  const uint64_t fileSize = source.Size();
  const uint64_t available = fileSize > static_cast<uint64_t>(kWaveHeaderBytes) ? fileSize - kWaveHeaderBytes : 0;
  const uint64_t length = std::min<uint64_t>(LoadLE32(header + kDataLengthAt), available);
  if (length > kMaxChannelBytes) {
    LogError(sizeFailure);
    return false;
  }
  try {
    outAudio->assign(static_cast<size_t>(length), 0);
  } catch (const std::bad_alloc&) {
    LogError(memoryFailure);
    return false;
  }
  size_t got = 0;
  if (::fseeko(file, kWaveHeaderBytes, SEEK_SET) == 0 && length > 0) {
    got = std::fread(outAudio->data(), 1, outAudio->size(), file);
  }
  outAudio->resize(got);
  return true;
}

}  // namespace

int SoundChannelfile(const std::u16string& left, const std::u16string& right, const std::u16string& dst) {
  const std::string leftPath = Base::WStringToString(left);
  const std::string rightPath = Base::WStringToString(right);
  const std::string dstPath = Base::WStringToString(dst);

  if (!HasWavExtension(leftPath)) {
    LogError("The left channel file is not .wav!");
    return 1;
  }
  if (!HasWavExtension(rightPath)) {
    LogError("The right channel file is not .wav!");
    return 1;
  }
  if (!HasWavExtension(dstPath)) {
    LogError("The double track file is not .wav!");
    return 1;
  }

  FileCloser leftFile(OpenInput(leftPath, "Open the left channel file failed!"));
  if (leftFile.Get() == nullptr) return 1;
  FileCloser rightFile(OpenInput(rightPath, "Open the right channel file failed!"));
  if (rightFile.Get() == nullptr) return 1;
  // The output goes to a file beside the destination; the destination itself
  // is replaced only at the end. Declared before the output's closer, so the
  // file is closed before the stage removes it on a failure.
  StagedFile stage(dstPath);
  FileCloser outFile(stage.IsReady() ? std::fopen(stage.TempPath().c_str(), "wb") : nullptr);
  if (outFile.Get() == nullptr) {
    LogError("Open the double track file failed!");
    return 1;
  }

  uint8_t leftHeader[kWaveHeaderBytes];
  uint8_t rightHeader[kWaveHeaderBytes];
  if (WaveFileIO::ParseHead(leftFile.Get(), leftHeader) != 1) {
    LogError("SoundChannelfile::ParseHead File is not standard wav! left_file");
    return 1;
  }
  if (WaveFileIO::ParseHead(rightFile.Get(), rightHeader) != 1) {
    LogError("SoundChannelfile::ParseHead File is not standard wav! right_file");
    return 1;
  }

  std::vector<uint8_t> leftData;
  if (!ReadChannel(leftFile.Get(), leftHeader, "New memory failed! LeftData",
                   "SoundChannelfile - the left channel file holds too much audio for one WAV file", &leftData)) {
    return 1;
  }
  leftFile.Close();
  std::vector<uint8_t> rightData;
  if (!ReadChannel(rightFile.Get(), rightHeader, "New memory failed! RightData",
                   "SoundChannelfile - the right channel file holds too much audio for one WAV file",
                   &rightData)) {
    return 1;
  }
  rightFile.Close();

  struct Check {
    const uint8_t* header;
    size_t offset;
    bool wide;  // a 32-bit field rather than a 16-bit one
    uint32_t expected;
    const char* message;
  };
  const Check checks[] = {
      {leftHeader, kChannelsAt, false, 1, "Left file is not mono wav!"},
      {rightHeader, kChannelsAt, false, 1, "Right file is not mono wav!"},
      {leftHeader, kBlockAlignAt, false, 2, "Left file is not 16bit wav!"},
      {rightHeader, kBlockAlignAt, false, 2, "Right file is not 16bit wav!"},
      {leftHeader, kSampleRateAt, true, 16000, "Left file is not 16k wav!"},
      {rightHeader, kSampleRateAt, true, 16000, "Right file is not 16k wav!"},
  };
  for (const Check& check : checks) {
    const uint32_t value = check.wide ? LoadLE32(check.header + check.offset) : LoadLE16(check.header + check.offset);
    if (value != check.expected) {
      LogError(check.message);
      return 1;
    }
  }
  struct Input {
    const uint8_t* header;
    const std::string& path;
    const char* role;
  };
  for (const Input& input : {Input{leftHeader, leftPath, "the left channel file"},
                             Input{rightHeader, rightPath, "the right channel file"}}) {
    const std::string fault = InputHeaderFault(input.header);
    if (!fault.empty()) {
      LogRefusedFile("SoundChannelfile", input.path,
                     std::string(input.role) + " is no 16-bit PCM RIFF WAV file: " + fault);
      return 1;
    }
  }

  const size_t leftBytes = leftData.size();
  const size_t rightBytes = rightData.size();
  const size_t longer = std::max(leftBytes, rightBytes);
  // Both lengths are at most kMaxChannelBytes, so these fit in 32 bits.
  const uint32_t stereoBytes = static_cast<uint32_t>(2 * static_cast<uint64_t>(longer));

  uint8_t header[kWaveHeaderBytes];
  std::memcpy(header, leftHeader, sizeof header);
  StoreLE32(header + kRiffSizeAt, stereoBytes + 36u);
  StoreLE16(header + kChannelsAt, 2);
  // The sum wraps like the 32-bit field it goes into.
  StoreLE32(header + kByteRateAt, LoadLE32(leftHeader + kByteRateAt) + LoadLE32(rightHeader + kByteRateAt));
  StoreLE16(header + kBlockAlignAt, 4);
  StoreLE32(header + kDataLengthAt, stereoBytes);

  std::vector<uint8_t> stereo;
  try {
    stereo.assign(stereoBytes, 0);
  } catch (const std::bad_alloc&) {
    LogError("New memory failed! StereoData");
    return 1;
  }
  // Whole 2-byte samples only. Samples that both channels have make full
  // frames; the longer channel's other whole samples follow with a silent
  // partner. Counting them from the longer length (rather than from the
  // difference of the two) keeps the last whole sample of the longer channel
  // when the shorter one ends on an odd byte.
  const size_t frames = longer / 2;
  uint8_t* out = stereo.data();
  for (size_t i = 0; i < frames; ++i) {
    uint8_t* frame = out + 4 * i;
    if (2 * i + 2 <= leftBytes) std::memcpy(frame, leftData.data() + 2 * i, 2);
    if (2 * i + 2 <= rightBytes) std::memcpy(frame + 2, rightData.data() + 2 * i, 2);
  }
  leftData = std::vector<uint8_t>();
  rightData = std::vector<uint8_t>();

  FILE* file = outFile.Get();
  const bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header &&
                       (stereo.empty() || std::fwrite(stereo.data(), 1, stereo.size(), file) == stereo.size());
  const bool closed = outFile.Close();
  if (!written || !closed) {
    LogError("SoundChannelfile - writing the double track file failed");
    return 1;
  }
  if (!stage.Commit()) {
    LogStream(LOG_LVL_ERR) << "SoundChannelfile - " << stage.FailureText() << ": " << dstPath;
    return 1;
  }
  return 0;
}

}  // namespace Corvane::SoundUtility
