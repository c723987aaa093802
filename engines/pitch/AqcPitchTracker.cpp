/*
 * Turns 16 kHz samples into one pitch choice per frame and hands the choices to the delta ring in
 * batches. Each AqcPitchProcess call stores a hop through AqcPitchFeed, which has AqcPitchAnalyse
 * fill a record of candidates for a completed frame. Once enough records wait, PassOn runs
 * AqcPitchViterbi, which marks one candidate in each record, and pushes the marked ones. Three
 * counters order this work: analysedFrames, searchedFrames and passedFrames. AqcPitchReset must
 * succeed before samples are fed, and AqcPitchEnd pushes what still waits.
 */
#include "engines/pitch/AqcPitchTracker.h"

#include <cmath>

#include "engines/pitch/AqcPitchNumerics.h"
#include "engines/pitch/AqcPitchTrackerInternal.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSampleRateHz = 16000.0;
constexpr double kSampleScale = 32768.0;  // i16 full scale -> 1.0
constexpr int32_t kBufferSamples = 11000;
constexpr int32_t kTransformLength = 1024;
// Frames analysed once this many samples from their start are present.
constexpr int32_t kLookaheadSamples = 2 * kAqcPitchWindowSamples;
// More than this many waiting frames start a path search.
constexpr uint32_t kBatchFrames = 50;
// Frames already searched that a new search covers again.
constexpr uint32_t kReachBackFrames = 10;
constexpr int32_t kSincDepth = 30;
constexpr uint32_t kFirstBlockCapacity = 16;

// The product is formed in 64 bits so that a large count is refused with null instead of wrapping
// to a small allocation. No constructor runs on the elements.
template <typename T>
T* AllocArray(EngineRuntime* rt, uint32_t count) {
  const uint64_t bytes = uint64_t{count} * sizeof(T);
  if (bytes > UINT32_MAX) return nullptr;
  return static_cast<T*>(RtAlloc(rt, static_cast<uint32_t>(bytes)));
}

// Also serves a set-up that stopped halfway, when blockCount is still 0. The blocks go before the
// list that points to them, and the null buffer afterwards makes IsSetUp answer false.
void ReleaseAnalysis(EngineRuntime* rt, AqcPitchAnalysis* a) {
  if (a->blocks != nullptr) {
    for (uint32_t k = 0; k < a->blockCount; ++k) RtFree(rt, a->blocks[k]);
  }
  RtFree(rt, a->blocks);
  RtFree(rt, a->window);
  RtFree(rt, a->windowR);
  RtFree(rt, a->buffer);
  RtFree(rt, a->workspace);
  RtFree(rt, a->r);
  RtFree(rt, a->plan);
  a->plan = nullptr;
  a->blocks = nullptr;
  a->blockCount = 0;
  a->blockCapacity = 0;
  a->window = nullptr;
  a->windowR = nullptr;
  a->buffer = nullptr;
  a->workspace = nullptr;
  a->r = nullptr;
}

// Power spectrum of the packed forward transform, in place: the DC and
// Nyquist terms squared on their own, every other bin re^2 + im^2 with the
// imaginary part 0.
void PowerSpectrum(double* data, int32_t n) {
  data[0] *= data[0];
  data[1] *= data[1];
  // A bin holding (3, 4) becomes (25, 0). With the phase gone, the inverse transform of the result
  // is the autocorrelation.
  for (int32_t i = 2; i < n; i += 2) {
    data[i] = data[i] * data[i] + data[i + 1] * data[i + 1];
    data[i + 1] = 0.0;
  }
}

