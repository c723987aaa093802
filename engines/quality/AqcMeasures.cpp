/*
 * Prepares, renews and frees the measurement record, whose only owned memory is the frameLevels
 * array. Setup clears the record without freeing anything, so a record that already holds an array
 * must go through release first, which is the order the reset keeps.
 */
#include "engines/quality/AqcMeasures.h"

#include <cstring>

#include "engines/quality/AqcCodes.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {

int32_t AqcMeasuresSetup(AqcMeasures* measures, EngineRuntime* runtime) {
  if (measures == nullptr) return kAqcMissingRecord;
  std::memset(measures, 0, sizeof *measures);
  measures->runtime = runtime;
  measures->speechPeak = kAqcPeakStart;
  measures->nonSpeechPeak = kAqcPeakStart;
  measures->speechTrough = kAqcTroughStart;
  measures->nonSpeechTrough = kAqcTroughStart;
  measures->frameLevels = static_cast<float*>(RtAlloc(runtime, kAqcFrameLevelsInitial * sizeof(float)));
  if (measures->frameLevels == nullptr) return kAqcNoBufferMemory;
  measures->frameLevelsCapacity = kAqcFrameLevelsInitial;
  return kRtOk;
}

int32_t AqcMeasuresReset(AqcMeasures* measures) {
  if (measures == nullptr) return kAqcMissingRecord;
  EngineRuntime* runtime = measures->runtime;
  AqcMeasuresRelease(measures);
  return AqcMeasuresSetup(measures, runtime);
}

void AqcMeasuresRelease(AqcMeasures* measures) {
  if (measures == nullptr) return;
  RtFree(measures->runtime, measures->frameLevels);
  // Cleared so that a second release hands RtFree a null pointer and not the freed address.
  measures->frameLevels = nullptr;
  measures->frameLevelsCapacity = 0;
}

}  // namespace Corvane::Engines
