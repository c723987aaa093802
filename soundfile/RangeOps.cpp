#include "soundfile/RangeOps.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "base/LogFacade.h"
#include "base/PathUtil.h"
#include "base/TextConvert.h"
#include "soundfile/DelFileOnDestroy.h"
#include "soundfile/PcmCopy.h"
#include "soundfile/SoundFileFactory.h"
#include "soundfile/SpeexCodec.h"
#include "soundfile/StagedFile.h"
#include "soundfile/WaveFileIO.h"
#include "soundfile/WovFileIO.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LogStream;

namespace {

constexpr uint64_t kBytesPerTenth = 3200;
// The most PCM one operation collects: a little under 2 GiB, so that every
// image built from it (PCM + a 44-byte header at most, or fewer bytes of
// records) still has a size that fits the int of the interface.
constexpr uint64_t kMaxPcmBytes = 0x7FFF0000u;

constexpr char kNotSupported[] = "The input file Src is not supported!\n";
constexpr char kPosError[] = "Set playing pos Error!\n";

bool IsValidRange(float begin, float end) {
  // Written so that NaN fails every test.
  return begin >= 0.0f && begin <= 1.0f && end >= 0.0f && end <= 1.0f && begin < end;
}

bool IsValidPoint(float position) { return position >= 0.0f && position <= 1.0f; }

// The most PCM that a source of this kind can deliver, whatever its header
// says: a WAV source at most its bytes after the header, an SPX source 640
// bytes per record it counted, a WOV source 640 bytes per whole 70-byte
// record after its header. `containerSize` is the size of the file or of
// the memory image.
uint64_t DeliverableBytes(const std::string& lowerKind, uint64_t containerSize, const SoundFileIO& source) {
  const uint64_t body = containerSize > 44 ? containerSize - 44 : 0;
  if (lowerKind == ".spx") {
    const uint64_t records = static_cast<uint64_t>(std::max<int32_t>(source.DurationMs(), 0)) / kSpeexFrameMs;
    return records * kSpeexFramePcmBytes;
  }
  if (lowerKind == ".wov") return body / kWovRecordBytes * kSpeexFramePcmBytes;
  return body;
}

// The PCM of one or more ranges, collected in memory. Its room is reserved
// from the duration, as (t + 1) * 3200 bytes always hold a mono source's
// PCM, but never beyond what the source can deliver; its limit is what the
// source can deliver, so that a header stating a wrong duration can neither
// make it allocate gigabytes for a few bytes of data nor make it write past
// its end.
class PcmCollector {
 public:
  explicit PcmCollector(const char* operation) : _operation(operation) {}

  // False after a message when the sizes are refused or the room cannot be
  // had. May be called again to raise the limit for a second source.
  bool Prepare(int durationTenths, uint64_t deliverable) {
    const uint64_t tenths = static_cast<uint64_t>(std::max(durationTenths, 0));
    const uint64_t expected = std::min((tenths + 1) * kBytesPerTenth, deliverable);
    if (expected > kMaxPcmBytes - _reserved) {
      LogStream(LOG_LVL_ERR) << "AvuFileImpl::" << _operation << " - the source holds more than 2 GiB of audio\n";
      return false;
    }
    _reserved += expected;
    _limit = std::min(_limit + deliverable, kMaxPcmBytes);
    try {
      _pcm.reserve(static_cast<size_t>(_reserved));
    } catch (const std::bad_alloc&) {
      LogStream(LOG_LVL_ERR) << "AvuFileImpl::" << _operation << " - no memory for " << _reserved
                             << " bytes of audio\n";
      return false;
    }
    return true;
  }

  // Sets the range on the source and appends everything it delivers. False
  // after a message when the range is refused, or when the source delivers
  // more than it can hold (a fault of the reader) or memory runs out.
  bool AppendRange(SoundFileIO& source, float begin, float end) {
    if (!source.SetRange(begin, end)) {
      LogStream(LOG_LVL_ERR) << "AvuFileImpl::" << _operation << " - the source refused the range " << begin
                             << " to " << end << "\n";
      return false;
    }
    uint8_t chunk[kCopyChunkBytes] = {};
    for (;;) {
      int len = kCopyChunkBytes;
      if (!source.ReadData(chunk, &len) || len <= 0) return true;
      const uint64_t n = static_cast<uint64_t>(len);
      if (n > _limit - std::min<uint64_t>(_pcm.size(), _limit)) {
        LogStream(LOG_LVL_ERR) << "AvuFileImpl::" << _operation
                               << " - the source delivers more audio than it holds\n";
        return false;
      }
      try {
        _pcm.insert(_pcm.end(), chunk, chunk + len);
      } catch (const std::bad_alloc&) {
        LogStream(LOG_LVL_ERR) << "AvuFileImpl::" << _operation << " - out of memory\n";
        return false;
      }
    }
  }