// Analysis settings, tables and buffers. 0, or 5 without memory (nothing
// left allocated).
int32_t AqcPitchInit(AqcPitchAnalysis* a, EngineRuntime* rt) {
  *a = AqcPitchAnalysis{};
  a->samplePeriodS = 6.25e-5;
  a->pitchFloorHz = 60.0;
  a->pitchCeilingHz = 600.0;
  a->periodsPerWindow = 3.0;
  a->silenceThreshold = 0.03;
  a->voicingThreshold = 0.45;
  a->octaveCost = 0.01;
  a->octaveJumpCost = 0.35;
  a->voicedUnvoicedCost = 0.14;
  a->referencePeak = 0.9;
  a->interpolationDepth = 0.5;
  a->windowSamples = kAqcPitchWindowSamples;
  a->halfWindowSamples = kAqcPitchWindowSamples / 2;
  a->hopSamples = kAqcPitchHopSamples;
  a->floorPeriodSamples = 266;                          // floor(16000 / 60)
  a->halfFloorPeriod = a->floorPeriodSamples / 2 + 1;   // 134
  a->lagLimit = kAqcPitchWindowSamples / 2;             // floor(550 * 0.5)
  a->largestLag = kAqcPitchWindowSamples / 3 + 2;       // 185
  a->transformLength = kTransformLength;
  a->maxCandidates = kAqcPitchMaxCandidates;

  a->window = AllocArray<double>(rt, static_cast<uint32_t>(a->windowSamples));
  a->windowR = AllocArray<double>(rt, kTransformLength);
  a->buffer = AllocArray<float>(rt, kBufferSamples + kAqcPitchWindowSamples);
  a->workspace = AllocArray<double>(rt, kTransformLength);
  a->r = AllocArray<double>(rt, static_cast<uint32_t>(2 * a->lagLimit + 1));
  a->blocks = AllocArray<AqcPitchRecordBlock*>(rt, kFirstBlockCapacity);
  a->plan = AllocArray<AqcTransformPlan>(rt, 1);
  if (a->window == nullptr || a->windowR == nullptr || a->buffer == nullptr || a->workspace == nullptr ||
      a->r == nullptr || a->blocks == nullptr || a->plan == nullptr) {
    ReleaseAnalysis(rt, a);
    return kAqcPitchNoMemory;
  }
  a->blockCapacity = kFirstBlockCapacity;
  AqcTransformPlanInit(a->plan, kTransformLength);

  // Dividing by 551 with i + 1 on top keeps the window symmetric and both of its end points
  // slightly above zero, so all 550 samples carry some weight.
  const double n1 = static_cast<double>(a->windowSamples + 1);
  for (int32_t i = 0; i < a->windowSamples; ++i) {
    a->window[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i + 1) / n1);
  }
  // The zeros up to 1024 keep the circular correlation from wrapping into the lags in use: with
  // 550 samples, lags up to 1024 - 550 = 474 are unaffected, and at most 275 is needed.
  for (int32_t i = 0; i < kTransformLength; ++i) a->windowR[i] = i < a->windowSamples ? a->window[i] : 0.0;
  AqcRealTransformPlanned(*a->plan, a->windowR, 1);
  PowerSpectrum(a->windowR, kTransformLength);
  AqcRealTransformPlanned(*a->plan, a->windowR, -1);
  // Dividing by lag 0 also cancels whatever constant scale the transform pair leaves.
  const double lag0 = a->windowR[0];
  for (int32_t i = 1; i < kTransformLength; ++i) a->windowR[i] /= lag0;
  a->windowR[0] = 1.0;

  for (int32_t i = 0; i < kBufferSamples + kAqcPitchWindowSamples; ++i) a->buffer[i] = 0.0f;
  return 0;
}

// Index 1234 is record 34 of block 2. Null means only that the block does not exist; a record not
// yet filled is still returned, so callers keep to indices below analysedFrames.
AqcPitchFrame* RecordAt(const AqcPitchAnalysis& a, uint32_t index) {
  const uint32_t block = index / kAqcPitchRecordsPerBlock;
  if (block >= a.blockCount) return nullptr;
  return &a.blocks[block]->records[index % kAqcPitchRecordsPerBlock];
}

// A fresh record for frame `index` (the next one), a new block when it
// starts one; null without memory.
AqcPitchFrame* NewRecord(EngineRuntime* rt, AqcPitchAnalysis* a, uint32_t index) {
  const uint32_t block = index / kAqcPitchRecordsPerBlock;
  if (block >= a->blockCount) {
    // The first list of 16 blocks lasts for 9600 frames. Growing copies only the block pointers,
    // so records stay where they are, and a failed allocation leaves the old list in use.
    if (a->blockCount == a->blockCapacity) {
      const uint64_t capacity = uint64_t{a->blockCapacity} * 2;
      if (capacity > UINT32_MAX / sizeof(AqcPitchRecordBlock*)) return nullptr;
      auto** grown = AllocArray<AqcPitchRecordBlock*>(rt, static_cast<uint32_t>(capacity));
      if (grown == nullptr) return nullptr;
      for (uint32_t k = 0; k < a->blockCount; ++k) grown[k] = a->blocks[k];
      RtFree(rt, a->blocks);
      a->blocks = grown;
      a->blockCapacity = static_cast<uint32_t>(capacity);
    }
    auto* fresh = static_cast<AqcPitchRecordBlock*>(RtAlloc(rt, sizeof(AqcPitchRecordBlock)));
    if (fresh == nullptr) return nullptr;
    a->blocks[a->blockCount++] = fresh;
  }
  return RecordAt(*a, index);
}

