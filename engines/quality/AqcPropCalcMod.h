// The signal-property module of the audio-quality chain ("AqcPropCalcMod").
//
// Over every piece it measures the level of each 10 ms frame of the whole
// recording (frameLevels, frameDbSum) and tells the input path how many
// buffered samples it has consumed (all but an incomplete last frame, which
// it measures with the next piece). Over every speech and non-speech chunk
// that the voice-activity module delivers it counts samples by sign and
// clipped samples, sums frame energies and levels, runs the pitch tracker
// over each speech segment and condenses its output into voicing and level
// statistics, and looks for the longest silent gap inside speech. Results
// land in the audio state's AqcMeasures.
//
// Frames hold fl = 160 samples (80 when the instance's rate is 8000).
// Frame measures of a frame x[0..fl-1] (double precision unless said):
//   E  = sum (x - m)^2 / fl, m = a stream's running mean (sample sum /
//        sample count since the start, the frame included);
//   V  = the same with the frame's own mean (the frame variance);
//   v  = 10 log10(E / 0.32768) when E >= 0.32768, else 0 (dB; a full-scale
//        sine gives 96.1, so v = RMS in dBFS + 95.155);
//   offset level = 10 log10(E + 500000) (dB, 56.99 for silence);
//   quantised level (single precision): a = offset level rounded to 0.1,
//        e = 10^(a / 10) - 500000, level = 100 log10(e) rounded, x 0.1
//        (30.7 for silence);
//   level-crossing rate = neighbour pairs of which exactly one sample is
//        above 50, divided by fl - 1.
//
// Clipping, per chunk and stream, with P and N the largest and smallest
// sample of this call's chunks of the stream (0 when none) and Pk, Nk the
// stored reference extremes: the thresholds are +-30000 once a peak passed
// 30000, else trunc(0.95 x the larger of P and Pk) (0.95 in single
// precision), mirrored for N; a new peak more than 1/0.95 above Pk restarts
// the stream's count of that side. A run of samples at or beyond a threshold
// that a sample inside the thresholds ends counts when it is at most 160
// samples long, to the side of its last sample; a run open at the chunk's
// end does not count.
//
// Speech segments (from the segment list) are finished once the speech
// frames measured reach the summed frame counts of the segments so far and
// the segment is in the list: its levels' percentiles (AqcPercentile.h; the
// first and last 20 left out of more than 80) give lo and hi, the pitch
// tracker is ended and set up afresh, and the segment's counts join the
// per-segment statistics.
//
// The gap search over a speech chunk's frames: a run of quiet frames (V <
// 1000) that a loud frame i ends is moved one frame earlier for each of the
// up to four frames before it whose level-crossing rate is below 0.015; it
// is a gap of i - s frames when the largest V of the up to 8 frames before s
// (B) and of frame i and the up to 7 after it (A) are both at least 2250000
// and not below the mean frame variance of the speech so far. Every window
// stays inside the chunk; a run at the chunk's start has no B (no gap).
//
// With aqc_high_pass 1 every chunk is measured from a copy filtered by a
// high-pass state of its own, starting from rest (the input path's filter
// state is not touched).
//
// Results: 7 when frameLevels cannot grow or scratch memory cannot be had;
// pitch-tracker failures (1) pass through; 1 when the tracker cannot be set
// up again after a segment; 10 when the context or its audio state is
// missing.
#pragma once

#include <cstdint>

#include "engines/quality/AqcMeasures.h"
#include "engines/quality/AqcModule.h"

namespace Corvane::Engines {

struct AqcContext;

// Constants of the measures.
constexpr double kAqcEnergyFloor = 0.32768;         // E below: v = 0
constexpr double kAqcLevelOffset = 500000.0;        // of the offset level
constexpr double kAqcQuietVariance = 1000.0;        // V below: a quiet frame
constexpr double kAqcGapLoudVariance = 2250000.0;   // B and A at least this
constexpr double kAqcLowCrossingRate = 0.015;
constexpr int32_t kAqcCrossingLevel = 50;
constexpr int32_t kAqcClipCap = 30000;
constexpr uint32_t kAqcMaxClipRun = 160;
constexpr uint32_t kAqcLoudSpeechMarginDb = 5;
constexpr uint32_t kAqcSegmentEdgeFrames = 20;      // left out at each end
constexpr uint32_t kAqcSegmentAllLevelsFrames = 80;  // up to this, all levels
constexpr uint32_t kAqcPitchFeedSamples = 160;

// The measures of one frame.
struct AqcFrameMeasure {
  double energy;       // E against the running mean
  double db;           // v, untruncated
  double offsetLevel;  // 10 log10(E + 500000)
  float level;         // quantised level
};

// Adds the frame's samples to `mean`, then measures the frame against it.
void AqcMeasureFrame(AqcRunningMean* mean, const int16_t* frame, uint32_t count, AqcFrameMeasure* out);
// The quantised level of an offset level (single precision).
float AqcQuantisedLevel(double offsetLevel);
// V of a frame (against its own mean).
double AqcFrameVariance(const int16_t* frame, uint32_t count);
// The level-crossing rate of a frame (0 for fewer than 2 samples).
double AqcLevelCrossingRate(const int16_t* frame, uint32_t count);

// One clipping side's state: the reference extremes and the counts.
struct AqcClipState {
  uint16_t* peak;      // Pk
  int16_t* trough;     // Nk
  uint32_t* high;
  uint32_t* low;
  uint32_t* total;
};
// Thresholds from P and N (this call's extremes of the stream, P >= 0 >= N)
// and the reference extremes, then the runs of `samples`. The thresholds
// used are returned through `outHigh` and `outLow` when not null.
void AqcClipDetect(const int16_t* samples, uint32_t count, int32_t largest, int32_t smallest,
                   const AqcClipState& state, int32_t* outHigh, int32_t* outLow);

// The registrar of the table: the module record on the context's runtime,
// or null (no memory, null context).
AqcModule* AqcPropCalcModRegister(AqcContext* context);

}  // namespace Corvane::Engines
