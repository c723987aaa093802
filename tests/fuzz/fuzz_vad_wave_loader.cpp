// Finds the samples of arbitrary bytes as the speech-segment function does
// with a whole WAV file: the layout test on the image, then the data tag at
// 36, 50 or 52. Whatever is found must lie inside the image; every sample
// byte is read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "soundfile/WaveFileIO.h"
#include "workers/VadWaveLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact copy, so that a read past the image is a read past the heap block.
  std::unique_ptr<uint8_t[]> image(new uint8_t[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(image.get(), data, size);
  (void)Corvane::SoundUtility::IsMonoWav16k(image.get(), size);
  Corvane::SoundUtility::VadWaveSamples found;
  if (!Corvane::SoundUtility::LocateVadWaveSamples(image.get(), size, &found)) return 0;
  const size_t tagAt = found.offset - 8;
  if ((found.offset != 44 && found.offset != 58 && found.offset != 60) || tagAt + 4 > size ||
      std::memcmp(image.get() + tagAt, "data", 4) != 0) {
    std::abort();
  }
  if (found.bytes != 0 && found.offset + found.bytes != size) std::abort();
  if (found.bytes == 0 && size > found.offset) std::abort();
  uint32_t sum = 0;
  for (size_t k = 0; k < found.bytes; ++k) sum += image[found.offset + k];
  return sum == 0xFFFFFFFFu ? 1 : 0;
}