// The value that decides which candidate a full list gives up.
double ReplacementValue(const AqcPitchAnalysis& a, const AqcPitchCandidate& c) {
  // Since the frequency divides the floor, each octave above 60 Hz adds 0.01: strength 0.50 at 120
  // Hz is worth 0.51, and 0.495 at 480 Hz is worth 0.525.
  return c.strength - a.octaveCost * std::log2(a.pitchFloorHz / c.frequencyHz);
}

void AddCandidate(const AqcPitchAnalysis& a, AqcPitchFrame* frame, const AqcPitchCandidate& candidate) {
  if (frame->candidateCount < a.maxCandidates) {
    frame->candidates[frame->candidateCount++] = candidate;
    return;
  }
  // The search starts at 1 because candidate 0, the unvoiced one, must stay in every record. A
  // newcomer that only equals the weakest is dropped.
  int32_t weakest = 1;
  double weakestValue = ReplacementValue(a, frame->candidates[1]);
  for (int32_t c = 2; c < a.maxCandidates; ++c) {
    const double value = ReplacementValue(a, frame->candidates[c]);
    if (value < weakestValue) {
      weakestValue = value;
      weakest = c;
    }
  }
  if (ReplacementValue(a, candidate) > weakestValue) frame->candidates[weakest] = candidate;
}

// Analyses the 550 samples at x into the record of frame `index`. 0, or 5
// without memory for the record.
int32_t AqcPitchAnalyse(EngineRuntime* rt, AqcPitchAnalysis* a, const float* x, uint32_t index) {
  const int32_t centre = a->halfWindowSamples;  // 275
  // Local mean over the 2 x 266 samples around the centre: x[9..540].
  const int32_t meanFirst = centre - a->floorPeriodSamples;
  const int32_t meanLast = centre + a->floorPeriodSamples - 1;
  double sum = 0.0;
  for (int32_t j = meanFirst; j <= meanLast; ++j) sum += static_cast<double>(x[j]);
  const double mean = sum / static_cast<double>(meanLast - meanFirst + 1);

  double* frame = a->workspace;
  // The mean goes before the window is applied, as a constant offset would otherwise raise the
  // correlation at every lag.
  for (int32_t j = 0; j < a->windowSamples; ++j) frame[j] = (static_cast<double>(x[j]) - mean) * a->window[j];
  for (int32_t j = a->windowSamples; j < a->transformLength; ++j) frame[j] = 0.0;

  // Local peak over the half floor period around the centre: 141..408.
  double peak = 0.0;
  // Has to run before the transform, which overwrites these windowed samples in place.
  for (int32_t j = centre - a->halfFloorPeriod; j <= centre + a->halfFloorPeriod - 1; ++j) {
    const double v = std::fabs(frame[j]);
    if (v > peak) peak = v;
  }

  AqcPitchFrame* record = NewRecord(rt, a, index);
  if (record == nullptr) return kAqcPitchNoMemory;
  record->intensity = peak > a->referencePeak ? 1.0 : peak / a->referencePeak;
  record->candidateCount = 1;
  record->candidates[0] = AqcPitchCandidate{0.0, 0.0};
  record->path = 0;
  // A frame that is silent around its centre keeps just the unvoiced candidate. Past this point
  // some sample is non-zero, so the lag 0 energy that divides below is too.
  if (peak == 0.0) return 0;

  AqcRealTransformPlanned(*a->plan, frame, 1);
  PowerSpectrum(frame, a->transformLength);
  AqcRealTransformPlanned(*a->plan, frame, -1);

  // r at r[lagLimit + lag], lag -275..275, symmetric.
  const int32_t zero = a->lagLimit;
  double* r = a->r;
  const double ac0 = frame[0];
  r[zero] = 1.0;
  // Dividing by the window's own autocorrelation undoes the fall-off that the taper causes at
  // longer lags, so that long periods are not scored too low.
  for (int32_t i = 1; i <= a->lagLimit; ++i) {
    r[zero + i] = frame[i] / (a->windowR[i] * ac0);
    r[zero - i] = r[zero + i];
  }

  const double halfVoicing = 0.5 * a->voicingThreshold;
  for (int32_t i = 1; i < a->largestLag && i < a->lagLimit; ++i) {
    const double ri = r[zero + i];
    const double before = r[zero + i - 1];
    const double after = r[zero + i + 1];
    // Strict on the left and loose on the right, so two equal neighbouring values give one peak,
    // at the first of them. It also makes d2r below greater than zero.
    if (!(ri > halfVoicing && ri > before && ri >= after)) continue;
    // Vertex of the parabola through the three points. With 0.6, 0.8, 0.7 at lags 99..101, dr is
    // 0.05 and d2r 0.3, so the lag is 100.17 and the frequency about 159.7 Hz. The shift never
    // exceeds half a sample.
    const double dr = 0.5 * (after - before);
    const double d2r = 2.0 * ri - before - after;
    const double frequency = kSampleRateHz / (static_cast<double>(i) + dr / d2r);
    const double lag = kSampleRateHz / frequency;
    double strength = AqcSincInterpolate(r, 2 * a->lagLimit + 1, static_cast<double>(zero) + lag, kSincDepth);
    // Interpolation can overshoot 1; the reciprocal brings it back into range, 1.25 becoming 0.8.
    if (strength > 1.0) strength = 1.0 / strength;
    AddCandidate(*a, record, AqcPitchCandidate{frequency, strength});
  }
  return 0;
}

