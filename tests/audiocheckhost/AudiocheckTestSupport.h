// What the audio-check tests through the host program and the loaded library
// share: the samples of a fixture as the scanner hands them on, the judgement
// of the same samples made here, in the test process, through the
// audio-quality API with the shipped model images and a threshold preset,
// the winning orders of the two check models, and the pairs of an end text.
//
// The judgement here is the reference the checker is held to: the checker
// adds nothing of its own to the engine's items but the choice of one
// "err_code", so its end text must carry the same items, and its "err_code"
// must be the first code of the check model's order among them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engines/quality/AqcEngine.h"
#include "workers/AqcPresetTexts.h"
#include "workers/EngineBlockFill.h"

namespace audiochecktest {

using Bytes = std::vector<uint8_t>;

constexpr int kCheckBegin = 0x4224;
constexpr int kCheckEnd = 0x4226;
// The "err_code" of a run that failed before its verdict was written.
constexpr int kRunFailed = 39169;
constexpr int32_t kAllPassed = 1000;

// One tenth of a second of 16 kHz, 16-bit mono audio: the checker's unit of
// buffer size.
constexpr uint64_t kBytesPerTenth = 3200;

// The four model files of the check, as named in "resource/" beside the
// host executable, in the order of the engine's model list.
constexpr const char* kModelFiles[] = {"AccousticModel_16k.bin", "hmmset_complex.or", "svmmodel.bin",
                                       "DNNModel_F.bin"};

struct Preset {
  const char* name;  // the value of "Audio_Threshold_Model"
  const char* text;  // the engine configuration it selects
};

constexpr Preset kPresets[] = {
    {"Audio_Threshold_Model_Strict", Corvane::SoundUtility::kAqcPresetStrict},
    {"Audio_Threshold_Model_Moderate", Corvane::SoundUtility::kAqcPresetModerate},
    {"Audio_Threshold_Model_Loose", Corvane::SoundUtility::kAqcPresetLoose},
};

struct CheckModel {
  const char* name;  // the value of "Audio_Check_Model"
  std::vector<int32_t> order;  // the codes in the order in which they win
};

// Manual lists no 1001: a wrong sample rate never wins there.
inline const CheckModel& ManualModel() {
  static const CheckModel m{"Audio_Check_Model_Manual", {1003, 1009, 1005, 1008, 1004, 1010, 1006, 1007, 1002}};
  return m;
}
inline const CheckModel& MachineModel() {
  static const CheckModel m{"Audio_Check_Model_Machine",
                            {1001, 1003, 1009, 1002, 1010, 1004, 1008, 1005, 1006, 1007}};
  return m;
}

struct Item {
  int32_t slot;
  int32_t code;
  int32_t value;
  int32_t value2;
};

// The first code of `order` that some item carries; 1000 when none does
// (a passed check carries 1000, which no order lists).
inline int32_t WinningCode(const std::vector<Item>& items, const std::vector<int32_t>& order) {
  for (int32_t code : order) {
    for (const Item& item : items) {
      if (item.code == code) return code;
    }
  }
  return kAllPassed;
}

inline const Item* ItemOfSlot(const std::vector<Item>& items, int32_t slot) {
  for (const Item& item : items) {
    if (item.slot == slot) return &item;
  }
  return nullptr;
}

inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline uint32_t Le32(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

struct WavData {
  bool ok = false;
  uint64_t dataOffset = 0;  // where the data chunk's bytes begin in the file
  Bytes data;               // the data chunk's bytes, as they are
};

// The data chunk of a RIFF/WAVE file, found chunk by chunk.
inline WavData ReadWavData(const std::string& path) {
  WavData out;
  const Bytes file = ReadFileBytes(path);
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
    return out;
  }
  uint64_t at = 12;
  while (at + 8 <= file.size()) {
    const uint64_t size = Le32(file, static_cast<size_t>(at + 4));
    const uint64_t body = at + 8;
    if (std::memcmp(file.data() + at, "data", 4) == 0) {
      if (size > file.size() - body) return out;
      out.ok = true;
      out.dataOffset = body;
      out.data.assign(file.begin() + static_cast<std::ptrdiff_t>(body),
                      file.begin() + static_cast<std::ptrdiff_t>(body + size));
      return out;
    }
    at = body + size + (size & 1u);
  }
  return out;
}

// The run length in tenths of a second that the scan of a 16 kHz 16-bit
// mono WAV with `dataBytes` of audio announces: whole tenths, cut down.
inline uint64_t RunTenths(uint64_t dataBytes) { return dataBytes / kBytesPerTenth; }

// What the checker hands the engine: the audio cut to the run length, or
// filled up to it with zeros.
inline Bytes CutToRun(const Bytes& data) {
  Bytes out(RunTenths(data.size()) * kBytesPerTenth, 0);
  std::memcpy(out.data(), data.data(), std::min(out.size(), data.size()));
  return out;
}

struct Judgement {
  std::string failure;  // empty, or the call that failed and its code
  std::vector<Item> items;
};

// The engine's process-wide creation block, filled as the library fills
// its own, for as long as the object lives. Judgements run only while one
// lives; several may run at once on different threads (each has its own
// global), the block being only read.
class ScopedAqcBlock {
 public:
  ScopedAqcBlock() {
    Corvane::SoundUtility::FillEngineInitParam(&_block);
    Corvane::Engines::AqcSetInitBlock(&_block);
  }
  ~ScopedAqcBlock() { Corvane::Engines::AqcSetInitBlock(nullptr); }
  ScopedAqcBlock(const ScopedAqcBlock&) = delete;
  ScopedAqcBlock& operator=(const ScopedAqcBlock&) = delete;

