// stable
//
// The measurement record of an audio-quality instance: sums and counts that
// the measuring modules of the chain gather over a recording and that the
// verdict module turns into result items. It lives in the audio state
// (AqcAudioState::measures) and is set up at the first start, reset at every
// stop and released with the instance.
//
// Writers, in record order: the signal-property module (levels, clipping,
// energies, pitch statistics, the longest silent gap), the
// speech-at-the-edges module (front/tail speech share and pitch frames), the
// verdict module (the histogram percentiles), the voicing module (model
// frame counts) and the neural-network module (its three output means).
//
// Every frame and sample counter is 32-bit (a 16-bit counter would wrap after
// 65535 frames, about 11 minutes), and the running means keep 64-bit sample
// sums (a 32-bit sum overflows after about 134 s with a DC offset of 1000).
// Frames are 10 ms: 160 samples at 16 kHz, 80 at 8 kHz.
#pragma once

#include <cstdint>

namespace Corvane::Engines {

struct EngineRuntime;

// Entries of frameLevels at set-up; the array doubles whenever full.
constexpr uint32_t kAqcFrameLevelsInitial = 24000;

// Reference extremes of the clipping detector at set-up.
constexpr uint16_t kAqcPeakStart = 10;
constexpr int16_t kAqcTroughStart = -10;

// A running mean over the samples of one stream since the start: the frame
// energies are taken against sum / count.
struct AqcRunningMean {
  int64_t sum;    // sum of the 16-bit sample values
  uint32_t count; // samples
};

struct AqcMeasures {
  EngineRuntime* runtime;
  // Bytes of all pieces that reached the chain.
  uint32_t totalBytes;
  // Samples of the speech / non-speech chunks measured.
  uint32_t speechSamples;
  uint32_t nonSpeechSamples;
  // Samples of value 0 or above, and below 0.
  uint32_t speechNonNegative;
  uint32_t nonSpeechNonNegative;
  uint32_t speechNegative;
  uint32_t nonSpeechNegative;
  // Frames of the whole recording whose quantised level is in frameLevels.
  uint32_t frameCount;
  // Clipped samples: total (= high + low), at the positive side, at the
  // negative side.
  uint32_t speechClipped;
  uint32_t nonSpeechClipped;
  uint32_t speechClippedHigh;
  uint32_t nonSpeechClippedHigh;
  uint32_t speechClippedLow;
  uint32_t nonSpeechClippedLow;
  // Reference extremes of the clipping detector (start 10 and -10; at most
  // 30000 and at least -30000 once a threshold was capped).
  uint16_t speechPeak;
  uint16_t nonSpeechPeak;
  int16_t speechTrough;
  int16_t nonSpeechTrough;
  // Sum of trunc(frame energy in dB) over the speech frames (each 0..96).
  uint32_t speechDbSum;
  // Sums of the offset frame levels 10 log10(E + 500000) (dB, 56.99 and
  // up) of the speech and of the non-speech frames.
  float speechLevelSum;
  float nonSpeechLevelSum;
  // Speech frames whose energy in dB is at least aqc_min_speech_energy + 5.
  uint32_t loudSpeechFrames;
  // Running means of the speech, the non-speech and all frames.
  AqcRunningMean speechMean;
  AqcRunningMean nonSpeechMean;
  AqcRunningMean allMean;
  // Sum of the absolute values of the speech samples.
  int64_t speechAbsSum;
  // Sum of trunc(frame energy in dB) over all frames.
  int64_t frameDbSum;
  // One quantised level (dB, steps of 0.1; 30.7 for a silent frame) per
  // frame of the whole recording; frameCount entries used, room for
  // frameLevelsCapacity (0 when the array could not be had).
  float* frameLevels;
  uint32_t frameLevelsCapacity;
  // Frames measured: all, speech, non-speech.
  uint32_t allFrames;
  uint32_t speechFrames;
  uint32_t nonSpeechFrames;
  // Speech-at-the-edges module: per cent (0..100) of the front / tail
  // feature frames classified as speech.
  uint16_t frontSpeechPct;
  uint16_t tailSpeechPct;
  // Verdict module (signal-to-noise check): trunc(lo) and trunc(hi) of the
  // histogram percentiles of frameLevels (dB).
  uint32_t histLo;
  uint32_t histHi;
  // Voicing module: speech frames the second model scores at least as high
  // as the first, non-speech frames the first model scores higher, and the
  // frames announced to the speech / non-speech feature streams.
  uint32_t modelSpeechFrames;
  uint32_t modelNonSpeechFrames;
  uint32_t speechFeatureFrames;
  uint32_t nonSpeechFeatureFrames;
  // Speech frames for which the pitch tracker reported a positive frequency.
  uint32_t voicedFrames;
  // Speech-at-the-edges module: frames of the front / tail copy with a
  // frequency above 0 and below 500 Hz.
  uint32_t frontPitchFrames;
  uint32_t tailPitchFrames;
  // Per-segment statistics of finished speech segments: the pitch
  // strengths summed (strengths in 0.225..1, a strength within 0.0001 of 1
  // left out), n x lo and n x hi summed (dB, n = the frames the tracker
  // reported for the segment), the segments' offset level sums, the summed
  // n, and the frames that carried a strength.
  float strengthSum;
  float loSum;
  float hiSum;
  float segLevelSum;
  uint32_t weightFrames;
  uint32_t strengthFrames;
  // The longest silent gap inside speech, in frames.
  int32_t longestGap;
  // The segments' mean strengths summed, and the frames the pitch tracker
  // reported in finished segments.
  float meanStrengthSum;
  uint32_t pitchFrames;
  // Neural-network module: the means of the network's three outputs.
  float dnnOutputs[3];
};

// First start: every field 0, the reference extremes 10, 10, -10, -10, and
// a fresh frameLevels array of kAqcFrameLevelsInitial floats. 0; 10 for a
// null record; 5 when the array cannot be had (the record is set up without
// it, capacity 0).
int32_t AqcMeasuresSetup(AqcMeasures* measures, EngineRuntime* runtime);
// Every stop: the old array is freed, then as AqcMeasuresSetup on the
// record's runtime.
int32_t AqcMeasuresReset(AqcMeasures* measures);
// Frees the array (capacity 0). Null does nothing.
void AqcMeasuresRelease(AqcMeasures* measures);

}  // namespace Corvane::Engines
