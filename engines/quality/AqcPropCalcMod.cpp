/*
 * Turns each new piece of a recording, and the speech and non-speech chunks listed beside it, into
 * running totals in the shared AqcMeasures. PropProcess first measures the whole frames of the
 * piece and stores their levels, then takes the new speech chunks, then the new non-speech ones;
 * segment percentiles read the stored levels, so this order matters. Speech frames also feed a
 * pitch tracker whose callback fills per-segment sums, which FinishSegment folds into the measures
 * before it starts a new tracker. PropInit has to run before PropProcess, and PropRelease before
 * PropDestroy, which frees only the record.
 */
#include "engines/quality/AqcPropCalcMod.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "engines/pitch/AqcPitchTracker.h"
#include "engines/quality/AqcAudioState.h"
#include "engines/quality/AqcChunkList.h"
#include "engines/quality/AqcCodes.h"
#include "engines/quality/AqcContext.h"
#include "engines/quality/AqcHighPass.h"
#include "engines/quality/AqcParam.h"
#include "engines/quality/AqcPercentile.h"
#include "engines/quality/AqcSegmentList.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {

namespace {

// The module record. The header comes first, so that the record and its
// header convert into each other.
struct AqcPropCalcMod {
  AqcModule header;
  // The number of the current speech segment (1 at the start).
  uint32_t currentSegment;
  // In frames, the largest gap of the recording so far. GapSearch only raises it, and PropProcess
  // copies it to the measures at its end.
  int32_t longestGap;
  // Speech frames measured so far and the sum of their frame variances.
  uint32_t speechFrameCount;
  // Has to cover the same frames as speechFrameCount whenever GapSearch runs, because their
  // quotient is the mean variance used there.
  float varianceSum;
  // Samples of an incomplete frame at the end of the last piece (< fl);
  // they sit in the buffer right in front of the next piece.
  uint32_t leftover;
  // Lives for one speech segment: FinishSegment ends, frees and restarts it, so no pitch history
  // passes from one segment to the next.
  AqcPitchTracker tracker;
  // The current segment: frames the tracker reported, strength sum, frames
  // with a strength, offset level sum.
  uint32_t segmentFrames;
  float segmentStrengthSum;
  uint32_t segmentStrengthFrames;
  float segmentLevelSum;
  // The segments finished: the last one's node (null: none) and their
  // summed frame counts.
  const AqcSegment* finishedSegment;
  // A position counted in speech frames, not recording frames; it is compared with the measures'
  // speechFrames to see when the next segment is complete.
  uint64_t finishedEnd;
  // The last speech and non-speech chunk node measured (null: none).
  const AqcChunkNode* lastSpeech;
  const AqcChunkNode* lastNonSpeech;
  // Scratch: one chunk's samples (copied, and filtered with aqc_high_pass
  // 1) and its frame variances.
  int16_t* samples;
  uint32_t samplesCapacity;
  double* variances;
  uint32_t variancesCapacity;
};

// Valid only for a header that AqcPropCalcModRegister returned, since the cast relies on the
// header being the first member.
AqcPropCalcMod* FromHeader(AqcModule* module) { return reinterpret_cast<AqcPropCalcMod*>(module); }

EngineRuntime* RuntimeOf(const AqcPropCalcMod* self) { return self->header.context->runtime; }

// Follows the context and its audio state without a test, so entry points call Ready before
// anything that gets here.
AqcMeasures* MeasuresOf(const AqcPropCalcMod* self) { return &self->header.context->audio->measures; }

uint32_t FrameLength(uint32_t rateHz) { return rateHz == 8000 ? 80 : 160; }

// Called by the tracker for a frame it reports. Every report counts in segmentFrames, the weight
// of the segment in FinishSegment, even when the frame has no frequency or strength.
int32_t OnPitchFrame(const AqcDeltaSlot* slot, void* user) {
  auto* self = static_cast<AqcPropCalcMod*>(user);
  ++self->segmentFrames;
  const float frequency = slot->staticValue[0];
  const float strength = slot->raw[0];
  if (frequency == 0.0F || strength == 0.0F) return 0;
  if (frequency > 0.0F) ++MeasuresOf(self)->voicedFrames;
  // A strength of 1.0 stands for a padding frame: no strength value.
  if (std::fabs(strength - 1.0F) >= 0.0001F) self->segmentStrengthSum += strength;
  // Padding frames count here although they add nothing to the sum. Strengths 0.4, 1.0 and 0.6
  // give a sum of 1.0 over 3 frames, so the segment's mean is 0.33.
  ++self->segmentStrengthFrames;
  return 0;
}

// A fresh tracker with the callback: 0, or 1 when it cannot be set up.
int32_t StartTracker(AqcPropCalcMod* self) {
  // The tracker must be zeroed or freed before this point; PropInit does the first, PropReset and
  // FinishSegment the second. The runtime is set again each time, ahead of the reset.
  self->tracker.runtime = RuntimeOf(self);
  if (AqcPitchReset(&self->tracker) != kAqcPitchOk) return kAqcPitchFailed;
  AqcPitchInstallCallback(&self->tracker, OnPitchFrame, self);
  return kRtOk;
}

// Everything but the header, the tracker and the scratch back to the start.
void ClearState(AqcPropCalcMod* self) {
  // Segment numbers start at 1 here and rise by one in FinishSegment. The totals in AqcMeasures
  // are not touched by this function.
  self->currentSegment = 1;
  self->longestGap = 0;
  self->speechFrameCount = 0;
  self->varianceSum = 0.0F;
  self->leftover = 0;
  self->segmentFrames = 0;
  self->segmentStrengthSum = 0.0F;
  self->segmentStrengthFrames = 0;
  self->segmentLevelSum = 0.0F;
  self->finishedSegment = nullptr;
  self->finishedEnd = 0;
  self->lastSpeech = nullptr;
  self->lastNonSpeech = nullptr;
}

// Room for `count` elements of `size` bytes in a scratch array; false when
// memory runs out.
bool Reserve(EngineRuntime* runtime, void** array, uint32_t* capacity, uint32_t count, uint32_t size) {
  // The null test matters for a count of 0: the first call still allocates one element, so callers
  // get a real pointer.
  if (count <= *capacity && *array != nullptr) return true;
  const uint64_t bytes = static_cast<uint64_t>(std::max<uint32_t>(count, 1)) * size;
  if (bytes > UINT32_MAX) return false;
  void* grown = RtAlloc(runtime, static_cast<uint32_t>(bytes));
  if (grown == nullptr) return false;
  // The old contents are dropped, not copied, since callers refill the array completely. The old
  // array is freed only once the new one exists, so a failure leaves array and capacity as they
  // were.
  RtFree(runtime, *array);
  *array = grown;
  *capacity = std::max<uint32_t>(count, 1);
  return true;
}

// Writes at index frameCount but leaves the count alone; PropProcess raises it after success. A
// full array doubles, and on failure the old array and its capacity stay valid.
int32_t StoreLevel(AqcMeasures* m, float level) {
  if (m->frameCount >= m->frameLevelsCapacity) {
    const uint64_t capacity =
        m->frameLevelsCapacity == 0 ? kAqcFrameLevelsInitial : static_cast<uint64_t>(m->frameLevelsCapacity) * 2;
    // The byte count is checked in 64 bits because RtAlloc takes a 32-bit size, and a silently cut
    // value would give too small an array.
    if (capacity * sizeof(float) > UINT32_MAX) return kRtNoMemory;
    auto* grown = static_cast<float*>(RtAlloc(m->runtime, static_cast<uint32_t>(capacity * sizeof(float))));
    if (grown == nullptr) return kRtNoMemory;
    if (m->frameCount > 0) std::memcpy(grown, m->frameLevels, static_cast<size_t>(m->frameCount) * sizeof(float));
    RtFree(m->runtime, m->frameLevels);
    m->frameLevels = grown;
    m->frameLevelsCapacity = static_cast<uint32_t>(capacity);
  }
  m->frameLevels[m->frameCount] = level;
  return kRtOk;
}

// trunc(v) of a frame energy in dB (v >= 0).
uint32_t WholeDb(double db) { return static_cast<uint32_t>(db); }

// Closes one segment in a fixed order: percentiles from the stored levels, end of the tracker,
// totals into the measures, then cleared sums and a fresh tracker for the next segment.
int32_t FinishSegment(AqcPropCalcMod* self, const AqcSegment* segment) {
  AqcMeasures* m = MeasuresOf(self);
  int64_t first = std::max<int64_t>(segment->firstFrame, 0);
  // The segment's frame numbers index frameLevels, which holds frameCount entries, so both ends
  // are clamped. A segment wholly outside gives a count of 0 and a null pointer for the
  // percentiles.
  const int64_t last = std::min<int64_t>(segment->lastFrame, static_cast<int64_t>(m->frameCount) - 1);
  uint32_t count = last >= first ? static_cast<uint32_t>(last - first + 1) : 0;
  // Drops the edges of long segments. Frames 10 to 109 are 100 levels, so first becomes 30 and
  // count 60, which leaves frames 30 to 89; a segment of exactly 80 frames keeps all its levels.
  if (count > kAqcSegmentAllLevelsFrames) {
    first += kAqcSegmentEdgeFrames;
    count -= 2 * kAqcSegmentEdgeFrames;
  }
  float lo = 0.0F;
  float hi = 0.0F;
  const int32_t percentiles =
      AqcLevelPercentiles(RuntimeOf(self), count > 0 ? m->frameLevels + first : nullptr, count, &lo, &hi);
  if (percentiles != kRtOk) return percentiles;

  // Comes before the segment sums are read, so that frames the tracker still reports while ending
  // are counted in this segment.
  const int32_t ended = AqcPitchEnd(&self->tracker);
  if (ended != kAqcPitchOk) return ended;
  // A positive sum implies at least one strength frame, because OnPitchFrame raises both together,
  // so the division cannot be by zero.
  if (self->segmentStrengthSum > 0.0F) {
    m->meanStrengthSum += self->segmentStrengthSum / static_cast<float>(self->segmentStrengthFrames);
  }
  const uint32_t n = self->segmentFrames;
  m->pitchFrames += n;
  if (self->segmentStrengthFrames > 0) {
    m->strengthSum += self->segmentStrengthSum;
    m->strengthFrames += self->segmentStrengthFrames;
  }
  // The percentiles are weighted by the segment's tracker frames, and weightFrames adds up the
  // same weights. Segments of 100 and 300 frames thus count 1 to 3.
  m->loSum += static_cast<float>(n) * lo;
  m->hiSum += static_cast<float>(n) * hi;
  m->segLevelSum += self->segmentLevelSum;
  m->weightFrames += n;

  AqcPitchFree(&self->tracker);
  self->segmentFrames = 0;
  self->segmentStrengthSum = 0.0F;
  self->segmentStrengthFrames = 0;
  self->segmentLevelSum = 0.0F;
  ++self->currentSegment;
  // Whatever the tracker answers, a failed restart is reported as kAqcPitchFailed.
  return StartTracker(self) == kRtOk ? kRtOk : kAqcPitchFailed;
}

// Finishes every segment that is in the list and whose frames have all been
// measured.
int32_t FinishDueSegments(AqcPropCalcMod* self, const AqcSegmentList& segments) {
  const AqcMeasures* m = MeasuresOf(self);
  for (;;) {
    // Continues behind the last finished node, so a finished node has to stay in the list. The
    // loop lets several short segments finish in one call.
    const AqcSegment* segment = self->finishedSegment != nullptr ? self->finishedSegment->next : segments.head;
    if (segment == nullptr) return kRtOk;
    const int64_t frames = static_cast<int64_t>(segment->lastFrame) - segment->firstFrame + 1;
    // With segments of 50 and 30 frames the ends are 50 and 80, and the second one is finished
    // when speechFrames reaches 80. A segment with a negative length adds nothing.
    const uint64_t end = self->finishedEnd + static_cast<uint64_t>(std::max<int64_t>(frames, 0));
    if (m->speechFrames < end) return kRtOk;
    const int32_t finished = FinishSegment(self, segment);
    if (finished != kRtOk) return finished;
    // Moves on only after FinishSegment succeeded, so both fields describe segments that are fully
    // in the measures.
    self->finishedSegment = segment;
    self->finishedEnd = end;
  }
}

// Looks at one chunk only. Nothing about an open run is kept between calls, so quiet frames at the
// end of a chunk never join those at the start of the next.
void GapSearch(AqcPropCalcMod* self, const int16_t* samples, const double* variances, uint32_t frames,
               uint32_t fl) {
  const double meanVariance =
      self->speechFrameCount > 0 ? static_cast<double>(self->varianceSum) / self->speechFrameCount : 0.0;
  bool inRun = false;
  int64_t runStart = 0;
  for (uint32_t i = 0; i < frames; ++i) {
    if (variances[i] < kAqcQuietVariance) {
      if (!inRun) {
        inRun = true;
        runStart = i;
      }
      continue;
    }
    if (!inRun) continue;
    inRun = false;
    int64_t s = runStart;
    // Each matching frame moves s by one, whether or not the matches adjoin. If the run starts at
    // frame 10 and two of frames 6 to 9 match, s is 8; with loud frame 15 the gap is 7 frames.
    for (int64_t f = runStart - 1; f >= 0 && f >= runStart - 4; --f) {
      if (AqcLevelCrossingRate(samples + static_cast<size_t>(f) * fl, fl) < kAqcLowCrossingRate) --s;
    }
    double before = 0.0;
    // Uses the shifted start s, so frames already given to the gap stay out of the window. With s
    // at 0 the loop is empty, before stays 0 and the loudness test rejects the gap.
    for (int64_t f = std::max<int64_t>(s - 8, 0); f < s; ++f) before = std::max(before, variances[f]);
    double after = 0.0;
    for (uint32_t f = i; f < frames && f <= i + 7; ++f) after = std::max(after, variances[f]);
    const int64_t gap = static_cast<int64_t>(i) - s;
    if (before >= kAqcGapLoudVariance && after >= kAqcGapLoudVariance && gap > self->longestGap &&
        meanVariance <= before && meanVariance <= after) {
      self->longestGap = static_cast<int32_t>(gap);
    }
  }
}

// The chunk's samples in the scratch array (filtered with aqc_high_pass 1);
// false when memory runs out.
bool TakeChunk(AqcPropCalcMod* self, const AqcChunk* chunk, uint32_t count) {
  // Reserve wants a void pointer to update, so the typed member is passed through a local and
  // written back after success.
  void* array = self->samples;
  if (!Reserve(RuntimeOf(self), &array, &self->samplesCapacity, count, sizeof(int16_t))) return false;
  self->samples = static_cast<int16_t*>(array);
  // Works on a copy because the filter changes samples in place and the chunk belongs to the audio
  // state's list.
  if (count > 0) std::memcpy(self->samples, chunk->data, static_cast<size_t>(count) * sizeof(int16_t));
  if (self->header.context->param->highPass == 1) {
    AqcHighPassState own{};
    // A new filter state for each chunk means the result depends only on the chunk's own samples,
    // not on the order in which chunks are measured.
    AqcHighPassReset(&own);
    AqcHighPassRun(&own, self->samples, count);
  }
  return true;
}

// The sign counts of the chunk, and this call's extremes updated.
void ScanSigns(const int16_t* x, uint32_t count, uint32_t* nonNegative, uint32_t* negative, int32_t* largest,
               int32_t* smallest) {
  for (uint32_t k = 0; k < count; ++k) {
    if (x[k] >= 0) {
      ++*nonNegative;
    } else {
      ++*negative;
    }
    *largest = std::max<int32_t>(*largest, x[k]);
    *smallest = std::min<int32_t>(*smallest, x[k]);
  }
}

// Measures one speech chunk in two passes: whole-chunk counts over all samples, then frame
// measures and pitch over whole frames. The extremes belong to the caller and carry over from
// earlier chunks of the same PropProcess call.
int32_t MeasureSpeechChunk(AqcPropCalcMod* self, const AqcChunk* chunk, uint32_t fl, int32_t* largest,
                           int32_t* smallest) {
  AqcMeasures* m = MeasuresOf(self);
  const AqcParam* param = self->header.context->param;
  const uint32_t count = chunk->bytes / 2;
  if (!TakeChunk(self, chunk, count)) return kRtNoMemory;
  const int16_t* x = self->samples;
  m->speechSamples += count;
  // Has to run before AqcClipDetect, which takes its thresholds from the extremes updated here.
  ScanSigns(x, count, &m->speechNonNegative, &m->speechNegative, largest, smallest);
  AqcClipDetect(x, count, *largest, *smallest,
                AqcClipState{&m->speechPeak, &m->speechTrough, &m->speechClippedHigh, &m->speechClippedLow,
                             &m->speechClipped},
                nullptr, nullptr);
  int64_t absSum = 0;
  // Widened to 32 bits before the sign change, as 32768, the magnitude of -32768, does not fit a
  // 16-bit sample.
  for (uint32_t k = 0; k < count; ++k) absSum += x[k] < 0 ? -static_cast<int32_t>(x[k]) : x[k];
  m->speechAbsSum += absSum;

  // Samples behind the last whole frame get no frame measures. A chunk of 1000 samples at 160 per
  // frame has 6 frames, and its last 40 samples count only in the sums above.
  const uint32_t frames = count / fl;
  void* array = self->variances;
  if (!Reserve(RuntimeOf(self), &array, &self->variancesCapacity, frames, sizeof(double))) return kRtNoMemory;
  self->variances = static_cast<double*>(array);
  const double loud = static_cast<double>(param->minSpeechEnergy) + kAqcLoudSpeechMarginDb;
  const AqcSegmentList& segments = self->header.context->audio->segments;
  for (uint32_t f = 0; f < frames; ++f) {
    const int16_t* frame = x + static_cast<size_t>(f) * fl;
    AqcFrameMeasure measure{};
    AqcMeasureFrame(&m->speechMean, frame, fl, &measure);
    // Differs from the energy just measured in that it removes the frame's own mean; GapSearch
    // needs it to see a steady offset as quiet.
    const double variance = AqcFrameVariance(frame, fl);
    self->variances[f] = variance;
    self->varianceSum += static_cast<float>(variance);
    m->speechLevelSum += static_cast<float>(measure.offsetLevel);
    self->segmentLevelSum += static_cast<float>(measure.offsetLevel);
    if (measure.db >= loud) ++m->loudSpeechFrames;
    // 160 samples from the frame's start; fewer where the chunk ends (the
    // tracker pads with zeros).
    const uint32_t feed = std::min<uint32_t>(kAqcPitchFeedSamples, count - f * fl);
    // At a frame length of 80 successive feeds overlap by half: samples 0 to 159, then 80 to 239.
    // At 160 they do not overlap.
    const int32_t fed = AqcPitchProcess(&self->tracker, frame, feed);
    if (fed != kAqcPitchOk) return fed;
    ++m->speechFrames;
    m->speechDbSum += WholeDb(measure.db);
    // Checked after each frame, so a segment that ends inside a chunk is closed before the next
    // frame reaches the tracker.
    const int32_t finished = FinishDueSegments(self, segments);
    if (finished != kRtOk) return finished;
  }
  // Raised before GapSearch, so that the mean variance covers this chunk, whose variances are
  // already in the sum.
  self->speechFrameCount += frames;
  GapSearch(self, x, self->variances, frames, fl);
  return kRtOk;
}

// The shorter counterpart of MeasureSpeechChunk: it keeps its own running mean and clipping state,
// and does no pitch tracking, gap search or segment work.
int32_t MeasureNonSpeechChunk(AqcPropCalcMod* self, const AqcChunk* chunk, uint32_t fl, int32_t* largest,
                              int32_t* smallest) {
  AqcMeasures* m = MeasuresOf(self);
  const uint32_t count = chunk->bytes / 2;
  if (!TakeChunk(self, chunk, count)) return kRtNoMemory;
  const int16_t* x = self->samples;
  m->nonSpeechSamples += count;
  ScanSigns(x, count, &m->nonSpeechNonNegative, &m->nonSpeechNegative, largest, smallest);
  AqcClipDetect(x, count, *largest, *smallest,
                AqcClipState{&m->nonSpeechPeak, &m->nonSpeechTrough, &m->nonSpeechClippedHigh,
                             &m->nonSpeechClippedLow, &m->nonSpeechClipped},
                nullptr, nullptr);
  const uint32_t frames = count / fl;
  for (uint32_t f = 0; f < frames; ++f) {
    AqcFrameMeasure measure{};
    AqcMeasureFrame(&m->nonSpeechMean, x + static_cast<size_t>(f) * fl, fl, &measure);
    m->nonSpeechLevelSum += static_cast<float>(measure.offsetLevel);
    ++m->nonSpeechFrames;
  }
  return kRtOk;
}

bool Ready(const AqcModule* module) {
  return module != nullptr && module->context != nullptr && module->context->audio != nullptr &&
         module->context->param != nullptr;
}

int32_t PropInit(AqcModule* module) {
  if (!Ready(module)) return kAqcMissingRecord;
  AqcPropCalcMod* self = FromHeader(module);
  ClearState(self);
  // The tracker is zeroed, not freed, so Init treats the record as holding no tracker yet.
  std::memset(&self->tracker, 0, sizeof self->tracker);
  return StartTracker(self);
}

int32_t PropProcess(AqcModule* module) {
  if (!Ready(module)) return kAqcMissingRecord;
  AqcPropCalcMod* self = FromHeader(module);
  AqcAudioState* audio = module->context->audio;
  AqcInput* input = &audio->input;
  AqcMeasures* m = &audio->measures;
  const uint32_t fl = FrameLength(input->rate);

  // Step 1: every whole frame of the leftover and the new piece.
  m->totalBytes += input->curBytes;
  // The smaller value is subtracted so that an unsigned difference cannot wrap when keptSamples
  // exceeds bufferedSamples.
  const uint32_t pieceSamples = input->bufferedSamples - std::min(input->keptSamples, input->bufferedSamples);
  const uint32_t left = std::min(self->leftover, input->keptSamples);
  const uint32_t available = left + pieceSamples;
  const uint32_t frames = available / fl;
  if (frames > 0) {
    // Steps back over the leftover so that frames run across the border of two pieces. With 40
    // samples left and 1000 new ones, 6 frames of 160 are measured and 80 samples stay for the
    // next call.
    const int16_t* start = input->writePtr - left;
    for (uint32_t f = 0; f < frames; ++f) {
      AqcFrameMeasure measure{};
      AqcMeasureFrame(&m->allMean, start + static_cast<size_t>(f) * fl, fl, &measure);
      const int32_t stored = StoreLevel(m, measure.level);
      if (stored != kRtOk) return stored;
      m->frameDbSum += WholeDb(measure.db);
      // Rises only after the level is stored, so frameLevels holds a value for every counted
      // frame.
      ++m->frameCount;
      ++m->allFrames;
    }
  }
  self->leftover = available - frames * fl;
  // Leaves the unfinished frame unconsumed; the next call expects those samples just before
  // writePtr.
  input->consumed = input->bufferedSamples - std::min(self->leftover, input->bufferedSamples);

  // Step 2: the new speech chunks.
  int32_t largest = 0;
  int32_t smallest = 0;
  // Segments that entered the list after their frames were measured.
  const int32_t due = FinishDueSegments(self, audio->segments);
  if (due != kRtOk) return due;
  // Resumes behind the last node measured, so chunks appended since then are taken once and in
  // list order.
  const AqcChunkNode* node = self->lastSpeech != nullptr ? self->lastSpeech->next : audio->speech.head;
  for (; node != nullptr; node = node->next) {
    const int32_t measured = MeasureSpeechChunk(self, node->chunk, fl, &largest, &smallest);
    if (measured != kRtOk) return measured;
    self->lastSpeech = node;
  }

  // Step 3: the new non-speech chunks.
  largest = 0;
  // The extremes restart for the other stream; a loud speech chunk would otherwise set the
  // thresholds for non-speech.
  smallest = 0;
  node = self->lastNonSpeech != nullptr ? self->lastNonSpeech->next : audio->nonSpeech.head;
  for (; node != nullptr; node = node->next) {
    const int32_t measured = MeasureNonSpeechChunk(self, node->chunk, fl, &largest, &smallest);
    if (measured != kRtOk) return measured;
    self->lastNonSpeech = node;
  }

  // Step 4.
  m->longestGap = self->longestGap;
  return kRtOk;
}

int32_t PropRelease(AqcModule* module) {
  if (module == nullptr) return kRtBadArgument;
  AqcPropCalcMod* self = FromHeader(module);
  AqcPitchFree(&self->tracker);
  EngineRuntime* runtime = module->context != nullptr ? module->context->runtime : nullptr;
  RtFree(runtime, self->samples);
  RtFree(runtime, self->variances);
  self->samples = nullptr;
  // Pointer and capacity are cleared together, because Reserve trusts the capacity whenever the
  // pointer is not null.
  self->samplesCapacity = 0;
  self->variances = nullptr;
  self->variancesCapacity = 0;
  return kRtOk;
}

int32_t PropReset(AqcModule* module) {
  if (!Ready(module)) return kAqcMissingRecord;
  AqcPropCalcMod* self = FromHeader(module);
  // Frees the old tracker before StartTracker sets it up again. The scratch arrays are kept for
  // reuse.
  AqcPitchFree(&self->tracker);
  ClearState(self);
  return StartTracker(self);
}

int32_t PropDestroy(AqcModule* module) {
  if (module == nullptr) return kRtBadArgument;
  EngineRuntime* runtime = module->context != nullptr ? module->context->runtime : nullptr;
  RtFree(runtime, FromHeader(module));
  return kRtOk;
}

}  // namespace

