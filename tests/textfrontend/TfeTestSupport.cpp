/*
 * Plays the text analysis for tests and measures how much of a block was used. Seam() hands out
 * the driver as its own context; each Run fills instance->pRecord and moves the input position,
 * while Listen forwards events to the Recorder, if one is set. Driver and recorder are passed as
 * raw pointers, so they must outlive their use.
 */
#include "textfrontend/TfeTestSupport.h"

#include <algorithm>
#include <cstring>

namespace Corvane::TextFrontEnd::Testing {

void Recorder::Listen(ResEnv* env, void* context, const char* key, TfeEventValue value) {
  auto* self = static_cast<Recorder*>(context);
  self->heard.push_back(HeardEvent{key, value.number, value.pointer});
  // Checked after the push, so the event that clears the status is itself recorded.
  if (self->clearAt != 0 && self->heard.size() == self->clearAt) {
    env->status = 0;
  }
}

void ScriptedDriver::Run(TfeInstance* instance, void* context) {
  auto* self = static_cast<ScriptedDriver*>(context);
  // Counted before the early return, so a run that clears the status counts too.
  ++self->runs;
  if (self->clearStatus) {
    instance->pEnv->status = 0;
    return;
  }
  TfeSentence* record = instance->pRecord;
  for (uint16_t phone : self->phones) {
    record->anPhone[record->nPhoneCount++] = phone;
  }
  if (!self->word.empty()) {
    std::memcpy(record->abNormText, self->word.data(), self->word.size());
    record->nNormTextLen = static_cast<uint16_t>(self->word.size());
    record->nWordCount = 1;
    record->anWordUnitCount[0] = 1;
    record->nUnitCount = 1;
    record->anUnitTextLen[0] = static_cast<uint16_t>(self->word.size());
  }
  instance->nRunFlags = self->runFlags;
  const uint32_t left = instance->nInputEnd - instance->nInputPos;
  const uint32_t step = std::min(left, self->advance);
  instance->nInputPos += step;
  instance->nTextReadOffset += step;
}

void ScriptedDriver::Listen(ResEnv* env, void* context, const char* key, TfeEventValue value) {
  auto* self = static_cast<ScriptedDriver*>(context);
  if (self->recorder != nullptr) {
    Recorder::Listen(env, self->recorder, key, value);
  }
}

// The run and the listener share the module's context, as a module's do.
TfeTextAnalysis ScriptedDriver::Seam() { return TfeTextAnalysis{this, Run, Listen}; }

TfeBlock::TfeBlock() : _bytes(new uint8_t[kTfeBlockBytes]) { Fill(); }

void TfeBlock::Fill() { std::memset(_bytes.get(), kFillPattern, kTfeBlockBytes); }

uint32_t TfeBlock::PeakUse() const {
  uint32_t longest = 0;
  uint32_t run = 0;
  for (uint32_t i = 0; i < kTfeBlockBytes; ++i) {
    // A written byte that happens to equal the pattern only matters if it extends the longest run.
    // With 20000 untouched bytes in a row as the longest run, the result is 40000.
    run = _bytes[i] == kFillPattern ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return kTfeBlockBytes - longest;
}

}  // namespace Corvane::TextFrontEnd::Testing
