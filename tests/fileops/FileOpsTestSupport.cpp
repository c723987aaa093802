/*
 * Builds test sounds and reads them back through the project's own sound-file classes, and wraps
 * the outside tools and byte slicing the tests compare with. Writing and reading both get a
 * SoundFileIO from a factory, whose first argument is 1 for a writer and 0 for a reader. File and
 * memory readers meet in one drain loop, so both report failure alike. Failures come back as empty
 * bytes, empty text or false, so callers must check sizes before comparing audio.
 */
#include "FileOpsTestSupport.h"

#include <algorithm>
#include <memory>

#include "base/TextConvert.h"
#include "soundfile/ByteSource.h"
#include "soundfile/SoundFileFactory.h"

namespace Corvane::SoundUtility::Testing {

namespace {

Bytes ReadAll(SoundFileIO& reader, int* outTenths) {
  int tenths = 0;
  if (!reader.Open() || !reader.ReadHead(&tenths)) {
    if (outTenths != nullptr) *outTenths = -1;
    return {};
  }
  if (outTenths != nullptr) *outTenths = tenths;
  Bytes pcm;
  uint8_t chunk[3200];
  // Ends the loop even if a reader keeps delivering data; the cap is a million chunks of at most
  // 3200 bytes.
  for (int guard = 0; guard < 1000000; ++guard) {
    // The length goes in as the room in chunk and comes back as the bytes delivered, so it is set
    // again each round.
    int len = sizeof chunk;
    if (!reader.ReadData(chunk, &len) || len <= 0) break;
    pcm.insert(pcm.end(), chunk, chunk + len);
  }
  reader.Close();
  return pcm;
}

}  // namespace

Bytes MonoWavImage(const Bytes& pcm) { return MakeWavImage(WavFields{}, pcm); }

Bytes WriteMonoWav(const std::string& path, const Bytes& pcm) {
  const Bytes image = MonoWavImage(pcm);
  return WriteFileBytes(path, image) ? image : Bytes();
}

bool WriteWithOurWriter(const std::string& path, const Bytes& pcm) {
  std::string p = path;
  std::unique_ptr<SoundFileIO> writer = CreateSoundFileIO(1, p, false);
  if (!writer || !writer->Open()) return false;
  for (size_t at = 0; at < pcm.size(); at += 3200) {
    // The last chunk may be short: 7000 bytes go out as 3200, 3200 and 600.
    const int n = static_cast<int>(std::min<size_t>(3200, pcm.size() - at));
    if (!writer->WriteData(pcm.data() + at, n)) return false;
  }
  int tenths = 0;
  // Close is reached only when WriteHead succeeded.
  return writer->WriteHead(&tenths) && writer->Close();
}

Bytes OurImage(const TempDir& dir, const std::string& extension, const Bytes& pcm) {
  // The name is fixed per extension, so a later call in the same folder reuses the path; the image
  // is read before returning.
  const std::string path = dir.File("image-source" + extension);
  return WriteWithOurWriter(path, pcm) ? ReadFileBytes(path) : Bytes();
}

Bytes ReadPcm(const std::string& path, int* outTenths) {
  std::string p = path;
  std::unique_ptr<SoundFileIO> reader = CreateSoundFileIO(0, p, false);
  if (!reader) {
    if (outTenths != nullptr) *outTenths = -1;
    return {};
  }
  return ReadAll(*reader, outTenths);
}

Bytes ReadImagePcm(const std::string& type, const Bytes& image, int* outTenths) {
  std::unique_ptr<SoundFileIO> reader =
      CreateBinarySoundFileIO(0, type, image.data(), static_cast<int>(image.size()));
  if (!reader) {
    if (outTenths != nullptr) *outTenths = -1;
    return {};
  }
  return ReadAll(*reader, outTenths);
}

Bytes WavBody(const Bytes& file) {
  if (file.size() < 44) return {};
  // The header's claim is capped by the bytes present: a claim of 0xFFFFFFFF on a 144-byte file
  // gives 100 bytes.
  const size_t length = std::min<size_t>(LoadLE32(file.data() + 40), file.size() - 44);
  return Bytes(file.begin() + 44, file.begin() + 44 + static_cast<std::ptrdiff_t>(length));
}

std::string Soxi(const std::string& flag, const std::string& path) {
  TempDir dir;
  const std::string out = dir.File("soxi.txt");
  if (RunTool({"soxi", flag, path}, out) != 0) return {};
  const Bytes bytes = ReadFileBytes(out);
  std::string text(bytes.begin(), bytes.end());
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

bool RunOk(const std::vector<std::string>& argv) { return RunTool(argv) == 0; }

std::vector<std::string> HiddenFiles(const std::string& folder) {
  std::vector<std::string> hidden;
  for (const std::string& name : ListFolder(folder)) {
    if (!name.empty() && name[0] == '.') hidden.push_back(name);
  }
  return hidden;
}

std::u16string Wide(const std::string& utf8) { return Base::StringToWString(utf8); }

Bytes Segment(const Bytes& pcm, size_t offset, size_t bytes) {
  // Both ends are clamped, so an offset past the end gives an empty result.
  const size_t from = std::min(offset, pcm.size());
  const size_t to = std::min(pcm.size(), from + bytes);
  return Bytes(pcm.begin() + static_cast<std::ptrdiff_t>(from), pcm.begin() + static_cast<std::ptrdiff_t>(to));
}

Bytes Concat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

}  // namespace Corvane::SoundUtility::Testing