 private:
  Corvane::Engines::EngineInitParam _block{};
};

// Judges `pcm` through the audio-quality API as the checker does: the four
// images of `resourceDir`, the preset's text, "aqc_sample_rate" 16000, the
// audio in pieces of 3200 bytes with status 0 first, 2 last (also for the
// only piece), 1 between. With `timeLenMs` >= 0 "aqc_time_len" is set as
// well (the checker never sets it). Needs a ScopedAqcBlock.
inline Judgement JudgeWithApi(const Bytes& pcm, const char* presetText, const std::string& resourceDir,
                              int64_t timeLenMs = -1) {
  using namespace Corvane::Engines;
  Judgement j;
  Bytes images[kAqcModelImageCount];
  AqcModelImage views[kAqcModelImageCount];
  for (int32_t k = 0; k < kAqcModelImageCount; ++k) {
    images[k] = ReadFileBytes(resourceDir + "/" + kModelFiles[k]);
    if (images[k].empty()) {
      j.failure = std::string("no model file ") + kModelFiles[k];
      return j;
    }
    views[k] = {images[k].data(), images[k].size()};
  }
  AqcGlobal* global = nullptr;
  AqcInstance* instance = nullptr;
  auto fail = [&j](const char* call, int32_t code) {
    if (j.failure.empty()) j.failure = std::string(call) + " " + std::to_string(code);
  };
  int32_t r = AQCInitialize(&global, views, presetText);
  if (r != 0) fail("AQCInitialize", r);
  if (j.failure.empty() && (r = AQCCreateInstance(global, &instance)) != 0) fail("AQCCreateInstance", r);
  if (j.failure.empty() && (r = AQCSetParam(instance, "aqc_sample_rate", "16000")) != 0) fail("aqc_sample_rate", r);
  if (j.failure.empty() && (r = AQCStart(instance)) != 0) fail("AQCStart", r);
  if (j.failure.empty() && timeLenMs >= 0 &&
      (r = AQCSetParam(instance, "aqc_time_len", std::to_string(timeLenMs).c_str())) != 0) {
    fail("aqc_time_len", r);
  }
  for (size_t at = 0; j.failure.empty() && at < pcm.size(); at += kBytesPerTenth) {
    const size_t n = std::min<size_t>(kBytesPerTenth, pcm.size() - at);
    const int32_t status = at + n == pcm.size() ? 2 : (at == 0 ? 0 : 1);
    const AqcAudioData piece{pcm.data() + at, static_cast<int32_t>(n), 0, status};
    if ((r = AQCAudioWrite(instance, &piece)) != 0) fail("AQCAudioWrite", r);
  }
  AqcResult* result = nullptr;
  if (j.failure.empty() && (r = AQCGetResult(instance, &result)) != 0) fail("AQCGetResult", r);
  if (j.failure.empty()) {
    for (uint16_t k = 0; k < result->nCnt; ++k) {
      const AqcResultItem& item = *result->items[k];
      j.items.push_back({item.slot, item.code, item.value, item.value2});
    }
  }
  if (instance != nullptr) {
    AQCStop(instance);
    AQCDestoryInstance(global, instance);
  }
  if (global != nullptr) AQCUninitialize(global);
  return j;
}

// The pairs of a JSON-like end text {"key":value,...} with plain values,
// in their order; values as written.
inline std::vector<std::pair<std::string, std::string>> Pairs(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t at = text.find('{');
  if (at == std::string::npos) return pairs;
  ++at;
  while (at < text.size()) {
    const size_t keyBegin = text.find('"', at);
    if (keyBegin == std::string::npos) break;
    const size_t keyEnd = text.find('"', keyBegin + 1);
    const size_t colon = keyEnd == std::string::npos ? keyEnd : text.find(':', keyEnd);
    if (colon == std::string::npos) break;
    size_t valueEnd = text.find_first_of(",}", colon + 1);
    if (valueEnd == std::string::npos) valueEnd = text.size();
    pairs.emplace_back(text.substr(keyBegin + 1, keyEnd - keyBegin - 1), text.substr(colon + 1, valueEnd - colon - 1));
    at = valueEnd + 1;
  }
  return pairs;
}

// The value of `key`, or null.
inline const std::string* ValueOf(const std::vector<std::pair<std::string, std::string>>& pairs,
                                  const std::string& key) {
  for (const auto& p : pairs) {
    if (p.first == key) return &p.second;
  }
  return nullptr;
}

// The key of each check slot 3 to 10 in the end text, and whether its value
// is the item's second value / 100 (else the item's value).
struct SlotKey {
  int32_t slot;
  const char* key;
  bool secondValueHundredths;
};
constexpr SlotKey kSlotKeys[] = {
    {3, "Aqc_NonSpeechErr", false},     {4, "Aqc_CutRateErr", true},
    {5, "Aqc_VoiceLowErr", false},      {6, "Aqc_SpeechFrontCutErr", false},
    {7, "Aqc_SpeechEndCutErr", false},  {8, "Aqc_SnrLowErr", true},
    {9, "Aqc_NonVoiceErr", false},      {10, "Aqc_FrametoZero", false},
};

}  // namespace audiochecktest
