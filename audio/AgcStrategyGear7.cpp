/*
 * Sorts the samples of a block by magnitude into a verdict on its loudness and turns verdicts into
 * moves over the gear table. Analyse stores its verdict with the gear in force in the history,
 * Adjust moves that gear, Settle searches the history backwards, and Decide derives the final
 * volume from the gear reached. Begin has to come first because it sets the gear the others work
 * from, and Adjust has to follow Analyse, or the history would pair a verdict with the wrong gear.
 * The history only grows, so an object serves a single run.
 */
#include "audio/AgcStrategyGear7.h"

#include "base/LogFacade.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_INF;
using Base::LOG_LVL_VBS;
using Base::LogStream;

namespace {

// Sample magnitudes: loud from 28672 on; quiet up to 5000, of which those
// below 2048 are near silence; in between the level of speech.
constexpr int32_t kHighFrom = 28672;
constexpr int32_t kLowUpTo = 5000;
constexpr int32_t kLowerBelow = 2048;

// Thresholds on the ratios (see Analyse).
constexpr uint64_t kSilencePercent = 96;
// Applied to both ratios, which are scaled differently: 15 and 35 mean loud samples at 3% and 7%
// of the speech-level ones, but quiet samples at 1.5 and 3.5 times their number.
constexpr uint64_t kRatioOff = 15;
constexpr uint64_t kRatioFarOff = 35;

// Results of Decide.
constexpr int32_t kDecideFarTooQuiet = -5;
constexpr int32_t kDecideFarTooLoud = 5;
constexpr int32_t kDecideSilence = -9999;

}  // namespace

int32_t AgcStrategyGear7::NearestGear(int32_t volume) {
  // The -1 of an unreadable volume lies below 7208 and so also ends at the top gear.
  if (volume < kGearTable[0].volume || volume > kGearTable[kTopGear].volume) return kTopGear;
  for (int32_t i = 1; i <= kTopGear; ++i) {
    const int32_t below = kGearTable[i - 1].volume;
    const int32_t above = kGearTable[i].volume;
    // Between 7208 and 17039, a volume of 12123 is 4915 from the lower and 4916 from the upper and
    // gives gear 0, while 12124 gives gear 1.
    if (below <= volume && volume <= above) return (volume - below < above - volume) ? i - 1 : i;
  }
  return kTopGear;
}

void AgcStrategyGear7::Begin(GearRow* row, bool fromCurrent) {
  _gear = fromCurrent ? NearestGear(row->volume) : kTopGear;
  *row = kGearTable[_gear];
}

void AgcStrategyGear7::Adjust(GearRow* row, int32_t verdict) {
  if (verdict == kVerdictFarTooQuiet && _gear < kTopGear) {
    // Rounding up is what lets gear 5 reach 6; rounded down, (5 + 6) / 2 would stay at 5. From
    // gear 0 the steps are 3, 5, 6.
    _gear = (_gear + kTopGear + 1) / 2;  // the ceiling of (gear + 6) / 2
  } else if (verdict == kVerdictTooLoud && _gear > 0) {
    _gear -= 1;
  } else if (verdict == kVerdictFarTooLoud && _gear > 0) {
    // Halving descends 6, 3, 1, 0, faster than the single steps above.
    _gear /= 2;
  }
  *row = kGearTable[_gear];
}

void AgcStrategyGear7::Settle(GearRow* row) {
  for (auto it = _history.rbegin(); it != _history.rend(); ++it) {
    if (it->verdict != kVerdictSuitable) continue;
    if (it->gear > 0) {
      _gear = it->gear;
      *row = kGearTable[_gear];
      return;
    }
    // A newest suitable verdict at gear 0 ends the search, even if an older one was found at a
    // higher gear; the last verdict then moves the gear.
    break;
  }
  // With no history the suitable verdict leaves the gear as it is and only fills the row.
  Adjust(row, _history.empty() ? kVerdictSuitable : _history.back().verdict);
}

