#include "api/ChunkAnalysis.h"

#include <cmath>
#include <limits>

#include "api/AvuKitImpl.h"
#include "base/LogFacade.h"
#include "base/NumberText.h"

namespace Corvane::SoundUtility {

namespace {

// Coefficients of the third-order Butterworth high-pass, -3 dB at 7500 Hz
// for 16 kHz sampling (a0 = 1); its gain is 1 at 8000 Hz.
constexpr double kHpfB[4] = {0.000784843957768511, -0.00235453187330553, 0.00235453187330553,
                             -0.000784843957768511};
constexpr double kHpfA[4] = {1.0, 2.60791327601815, 2.28899391497679, 0.674801887296493};

// The reference of the energy figure: 10 * log10(ms / 0.32768) dB.
constexpr double kEnergyReference = 0.32768;

int32_t SampleAt(const char* samples, int index) {
  const auto lo = static_cast<uint8_t>(samples[2 * index]);
  const auto hi = static_cast<uint8_t>(samples[2 * index + 1]);
  return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
}

void StoreSample(char* samples, int index, int32_t value) {
  const auto bits = static_cast<uint16_t>(static_cast<int16_t>(value));
  samples[2 * index] = static_cast<char>(bits & 0xff);
  samples[2 * index + 1] = static_cast<char>(bits >> 8);
}

// Steps 4 and 5 of the energy figure from a mean square. A silent block
// (ms 0) has minus infinity decibels; it is answered 0 explicitly, because
// converting an infinity to an integer is undefined.
int EnergyFigure(float meanSquare) {
  const float d = static_cast<float>(10.0 * std::log10(std::fabs(static_cast<double>(meanSquare)) / kEnergyReference));
  if (!std::isfinite(d)) return 0;
  const int e = static_cast<int>(std::floor(d + 0.5f));
  if (e < 35) return 0;
  if (e < 50) return e - 30;
  return e;
}

// Min/max of one window; ties go to the later position.
class WaveWindow {
 public:
  // True when the window is complete after this sample.
  bool Add(int32_t sample, int step) {
    if (_count == 0 || sample >= _max) {
      _max = sample;
      _maxPos = _count;
    }
    if (_count == 0 || sample <= _min) {
      _min = sample;
      _minPos = _count;
    }
    ++_count;
    return _count >= step;
  }
  // Appends the two values in their order within the window and starts afresh.
  void Flush(std::u16string* out, char16_t separator) {
    const bool maxFirst = _maxPos < _minPos;
    Append(out, separator, maxFirst ? _max : _min);
    Append(out, separator, maxFirst ? _min : _max);
    _count = 0;
  }

 private:
  static void Append(std::u16string* out, char16_t separator, int32_t value) {
    if (!out->empty()) out->push_back(separator);
    out->append(Base::IntToWString(value));
  }
  int32_t _max = 0;
  int32_t _min = 0;
  int _maxPos = 0;
  int _minPos = 0;
  int _count = 0;
};

}  // namespace

int PcmEnergy(const char* samples, int lengthBytes) {
  if (samples == nullptr || lengthBytes <= 0) return 0;
  const int n = lengthBytes / 2;
  // A 1-byte block has no whole sample: dividing by its count would give
  // not-a-number.
  if (n == 0) return 0;
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) {
    const int32_t s = SampleAt(samples, i);
    sum += static_cast<float>(s * s);
  }
  return EnergyFigure(sum / static_cast<float>(n));
}

std::u16string PcmEnergyStereo(const char* samples, int lengthBytes) {
  if (samples == nullptr || lengthBytes <= 0) return std::u16string();
  const int n = lengthBytes / 2;
  float left = 0.0f;
  float right = 0.0f;
  for (int i = 0; i < n; ++i) {
    const int32_t s = SampleAt(samples, i);
    if (i % 2 == 0) {
      left += static_cast<float>(s * s);
    } else {
      right += static_cast<float>(s * s);
    }
  }
  // Fewer than two samples make no whole frame: both figures are 0 rather
  // than a division by zero.
  const int frames = n / 2;
  const int leftFigure = frames == 0 ? 0 : EnergyFigure(left / static_cast<float>(frames));
  const int rightFigure = frames == 0 ? 0 : EnergyFigure(right / static_cast<float>(frames));
  return Base::IntToWString(leftFigure) + u"$" + Base::IntToWString(rightFigure);
}