// The mean is updated first, so the result depends on the stream's history. If the first frame is
// all 100 and the next all 300, the mean becomes 200 and the second frame's energy is 10000,
// though its own variance is 0.
void AqcMeasureFrame(AqcRunningMean* mean, const int16_t* frame, uint32_t count, AqcFrameMeasure* out) {
  int64_t sum = 0;
  for (uint32_t k = 0; k < count; ++k) sum += frame[k];
  mean->sum += sum;
  mean->count += count;
  const double m = mean->count > 0 ? static_cast<double>(mean->sum) / mean->count : 0.0;
  double squares = 0.0;
  for (uint32_t k = 0; k < count; ++k) {
    const double d = frame[k] - m;
    squares += d * d;
  }
  const double energy = count > 0 ? squares / count : 0.0;
  out->energy = energy;
  // The floor keeps the logarithm from going negative or being taken of zero. An energy of 3276.8
  // is 10000 times the floor and gives 40 dB.
  out->db = energy >= kAqcEnergyFloor ? 10.0 * std::log10(energy / kAqcEnergyFloor) : 0.0;
  out->offsetLevel = 10.0 * std::log10(energy + kAqcLevelOffset);
  out->level = AqcQuantisedLevel(out->offsetLevel);
}

float AqcQuantisedLevel(double offsetLevel) {
  const float a0 = static_cast<float>(offsetLevel);
  // Adding 0.5 and truncating rounds to the nearest tenth for these positive values. Silence has
  // 56.99, which becomes 57.0, then 1187 in the next step, and a final level of 30.7.
  const float a = std::trunc(10.0F * a0 + 0.5F) * 0.1F;
  const float e = std::pow(10.0F, a / 10.0F) - static_cast<float>(kAqcLevelOffset);
  // e >= 10^5.7 - 500000 = 1187 for every offset level (E >= 0).
  return std::trunc(100.0F * std::log10(e) + 0.5F) * 0.1F;
}

