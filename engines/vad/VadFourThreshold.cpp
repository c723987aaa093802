#include "engines/vad/VadFourThreshold.h"

#include <cstdint>

#include "engines/features/FeatureTables.h"
#include "engines/runtime/EngineRuntime.h"
#include "engines/runtime/FixLog.h"
#include "engines/runtime/FixedPoint.h"
#include "engines/vad/VadDetector.h"
#include "engines/vad/VadFourThresholdInternal.h"
#include "engines/vad/VadParam.h"

namespace Corvane::Engines {
namespace {

// Q11 dB offsets: 2048 is 1 dB.
constexpr int32_t kClusterStartOffsetQ11 = 205;  // centres start at m -+ 0.1 dB
constexpr int32_t kDeviationMarginQ11 = 819;     // 0.4: D1 against W + 0.4
constexpr int32_t kNarrowSpreadQ11 = 14336;      // 7 dB
constexpr int32_t kWideSpreadQ11 = 24576;        // 12 dB
constexpr int32_t kClusterRounds = 11;

// Frame counts of the segment rules.
constexpr int32_t kCloseFrames = 35;      // a segment closes 35 frames after d
constexpr int32_t kConfirmFrames = 20;    // high for 20 frames from its start
constexpr int32_t kShortBurstFrames = 10; // a burst below 10 frames is ignored
constexpr int32_t kRiseJoinFrames = 3;    // a 2->3 within 3 frames of 1->2
constexpr int32_t kFallJoinFrames = 11;   // a 4->1 within 11 frames of 3->4
constexpr int32_t kEndJoinFrames = 2;

constexpr int32_t kSaturatedAcc = INT32_MAX;

int32_t SaturateToInt32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int32_t Abs32(int32_t v) { return v < 0 ? -v : v; }
int32_t Max32(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Min32(int32_t a, int32_t b) { return a < b ? a : b; }

// Every read of the energy history goes through here, so that the probe of
// the tests sees each index read.
int32_t EnergyAt(const VadFourThreshold* s, int32_t position) {
  if (s->energyProbe != nullptr && s->energyProbe->onRead != nullptr) {
    s->energyProbe->onRead(s->energyProbe->user, position, s->storedCount);
  }
  return s->energyQ11[static_cast<uint32_t>(position) % kVadFourHistoryFrames];
}

// The history holds frames n - 1024 .. n - 1. An anchor further behind would
// make the tracking re-read overwritten energies after a close (p = d), so it
// is raised to the oldest frame held.
void RaiseLaggingAnchor(VadFourThreshold* s) {
  if (static_cast<int64_t>(s->storedCount) - s->anchor > kVadFourHistoryFrames) {
    s->anchor = s->storedCount - kVadFourHistoryFrames;
  }
}

// The machine back in its low state with no code and no loud frame seen: on
// a reset, a close and a rejection by the model.
void ReturnToLow(VadFourMachine* m) {
  m->loudFlag = 0;
  m->state = kVadFourStateLow;
  m->previousState = kVadFourStateLow;
  m->code = 0;
}

void ResetMachine(VadFourMachine* m) {
  ReturnToLow(m);
  m->pendingFlag = 0;
  m->thresholdsReadyFlag = 0;
  m->segmentPhase = kVadFourSegmentNone;
  m->meanQ11 = 0;
  m->lowCentreQ11 = 0;
  m->highCentreQ11 = 0;
  m->globalDeviationQ11 = 0;
  m->withinDeviationQ11 = 0;
  m->th0Q11 = 0;
  m->th1Q11 = 0;
  m->th2Q11 = 0;
  m->th3Q11 = 0;
  m->pendingStart = -1;
  m->pendingEnd = -1;
  m->risePosition = -1;
  m->fallPosition = -1;
  m->last12 = -1;
  m->last23 = -1;
  m->last34 = -1;
  m->last41 = -1;
}

// g = 2^30 / (512 sigma' x 50) with sigma' = sqrt(v), v the variance of the
// 50 energies over 1024 (plus 1): about 2^26 / (50 sigma), so that
// (sum |e - m|) x g >> 15 is 2048 x (mean absolute deviation) / sigma.
int32_t DeviationGain(uint32_t v) {
  // Normalise v (>= 1) to [2^30, 2^32): h counts half the shift.
  int32_t h = 0;
  if ((v & 0xFFFF0000u) == 0) {
    v <<= 16;
    h += 8;
  }
  if ((v & 0xFF000000u) == 0) {
    v <<= 8;
    h += 4;
  }
  if ((v & 0xF0000000u) == 0) {
    v <<= 4;
    h += 2;
  }
  if ((v & 0xC0000000u) == 0) {
    v <<= 2;
    h += 1;
  }
  // Q15 sqrt(v / 2^32), 16384..32768.
  const int32_t entry = FeatureTablesGet().sqrtQ15[(v - 0x3FE00001u) >> 22];
  // (entry << 15) is at most 2^30; >> h undoes the normalisation; the result
  // is 512 sqrt(v) >= 512, so the divisor is at least 25600.
  const int32_t rootQ9 = ((entry << 15) >> h) >> 5;
  return (int32_t{1} << 30) / (rootQ9 * kVadFourInitFrames);
}

// Once, over the 50 energies from d.
void InitThresholds(VadFourThreshold* s) {
  VadFourMachine* m = &s->machine;
  const int32_t d = s->anchor;
  int64_t sum = 0;
  for (int32_t i = 0; i < kVadFourInitFrames; ++i) sum += EnergyAt(s, d + i);
  const int32_t mean = static_cast<int32_t>(sum / kVadFourInitFrames);

  // Energies lie within 118000..239000, so |e - m| < 2^17 and these sums are
  // far inside their types.
  int64_t dev = 0;
  int64_t squares = 0;
  for (int32_t i = 0; i < kVadFourInitFrames; ++i) {
    const int32_t diff = EnergyAt(s, d + i) - mean;
    dev += Abs32(diff);
    const int64_t scaled = diff >> 3;  // Q-domain: Q11 >> 3 = Q8
    squares += (scaled * scaled) >> 4;
  }
  const int64_t variance = squares / kVadFourInitFrames + 1;
  const uint32_t v = variance > INT32_MAX ? static_cast<uint32_t>(INT32_MAX)
                                          : static_cast<uint32_t>(variance);
  const int32_t g = DeviationGain(v);

  // Two-means clustering; a tie goes to the high centre, an empty cluster
  // takes the global mean.
  int32_t lo = mean - kClusterStartOffsetQ11;
  int32_t hi = mean + kClusterStartOffsetQ11;
  int64_t w = 0;
  for (int32_t round = 0; round < kClusterRounds; ++round) {
    int64_t sumLo = 0;
    int64_t sumHi = 0;
    int32_t countLo = 0;
    int32_t countHi = 0;
    w = 0;
    for (int32_t i = 0; i < kVadFourInitFrames; ++i) {
      const int32_t e = EnergyAt(s, d + i);
      const int32_t toLo = Abs32(e - lo);
      const int32_t toHi = Abs32(e - hi);
      if (toHi <= toLo) {
        sumHi += e;
        ++countHi;
        w += toHi;
      } else {
        sumLo += e;
        ++countLo;
        w += toLo;
      }
    }
    const int32_t newLo = countLo != 0 ? static_cast<int32_t>(sumLo / countLo) : mean;
    const int32_t newHi = countHi != 0 ? static_cast<int32_t>(sumHi / countHi) : mean;
    const bool changed = newLo != lo || newHi != hi;
    lo = newLo;
    hi = newHi;
    if (!changed) break;
  }

  // Over their ranges (dev and w up to 50 x 2^17, g up to 41943) the
  // products pass 2^31: 64 bits, saturated into the 32-bit fields.
  const int32_t d1 = SaturateToInt32((dev * g) >> 15);
  const int32_t within = SaturateToInt32((w * g) >> 15);
  const int32_t spread = hi - lo;

  m->meanQ11 = mean;
  m->lowCentreQ11 = lo;
  m->highCentreQ11 = hi;
  m->globalDeviationQ11 = d1;
  m->withinDeviationQ11 = within;
  if (d1 < within + kDeviationMarginQ11 && spread < kNarrowSpreadQ11) {
    // One cluster: 2, 5, 3 and 8 dB above the mean.
    m->th0Q11 = mean + 4096;
    m->th1Q11 = mean + 10240;
    m->th2Q11 = mean + 6144;
    m->th3Q11 = mean + 16384;
  } else if (d1 > within + kDeviationMarginQ11 && spread > kWideSpreadQ11) {
    // Two clear clusters: 0.1, 0.3, 0.2 and 0.6 of the spread above lo.
    // spread < 2^17, so spread x 1229 stays below 2^28.
    m->th0Q11 = lo + ((spread * 205) >> 11);
    m->th1Q11 = lo + ((spread * 614) >> 11);
    m->th2Q11 = lo + ((spread * 410) >> 11);
    m->th3Q11 = lo + ((spread * 1229) >> 11);
  } else {
    const int32_t base = mean <= lo + ((spread * 410) >> 11) ? mean : lo;
    m->th0Q11 = base + 2048;
    m->th1Q11 = base + 8192;
    m->th2Q11 = base + 4096;
    m->th3Q11 = base + 16384;
  }
}

// One move of the machine for energy e; returns the transition code.
uint8_t MachineMove(VadFourMachine* m, int32_t e) {
  if (e >= m->th3Q11) m->loudFlag = -1;
  const uint8_t from = m->state;
  uint8_t to = from;
  switch (from) {
    case kVadFourStateLow:
      to = e < m->th0Q11 ? kVadFourStateLow : kVadFourStateRising;
      break;
    case kVadFourStateRising:
      if (e >= m->th1Q11) {
        to = kVadFourStateHigh;
      } else if (e >= m->th0Q11) {
        to = kVadFourStateRising;
      } else {
        to = kVadFourStateLow;
      }
      break;
    case kVadFourStateHigh:
      to = e < m->th1Q11 ? kVadFourStateFalling : kVadFourStateHigh;
      break;
    case kVadFourStateFalling:
      if (e >= m->th1Q11) {
        to = kVadFourStateHigh;
      } else if (e < m->th2Q11) {
        to = kVadFourStateLow;
      } else {
        to = kVadFourStateFalling;
      }
      break;
    default:
      // Frozen for the model: no move, the code stays.
      return m->code;
  }
  m->previousState = from;
  m->state = to;
  m->code = static_cast<uint8_t>(10 * from + to);
  return m->code;
}

int64_t BytesAt(const VadFourThreshold* s, int32_t position) {
  return static_cast<int64_t>(s->machine.shiftBytes) * position;
}

void SegmentBegin(VadFourThreshold* s, int32_t x) {
  VadFourSegment* seg = &s->segment;
  seg->start = Max32(s->anchor, x);
  if (seg->startedFlag == 0) {
    seg->startBytes = BytesAt(s, seg->start);
    seg->startedFlag = 1;
  }
  seg->end = Min32(s->anchor, s->storedCount);
  seg->endBytes = 0;
  seg->lengthCounter = 0;
  s->machine.segmentPhase = kVadFourSegmentOpen;
}

// The open segment reaches x, and the tracking holds there.
void HoldEnd(VadFourThreshold* s, int32_t x) {
  s->anchor = x;
  s->segment.end = x;
}

// Closes the open segment at x; the tracking restarts from x.
void SegmentClose(VadFourThreshold* s, int32_t x) {
  VadFourSegment* seg = &s->segment;
  VadFourMachine* m = &s->machine;
  seg->end = x;
  seg->startedFlag = 0;
  seg->endBytes = BytesAt(s, x);
  seg->lengthCounter = s->storedCount - s->anchor + 1;
  s->nextPosition = x;
  s->anchor = x;
  m->segmentPhase = kVadFourSegmentClosed;
  m->pendingFlag = 0;
  ReturnToLow(m);
}

void DropStalePending(VadFourThreshold* s, int32_t p) {
  VadFourMachine* m = &s->machine;
  if (m->pendingFlag != 0 &&
      (s->anchor > m->pendingStart || p - m->pendingEnd >= kCloseFrames)) {
    m->pendingFlag = 0;
  }
}

// The segment rules for the code of the move at p.
void ActOnCode(VadFourThreshold* s, uint8_t code, int32_t p) {
  VadFourMachine* m = &s->machine;
  const bool open = m->segmentPhase == kVadFourSegmentOpen;
  switch (code) {
    case 12:
      m->last12 = p;
      [[fallthrough]];
    case 11:
    case 21:
    case 22:
      if (open) {
        if (p - s->anchor >= kCloseFrames) {
          SegmentClose(s, Min32(s->storedCount, s->anchor));
        }
      } else {
        int32_t x = p;
        if (p - m->pendingEnd < kCloseFrames) {
          if (m->pendingFlag != 0) x = m->pendingStart;
        } else {
          m->pendingFlag = 0;
        }
        s->anchor = Max32(s->anchor, x);
      }
      break;
    case 23:
      m->last23 = p;
      m->risePosition = p - m->last12 < kRiseJoinFrames ? m->last12 : p;
      break;
    case 33:
      if (open) {
        HoldEnd(s, p);
      } else if (m->pendingFlag != 0) {
        if (p - m->pendingStart >= kConfirmFrames && m->loudFlag != 0) {
          SegmentBegin(s, m->pendingStart);
          m->pendingFlag = 0;
          HoldEnd(s, p);
        } else {
          DropStalePending(s, p);
        }
      } else if (p - m->risePosition >= kConfirmFrames && m->loudFlag != 0) {
        SegmentBegin(s, m->risePosition);
        HoldEnd(s, p);
      }
      break;
    case 34:
      m->last34 = p;
      break;
    case 41: {
      m->last41 = p;
      m->fallPosition = p - m->last34 < kFallJoinFrames ? p : m->last34;
      if (open) {
        const int32_t end =
            m->last41 - m->last34 <= kEndJoinFrames ? m->last41 + 1 : m->last34 + 1;
        HoldEnd(s, end);
      } else {
        const int32_t length = m->fallPosition - m->risePosition;
        if (length < kShortBurstFrames) {
          s->anchor = Max32(s->anchor, p);
        } else if (length < kConfirmFrames || m->loudFlag == 0) {
          m->pendingFlag = -1;
          m->pendingStart = m->risePosition;
          m->pendingEnd = m->fallPosition;
        } else {
          m->pendingFlag = 0;
          SegmentBegin(s, m->risePosition);
          HoldEnd(s, p);
        }
        DropStalePending(s, p);
      }
      break;
    }
    default:
      // 43, 44 and the frozen code: nothing.
      break;
  }
}

void Track(VadFourThreshold* s) {
  VadFourMachine* m = &s->machine;
  if (m->thresholdsReadyFlag == 0) {
    if (s->storedCount - s->anchor < kVadFourInitFrames) return;
    InitThresholds(s);
    m->thresholdsReadyFlag = -1;
  }
  for (;;) {
    RaiseLaggingAnchor(s);
    if (s->nextPosition >= s->storedCount || s->storedCount - s->anchor <= 0) break;
    const int32_t p = s->nextPosition;
    const uint8_t code = MachineMove(m, EnergyAt(s, p));
    ActOnCode(s, code, p);
    s->nextPosition += 1;
  }
}

void EndOfInput(VadFourThreshold* s) {
  RaiseLaggingAnchor(s);
  if (s->machine.segmentPhase == kVadFourSegmentOpen) {
    SegmentClose(s, Min32(s->anchor, s->storedCount));
  }
}

void StoreEnergy(VadFourThreshold* s, int32_t energyQ11) {
  s->energyQ11[static_cast<uint32_t>(s->storedCount) % kVadFourHistoryFrames] = energyQ11;
  s->storedCount += 1;
  if (s->segment.lengthCounter != 0) s->segment.lengthCounter += 1;
}

// Output state and engine position after the tracking.
int16_t Report(VadFourThreshold* s, int32_t* inoutPosition) {
  const VadFourSegment& seg = s->segment;
  const bool endChanged = seg.end != s->previousSegmentEnd;
  const bool startChanged = seg.start != s->previousSegmentStart;
  const int32_t p = s->nextPosition;
  int32_t position = seg.end;
  uint8_t o = s->outputState;
  int16_t r = o;
  switch (o) {
    case 0:
      if (!endChanged) {
        if (p != s->lastReported) {
          position = p;
          s->lastReported = p;
        }
        r = kVadStepNonSpeech;
      } else {
        o = 1;
        position = seg.start;
        r = kVadStepCandidate;
      }
      break;
    case 1:
      if (p != s->anchor) o = 3;
      if (endChanged) {
        o = 2;
        r = kVadStepSpeech;
      } else {
        r = o;
      }
      break;
    case 2:
      if (!endChanged) {
        o = 3;
        r = kVadStepPause;
      } else {
        r = kVadStepSpeech;
      }
      break;
    case 3:
      if (endChanged) o = 2;
      if (seg.end != s->anchor) {
        o = 4;
        r = kVadStepClosed;
      } else {
        r = o;
      }
      break;
    case 4:
      // Read as two statements: a new segment's start, then the position
      // update of a closed run, which a moving p overrides.
      if (startChanged) {
        o = 1;
        position = seg.start;
      }
      if (p != s->lastReported) {
        position = p;
        s->lastReported = p;
      }
      r = o;
      break;
    default:
      r = kVadStepFrozen;
      break;
  }
  s->outputState = o;
  *inoutPosition = position;
  return r;
}

}  // namespace

int32_t VadFourFrameEnergyQ11(const int16_t* frame, uint16_t count) {
  if (frame == nullptr || count == 0) return 0;
  const int32_t n = count;
  int32_t sum = 0;  // at most 400 x 32768 in magnitude
  for (int32_t i = 0; i < n; ++i) sum += frame[i];
  const int32_t mean = (sum + n / 2) / n;
  // Each term is below 2^25. For 16-bit input the sum stays below
  // 1677519200 (0.78 x 2^31, half of 400 samples at each rail); it is kept in
  // 64 bits and saturated all the same, so that no frame can wrap it.
  int64_t acc = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = (frame[i] - mean) >> 2;
    acc += (static_cast<int64_t>(t) * t + 8) >> 4;
  }
  const int64_t e = acc + 2400;
  const uint32_t eSat = e > kSaturatedAcc ? static_cast<uint32_t>(kSaturatedAcc)
                                          : static_cast<uint32_t>(e);
  // ln(256 E) in Q22 -> Q7 nat (rounded) -> Q11 dB: 142310 is 16 x 2048 x
  // 10 / ln 10, so Q7 x 142310 >> 11 = Q11 dB. ln(2^39) x 128 = 3460 keeps
  // the product below 2^29.
  const int32_t lnQ7 = (RtFixLog(eSat, -8) + 17408) >> 15;
  return (lnQ7 * 142310 + 1024) >> 11;
}

int32_t VadFourThresholdCreate(void** outState, const VadParam* param, EngineRuntime* runtime) {
  if (outState == nullptr) return 3;
  *outState = nullptr;
  if (param == nullptr || runtime == nullptr) return 3;
  uint16_t frameSamples = 0;
  int32_t shiftBytes = 0;
  if (param->sampleRateHz == 8000) {
    frameSamples = 200;
    shiftBytes = 160;
  } else if (param->sampleRateHz == 16000) {
    frameSamples = 400;
    shiftBytes = 320;
  } else {
    return 3;
  }
  auto* s = static_cast<VadFourThreshold*>(RtAlloc(runtime, sizeof(VadFourThreshold)));
  if (s == nullptr) return 7;
  *s = VadFourThreshold{};
  s->owner = runtime;
  s->energyQ11 = static_cast<int32_t*>(
      RtAlloc(runtime, static_cast<uint32_t>(sizeof(int32_t)) * kVadFourHistoryFrames));
  if (s->energyQ11 == nullptr) {
    RtFree(runtime, s);
    return kVadFourNoHistoryMemory;
  }
  for (int32_t i = 0; i < kVadFourHistoryFrames; ++i) s->energyQ11[i] = 0;
  s->frameSamples = frameSamples;
  s->machine.shiftBytes = shiftBytes;
  s->energyProbe = nullptr;
  VadFourThresholdReset(s);
  *outState = s;
  return 0;
}

int32_t VadFourThresholdReset(void* state) {
  if (state == nullptr) return 3;
  auto* s = static_cast<VadFourThreshold*>(state);
  s->outputState = 0;
  s->freezeFlag = 0;
  // A confirmation without a freeze before it restores the reset machine.
  s->savedState = kVadFourStateLow;
  s->savedCode = 0;
  s->previousSegmentStart = 0;
  s->previousSegmentEnd = 0;
  s->lastReported = 0;
  s->storedCount = 0;
  s->anchor = 0;
  s->nextPosition = 0;
  s->segment = VadFourSegment{};
  ResetMachine(&s->machine);
  return 0;
}

int32_t VadFourThresholdStep(void* state, int16_t* outResult, int32_t* inoutPosition,
                             const int16_t* frame, uint8_t inputPhase) {
  if (state == nullptr || outResult == nullptr || inoutPosition == nullptr || frame == nullptr) {
    return 3;
  }
  auto* s = static_cast<VadFourThreshold*>(state);
  StoreEnergy(s, VadFourFrameEnergyQ11(frame, s->frameSamples));
  s->previousSegmentStart = s->segment.start;
  s->previousSegmentEnd = s->segment.end;
  if (inputPhase == kVadPhaseLast) {
    EndOfInput(s);
  } else {
    Track(s);
  }
  if (s->segment.end != 0) s->segment.endBytes = BytesAt(s, s->segment.end);
  *outResult = Report(s, inoutPosition);
  return 0;
}

void VadFourThresholdDestroy(void* state) {
  if (state == nullptr) return;
  auto* s = static_cast<VadFourThreshold*>(state);
  EngineRuntime* rt = s->owner;
  RtFree(rt, s->energyQ11);
  RtFree(rt, s);
}

int32_t VadFourThresholdConfirm(void* state, int16_t modelResult) {
  if (state == nullptr) return 3;
  auto* s = static_cast<VadFourThreshold*>(state);
  VadFourMachine* m = &s->machine;
  switch (modelResult) {
    case kVadModelRejected:
      ReturnToLow(m);
      s->freezeFlag = 0;
      s->outputState = 0;
      return 0;
    case kVadModelConfirmed:
      m->state = s->savedState;
      m->code = s->savedCode;
      s->outputState = 2;
      s->freezeFlag = 0;
      return 0;
    case kVadModelDeciding:
      if (s->freezeFlag == 0) {
        s->savedState = m->state;
        s->savedCode = m->code;
        s->freezeFlag = -1;
      }
      m->state = kVadFourStateFrozen;
      m->code = kVadFourStateFrozen;
      s->outputState = 5;
      return 0;
    default:
      return 3;
  }
}

const VadDetectorOps& VadFourThresholdOps() {
  static const VadDetectorOps kOps = {
      VadFourThresholdCreate, VadFourThresholdReset,   VadFourThresholdReset,
      VadFourThresholdStep,   VadFourThresholdDestroy, VadFourThresholdConfirm,
  };
  return kOps;
}

}  // namespace Corvane::Engines
