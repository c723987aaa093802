#include "evaluation/frontend/YatEnergyVad.h"

#include "engines/features/FixedMul.h"
#include "evaluation/core/YatBytes.h"

namespace Corvane::Evaluation {

namespace {

// ln(1024) in Q22: turns ln N into ln(1024 N).
constexpr int32_t kLn1024Q22 = 29072700;
// Q22 -> Q8.
constexpr int32_t kQ22ToQ8Shift = 14;
// 4, 10 and 11 nat in Q8: the offsets of the threshold divisors.
constexpr int64_t kFourNatsQ8 = 1024;
constexpr int64_t kTenNatsQ8 = 2560;
constexpr int64_t kElevenNatsQ8 = 2816;

// Run lengths (more than this many frames above the threshold) and the
// windows they are searched in.
constexpr int32_t kOnsetRun = 5;
constexpr int32_t kOnsetWindow = 20;
constexpr int32_t kConfirmRun = 4;
constexpr int32_t kConfirmWindow = 20;
constexpr int32_t kResumeRun = 3;
constexpr int32_t kResumeWindow = 50;
// Frames that endFrame runs ahead of the frame being decided.
constexpr int32_t kEndLead = 40;
// Frames averaged for a noise estimate.
constexpr int32_t kNoiseFrames = 3;

constexpr int32_t kStateWaiting = 0;
constexpr int32_t kStateConfirming = 1;
constexpr int32_t kStateSpeech = 2;
constexpr int32_t kStatePossibleEnd = 3;
constexpr int32_t kStateAfterEnd = 4;
constexpr int32_t kStateEnded = 5;

// Noise estimates are at least the energy floor; smaller values (only from
// direct calls of the threshold functions) are taken as the floor.
int32_t ClampNoise(int32_t noise) { return noise < kYatVadEnergyFloor ? kYatVadEnergyFloor : noise; }

// ln(1024 N) in Q8, between 3301 (N = 390) and 7275 (N = INT32_MAX).
// Q-domain: (Q22 + Q22) >> 14 = Q8.
int64_t LogNoiseQ8(int32_t noise) {
  const uint32_t n = static_cast<uint32_t>(ClampNoise(noise));
  return (static_cast<int64_t>(YatFixLn(n, 0)) + kLn1024Q22) >> kQ22ToQ8Shift;
}

// (factor N) / ((((L - offset)(L - 1024)) >> 8)) << 8, 64-bit, saturated.
int32_t DipThreshold(int32_t noise, int64_t factor, int64_t offset) {
  const int64_t n = ClampNoise(noise);
  const int64_t l = LogNoiseQ8(noise);
  // Q-domain: (Q8 * Q8) >> 8 = Q8. L >= 3301 for N >= 390, so the divisor is
  // at least (485 * 2277) >> 8 = 4314.
  const int64_t divisor = ((l - offset) * (l - kFourNatsQ8)) >> 8;
  // Energy / Q8 leaves energy / 256; the shift by 8 gives energy units.
  return Engines::SaturateToInt32((factor * n / divisor) * 256);
}

int32_t Slot(const YatEnergyVad* vad, int32_t frame) { return vad->history[frame % vad->historySize]; }

// Searches history[scan .. scan + window - 1] for a run of more than `need`
// frames above `threshold`; on success scan moves to the run's first frame.
bool Run(YatEnergyVad* vad, int32_t threshold, int32_t need, int32_t window) {
  int32_t run = 0;
  for (int32_t i = 0; i < window; ++i) {
    if (Slot(vad, vad->scan + i) > threshold) {
      ++run;
    } else {
      run = 0;
    }
    if (run > need) {
      vad->scan = vad->scan + i - need;
      return true;
    }
  }
  return false;
}

void SetDipThresholds(YatEnergyVad* vad) {
  vad->endThreshold = YatVadEndThreshold(vad->noise);
  vad->confirmThreshold = YatVadConfirmThreshold(vad->noise);
}

int32_t EndFrameFrom(const YatEnergyVad* vad, int32_t frame) {
  const int64_t lead = static_cast<int64_t>(frame) + kEndLead;
  return lead < vad->received ? static_cast<int32_t>(lead) : vad->received;
}

// More than silenceFrames frames received after endFrame.
bool SilenceOver(const YatEnergyVad* vad) {
  return static_cast<int64_t>(vad->endFrame) + vad->silenceFrames < vad->received;
}

// The onset test of the two waiting states, over a full onset window: a run
// above the start threshold makes the run's first frame the candidate start
// and moves on to confirming (true); otherwise the oldest undecided frame is
// decided as non-speech and the noise is estimated again from the next
// frames (false).
bool OnsetOrSkip(YatEnergyVad* vad) {
  if (Run(vad, vad->startThreshold, kOnsetRun, kOnsetWindow)) {
    SetDipThresholds(vad);
    vad->candidate = vad->scan;
    vad->state = kStateConfirming;
    return true;
  }
  vad->decided += 1;
  vad->noise = 0;
  vad->scan = vad->decided + 1;
  return false;
}

// The decision steps over the frames received but not yet decided.
int32_t Decide(YatEnergyVad* vad) {
  int32_t decision = kYatVadNothing;
  while (vad->decided < vad->received) {
    if (vad->noise == 0) {
      if (vad->received - vad->decided < kNoiseFrames) return decision;
      const int64_t sum = static_cast<int64_t>(Slot(vad, vad->decided)) + Slot(vad, vad->decided + 1) +
                          Slot(vad, vad->decided + 2);
      vad->noise = static_cast<int32_t>(sum / kNoiseFrames);
      vad->scan = vad->decided + 1;
      vad->startThreshold = YatVadStartThreshold(vad->noise);
    }
    // Set by the steps that fall back to waiting: the end test follows.
    bool endTest = false;
    switch (vad->state) {
      case kStateWaiting:
        if (vad->received - vad->scan < kOnsetWindow) return decision;
        if (OnsetOrSkip(vad)) break;
        if (vad->responseFrames != -1 && static_cast<int64_t>(vad->decided) + 1 > vad->responseFrames &&
            vad->noSpeechYet == -1) {
          decision = kYatVadResponseTimeout;
        }
        endTest = true;
        break;
      case kStateConfirming:
        if (vad->received - vad->scan < kConfirmWindow) return decision;
        if (Run(vad, vad->confirmThreshold, kConfirmRun, kConfirmWindow)) {
          vad->decided = vad->candidate;
          vad->scan = vad->candidate + 1;
          vad->noSpeechYet = 0;
          vad->endFrame = EndFrameFrom(vad, vad->candidate);
          vad->state = kStateSpeech;
          return kYatVadSpeechStart;
        }
        vad->decided += 1;
        vad->noise = 0;
        vad->state = kStateWaiting;
        vad->scan = vad->decided + 1;
        endTest = true;
        break;
      case kStateSpeech:
        if (Slot(vad, vad->decided) < vad->startThreshold) {
          vad->state = kStatePossibleEnd;
          vad->scan = vad->decided + 1;
        } else {
          vad->decided += 1;
        }
        vad->endFrame = EndFrameFrom(vad, vad->decided);
        decision = kYatVadInSpeech;
        break;
      case kStatePossibleEnd:
        vad->endFrame = EndFrameFrom(vad, vad->decided);
        if (vad->received - vad->scan < kResumeWindow) return decision;
        if (Run(vad, vad->endThreshold, kResumeRun, kResumeWindow)) {
          vad->decided += 1;
          vad->state = kStateSpeech;
          decision = kYatVadInSpeech;
          break;
        }
        vad->scan = vad->decided + 1;
        vad->endSeen = -1;
        vad->noise = 0;
        vad->state = kStateAfterEnd;
        return kYatVadProvisionalEnd;
      case kStateAfterEnd:
        if (SilenceOver(vad)) {
          vad->state = kStateEnded;
          return kYatVadSpeechEnd;
        }
        if (vad->received - vad->scan < kOnsetWindow) return decision;
        OnsetOrSkip(vad);
        break;
      default:
        // Ended: nothing more until the next reset.
        return kYatVadNothing;
    }
    if (endTest && SilenceOver(vad) && vad->endSeen == -1) {
      vad->state = kStateEnded;
      return kYatVadSpeechEnd;
    }
  }
  return decision;
}

}  // namespace

int32_t YatVadStartThreshold(int32_t noise) {
  const int64_t n = ClampNoise(noise);
  // Energy / Q8 leaves energy / 256, shifted back by 8; L - 1024 >= 2277
  // for N >= 390.
  return Engines::SaturateToInt32((60 * n / (LogNoiseQ8(noise) - kFourNatsQ8)) * 256);
}

int32_t YatVadEndThreshold(int32_t noise) { return DipThreshold(noise, 1200, kElevenNatsQ8); }

int32_t YatVadConfirmThreshold(int32_t noise) { return DipThreshold(noise, 1300, kTenNatsQ8); }

int32_t YatVadFrameEnergy(const int16_t* samples) {
  int64_t sum = 0;
  for (int32_t i = 0; i < kYatVadFrameLength; ++i) sum += samples[i];
  // Truncating division: a negative sum rounds toward zero.
  const int64_t mean = sum / kYatVadFrameLength;
  int64_t acc = 0;
  for (int32_t i = 1; i < kYatVadFrameLength; ++i) {
    const int64_t d = samples[i] - mean;
    acc += (d * d + 512) >> 10;
  }
  return Engines::SaturateToInt32((acc >> 1) + kYatVadEnergyFloor);
}

OrvuCode YatVadCreate(YatEnergyVad* vad, YatCore* heap) {
  if (vad == nullptr || heap == nullptr) return qvORVU_ERR_STATE;
  YatMemZero(sizeof(YatEnergyVad), vad);
  vad->heap = heap;
  vad->frameLength = kYatVadFrameLength;
  vad->historySize = kYatVadHistorySize;
  vad->responseFrames = kYatVadDefaultResponseFrames;
  vad->silenceFrames = kYatVadDefaultSilenceFrames;
  vad->history = static_cast<int32_t*>(
      YatHeapAlloc(heap, static_cast<uint32_t>(kYatVadHistorySize) * static_cast<uint32_t>(sizeof(int32_t))));
  if (vad->history == nullptr) return qvORVU_ERR_MEMORY;
  return qvORVU_OK;
}

void YatVadDestroy(YatEnergyVad* vad) {
  if (vad == nullptr || vad->history == nullptr) return;
  YatHeapFree(vad->heap, vad->history);
  vad->history = nullptr;
}

void YatVadReset(YatEnergyVad* vad) {
  if (vad == nullptr) return;
  vad->noise = 0;
  vad->startThreshold = 0;
  vad->endThreshold = 0;
  vad->confirmThreshold = 0;
  vad->decided = 0;
  vad->received = 0;
  vad->candidate = 0;
  vad->endFrame = 0;
  vad->scan = 0;
  vad->state = kStateWaiting;
  vad->endSeen = 0;
  vad->noSpeechYet = -1;
}

OrvuCode YatVadSetSilWaitTime(YatEnergyVad* vad, int32_t ms) {
  if (vad == nullptr) return qvORVU_ERR_STATE;
  // 64-bit: ms - 500 passes INT32_MIN for ms near it.
  const int64_t frames = (static_cast<int64_t>(ms) - 500) / 10;
  if (frames < 0) return qvORVU_ERR_ARGUMENT;
  vad->silenceFrames = static_cast<int32_t>(frames);
  return qvORVU_OK;
}

OrvuCode YatVadProcess(YatEnergyVad* vad, const int16_t* samples, int32_t* decision) {
  if (vad == nullptr || vad->history == nullptr) return qvORVU_ERR_STATE;
  if (samples == nullptr || decision == nullptr) return qvORVU_ERR_ARGUMENT;
  vad->history[vad->received % vad->historySize] = YatVadFrameEnergy(samples);
  vad->received += 1;
  *decision = Decide(vad);
  return qvORVU_OK;
}

}  // namespace Corvane::Evaluation
