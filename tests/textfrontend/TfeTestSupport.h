// Test doubles of the text front-end: a 60000-byte block, an in-memory
// dictionary, a listener that records what it hears (and can clear the
// status at a chosen event), and a scripted driver in the place of the
// text-analysis module.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "evaluation/EvalTestHost.h"  // MemPackage
#include "textfrontend/TfeInstance.h"
#include "textfrontend/TfeInstanceInternal.h"

namespace Corvane::TextFrontEnd::Testing {

struct HeardEvent {
  const char* key;
  uint32_t number;
  const void* pointer;
};

struct Recorder {
  std::vector<HeardEvent> heard;
  // The 1-based event at which the listener clears the status; 0 never.
  uint32_t clearAt = 0;
  static void Listen(ResEnv* env, void* context, const char* key, TfeEventValue value);
};

// What the driver does in each run.
struct ScriptedDriver {
  Recorder* recorder = nullptr;
  // Appended to the seeded phone list.
  std::vector<uint16_t> phones;
  // A word of one unit over these bytes of abNormText.
  std::vector<uint8_t> word;
  uint16_t runFlags = 0;
  // Input bytes consumed per run (capped at the end of the text).
  uint32_t advance = 0xFFFFFFFFu;
  bool clearStatus = false;
  uint32_t runs = 0;
  static void Run(TfeInstance* instance, void* context);
  static void Listen(ResEnv* env, void* context, const char* key, TfeEventValue value);
  TfeTextAnalysis Seam();
};

class TfeBlock {
 public:
  TfeBlock();
  void* data() { return _bytes.get(); }
  uint8_t* bytes() { return _bytes.get(); }
  // Bytes of the block that were never written since Fill(): 60000 minus
  // the longest run of the fill pattern.
  uint32_t PeakUse() const;
  void Fill();

 private:
  std::unique_ptr<uint8_t[]> _bytes;
};

constexpr uint8_t kFillPattern = 0xA5;

}  // namespace Corvane::TextFrontEnd::Testing
