/*
 * These helpers give the wrapper its engine configuration, its model bytes and the text for its
 * reported times. The model is read whole into memory and handed over only once complete, so a
 * failed load leaves the caller's image as it was.
 */
#include "workers/VadSetup.h"

#include <cstdio>
#include <new>

#include "base/LogFacade.h"
#include "base/ModulePaths.h"
#include "base/NumberText.h"
#include "soundfile/RegularFile.h"

namespace Corvane::SoundUtility {

// The adjacent literals join into one string, so the comma ending a line is what separates its
// last setting from the next.
const char* const kVadConfigText =
    "vad_type = four_threshold_model,vad_sample_rate = sample_rate_16k,vad_bos_margine = 200,"
    "vad_eos_margine = 200,vad_min_silence_len = 50,vad_min_speech_len = 100,vad_gmm_win_size = 500,"
    "vad_response_time_out = -1,vad_silence_wait = -1,vad_speech_memory_size = 10000,"
    "vad_silence_memory_size = 10000,vad_sensitivity = 0";

std::string VadModelPath() { return Base::GetModulePaths().exe_dir + "resource/AccousticModel_16k.bin"; }

VadModelLoad LoadVadModelFile(const std::string& path, VadModelImage* out) {
  std::FILE* file = OpenRegularFileForReading(path);
  if (file == nullptr) return VadModelLoad::kNotRead;
  VadModelLoad result = VadModelLoad::kNotRead;
  // Staying at -1 when the seek fails, and ftell's own -1 on error, both fail the size test below
  // and give kNotRead.
  long end = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) end = std::ftell(file);
  if (end > 0 && static_cast<unsigned long>(end) <= UINT32_MAX && std::fseek(file, 0, SEEK_SET) == 0) {
    const size_t size = static_cast<size_t>(end);
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]);
    if (!bytes) {
      Base::LogStream(Base::LOG_LVL_ERR) << "New pModelData failed!";
      result = VadModelLoad::kNoMemory;
    } else if (std::fread(bytes.get(), 1, size, file) == size) {
      out->bytes = std::move(bytes);
      out->size = static_cast<uint32_t>(size);
      result = VadModelLoad::kLoaded;
    }
  }
  std::fclose(file);
  return result;
}

std::string VadFrameTimeText(uint32_t frame) { return Base::FloatToString(static_cast<float>(frame) / 10.0f); }

}  // namespace Corvane::SoundUtility