int32_t AgcStrategyGear7::Decide(int32_t verdict, int32_t* outSuitable) {
  int32_t suitable = 0;
  int32_t result = 0;
  const int32_t g = _gear;
  switch (verdict) {
    case kVerdictSuitable: {
      // The suitable volume lies in the gear below: halfway between its
      // volume and its lower bound. Gear 0 has no gear below; it takes its
      // own lower bound.
      const GearRow& below = kGearTable[g >= 1 ? g - 1 : 0];
      LogStream(LOG_LVL_VBS) << "Corredtion:" << below.lowerBound << ",Value:" << below.volume
                             << ",nSuitableValue:" << 0;
      // At gear 6 this gives (55704 + 52400) / 2 = 54052, at gear 0 it gives 5200.
      suitable = g >= 1 ? (below.volume + below.lowerBound) / 2 : below.lowerBound;
      break;
    }
    case kVerdictTooLoud:
      suitable = g > 0 ? kGearTable[g - 1].volume : 0;
      break;
    case kVerdictTooQuiet:
      suitable = kGearTable[g].lowerBound;
      break;
    // This verdict and the two below leave the suitable volume at 0, so the result has to be
    // checked before that volume is used.
    case kVerdictFarTooQuiet:
      result = kDecideFarTooQuiet;
      break;
    case kVerdictFarTooLoud:
      result = kDecideFarTooLoud;
      break;
    case kVerdictSilence:
      result = kDecideSilence;
      break;
    default:
      break;
  }
  LogStream(LOG_LVL_VBS) << "TVolGearAlign:" << verdict << ",nSuitableValue:" << suitable;
  *outSuitable = suitable;
  return result;
}

int32_t AgcStrategyGear7::Analyse(const uint8_t* samples, size_t byteCount) {
  // 64-bit counts: the ratios below multiply them by up to 500.
  uint64_t high = 0;
  uint64_t mid = 0;
  uint64_t low = 0;
  uint64_t lower = 0;
  // An odd last byte is ignored. A null or empty block leaves the counts at zero and comes out as
  // suitable.
  const size_t count = samples != nullptr ? byteCount / 2 : 0;
  for (size_t i = 0; i < count; ++i) {
    const int16_t sample = static_cast<int16_t>(static_cast<uint16_t>(samples[2 * i] | (samples[2 * i + 1] << 8)));
    // Widened before negating, because -32768 has no positive counterpart in 16 bits; it becomes
    // 32768 and counts as loud.
    const int32_t a = sample < 0 ? -int32_t{sample} : int32_t{sample};
    if (a >= kHighFrom) {
      ++high;
    } else if (a <= kLowUpTo) {
      ++low;
      if (a < kLowerBelow) ++lower;
    } else {
      ++mid;
    }
  }
  uint64_t lowerPerLow = 0;
  if (low > 0) {
    lowerPerLow = lower * 100 / low;
    LogStream(LOG_LVL_INF) << "nlower=" << lower << ",lower_per_low=" << lowerPerLow;
    // Near-silent samples leave the quiet count, so pauses in speech do not push the ratio below
    // towards too quiet.
    low -= lower;
  }
  // Guards both divisions when no sample is at speech level.
  if (mid == 0) mid = 1;
  const uint64_t highRatio = high * 500 / mid;
  const uint64_t lowRatio = low * 10 / mid;
  LogStream(LOG_LVL_INF) << high << "," << mid << "," << low << "," << highRatio << "," << lowRatio;

  int32_t verdict = kVerdictSuitable;
  // Silence is tested first and measured against the quiet samples alone, so a few loud clicks do
  // not hide it. With 10000 speech-level samples, 300 loud ones give 15 (too loud) and 700 give 35
  // (far too loud).
  if (lowerPerLow >= kSilencePercent) {
    verdict = kVerdictSilence;
  } else if (highRatio >= kRatioOff) {
    verdict = highRatio < kRatioFarOff ? kVerdictTooLoud : kVerdictFarTooLoud;
  } else if (lowRatio >= kRatioOff) {
    verdict = lowRatio < kRatioFarOff ? kVerdictTooQuiet : kVerdictFarTooQuiet;
  }
  _history.push_back({_gear, verdict});
  LogStream(LOG_LVL_INF) << "curgear = " << _gear << ", VolumeGearSuggestion = " << verdict;
  return verdict;
}

}  // namespace Corvane::SoundUtility
