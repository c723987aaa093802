// What the voice-activity wrapper tests share: a host folder of their own
// (the module paths point the model lookup at it) with or without the
// build's model, WAV images, the speech fixtures, and the recorder's way of
// feeding a wrapper.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TempDir.h"
#include "base/ModulePaths.h"

namespace vadtest {

using Bytes = std::vector<uint8_t>;

constexpr size_t kChunkBytes = 3200;  // one recorder block: 100 ms, ten frames

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void PutLe(Bytes* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>((value >> (8 * i)) & 0xFF));
}

inline void PutTag(Bytes* out, const char* tag) { out->insert(out->end(), tag, tag + 4); }

// A PCM WAV image: the format chunk of `formatBytes` (16, 18 or 20; the
// bytes beyond 16 are zero), a "fact" chunk when `fact`, then "data" and
// the samples.
inline Bytes WavImage(const Bytes& pcm, uint32_t rate = 16000, uint32_t channels = 1, uint32_t formatBytes = 16,
                      bool fact = false) {
  Bytes h;
  PutTag(&h, "RIFF");
  PutLe(&h, 0, 4);
  PutTag(&h, "WAVE");
  PutTag(&h, "fmt ");
  PutLe(&h, formatBytes, 4);
  PutLe(&h, 1, 2);
  PutLe(&h, channels, 2);
  PutLe(&h, rate, 4);
  PutLe(&h, rate * 2 * channels, 4);
  PutLe(&h, 2 * channels, 2);
  PutLe(&h, 16, 2);
  for (uint32_t k = 16; k < formatBytes; ++k) h.push_back(0);
  if (fact) {
    PutTag(&h, "fact");
    PutLe(&h, 4, 4);
    PutLe(&h, static_cast<uint32_t>(pcm.size() / (2 * channels)), 4);
  }
  PutTag(&h, "data");
  PutLe(&h, static_cast<uint32_t>(pcm.size()), 4);
  const uint32_t riff = static_cast<uint32_t>(h.size() + pcm.size() - 8);
  for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  h.insert(h.end(), pcm.begin(), pcm.end());
  return h;
}

// The samples of a speech fixture (a canonical 44-byte header).
inline Bytes FixturePcm(const std::string& name) {
  const Bytes image = ReadFile(std::string(AVU_SPEECH_DATA_DIR) + "/" + name);
  EXPECT_GT(image.size(), 44u) << name;
  return image.size() > 44 ? Bytes(image.begin() + 44, image.end()) : Bytes();
}

inline Bytes Silence(size_t bytes) { return Bytes(bytes, 0); }

inline Bytes Join(std::vector<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The frames the engine reads from `bytes` of samples: one per 320-byte
// shift once a whole 800-byte window is there.
inline uint32_t FramesOf(size_t bytes) { return bytes < 800 ? 0 : static_cast<uint32_t>((bytes - 800) / 320 + 1); }

// Points the host executable's folder, where the model is looked up, at a
// private folder, with the build's model in its "resource" folder or
// without one; puts the old folder back at the end.
class HostFolder {
 public:
  explicit HostFolder(bool withModel) {
    Corvane::Base::ModulePaths& paths = Corvane::Base::GetModulePaths();
    paths.Init(nullptr, "avuKit");
    _old = paths.exe_dir;
    paths.exe_dir = _dir.path() + "/";
    if (withModel) InstallModel();
  }
  ~HostFolder() { Corvane::Base::GetModulePaths().exe_dir = _old; }
  HostFolder(const HostFolder&) = delete;
  HostFolder& operator=(const HostFolder&) = delete;

  void InstallModel() {
    std::filesystem::create_directories(_dir.path() + "/resource");
    std::filesystem::copy_file(AVU_VAD_MODEL_PATH, ModelPath(), std::filesystem::copy_options::overwrite_existing);
  }
  std::string ModelPath() const { return _dir.path() + "/resource/AccousticModel_16k.bin"; }
  std::string Path(const std::string& name) const { return _dir.path() + "/" + name; }

 private:
  TempDir _dir;
  std::string _old;
};

}  // namespace vadtest
