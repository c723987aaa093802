// Test doubles of the audio-quality frame: recording test modules that the
// chain builds under the seven module names (through the chain's registrar
// seam), an allocator that quarantines what it is given back, and WAV-head
// builders. Signals and fixtures come from FeatureTestSupport.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engines/quality/AqcModels.h"
#include "engines/quality/AqcModule.h"
#include "engines/quality/AqcParam.h"
#include "engines/quality/AqcResult.h"
#include "engines/runtime/EngineTypes.h"

namespace Corvane::Engines::Testing {

// What a test module does; one per module name (AqcModuleKind).
struct TestModuleBehaviour {
  bool registrarFails = false;
  int32_t initAnswer = 0;
  int32_t processAnswer = 0;
  // The answer of Process for this 1-based call of the module only (0: none).
  int32_t processFailsAtCall = 0;
  int32_t endAnswer = 0;
  int32_t releaseAnswer = 0;
  int32_t resetAnswer = 0;
  // Process marks every buffered sample consumed, as the module that
  // measures every piece does.
  bool consume = true;
  // Bytes the module allocates on the engine heap at Init (freed at
  // Release), to show that what modules hold goes back.
  uint32_t initBytes = 64;
  // Items the module stores at End, as a check module does.
  std::vector<AqcResultItem> itemsAtEnd;
  // Process appends the piece's samples (at the input record's writePtr) to
  // TestModules::Captured().
  bool capture = false;
};

// One call of a test module.
struct ModuleEvent {
  int32_t kind;      // AqcModuleKind
  int32_t serial;    // 1, 2, ... in registrar order since the last ResetModuleLog
  char op;           // 'I' Init, 'P' Process, 'E' End, 'L' Release, 'R' Reset, 'D' Destroy
  uint32_t curBytes;  // of the input record at the call (Process and End)
  int32_t curStatus;
};

// The recording modules' shared log and behaviours (the modules are built
// by the chain from the registrars alone, so they live here).
class TestModules {
 public:
  static std::array<TestModuleBehaviour, kAqcModuleKinds>& Behaviour();
  static std::vector<ModuleEvent>& Log();
  static std::vector<int16_t>& Captured();
  // Behaviours back to their defaults, log empty, serials from 1.
  static void Reset();
  // The registrars, indexed by AqcModuleKind.
  static const AqcRegistrar* Registrars();
  // "V1:I P E" style summaries: the ops of the log as "<kind><serial><op>".
  static std::string Summary(const std::string& ops = "IPELRD");
};

// The short name letters of the seven kinds, in AqcModuleKind order:
// V (vad), W (vad pro), C (prop calc), S (speech eva), R (rate),
// M (mlp), X (exp dtct).
constexpr char kKindLetters[kAqcModuleKinds + 1] = "VWCSRMX";

// An allocator whose freed blocks stay readable (kept, not returned) until
// the object goes, so that a destroyed handle can be called again.
class QuarantineHost {
 public:
  QuarantineHost() = default;
  QuarantineHost(const QuarantineHost&) = delete;
  QuarantineHost& operator=(const QuarantineHost&) = delete;
  ~QuarantineHost();
  EngineInitParam Block();
  int64_t Outstanding() const { return _live; }

 private:
  static void* Alloc(void* user, uint32_t reserved, uint32_t size);
  static void Free(void* user, void* memory);
  static void* Open(void*, const char*) { return nullptr; }
  static int32_t Close(void*, void*) { return 0; }
  static int32_t Read(void*, void*, void*, int32_t, uint32_t) { return 0; }
  int64_t _live = 0;
  std::vector<void*> _all;
};

// Little-endian bytes of samples.
std::vector<uint8_t> PcmBytes(const std::vector<int16_t>& samples);
std::vector<int16_t> PcmSamples(const std::vector<uint8_t>& bytes);

// A WAV head of `headBytes` (44, 58, 60 or 90) bytes with the "data" tag at
// its row's place, the three tags, channels at 22, rate at 24, byte rate at
// 28, block align at 32 and bits at 34. Bytes between are zero.
std::vector<uint8_t> WavHead(uint32_t headBytes, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataBytes);

// The bytes of a whole file; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// The four model images of a chain with the trained voice-activity model:
// the voice-activity image read from `vadPath`, the analytic model set, no
// SVM image and a 64-byte stand-in network (0x5A bytes). `views` point
// into the object, which therefore is not copied.
struct TrainedModelImages {
  explicit TrainedModelImages(const std::string& vadPath);
  TrainedModelImages(const TrainedModelImages&) = delete;
  TrainedModelImages& operator=(const TrainedModelImages&) = delete;
  std::vector<uint8_t> vad;
  std::vector<uint8_t> modelSet;
  std::vector<uint8_t> network;
  AqcModelImage views[kAqcModelImageCount];
};

}  // namespace Corvane::Engines::Testing
