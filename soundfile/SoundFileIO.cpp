#include "soundfile/SoundFileIO.h"

#include <cmath>
#include <cstring>

#include "soundfile/RegularFile.h"

namespace Corvane::SoundUtility {

SoundFileIO::SoundFileIO(const std::string& fileName, int mode) : _fileName(fileName), _mode(mode) {}

SoundFileIO::SoundFileIO(const uint8_t* data, uint32_t size, int mode) : _mode(mode), _dataSize(size) {
  _pData.reset(new uint8_t[size > 0 ? size : 1]);
  if (data != nullptr && size > 0) {
    std::memcpy(_pData.get(), data, size);
  } else {
    _dataSize = 0;
  }
}

// The base owns only the image and the name; each format closes its own file.
SoundFileIO::~SoundFileIO() = default;

// On Linux every open is shared: other handles may read and write the file.
// Only regular files are opened, and the open never waits: a FIFO would
// hold the calling thread until some other process opened its other end.
FILE* SoundFileIO::OpenReadFile() const { return OpenRegularFileForReading(_fileName); }
FILE* SoundFileIO::OpenWriteFile() const { return OpenRegularFileForWriting(_fileName); }

uint32_t FloatToUint32Clamped(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(value);
}

}  // namespace Corvane::SoundUtility
