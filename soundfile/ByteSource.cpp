/*
 * Implements bounded reads at an offset from memory or from a stream, where running out of data
 * shows only as a smaller count.
 */
#include "soundfile/ByteSource.h"

#include <sys/types.h>

#include <cstring>
#include <limits>

namespace Corvane::SoundUtility {

size_t MemoryByteSource::ReadAt(uint64_t offset, uint8_t* out, size_t count) {
  if (offset >= _size || out == nullptr) return 0;
  const uint64_t left = _size - offset;
  // Compared in 64 bits; the cast happens only when the rest is no larger than count, so it fits.
  const size_t n = (count < left) ? count : static_cast<size_t>(left);
  std::memcpy(out, _data + offset, n);
  return n;
}

uint64_t FileByteSource::Size() {
  if (_sizeKnown) return _size;
  // Set before seeking, so a failure is remembered as size 0.
  _sizeKnown = true;
  if (_file == nullptr || ::fseeko(_file, 0, SEEK_END) != 0) return _size;
  const off_t end = ::ftello(_file);
  _size = end < 0 ? 0 : static_cast<uint64_t>(end);
  return _size;
}

size_t FileByteSource::ReadAt(uint64_t offset, uint8_t* out, size_t count) {
  if (_file == nullptr || out == nullptr) return 0;
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return 0;
  if (::fseeko(_file, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
  return std::fread(out, 1, count, _file);
}

}  // namespace Corvane::SoundUtility
