// Feeds arbitrary bytes to the WAV and SPX readers, as memory images and as
// files: layout tests, header parsers, duration counts, ranges, reads to the
// end and images built from what was read. Nothing may crash, hang or read
// outside the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/TempFolder.h"
#include "soundfile/SpeexFileIO.h"
#include "soundfile/WaveFileIO.h"

using Corvane::SoundUtility::SoundFileIO;
using Corvane::SoundUtility::SpeexFileIO;
using Corvane::SoundUtility::WaveFileIO;

namespace {

std::string g_path;

// Removes the input file when the run ends, before the private folder goes.
struct InputFileRemover {
  ~InputFileRemover() {
    if (!g_path.empty()) std::remove(g_path.c_str());
  }
};

// Reads in steps of `chunk` until the reader says the data is over; every
// call either moves on or ends the loop, and the guard bounds the rest.
void ReadToEnd(SoundFileIO& reader, int chunk) {
  std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
  for (int guard = 0; guard < 4096; ++guard) {
    int len = chunk;
    float progress = 0;
    if (!reader.ReadDataEx(buffer.data(), &len, &progress) || len == 0) break;
  }
}

void Exercise(SoundFileIO& reader, const uint8_t* data, size_t size) {
  if (!reader.Open()) {
    reader.Close();
    return;
  }
  int tenths = 0;
  reader.ReadHead(&tenths);
  ReadToEnd(reader, 3200);
  const float begin = size > 0 ? data[size - 1] / 255.0f : 0.0f;
  const float end = size > 1 ? begin + (1.0f - begin) * (data[size - 2] / 255.0f) : 1.0f;
  if (reader.SetRange(begin, end)) ReadToEnd(reader, 700);
  // Fractions outside 0..1 are no caller's, but must not be undefined.
  if (reader.SetRange(-0.5f, 3.0e9f)) ReadToEnd(reader, 6400);
  std::vector<uint8_t> image(size + 64);
  int outLen = static_cast<int>(image.size());
  const int len = static_cast<int>(size < 2048 ? size : 2048);
  reader.BuildBinary(data, len, image.data(), &outLen);
  reader.ReadHead(&tenths);
  reader.Close();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The SPX reader writes its messages to standard output.
  std::freopen("/dev/null", "w", stdout);
  g_path = Corvane::Platform::MakeTempFile("fuzz", ".bin");
  static InputFileRemover remover;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const uint32_t size32 = static_cast<uint32_t>(size);

  Corvane::SoundUtility::IsMonoWav16k(data, size);
  Corvane::SoundUtility::IsStereoWav16k(data, size);
  {
    WaveFileIO image(data, size32, 0);
    Exercise(image, data, size);
  }
  {
    SpeexFileIO image(data, size32, 0);
    Exercise(image, data, size);
  }

  if (g_path.empty()) return 0;
  FILE* file = std::fopen(g_path.c_str(), "wb");
  if (file == nullptr) return 0;
  const bool written = std::fwrite(data, 1, size, file) == size;
  std::fclose(file);
  if (!written) return 0;
  Corvane::SoundUtility::IsMonoWav16k(g_path);
  Corvane::SoundUtility::IsStereoWav16k(g_path);
  {
    WaveFileIO reader(g_path, 0);
    Exercise(reader, data, size);
  }
  {
    SpeexFileIO reader(g_path, 0);
    Exercise(reader, data, size);
  }
  return 0;
}
