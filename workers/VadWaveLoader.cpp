#include "workers/VadWaveLoader.h"

#include <cstring>

namespace Corvane::SoundUtility {

namespace {

struct DataTagPlace {
  size_t tagAt;
  size_t headerBytes;
};

// A tag at 36 is the canonical header; at 50 and 52 the format chunk is
// longer (18 or 20 bytes) and a "fact" chunk follows it.
constexpr DataTagPlace kPlaces[] = {{36, 44}, {50, 58}, {52, 60}};

}  // namespace

bool LocateVadWaveSamples(const uint8_t* image, size_t size, VadWaveSamples* out) {
  if (image == nullptr || out == nullptr) return false;
  for (const DataTagPlace& place : kPlaces) {
    if (size < place.tagAt + 4 || std::memcmp(image + place.tagAt, "data", 4) != 0) continue;
    out->offset = place.headerBytes;
    out->bytes = size > place.headerBytes ? size - place.headerBytes : 0;
    return true;
  }
  return false;
}

}  // namespace Corvane::SoundUtility
