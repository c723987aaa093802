// The per-chunk analysis of the instance: energy and waveform events for
// the host, and the level-tone check with its high-pass filter. It reads
// the instance's switches and sends its events through the instance's
// NotifyHost, on the thread that delivers the chunk.
//
// Audio is 16-bit signed little-endian PCM at 16 kHz; a mono chunk is
// normally 3200 bytes (100 ms), a stereo chunk 6400 bytes with the left
// sample first. A chunk of an odd byte length loses its last byte to every
// measure. Samples are read and written byte by byte, so a buffer needs no
// alignment.
//
// The measures below keep no state and may run on several threads at once.
// The level-tone state belongs to the instance and is guarded by its own
// lock there, because chunks played by the host (on the host's thread) and
// a run's chunks (on its worker thread) reach the check at the same time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane::SoundUtility {

class AvuKitImpl;

// The running figures of the level-tone check. All zero when a recording
// starts. The sample sum is 64-bit: a DC offset of 1000 would carry a
// 32-bit sum past its range after about 134 s.
struct LevelToneState {
  int64_t _toneCarry1 = 0;  // sum of all filtered samples since the recording started
  int64_t _toneCarry2 = 0;  // number of those samples
  float _toneSum = 0.0f;    // sum of the tone levels (dB) of the chunks added so far
  int32_t _toneCount = 0;   // number of chunks added to _toneSum
  int32_t _toneBadRun = 0;  // consecutive chunks judged bad
};

// Bounds of a good level-tone chunk: its level at least 25 dB and within
// 15 % of the running mean of the levels before it.
constexpr float kToneMinLevelDb = 25.0f;
constexpr float kToneMinRatio = 0.85f;
constexpr float kToneMaxRatio = 1.15f;
// After this many bad chunks in a row the check fails and switches itself off.
constexpr int32_t kToneBadRunLimit = 5;

// Energy figure of a mono block: 0 (below 35 dB, silence, an empty or
// missing block), 5..19 (35..49 dB, moved down by 30), or 50 and above
// unchanged. A full-scale square wave gives 95.
int PcmEnergy(const char* samples, int lengthBytes);
// "left$right" energy figures of a stereo block; the empty text for an
// empty or missing block.
std::u16string PcmEnergyStereo(const char* samples, int lengthBytes);
// Minimum and maximum of every window of `step` samples, in the order they
// occur in the window, joined by "|". Samples after the last whole window
// are ignored; the empty text for an empty or missing block.
std::u16string PcmWaveform(const char* samples, int lengthBytes, int step);
// The same for each channel of a stereo block, windows in the order they
// complete (left, right, left, ...), every value joined by "$".
std::u16string PcmWaveformStereo(const char* samples, int lengthBytes, int step);
// Third-order Butterworth high-pass (-3 dB at 7500 Hz for 16 kHz sampling)
// over `sampleCount` samples in place, starting from rest; the output is
// scaled down when its peak would pass 32767. Always true.
bool HighPassFilter(char* samples, int sampleCount);
// Level in dB of a filtered chunk against the running mean of all samples
// since the recording started (`inoutSum`, `inoutCount`, updated here).
// 0.0 for an empty or missing chunk or one with no whole sample; minus
// infinity for a chunk that equals the running mean throughout.
float ToneLevel(const char* samples, int lengthBytes, int64_t* inoutSum, int64_t* inoutCount);
// Scales each sample by `percent` / 100 (truncated toward zero) and clamps
// it to 16 bits. False, with nothing changed, for an empty or missing block.
bool ApplyVolumePercent(char* samples, int lengthBytes, int percent);

// The verdict of the level-tone check on one chunk.
enum class ToneVerdict {
  kNotJudged,  // the first chunk after the start, or its level is 0 so far
  kGood,
  kBad,
  kFailed,  // bad, and the run of bad chunks has reached kToneBadRunLimit
};

// Judges the level `level` of one chunk against `inoutState` and adds it
// to the running figures. A level that is not finite (a silent chunk gives
// minus infinity) is judged bad and is not added: one such chunk would
// otherwise make the running mean infinite and fail every later chunk.
ToneVerdict JudgeToneLevel(float level, LevelToneState* inoutState);

class ChunkAnalysis {
 public:
  ChunkAnalysis() = default;
  virtual ~ChunkAnalysis() = default;
  ChunkAnalysis(const ChunkAnalysis&) = delete;
  ChunkAnalysis& operator=(const ChunkAnalysis&) = delete;

  // A mono chunk: the energy event (0x4202), the waveform event (0x4204)
  // and, once the instance has recorded and while its check is on, the
  // level-tone check, in this order. The check filters a copy of the chunk:
  // the filtered samples go to `*outFiltered` (same length) and the
  // instance streams those instead of `data`; otherwise `*outFiltered`
  // stays empty. The caller's buffer is never written.
  virtual void AnalyseMono(AvuKitImpl& instance, const char* data, int len, void* user,
                           std::vector<char>* outFiltered);
  // A stereo chunk: the energy (0x4246) and waveform (0x4248) events; it is
  // never changed.
  virtual void AnalyseStereo(AvuKitImpl& instance, const char* data, int len, void* user);

 private:
  void CheckLevelTone(AvuKitImpl& instance, const char* data, int len, void* user,
                      std::vector<char>* outFiltered);
};

}  // namespace Corvane::SoundUtility
