// Where the samples of a 16 kHz mono WAV file begin for the speech-segment
// function, found from the image of the whole file: after a 44-byte header
// when bytes 36-39 are "data", after 58 bytes when bytes 50-53 are "data",
// after 60 bytes when bytes 52-55 are "data" (tested in that order). The
// samples run from there to the end of the file: the data chunk's own
// length field is not read, and an odd byte at the end stays part of them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Corvane::SoundUtility {

struct VadWaveSamples {
  size_t offset = 0;  // header length: 44, 58 or 60
  size_t bytes = 0;   // file length minus the header; 0 when the file ends inside the header
};

// False (and `*out` untouched) when "data" stands at none of the three
// places or the image is too short to hold the tag there.
bool LocateVadWaveSamples(const uint8_t* image, size_t size, VadWaveSamples* out);

}  // namespace Corvane::SoundUtility