  const uint8_t* Data() const { return _pcm.data(); }
  // At most kMaxPcmBytes, so it fits an int.
  int Size() const { return static_cast<int>(_pcm.size()); }

 private:
  const char* _operation;
  std::vector<uint8_t> _pcm;
  uint64_t _reserved = 0;  // never above kMaxPcmBytes
  uint64_t _limit = 0;     // never above kMaxPcmBytes
};

// Open, ReadHead into *outTenths (set to 0 first), one channel. False when
// any step fails; the channel test has its message.
bool OpenAndMeasure(SoundFileIO& source, int* outTenths) {
  *outTenths = 0;
  if (!source.Open() || !source.ReadHead(outTenths)) return false;
  if (source._channels != 1) {
    LogStream(LOG_LVL_ERR) << kNotSupported;
    return false;
  }
  return true;
}

// The two fractions of a range; false for an unknown unit (no message) or,
// with its message, for a range that is not valid.
bool RangeFractions(const std::string& unit, float begin, float end, int tenths, float* outBegin, float* outEnd) {
  if (!RangeOps::ToFraction(unit, begin, tenths, outBegin) || !RangeOps::ToFraction(unit, end, tenths, outEnd)) {
    return false;
  }
  if (!IsValidRange(*outBegin, *outEnd)) {
    LogStream(LOG_LVL_ERR) << kPosError;
    return false;
  }
  return true;
}

uint64_t FileSizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// A file source: the reader, and the owner of the temporary WAV file when
// the factory converted the source. The reader is declared after the owner,
// so it is released first and the file is closed when the owner deletes it.
struct FileSource {
  std::shared_ptr<Base::DelFileOnDestroy> converted;
  std::unique_ptr<SoundFileIO> reader;
  std::string readPath;  // the file the reader reads
};

// Common opening of a file source: the absolute path must name a file; the
// reader may convert it. A source that exists but is refused has its line,
// naming `operation`.
bool OpenFileSource(const char* operation, const std::string& srcAbs, FileSource* out) {
  if (!Base::FileExists(srcAbs)) {
    LogRefusedFile(operation, srcAbs, kNoSuchFile);
    return false;
  }
  out->readPath = srcAbs;
  std::string refusal;
  out->reader = CreateSoundFileIO(0, out->readPath, true, &refusal);
  if (!out->reader) {
    LogRefusedFile(operation, srcAbs, refusal);
    return false;
  }
  if (out->readPath != srcAbs) out->converted = std::make_shared<Base::DelFileOnDestroy>(out->readPath);
  return true;
}

// A host buffer the operation writes: the int gives its capacity, which must
// not be negative, and a buffer with room must exist.
bool CapacityUsable(const char* operation, const char* name, const char* buffer, const int* capacity) {
  if (capacity == nullptr || *capacity < 0 || (buffer == nullptr && *capacity > 0)) {
    LogStream(LOG_LVL_ERR) << "AvuFileImpl::" << operation << " - refused: no buffer or a negative capacity for "
                           << name << "\n";
    return false;
  }
  return true;
}

bool InputUsable(const char* operation, const char* name, const char* data, int size) {
  if (size < 0 || (data == nullptr && size > 0)) {
    LogStream(LOG_LVL_ERR) << "AvuFileImpl::" << operation << " - refused: no data or a negative size for " << name
                           << "\n";
    return false;
  }
  return true;
}

std::unique_ptr<SoundFileIO> MakeImageReader(const std::string& narrowType, const char* data, int size) {
  return CreateBinarySoundFileIO(0, narrowType, reinterpret_cast<const uint8_t*>(data), size);
}

uint8_t* AsBytes(char* buffer) { return reinterpret_cast<uint8_t*>(buffer); }

}  // namespace

bool RangeOps::ToFraction(const std::string& unit, float x, int durationTenths, float* outFraction) {
  const bool known = unit == "percent" || unit == "length" || unit == "time_s" || unit == "time_ds" ||
                     unit == "time_ms";
  if (!known) return false;
  if (unit == "percent") {
    *outFraction = x;
    return true;
  }
  if (durationTenths <= 0) {
    *outFraction = std::numeric_limits<float>::quiet_NaN();
    return true;
  }
  const float t = static_cast<float>(durationTenths);
  if (unit == "length") {
    // The byte length of the PCM is formed as an integer, in 64 bits so that
    // no duration can wrap it.
    const int64_t bytes = static_cast<int64_t>(durationTenths) * static_cast<int64_t>(kBytesPerTenth);
    *outFraction = x / static_cast<float>(bytes);
  } else if (unit == "time_s") {
    *outFraction = x * 10.0f / t;
  } else if (unit == "time_ds") {
    *outFraction = x / t;
  } else {
    *outFraction = x / 100.0f / t;
  }
  return true;
}