double AqcFrameVariance(const int16_t* frame, uint32_t count) {
  // Returns early because the mean below divides by count.
  if (count == 0) return 0.0;
  int64_t sum = 0;
  for (uint32_t k = 0; k < count; ++k) sum += frame[k];
  const double m = static_cast<double>(sum) / count;
  double squares = 0.0;
  for (uint32_t k = 0; k < count; ++k) {
    const double d = frame[k] - m;
    squares += d * d;
  }
  return squares / count;
}

double AqcLevelCrossingRate(const int16_t* frame, uint32_t count) {
  if (count < 2) return 0.0;
  uint32_t crossings = 0;
  for (uint32_t k = 1; k < count; ++k) {
    // A sample of exactly 50 is on the lower side. In 160 samples 2 crossings give 2/159 = 0.0126,
    // below the gap search's limit of 0.015, while 3 give 0.0189, above it.
    if ((frame[k - 1] > kAqcCrossingLevel) != (frame[k] > kAqcCrossingLevel)) ++crossings;
  }
  return static_cast<double>(crossings) / (count - 1);
}

// Updates the reference extremes through the pointers in state, then counts runs with the
// thresholds found. The counts add up over chunks until a much larger extreme restarts one side.
void AqcClipDetect(const int16_t* samples, uint32_t count, int32_t largest, int32_t smallest,
                   const AqcClipState& state, int32_t* outHigh, int32_t* outLow) {
  const float factor = 0.95F;
  int32_t high = kAqcClipCap;
  const int32_t peak = *state.peak;
  // Once the reference has reached the cap the threshold is fixed there. With no positive sample
  // the cap is used too, but the stored peak stays as it is.
  if (peak == kAqcClipCap || largest == 0) {
    high = kAqcClipCap;
  } else if (largest > kAqcClipCap) {
    *state.peak = static_cast<uint16_t>(kAqcClipCap);
    *state.high = 0;
  } else if (static_cast<float>(peak) < factor * static_cast<float>(largest)) {
    // With a stored peak of 10000 and a largest sample of 12000, 0.95 x 12000 = 11400 exceeds the
    // old peak, so the count restarts and the threshold is 11400.
    high = static_cast<int32_t>(factor * static_cast<float>(largest));
    *state.high = 0;
    *state.peak = static_cast<uint16_t>(largest);
  } else if (largest >= peak) {
    // A slightly higher peak keeps the count: from 10000 to 10200 the threshold becomes 9690 and
    // the peak 10200.
    high = static_cast<int32_t>(factor * static_cast<float>(largest));
    *state.peak = static_cast<uint16_t>(largest);
  } else {
    // A quieter call leaves the reference alone: with peak 10000 and largest 8000 the threshold is
    // 9500.
    high = static_cast<int32_t>(factor * static_cast<float>(peak));
  }

  int32_t low = -kAqcClipCap;
  const int32_t trough = *state.trough;
  // The same cases with the signs turned, so the comparisons are reversed: a new trough of -12000
  // against -10000 restarts the low count with a threshold of -11400.
  if (trough == -kAqcClipCap || smallest == 0) {
    low = -kAqcClipCap;
  } else if (smallest < -kAqcClipCap) {
    *state.trough = static_cast<int16_t>(-kAqcClipCap);
    *state.low = 0;
  } else if (static_cast<float>(trough) > factor * static_cast<float>(smallest)) {
    low = static_cast<int32_t>(factor * static_cast<float>(smallest));
    *state.low = 0;
    *state.trough = static_cast<int16_t>(smallest);
  } else if (smallest <= trough) {
    low = static_cast<int32_t>(factor * static_cast<float>(smallest));
    *state.trough = static_cast<int16_t>(smallest);
  } else {
    low = static_cast<int32_t>(factor * static_cast<float>(trough));
  }

  uint32_t run = 0;
  int32_t previous = 0;
  for (uint32_t k = 0; k < count; ++k) {
    const int32_t x = samples[k];
    if (x >= high || x <= low) {
      ++run;
    } else {
      if (run > 0 && run <= kAqcMaxClipRun) {
        // The sample before the current one is the last of the run and decides the side, even if
        // the run swung between both thresholds. With a high threshold of 9500, samples 9600,
        // 9700, 100 add 2 to the high count.
        if (previous >= high) {
          *state.high += run;
        } else if (previous <= low) {
          *state.low += run;
        }
      }
      run = 0;
    }
    previous = x;
  }
  *state.total = *state.high + *state.low;
  if (outHigh != nullptr) *outHigh = high;
  if (outLow != nullptr) *outLow = low;
}

AqcModule* AqcPropCalcModRegister(AqcContext* context) {
  if (context == nullptr) return nullptr;
  auto* self = static_cast<AqcPropCalcMod*>(RtAlloc(context->runtime, sizeof(AqcPropCalcMod)));
  if (self == nullptr) return nullptr;
  // Zeroing gives the null scratch pointers and zero capacities that Reserve and PropRelease start
  // from; it comes before the header is filled, or it would erase it.
  std::memset(self, 0, sizeof *self);
  AqcModuleFillHeader(&self->header, context,
                      {PropInit, PropProcess, &AqcModuleNothing, PropRelease, PropReset, PropDestroy});
  return &self->header;
}

}  // namespace Corvane::Engines
