/*
 * Drives the audio-quality engine over whole recordings and lets callers look at the instance
 * while it works. Open builds a State holding the creation block and the image copies, and Run
 * then takes one recording through create, start, write, stop and destroy. Close undoes Open and
 * may be called at any time, also twice. The creation block is handed over by a call that names no
 * engine, and Close clears it, so two open objects would disturb each other.
 */
#include "tools/aqcmodels/AqcCaptureEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace Corvane::Tools {

namespace E = Corvane::Engines;

namespace {

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Zeroed memory; a request for 0 bytes gets 1, since calloc(1, 0) may return null, which looks
// like a failed allocation.
void* HostAlloc(void*, uint32_t, uint32_t size) { return std::calloc(1, size == 0 ? 1 : size); }
void HostFree(void*, void* memory) { std::free(memory); }
void* HostOpen(void*, const char*) { return nullptr; }
int32_t HostClose(void*, void*) { return 0; }
int32_t HostRead(void*, void*, void*, int32_t, uint32_t) { return 0; }

}  // namespace

std::vector<uint8_t> AqcReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<int16_t> AqcReadWav(const std::string& path) {
  const std::vector<uint8_t> bytes = AqcReadFile(path);
  std::vector<int16_t> out;
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return out;
  uint64_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint64_t size = Le32(&bytes[at + 4]);
    if (std::memcmp(&bytes[at], "data", 4) == 0) {
      // A declared size beyond the end of the file is cut to the bytes present, and an odd last
      // byte is dropped.
      const uint64_t n = std::min<uint64_t>(size, bytes.size() - at - 8) / 2;
      for (uint64_t i = 0; i < n; ++i) {
        const uint8_t* p = &bytes[at + 8 + 2 * i];
        out.push_back(static_cast<int16_t>(uint16_t{p[0]} | (uint16_t{p[1]} << 8)));
      }
      return out;
    }
    // RIFF chunks are padded to even length: one of 5 bytes moves on by 8 + 5 + 1 = 14. The 64-bit
    // sum cannot wrap for a 32-bit size.
    at += 8 + size + (size & 1);
  }
  return out;
}

// Owns what the engine is given pointers to, so it has to outlive the engine: the vectors must not
// be resized or reassigned while it is initialised.
struct AqcCaptureEngine::State {
  E::EngineInitParam block{};
  std::vector<uint8_t> vad;
  std::vector<uint8_t> set;
  std::vector<uint8_t> network;
  E::AqcGlobal* global = nullptr;
};

AqcCaptureEngine::~AqcCaptureEngine() { Close(); }

void AqcCaptureEngine::Close() {
  if (state_ == nullptr) return;
  // The engine goes first, then the pointer to the block is cleared, and only then is the State
  // that holds the block and images deleted.
  if (state_->global != nullptr) E::AQCUninitialize(state_->global);
  E::AqcSetInitBlock(nullptr);
  delete state_;
  state_ = nullptr;
}

bool AqcCaptureEngine::Open(const std::vector<uint8_t>& vadModel, const std::vector<uint8_t>& modelSet) {
  // Releases an engine opened earlier, whose State would otherwise leak when state_ is
  // overwritten.
  Close();
  state_ = new State;
  state_->vad = vadModel;
  state_->set = modelSet;
  state_->network.assign(64, 0x5A);
  E::EngineInitParam& block = state_->block;
  std::memset(&block, 0, sizeof block);
  block.nSize = sizeof(E::EngineInitParam);
  block.nReserved2 = -1;
  block.pfnAlloc = &HostAlloc;
  block.pfnFree = &HostFree;
  block.pfnOpen = &HostOpen;
  block.pfnClose = &HostClose;
  block.pfnRead = &HostRead;
  // HostRead serves for writing too: it touches nothing and reports 0.
  block.pfnWrite = &HostRead;
  E::AqcSetInitBlock(&block);
  const E::AqcModelImage views[E::kAqcModelImageCount] = {{state_->vad.data(), state_->vad.size()},
                                                          {state_->set.data(), state_->set.size()},
                                                          {nullptr, 0},
                                                          {state_->network.data(), state_->network.size()}};
  if (E::AQCInitialize(&state_->global, views, "aqc_modules=AqcVadMod#AqcPropCalcMod#AqcRateMod") != 0) {
    // Cleared so that Close frees the State without uninitialising an engine that never came up.
    state_->global = nullptr;
    Close();
    return false;
  }
  return true;
}

bool AqcCaptureEngine::Run(const std::vector<int16_t>& samples, const std::function<bool(Instance*)>& started,
                           const std::function<void(Instance*)>& afterPiece,
                           const std::function<void(Instance*)>& stopping) {
  if (state_ == nullptr) return false;
  E::AqcInstance* instance = nullptr;
  if (E::AQCCreateInstance(state_->global, &instance) != 0) return false;
  bool ok = E::AQCStart(instance) == 0;
  if (ok && started) ok = started(instance);
  const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
  const uint64_t total = samples.size() * 2;
  for (uint64_t at = 0; ok && at < total; at += kAqcCapturePieceBytes) {
    const uint64_t n = std::min<uint64_t>(kAqcCapturePieceBytes, total - at);
    // 8000 bytes go out as 3200 first, 3200 more and 1600 last. The test for the first piece wins,
    // so a recording of up to 3200 bytes is sent as first alone.
    const int32_t status = at == 0 ? E::kAqcPieceFirst : (at + n == total ? E::kAqcPieceLast : E::kAqcPieceMore);
    const E::AqcAudioData data{bytes + at, static_cast<int32_t>(n), 0, status};
    const int32_t written = E::AQCAudioWrite(instance, &data);
    if (written != 0) {
      std::fprintf(stderr, "AQCAudioWrite at byte %zu: %d\n", static_cast<size_t>(at), written);
    }
    ok = written == 0;
    if (ok && afterPiece) afterPiece(instance);
  }
  // Reached after a failed start, hook or write as well, so the instance is still stopped and
  // destroyed; `stopping` must therefore cope with a run that was cut short. From here ok can only
  // turn false, so an earlier failure is kept.
  if (stopping) stopping(instance);
  if (E::AQCStop(instance) != 0) ok = false;
  if (E::AQCDestoryInstance(state_->global, instance) != 0) ok = false;
  return ok;
}

}  // namespace Corvane::Tools