// Differs from UnvoicedForTransition at exactly the ceiling: 600 Hz is scored here as voiced, but
// counts as unvoiced when moving between frames.
bool UnvoicedForDelta(const AqcPitchAnalysis& a, double frequency) {
  return frequency == 0.0 || frequency > a.pitchCeilingHz;
}

bool UnvoicedForTransition(const AqcPitchAnalysis& a, double frequency) {
  return frequency == 0.0 || frequency >= a.pitchCeilingHz;
}

// The path through frames searchStart .. analysedFrames - 1, written into
// the records. 0, or 5 without memory for the score table.
int32_t AqcPitchViterbi(AqcPitchTracker* t) {
  AqcPitchAnalysis& a = t->analysis;
  const uint32_t newestEnd = t->analysedFrames;
  const uint32_t searched = a.searchedFrames;
  // The overlap lets later frames revise the path near the seam. If the first search covered
  // frames 0..50, the next one starts at 41, and with 102 frames analysed it spans 61.
  const uint32_t start = searched > kReachBackFrames ? searched - kReachBackFrames : searched;
  if (newestEnd <= start) return 0;
  const uint32_t frames = newestEnd - start;
  const uint64_t cells = uint64_t{frames} * kAqcPitchMaxCandidates;
  // The 5 bytes are one score and one back pointer per cell, so both tables together stay within
  // 32 bits.
  if (cells > UINT32_MAX / (sizeof(float) + 1)) return kAqcPitchNoMemory;
  auto* scores = AllocArray<float>(t->runtime, static_cast<uint32_t>(cells));
  auto* back = AllocArray<uint8_t>(t->runtime, static_cast<uint32_t>(cells));
  if (scores == nullptr || back == nullptr) {
    RtFree(t->runtime, scores);
    RtFree(t->runtime, back);
    return kAqcPitchNoMemory;
  }

  const AqcPitchFrame* first = RecordAt(a, start);
  // The first frame has no predecessor, so its scores are the local ones alone.
  for (int32_t c = 0; c < first->candidateCount; ++c) {
    scores[c] = static_cast<float>(AqcPitchCandidateDelta(a, *first, c));
    back[c] = 0;
  }
  for (uint32_t f = 1; f < frames; ++f) {
    const AqcPitchFrame* previous = RecordAt(a, start + f - 1);
    const AqcPitchFrame* current = RecordAt(a, start + f);
    const float* previousScores = scores + (f - 1) * kAqcPitchMaxCandidates;
    float* currentScores = scores + f * kAqcPitchMaxCandidates;
    uint8_t* currentBack = back + f * kAqcPitchMaxCandidates;
    for (int32_t c = 0; c < current->candidateCount; ++c) {
      const double fc = current->candidates[c].frequencyHz;
      double best = -10.0;
      int32_t from = 0;
      for (int32_t p = 0; p < previous->candidateCount; ++p) {
        const double value = static_cast<double>(previousScores[p]) -
                             AqcPitchTransitionCost(a, previous->candidates[p].frequencyHz, fc);
        // Ties keep the lower index, which favours the unvoiced candidate 0.
        if (value > best) {
          best = value;
          from = p;
        }
      }
      currentScores[c] = static_cast<float>(best + AqcPitchCandidateDelta(a, *current, c));
      currentBack[c] = static_cast<uint8_t>(from);
    }
  }

  const AqcPitchFrame* last = RecordAt(a, newestEnd - 1);
  const float* lastScores = scores + (frames - 1) * kAqcPitchMaxCandidates;
  int32_t chosen = 0;
  for (int32_t c = 1; c < last->candidateCount; ++c) {
    if (lastScores[c] > lastScores[chosen]) chosen = c;
  }
  // Walks back from the best final candidate, each back pointer naming the choice one frame
  // earlier. Overlapped records get a new path too, although their earlier choice has already been
  // pushed.
  for (uint32_t f = frames; f-- > 0;) {
    AqcPitchFrame* record = RecordAt(a, start + f);
    record->path = chosen;
    chosen = back[f * kAqcPitchMaxCandidates + static_cast<uint32_t>(chosen)];
  }
  // Moves only after a completed search, so a failed one is repeated over the same frames.
  a.searchedFrames = newestEnd;
  RtFree(t->runtime, scores);
  RtFree(t->runtime, back);
  return 0;
}

