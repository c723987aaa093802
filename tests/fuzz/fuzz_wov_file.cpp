// Feeds arbitrary bytes to the WOV reader, as a memory image and as a file:
// the header test with its chunk-order code, duration rule, ranges, reads to
// the end and images built from what was read. Nothing may crash, hang or
// read or write outside the input and the caller's buffers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/TempFolder.h"
#include "soundfile/WovFileIO.h"

using Corvane::SoundUtility::WovFileIO;

namespace {

std::string g_path;

// Removes the input file when the run ends. Made after the private folder's
// own object, so it is destroyed first and the folder can go too.
struct InputFileRemover {
  ~InputFileRemover() {
    if (!g_path.empty()) std::remove(g_path.c_str());
  }
};

void Exercise(WovFileIO& reader, const uint8_t* data, size_t size) {
  if (!reader.Open()) return;
  int tenths = 0;
  const bool headOk = reader.ReadHead(&tenths);
  std::vector<uint8_t> pcm(3200 * 3);
  std::vector<uint8_t> all;
  for (int guard = 0; guard < 2048; ++guard) {
    int len = static_cast<int>(pcm.size());
    float progress = 0;
    if (!reader.ReadDataEx(pcm.data(), &len, &progress) || len == 0) break;
    if (all.size() < 64000) all.insert(all.end(), pcm.begin(), pcm.begin() + len);
  }
  const float begin = size > 0 ? data[size - 1] / 255.0f : 0.0f;
  const float end = size > 1 ? begin + (1.0f - begin) * (data[size - 2] / 255.0f) : 1.0f;
  if (reader.SetRange(begin, end)) {
    int len = 3200;
    reader.ReadData(pcm.data(), &len);
  }
  if (headOk) {
    std::vector<uint8_t> image(44 + all.size());
    int imageLen = static_cast<int>(image.size());
    if (reader.BuildBinary(all.data(), static_cast<int>(all.size()), image.data(), &imageLen)) {
      WovFileIO again(image.data(), static_cast<uint32_t>(imageLen), 0);
      if (again.Open()) again.ReadHead(&tenths);
    }
  }
  reader.Close();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The format writes its messages to standard output; the fuzzer reports
  // on standard error.
  (void)std::freopen("/dev/null", "w", stdout);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  uint8_t header[44];
  WovFileIO::ParseHead(data, size, header);
  {
    WovFileIO image(data, static_cast<uint32_t>(size), 0);
    Exercise(image, data, size);
  }
  if (g_path.empty()) {
    g_path = Corvane::Platform::MakeTempFile("fuzzwov", ".wov");
    static InputFileRemover remover;
  }
  if (g_path.empty()) return 0;
  if (FILE* f = std::fopen(g_path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    WovFileIO file(g_path, 0);
    Exercise(file, data, size);
  }
  return 0;
}
