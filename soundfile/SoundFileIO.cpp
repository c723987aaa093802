#include "soundfile/SoundFileIO.h"

#include <cmath>
#include <cstring>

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
FILE* SoundFileIO::OpenReadFile() const { return std::fopen(_fileName.c_str(), "rb"); }
FILE* SoundFileIO::OpenWriteFile() const { return std::fopen(_fileName.c_str(), "wb"); }

uint32_t FloatToUint32Clamped(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(value);
}

}  // namespace Corvane::SoundUtility
