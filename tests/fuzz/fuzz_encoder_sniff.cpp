// Feeds arbitrary bytes to the tests that decide whether the outside
// encoder may be given a source ("RIFF"/"WAVE" and a format chunk it reads,
// and an MPEG frame sync at the start or after an ID3v2 tag whose size the
// input states), and to the checks of the files it wrote (a canonical WAV
// header whose sizes match the file, MPEG frames that reach its end).
#include <cstddef>
#include <cstdint>

#include "soundfile/ByteSource.h"
#include "soundfile/EncoderFileCheck.h"
#include "soundfile/EncoderRunner.h"

using Corvane::SoundUtility::MemoryByteSource;
using Corvane::SoundUtility::SoundNormalizer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryByteSource source(data, size);
  (void)SoundNormalizer::LooksLikeWav(source);
  (void)SoundNormalizer::LooksLikeMp3(source);
  (void)Corvane::SoundUtility::CheckWavSourceForEncoder(source);
  (void)Corvane::SoundUtility::CheckEncoderWavOutput(source);
  (void)Corvane::SoundUtility::CheckEncoderMp3Output(source);
  return 0;
}