// Searches the path and pushes every waiting frame's chosen frequency and
// strength. On failure the ring's positions are cleared.
int32_t PassOn(AqcPitchTracker* t) {
  if (AqcPitchViterbi(t) != 0) {
    AqcDeltaClearPositions(&t->ring);
    return kAqcPitchFailed;
  }
  // Starts at passedFrames, not at the start of the search, so overlapped frames are not pushed
  // twice. After a failure the count stands still and the frames go on waiting.
  for (uint32_t f = t->passedFrames; f < t->analysedFrames; ++f) {
    const AqcPitchFrame* record = RecordAt(t->analysis, f);
    const AqcPitchCandidate& c = record->candidates[record->path];
    AqcDeltaPush(&t->ring, static_cast<float>(c.frequencyHz), static_cast<float>(c.strength));
  }
  t->passedFrames = t->analysedFrames;
  return 0;
}

// Writes one zero-padded hop into the circular buffer and analyses every
// frame that became complete. 0, or 5 when a record could not be had (the
// frame is dropped; the read position moves on all the same, so the buffer
// cannot overrun).
int32_t AqcPitchFeed(AqcPitchTracker* t, const int16_t* samples, uint32_t count) {
  AqcPitchAnalysis& a = t->analysis;
  const uint32_t given = count < static_cast<uint32_t>(a.hopSamples) ? count : static_cast<uint32_t>(a.hopSamples);
  for (uint32_t k = 0; k < static_cast<uint32_t>(a.hopSamples); ++k) {
    const float v = k < given ? static_cast<float>(samples[k]) / static_cast<float>(kSampleScale) : 0.0f;
    const int32_t p = a.writePosition;
    a.buffer[p] = v;
    // The first 550 positions are repeated past the end. A frame starting at 10880 then takes its
    // last 430 samples from the copy and needs no wrap.
    if (p < a.windowSamples) a.buffer[kBufferSamples + p] = v;
    a.writePosition = p + 1 == kBufferSamples ? 0 : p + 1;
  }
  int32_t result = 0;
  // Adding the buffer length keeps the difference positive after the write position wraps. The
  // seventh hop brings it to 1120 and releases the first frame; 960 samples then remain, so each
  // later hop releases one more.
  while ((a.writePosition - a.readPosition + kBufferSamples) % kBufferSamples >= kLookaheadSamples) {
    if (AqcPitchAnalyse(t->runtime, &a, a.buffer + a.readPosition, t->analysedFrames) == 0) {
      ++t->analysedFrames;
    } else {
      result = kAqcPitchNoMemory;
    }
    a.readPosition = (a.readPosition + a.hopSamples) % kBufferSamples;
  }
  return result;
}

bool IsSetUp(const AqcPitchTracker* t) { return t->runtime != nullptr && t->analysis.buffer != nullptr; }

}  // namespace

int32_t AqcPitchReset(AqcPitchTracker* tracker) {
  if (tracker == nullptr) return kAqcPitchNullTracker;
  // The fields are cleared before anything can fail, so a failed reset leaves a tracker that
  // AqcPitchProcess and AqcPitchEnd refuse.
  tracker->endFlag = 1;
  tracker->analysedFrames = 0;
  tracker->passedFrames = 0;
  tracker->analysis = AqcPitchAnalysis{};
  if (tracker->runtime == nullptr) return kAqcPitchFailed;
  if (AqcDeltaInit(&tracker->ring, tracker->runtime) != 0) return kAqcPitchFailed;
  if (AqcPitchInit(&tracker->analysis, tracker->runtime) != 0) return kAqcPitchFailed;
  return kAqcPitchOk;
}