std::u16string PcmWaveform(const char* samples, int lengthBytes, int step) {
  std::u16string text;
  if (samples == nullptr || lengthBytes <= 0 || step <= 0) return text;
  const int n = lengthBytes / 2;
  WaveWindow window;
  for (int i = 0; i < n; ++i) {
    if (window.Add(SampleAt(samples, i), step)) window.Flush(&text, u'|');
  }
  return text;
}

std::u16string PcmWaveformStereo(const char* samples, int lengthBytes, int step) {
  std::u16string text;
  if (samples == nullptr || lengthBytes <= 0 || step <= 0) return text;
  const int n = lengthBytes / 2;
  WaveWindow channels[2];
  for (int i = 0; i < n; ++i) {
    WaveWindow& window = channels[i % 2];
    if (window.Add(SampleAt(samples, i), step)) window.Flush(&text, u'$');
  }
  return text;
}

bool HighPassFilter(char* samples, int sampleCount) {
  if (samples == nullptr || sampleCount <= 0) return true;
  const auto n = static_cast<size_t>(sampleCount);
  std::vector<double> y(n);
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = SampleAt(samples, static_cast<int>(i));
  double peak = 0.0;
  for (size_t i = 0; i < n; ++i) {
    double acc = kHpfB[0] * x[i];
    for (size_t k = 1; k <= 3 && k <= i; ++k) acc += kHpfB[k] * x[i - k] - kHpfA[k] * y[i - k];
    y[i] = acc;
    peak = std::fmax(peak, std::fabs(acc));
  }
  // Only ever scaled down, so that the peak fits 16 bits.
  const double scale = peak > 32767.0 ? 32767.0 / peak : 1.0;
  for (size_t i = 0; i < n; ++i) {
    double v = std::trunc(y[i] * scale);
    // The scaled peak is 32767 up to rounding; the clamp keeps the
    // conversion defined whatever the last bit does.
    v = std::fmin(32767.0, std::fmax(-32768.0, v));
    StoreSample(samples, static_cast<int>(i), static_cast<int32_t>(v));
  }
  return true;
}

float ToneLevel(const char* samples, int lengthBytes, int64_t* inoutSum, int64_t* inoutCount) {
  if (samples == nullptr || lengthBytes <= 0 || inoutSum == nullptr || inoutCount == nullptr) return 0.0f;
  const int n = lengthBytes / 2;
  // No whole sample: the level would be 0 / 0.
  if (n == 0) return 0.0f;
  int64_t chunkSum = 0;
  for (int i = 0; i < n; ++i) chunkSum += SampleAt(samples, i);
  *inoutSum += chunkSum;
  *inoutCount += n;
  const auto mean = static_cast<float>(static_cast<double>(*inoutSum) / static_cast<double>(*inoutCount));
  float acc = 0.0f;
  for (int i = 0; i < n; ++i) {
    const float d = static_cast<float>(SampleAt(samples, i)) - mean;
    const float square = d * d;
    acc = acc + square;
  }
  const float meanSquare = acc / static_cast<float>(n);
  const float logLevel = std::log10(std::fabs(meanSquare));
  const float level = 10.0f * logLevel;
  return level;
}

bool ApplyVolumePercent(char* samples, int lengthBytes, int percent) {
  if (samples == nullptr || lengthBytes <= 0) return false;
  const int n = lengthBytes / 2;
  for (int i = 0; i < n; ++i) {
    // 64 bits: a large percent would overflow a 32-bit product (undefined);
    // below that the result is the same.
    int64_t v = static_cast<int64_t>(SampleAt(samples, i)) * percent / 100;
    if (v > 32767) v = 32767;
    if (v < -32768) v = -32768;
    StoreSample(samples, i, static_cast<int32_t>(v));
  }
  return true;
}

