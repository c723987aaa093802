#include "engines/vad/VadDoubleThreshold.h"

#include <cstring>

#include "engines/runtime/EngineRuntime.h"
#include "engines/runtime/FixLog.h"
#include "engines/vad/VadDetector.h"
#include "engines/vad/VadDoubleThresholdInternal.h"
#include "engines/vad/VadParam.h"

namespace Corvane::Engines {

namespace {

constexpr int32_t kResultOk = 0;
constexpr int32_t kResultBadArgument = 3;
constexpr int32_t kResultNoMemory = 7;

// Frames the level is estimated from, and the windows and run lengths of the
// run tests: a run must be longer than its k, i.e. k + 1 frames in a row.
constexpr int32_t kEstimateFrames = 3;
constexpr int32_t kOnsetWindow = 20;
constexpr int32_t kOnsetRun = 5;
constexpr int32_t kConfirmWindow = 20;
constexpr int32_t kConfirmRun = 4;
constexpr int32_t kPauseWindow = 50;
constexpr int32_t kPauseRun = 3;
constexpr int32_t kRestartWindow = 20;
constexpr int32_t kRestartRun = 5;

// 10 * ln 2 in Q22: added to ln N, it makes ln(1024 N).
constexpr int32_t kLn1024Q22 = 29072700;

int32_t SaturateToInt32(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int32_t Min32(int32_t a, int32_t b) { return a < b ? a : b; }

// The history entry of frame k (k >= 0; the machine never reads further
// back than its 400 frames).
int32_t EnergyAt(const VadDoubleThreshold& dt, int32_t k) {
  return dt.energies[static_cast<uint32_t>(k) % static_cast<uint32_t>(dt.historyLength)];
}

// factor * N / divisor, shifted left by 8, for N > 0 and divisor > 0. The
// products 60 N, 1200 N and 1300 N pass 2^31 from a level of about 1.7
// million (a background near -21 dBFS) on: they are taken in 64 bits, and
// the result is held at INT32_MAX.
int32_t ScaledQuotient(int64_t factor, int32_t noiseLevel, int64_t divisor) {
  const int64_t quotient = factor * int64_t{noiseLevel} / divisor;  // truncated toward 0
  return SaturateToInt32(quotient * 256);
}

// Run test R(thr, k, m) from the search start: succeeds at the first run of
// more than k consecutive frames above `threshold` among the m frames from
// s on, moving s to the run's first frame; fails otherwise, s unchanged.
bool RunAbove(VadDoubleThreshold& dt, int32_t threshold, int32_t k, int32_t m) {
  int32_t run = 0;
  for (int32_t i = 0; i < m; ++i) {
    if (EnergyAt(dt, dt.searchStart + i) > threshold) {
      ++run;
      if (run > k) {
        dt.searchStart = dt.searchStart + i - k;
        return true;
      }
    } else {
      run = 0;
    }
  }
  return false;
}

void SetSpeechThresholds(VadDoubleThreshold& dt) {
  const VadDtThresholds thresholds = VadDtThresholdsForLevel(dt.noiseLevel);
  dt.speechThreshold = thresholds.speech;
  dt.onsetThreshold = thresholds.speech;
}

void SetOnsetThresholds(VadDoubleThreshold& dt) {
  const VadDtThresholds thresholds = VadDtThresholdsForLevel(dt.noiseLevel);
  dt.pauseThreshold = thresholds.pause;
  dt.confirmThreshold = thresholds.confirm;
}

// Gives up the frame being decided: the next frame starts a fresh estimate.
void Advance(VadDoubleThreshold& dt) {
  dt.decidePosition += 1;
  dt.noiseLevel = 0;
  dt.searchStart = dt.decidePosition + 1;
}

// The onset search of the non-speech and closed states: a run of more than
// `run` frames above `threshold` among the `window` frames from s makes s the
// onset of a candidate; without one the frame being decided is given up.
// Returns false, changing nothing, while fewer than `window` frames are
// stored from s on (the machine waits).
bool SeekOnset(VadDoubleThreshold& dt, int32_t threshold, int32_t run, int32_t window) {
  if (dt.storedFrames - dt.searchStart < window) return false;
  if (RunAbove(dt, threshold, run, window)) {
    SetOnsetThresholds(dt);
    dt.onsetPosition = dt.searchStart;
    dt.state = kVadStepCandidate;
  } else {
    Advance(dt);
  }
  return true;
}

// Runs while undecided frames are stored; a "wait" returns until more
// energies arrive. q never passes n (each branch that advances q has a
// stored frame beyond it), so the loop runs on q < n.
void RunMachine(VadDoubleThreshold& dt) {
  while (dt.decidePosition < dt.storedFrames) {
    const int32_t q = dt.decidePosition;
    const int32_t n = dt.storedFrames;
    if (dt.noiseLevel == 0) {
      if (n - q < kEstimateFrames) return;
      const int64_t sum = int64_t{EnergyAt(dt, q)} + EnergyAt(dt, q + 1) + EnergyAt(dt, q + 2);
      dt.noiseLevel = SaturateToInt32(sum / kEstimateFrames);
      if (dt.noiseLevel <= 0) {
        dt.noiseLevel = 0;
        dt.decidePosition += 1;
        return;
      }
      dt.searchStart = q + 1;
      SetSpeechThresholds(dt);
    }
    switch (dt.state) {
      case kVadStepNonSpeech:
        if (!SeekOnset(dt, dt.onsetThreshold, kOnsetRun, kOnsetWindow)) return;
        break;
      case kVadStepCandidate:
        if (n - dt.searchStart < kConfirmWindow) return;
        if (RunAbove(dt, dt.confirmThreshold, kConfirmRun, kConfirmWindow)) {
          dt.decidePosition = dt.onsetPosition;
          dt.searchStart = dt.onsetPosition + 1;
          dt.speechEnd = Min32(dt.onsetPosition, n);
          dt.state = kVadStepSpeech;
          return;
        }
        dt.state = kVadStepNonSpeech;
        Advance(dt);
        break;
      case kVadStepSpeech:
        if (EnergyAt(dt, q) < dt.speechThreshold) {
          dt.state = kVadStepPause;
          dt.searchStart = q + 1;
        } else {
          dt.decidePosition += 1;
        }
        dt.speechEnd = Min32(dt.decidePosition, n);
        break;
      case kVadStepPause:
        dt.speechEnd = Min32(q, n);
        if (n - dt.searchStart < kPauseWindow) return;
        if (RunAbove(dt, dt.pauseThreshold, kPauseRun, kPauseWindow)) {
          dt.decidePosition += 1;
          dt.state = kVadStepSpeech;
          break;
        }
        dt.state = kVadStepClosed;
        dt.searchStart = q + 1;
        dt.noiseLevel = 0;
        return;
      case kVadStepClosed:
        if (!SeekOnset(dt, dt.speechThreshold, kRestartRun, kRestartWindow)) return;
        break;
      default:  // kVadStepFrozen: the model decides
        return;
    }
  }
}

const VadDetectorOps kDoubleThresholdOps = {
    VadDoubleThresholdCreate,  VadDoubleThresholdReset,   VadDoubleThresholdReset,
    VadDoubleThresholdStep,    VadDoubleThresholdDestroy, VadDoubleThresholdConfirm,
};

}  // namespace

VadDtThresholds VadDtThresholdsForLevel(int32_t noiseLevel) {
  VadDtThresholds thresholds = {INT32_MAX, INT32_MAX, INT32_MAX};
  if (noiseLevel <= 0) return thresholds;
  // Q8: l = 256 ln(1024 N) (Q22 >> 14); 1774 for N = 1, 3301 for the floor
  // level 390, below 7300 for every 32-bit level.
  const int32_t l = (RtFixLog(static_cast<uint32_t>(noiseLevel), 0) + kLn1024Q22) >> 14;
  // Each threshold follows a curve with a pole where its divisor reaches 0
  // (l = 1024, 2816 and 2560: levels near 0.05, 58 and 21). Energies start
  // at 390, so measured levels lie far above every pole; a level at or below
  // a pole would divide by zero or by a negative value. There the threshold
  // is held at INT32_MAX, the value the curve tends to at its pole: no frame
  // exceeds it.
  const int64_t above1024 = l - 1024;
  const int64_t above2816 = l - 2816;
  const int64_t above2560 = l - 2560;
  if (above1024 <= 0) return thresholds;
  thresholds.speech = ScaledQuotient(60, noiseLevel, above1024);
  // Q-domain: (Q8 * Q8) >> 8 = Q8.
  if (above2816 > 0) thresholds.pause = ScaledQuotient(1200, noiseLevel, (above1024 * above2816) >> 8);
  if (above2560 > 0) thresholds.confirm = ScaledQuotient(1300, noiseLevel, (above1024 * above2560) >> 8);
  return thresholds;
}

int32_t VadDtFrameEnergy(const int16_t* frame, int32_t frameSamples, int32_t sampleRateHz) {
  int64_t sum = 0;
  for (int32_t i = 0; i < frameSamples; ++i) sum += frame[i];
  const int64_t mean = sum / frameSamples;  // truncated toward 0
  // (x - mean)^2 reaches 65535^2 > 2^31: 64 bits. The first sample is left
  // out of the energy (not of the mean).
  int64_t energy = 0;
  for (int32_t i = 1; i < frameSamples; ++i) {
    const int64_t difference = frame[i] - mean;
    energy += (difference * difference + 512) >> 10;
  }
  // 16 kHz frames hold twice the samples: halved, so both rates measure the
  // same level alike.
  if (sampleRateHz == 16000) energy >>= 1;
  return SaturateToInt32(energy + kVadDtEnergyFloor);
}

int32_t VadDoubleThresholdCreate(void** outState, const VadParam* param, EngineRuntime* runtime) {
  if (outState == nullptr || param == nullptr || runtime == nullptr) return kResultBadArgument;
  int32_t frameSamples = 0;
  if (param->sampleRateHz == 8000) {
    frameSamples = 200;
  } else if (param->sampleRateHz == 16000) {
    frameSamples = 400;
  } else {
    return kResultBadArgument;
  }
  auto* dt = static_cast<VadDoubleThreshold*>(RtAlloc(runtime, sizeof(VadDoubleThreshold)));
  if (dt == nullptr) return kResultNoMemory;
  std::memset(dt, 0, sizeof(VadDoubleThreshold));
  dt->energies = static_cast<int32_t*>(RtAlloc(runtime, kVadDtHistoryFrames * sizeof(int32_t)));
  if (dt->energies == nullptr) {
    RtFree(runtime, dt);
    return kResultNoMemory;
  }
  dt->owner = runtime;
  dt->frameSamples = frameSamples;
  dt->sampleRateHz = param->sampleRateHz;
  VadDoubleThresholdReset(dt);
  *outState = dt;
  return kResultOk;
}

int32_t VadDoubleThresholdReset(void* state) {
  if (state == nullptr) return kResultBadArgument;
  auto* dt = static_cast<VadDoubleThreshold*>(state);
  dt->historyLength = kVadDtHistoryFrames;
  std::memset(dt->energies, 0, kVadDtHistoryFrames * sizeof(int32_t));
  dt->decidePosition = 0;
  dt->storedFrames = 0;
  dt->onsetPosition = 0;
  dt->speechEnd = 0;
  dt->searchStart = 0;
  dt->noiseLevel = 0;
  dt->speechThreshold = 0;
  dt->onsetThreshold = 0;
  dt->pauseThreshold = 0;
  dt->confirmThreshold = 0;
  dt->state = kVadStepNonSpeech;
  return kResultOk;
}

int32_t VadDoubleThresholdStep(void* state, int16_t* outResult, int32_t* inoutPosition, const int16_t* frame,
                               uint8_t /*inputPhase: not used by this detector*/) {
  if (state == nullptr || outResult == nullptr || inoutPosition == nullptr || frame == nullptr) {
    return kResultBadArgument;
  }
  auto* dt = static_cast<VadDoubleThreshold*>(state);
  dt->energies[static_cast<uint32_t>(dt->storedFrames) % static_cast<uint32_t>(dt->historyLength)] =
      VadDtFrameEnergy(frame, dt->frameSamples, dt->sampleRateHz);
  dt->storedFrames += 1;
  RunMachine(*dt);
  *inoutPosition = dt->searchStart > dt->speechEnd ? dt->searchStart : dt->speechEnd;
  *outResult = static_cast<int16_t>(dt->state);
  return kResultOk;
}

void VadDoubleThresholdDestroy(void* state) {
  if (state == nullptr) return;
  auto* dt = static_cast<VadDoubleThreshold*>(state);
  EngineRuntime* runtime = dt->owner;
  RtFree(runtime, dt->energies);
  RtFree(runtime, dt);
}

int32_t VadDoubleThresholdConfirm(void* state, int16_t modelResult) {
  if (state == nullptr) return kResultBadArgument;
  auto* dt = static_cast<VadDoubleThreshold*>(state);
  switch (modelResult) {
    case kVadModelRejected:
      dt->noiseLevel = 0;
      dt->state = kVadStepNonSpeech;
      return kResultOk;
    case kVadModelConfirmed:
      dt->state = kVadStepSpeech;
      return kResultOk;
    case kVadModelDeciding:
      dt->state = kVadStepFrozen;
      return kResultOk;
    default:
      return kResultBadArgument;
  }
}

const VadDetectorOps& VadDoubleThresholdOps() { return kDoubleThresholdOps; }

}  // namespace Corvane::Engines