bool RangeOps::DoSliceFile(const std::string& src, const std::string& dst, const std::string& unit, float begin,
                           float end) {
  const std::string srcAbs = Base::MakeAbsolutePath(src);
  const std::string dstAbs = Base::MakeAbsolutePath(dst);
  FileSource source;
  if (!OpenFileSource("AvuFileImpl::SliceFile", srcAbs, &source)) return false;
  StagedFile stage(dstAbs);
  std::unique_ptr<SoundFileIO> writer = CreateStagedWriter("AvuFileImpl::SliceFile", dstAbs, stage);
  if (!writer) return false;
  SoundFileIO& reader = *source.reader;

  int tenths = 0;
  if (!reader.Open() || !writer->Open()) return false;
  if (!reader.ReadHead(&tenths)) {
    LogRefusedFile("AvuFileImpl::SliceFile", srcAbs, kNoAudio);
    return false;
  }
  if (reader._channels != 1) {
    LogStream(LOG_LVL_ERR) << kNotSupported;
    return false;
  }
  float b = 0;
  float e = 0;
  if (!RangeFractions(unit, begin, end, tenths, &b, &e)) return false;
  if (!reader.SetRange(b, e)) {
    LogStream(LOG_LVL_ERR) << "AvuFileImpl::SliceFile - the source refused the range " << b << " to " << e << "\n";
    return false;
  }
  if (CopyPcm(reader, *writer) != PcmCopyResult::kDone) {
    LogStream(LOG_LVL_ERR) << "AvuFileImpl::SliceFile - writing the destination failed: " << dstAbs << "\n";
    return false;
  }
  const bool headed = writer->WriteHead(&tenths);
  const bool readerClosed = reader.Close();
  const bool writerClosed = writer->Close();
  if (!headed || !readerClosed || !writerClosed) return false;
  return CommitStaged("AvuFileImpl::SliceFile", dstAbs, stage);
}

bool RangeOps::DoDeleteFile(const std::string& src, const std::string& dst, const std::string& unit, float begin,
                            float end) {
  const std::string srcAbs = Base::MakeAbsolutePath(src);
  const std::string dstAbs = Base::MakeAbsolutePath(dst);
  FileSource source;
  if (!OpenFileSource("AvuFileImpl::DeleteFile", srcAbs, &source)) return false;
  SoundFileIO& reader = *source.reader;

  int tenths = 0;
  if (!reader.Open()) return false;
  if (!reader.ReadHead(&tenths)) {
    LogRefusedFile("AvuFileImpl::DeleteFile", srcAbs, kNoAudio);
    return false;
  }
  if (reader._channels != 1) {
    LogStream(LOG_LVL_ERR) << kNotSupported;
    return false;
  }
  float b = 0;
  float e = 0;
  if (!RangeFractions(unit, begin, end, tenths, &b, &e)) return false;

  PcmCollector kept("DeleteFile");
  std::string kind = GetFileExtension(source.readPath);
  ToLowerInPlace(kind);
  if (!kept.Prepare(tenths, DeliverableBytes(kind, FileSizeOf(source.readPath), reader))) return false;
  if (!kept.AppendRange(reader, 0.0f, b) || !kept.AppendRange(reader, e, 1.0f)) return false;

  StagedFile stage(dstAbs);
  std::unique_ptr<SoundFileIO> writer = CreateStagedWriter("AvuFileImpl::DeleteFile", dstAbs, stage);
  if (!writer || !writer->Open()) {
    reader.Close();
    return false;
  }
  if (!writer->WriteData(kept.Data(), kept.Size())) {
    LogStream(LOG_LVL_ERR) << "AvuFileImpl::DeleteFile - writing the destination failed: " << dstAbs << "\n";
    return false;
  }
  const bool headed = writer->WriteHead(&tenths);
  const bool readerClosed = reader.Close();
  const bool writerClosed = writer->Close();
  if (!headed || !readerClosed || !writerClosed) return false;
  return CommitStaged("AvuFileImpl::DeleteFile", dstAbs, stage);
}

int RangeOps::DoCopyFile(const std::u16string& type, const char* data, int size, char* out, int* outLength,
                         const std::string& unit, float begin, float end) {
  if (!InputUsable("CopyFile", "the data", data, size) || !CapacityUsable("CopyFile", "the image", out, outLength)) {
    return 1;
  }
  std::string kind = Base::WStringToString(type);
  std::unique_ptr<SoundFileIO> source = MakeImageReader(kind, data, size);
  if (!source) return 1;
  ToLowerInPlace(kind);

  int tenths = 0;
  if (!OpenAndMeasure(*source, &tenths)) return 1;
  float b = 0;
  float e = 0;
  if (!RangeFractions(unit, begin, end, tenths, &b, &e)) return 1;

  PcmCollector range("CopyFile");
  if (!range.Prepare(tenths, DeliverableBytes(kind, static_cast<uint64_t>(size), *source))) return 1;
  if (!range.AppendRange(*source, b, e)) return 1;
  if (!source->BuildBinary(range.Data(), range.Size(), AsBytes(out), outLength)) {
    source->Close();
    return 1;
  }
  return source->Close() ? 0 : 1;
}