ToneVerdict JudgeToneLevel(float level, LevelToneState* inoutState) {
  LevelToneState& s = *inoutState;
  const bool finite = std::isfinite(level);
  ToneVerdict verdict = ToneVerdict::kNotJudged;
  if (s._toneSum != 0.0f) {
    bool good = false;
    if (finite) {
      const float ratio = level / s._toneSum * static_cast<float>(s._toneCount);
      good = level >= kToneMinLevelDb && ratio >= kToneMinRatio && ratio <= kToneMaxRatio;
    }
    if (good) {
      s._toneBadRun = 0;
      verdict = ToneVerdict::kGood;
    } else {
      if (s._toneBadRun < std::numeric_limits<int32_t>::max()) ++s._toneBadRun;
      verdict = s._toneBadRun >= kToneBadRunLimit ? ToneVerdict::kFailed : ToneVerdict::kBad;
    }
  }
  if (finite) {
    ++s._toneCount;
    s._toneSum += level;
  }
  return verdict;
}

void ChunkAnalysis::AnalyseMono(AvuKitImpl& instance, const char* data, int len, void* user,
                                std::vector<char>* outFiltered) {
  if (len < 0) len = 0;
  if (instance.NotifyEnergy()) {
    instance.NotifyHost(AVU_EVENT_ENERGY, Base::IntToWString(PcmEnergy(data, len)), user);
  }
  if (instance.NotifyWaveform()) {
    instance.NotifyHost(AVU_EVENT_WAVEFORM, PcmWaveform(data, len, instance.WaveStep()), user);
  }
  // Once a recording has been started on the instance, the check also
  // runs on the chunks of plays and scans.
  if (instance.RecordBound() && instance.LevelToneCheck()) CheckLevelTone(instance, data, len, user, outFiltered);
}

void ChunkAnalysis::CheckLevelTone(AvuKitImpl& instance, const char* data, int len, void* user,
                                   std::vector<char>* outFiltered) {
  // The check filters a copy: the buffer belongs to the worker or, for
  // data the host plays, to the host, and neither expects it changed.
  std::vector<char> scratch;
  std::vector<char>& filtered = outFiltered != nullptr ? *outFiltered : scratch;
  filtered.clear();
  if (data != nullptr && len > 0) {
    filtered.assign(data, data + len);
    HighPassFilter(filtered.data(), len / 2);
  }
  const char* samples = filtered.empty() ? nullptr : filtered.data();

  float level = 0.0f;
  ToneVerdict verdict = ToneVerdict::kNotJudged;
  bool judged = false;
  instance.WithLevelTone([&](LevelToneState& state) {
    // Read again under the lock: a chunk on the other thread may have just
    // failed the check, and only one failure event may be sent.
    if (!instance.LevelToneCheck()) return;
    judged = true;
    level = ToneLevel(samples, len, &state._toneCarry1, &state._toneCarry2);
    verdict = JudgeToneLevel(level, &state);
    // Switched off before the event goes out, so that a host that turns
    // the check on again from inside its callback keeps it on.
    if (verdict == ToneVerdict::kFailed) instance.ClearLevelToneCheck();
  });
  if (!judged) return;
  // Events and log lines leave the lock: the host may call back into the
  // instance (PlayData) from inside its callback.
  if (verdict == ToneVerdict::kBad || verdict == ToneVerdict::kFailed) {
    Base::LogStream(Base::LOG_LVL_WAN) << "HPF->ERR->" << Base::FloatToWString(level);
  }
  if (verdict == ToneVerdict::kFailed) instance.NotifyHost(AVU_EVENT_LEVEL_TONE_FAIL, std::u16string(), user);
  Base::LogStream(Base::LOG_LVL_WAN) << "HPF->des->" << Base::FloatToWString(level);
}

void ChunkAnalysis::AnalyseStereo(AvuKitImpl& instance, const char* data, int len, void* user) {
  if (len < 0) len = 0;
  if (instance.NotifyEnergy()) instance.NotifyHost(AVU_EVENT_STEREO_ENERGY, PcmEnergyStereo(data, len), user);
  if (instance.NotifyWaveform()) {
    instance.NotifyHost(AVU_EVENT_STEREO_WAVEFORM, PcmWaveformStereo(data, len, instance.WaveStep()), user);
  }
}

}  // namespace Corvane::SoundUtility