void AqcPitchInstallCallback(AqcPitchTracker* tracker, AqcDeltaCallback callback, void* user) {
  if (tracker == nullptr) return;
  tracker->ring.callback = callback;
  tracker->ring.user = user;
  AqcDeltaClearPositions(&tracker->ring);
}

int32_t AqcPitchProcess(AqcPitchTracker* tracker, const int16_t* samples, uint32_t count) {
  if (tracker == nullptr || !IsSetUp(tracker)) return kAqcPitchFailed;
  // Null samples with a non-zero count are taken as a hop of silence.
  if (samples == nullptr) count = 0;
  if (AqcPitchFeed(tracker, samples, count) != 0) return kAqcPitchFailed;
  if (tracker->analysedFrames - tracker->passedFrames > kBatchFrames) return PassOn(tracker);
  return kAqcPitchOk;
}

int32_t AqcPitchEnd(AqcPitchTracker* tracker) {
  if (tracker == nullptr || !IsSetUp(tracker)) return kAqcPitchFailed;
  if (tracker->endFlag != 0) {
    for (int32_t k = 0; k < kAqcPitchPaddingFrames; ++k) {
      AqcPitchFrame* record = NewRecord(tracker->runtime, &tracker->analysis, tracker->analysedFrames);
      if (record == nullptr) {
        AqcDeltaClearPositions(&tracker->ring);
        return kAqcPitchFailed;
      }
      record->intensity = 0.0;
      record->candidateCount = 1;
      // The strength of 1.0 reaches the ring but not the path search, which scores frequency 0
      // from intensity alone. Being the sole candidate, it forces the path to end unvoiced.
      record->candidates[0] = AqcPitchCandidate{0.0, 1.0};
      record->path = 0;
      ++tracker->analysedFrames;
    }
    if (PassOn(tracker) != 0) return kAqcPitchFailed;
  }
  AqcDeltaFlush(&tracker->ring);
  return kAqcPitchOk;
}

void AqcPitchFree(AqcPitchTracker* tracker) {
  if (tracker == nullptr) return;
  // The frame counts stay, but with no blocks left AqcPitchFrameAt answers null.
  ReleaseAnalysis(tracker->runtime, &tracker->analysis);
}

const AqcPitchFrame* AqcPitchFrameAt(const AqcPitchTracker* tracker, uint32_t index) {
  if (tracker == nullptr || index >= tracker->analysedFrames) return nullptr;
  return RecordAt(tracker->analysis, index);
}

// With the set thresholds, an unvoiced candidate scores 2.45 at intensity 0 and 0.45 from about
// 0.041 upwards, so quiet frames lean to unvoiced. A voiced one of strength 0.9 at 150 Hz, two
// octaves below the ceiling, scores 0.88.
double AqcPitchCandidateDelta(const AqcPitchAnalysis& a, const AqcPitchFrame& frame, int32_t candidate) {
  const double f = frame.candidates[candidate].frequencyHz;
  if (UnvoicedForDelta(a, f)) {
    const double relative = frame.intensity / (a.silenceThreshold / (1.0 + a.voicingThreshold));
    const double shortfall = 2.0 - relative;
    return a.voicingThreshold + (shortfall > 0.0 ? shortfall : 0.0);
  }
  return frame.candidates[candidate].strength - a.octaveCost * std::log2(a.pitchCeilingHz / f);
}

double AqcPitchTransitionCost(const AqcPitchAnalysis& a, double previousHz, double currentHz) {
  const bool previousUnvoiced = UnvoicedForTransition(a, previousHz);
  const bool currentUnvoiced = UnvoicedForTransition(a, currentHz);
  if (previousUnvoiced && currentUnvoiced) return 0.0;
  if (previousUnvoiced != currentUnvoiced) return a.voicedUnvoicedCost;
  // Both frequencies are non-zero here, as 0 counts as unvoiced above. A jump from 100 to 200 Hz
  // costs 0.35, the same as the way back.
  return a.octaveJumpCost * std::fabs(std::log2(previousHz / currentHz));
}

}  // namespace Corvane::Engines