int RangeOps::DoCutFile(const std::u16string& type, const char* data, int size, char* restOut, int* restLength,
                        char* cutOut, int* cutLength, const std::string& unit, float begin, float end) {
  if (!InputUsable("CutFile", "the data", data, size) ||
      !CapacityUsable("CutFile", "the rest", restOut, restLength) ||
      !CapacityUsable("CutFile", "the cut", cutOut, cutLength)) {
    return 1;
  }
  std::string kind = Base::WStringToString(type);
  std::unique_ptr<SoundFileIO> source = MakeImageReader(kind, data, size);
  if (!source) return 1;
  ToLowerInPlace(kind);

  int tenths = 0;
  if (!OpenAndMeasure(*source, &tenths)) return 1;
  float b = 0;
  float e = 0;
  if (!RangeFractions(unit, begin, end, tenths, &b, &e)) return 1;

  const uint64_t deliverable = DeliverableBytes(kind, static_cast<uint64_t>(size), *source);
  PcmCollector rest("CutFile");
  PcmCollector cut("CutFile");
  if (!rest.Prepare(tenths, deliverable) || !cut.Prepare(tenths, deliverable)) return 1;
  if (!rest.AppendRange(*source, 0.0f, b) || !cut.AppendRange(*source, b, e) || !rest.AppendRange(*source, e, 1.0f)) {
    return 1;
  }
  if (!source->BuildBinary(cut.Data(), cut.Size(), AsBytes(cutOut), cutLength)) {
    source->Close();
    return 1;
  }
  if (!source->BuildBinary(rest.Data(), rest.Size(), AsBytes(restOut), restLength)) {
    source->Close();
    return 1;
  }
  return source->Close() ? 0 : 1;
}

int RangeOps::DoAppendFile(const std::u16string& type, const char* dataA, int sizeA, char* out, int* outLength,
                           const char* dataB, const int* sizeB, const std::string& unit, float position) {
  if (sizeB == nullptr) {
    LogStream(LOG_LVL_ERR) << "AvuFileImpl::AppendFile - refused: no size for the second sound\n";
    return 1;
  }
  if (!InputUsable("AppendFile", "the first sound", dataA, sizeA) ||
      !InputUsable("AppendFile", "the second sound", dataB, *sizeB) ||
      !CapacityUsable("AppendFile", "the image", out, outLength)) {
    return 1;
  }
  std::string kind = Base::WStringToString(type);
  std::unique_ptr<SoundFileIO> sourceA = MakeImageReader(kind, dataA, sizeA);
  std::unique_ptr<SoundFileIO> sourceB = MakeImageReader(kind, dataB, *sizeB);
  if (!sourceA || !sourceB) return 1;
  ToLowerInPlace(kind);

  int tenthsA = 0;
  int tenthsB = 0;
  if (!sourceA->Open() || !sourceA->ReadHead(&tenthsA)) return 1;
  if (!sourceB->Open() || !sourceB->ReadHead(&tenthsB)) return 1;
  if (sourceA->_channels != 1 || sourceB->_channels != 1) {
    LogStream(LOG_LVL_ERR) << kNotSupported;
    return 1;
  }
  float p = 0;
  if (!ToFraction(unit, position, tenthsA, &p)) return 1;
  if (!IsValidPoint(p)) {
    LogStream(LOG_LVL_ERR) << kPosError;
    return 1;
  }

  PcmCollector joined("AppendFile");
  if (!joined.Prepare(tenthsA, DeliverableBytes(kind, static_cast<uint64_t>(sizeA), *sourceA)) ||
      !joined.Prepare(tenthsB, DeliverableBytes(kind, static_cast<uint64_t>(*sizeB), *sourceB))) {
    return 1;
  }
  if (!joined.AppendRange(*sourceA, 0.0f, p) || !joined.AppendRange(*sourceB, 0.0f, 1.0f) ||
      !joined.AppendRange(*sourceA, p, 1.0f)) {
    return 1;
  }
  if (!sourceA->BuildBinary(joined.Data(), joined.Size(), AsBytes(out), outLength)) {
    sourceA->Close();
    sourceB->Close();
    return 1;
  }
  const bool closedA = sourceA->Close();
  const bool closedB = sourceB->Close();
  return closedA && closedB ? 0 : 1;
}

}  // namespace Corvane::SoundUtility
