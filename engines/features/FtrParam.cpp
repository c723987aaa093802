/*
 * Builds the settings record that the feature chain runs on from a key=value text.
 * FtrParamSetDefaults lays down a complete 8 kHz record, FtrApplyText splits the text into the
 * record's own items, and FtrParseParam applies them one by one in text order. Several keys write
 * both the chain block and the pitch settings, so the two halves stay in step. Window samples and
 * bytes are derived again whenever the rate or the window length changes. The band can only be
 * judged against the rate once the last item is in, so that check ends the work.
 */
#include "engines/features/FtrParam.h"

#include <cstring>

namespace Corvane::Engines {

namespace {

constexpr int32_t kBad = 3;

// Twelve cepstral means in Q22, then the 13th in Q20: -10361437 / 2^22 is about -2.47 and
// 125811784 / 2^20 about 119.98. MfccInit copies them as the starting mean when normalisation is
// on.
constexpr int32_t kDefaultCmnMean[kFtrCoefficients] = {
    -10361437, 10091826, 32823988, 1278196, 54500300, -10806252, 30181988,
    -3161310,  1802086,  16132785, 11805101, -10297575, 125811784};

// Output shifts and Q15 scales by list position: 0-12 statics, 13-25 deltas,
// 26-38 accelerations, 39-43 pitch values.
constexpr uint16_t kDefaultShifts[kFtrListEntries] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
    24, 23, 23, 24, 23, 23, 24, 24, 23, 23, 23, 23, 24,
    26, 25, 25, 26, 26, 26, 26, 26, 25, 25, 25, 25, 25,
    22, 24, 27, 23, 15};
// A scale of 32767 is just under 1.0 in Q15, so the statics are in effect only shifted. With the
// default qmean of 14, FtrScaleOutput shifts position 0 by 15 - 14 + 7 = 8 and position 12 by 15 -
// 14 + 5 = 6, which brings Q22 and Q20 alike to Q14.
constexpr int32_t kDefaultScales[kFtrListEntries] = {
    32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767,
    28804, 18869, 19430, 30513, 20428, 17840, 31626, 28895, 22565, 22868, 23551, 30735, 28626,
    27970, 22100, 18087, 29666, 27758, 31048, 30788, 30759, 22316, 23126, 21927, 24690, 16424,
    25736, 18215, 17123, 26764, 32767};

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// A decimal that must be 0 or 1.
int32_t ReadFlag(const char* value, uint8_t* out) {
  int32_t v = 0;
  if (RtParseInt(value, &v) != 0 || (v != 0 && v != 1)) return kBad;
  *out = static_cast<uint8_t>(v);
  return 0;
}

// A decimal of 1 or more.
int32_t ReadPositive(const char* value, uint32_t* out) {
  int32_t v = 0;
  if (RtParseInt(value, &v) != 0 || v < 1) return kBad;
  *out = static_cast<uint32_t>(v);
  return 0;
}

// Window samples and bytes from the rate and milliseconds set so far,
// computed in 64 bits; a window beyond 2^31 bytes is refused (it could never
// be one of the four lengths the chain takes, and its byte count would not
// fit the record).
int32_t RecomputeWindow(FtrChainBlock* chain) {
  // Multiplying before dividing keeps precision, and a fraction of a sample is dropped: 16000 x 25
  // / 1000 = 400 samples, 800 bytes. Both fields are stored only after the size check, so they
  // always belong together.
  const uint64_t samples = uint64_t{chain->sampleRateHz} * chain->windowMs / 1000u;
  if (samples * 2u > 0x7FFFFFFFu) return kBad;
  chain->windowSamples = static_cast<uint32_t>(samples);
  chain->windowBytes = static_cast<uint32_t>(samples * 2u);
  return 0;
}

// The value is a sample period in units of 100 ns: 10000000 / 625 = 16000 Hz and 10000000 / 1250 =
// 8000 Hz. The rate goes to both chain fields and to the pitch settings.
int32_t ParseSourceRate(FtrParam* param, const char* value) {
  int32_t period = 0;
  if (RtParseInt(value, &period) != 0 || (period != 1250 && period != 625)) return kBad;
  FtrChainBlock& chain = param->chain;
  const uint32_t rate = 10000000u / static_cast<uint32_t>(period);
  chain.sampleRateHz = rate;
  chain.sampleRateHz2 = rate;
  param->pitch.sampleRateHz = rate;
  if (RecomputeWindow(&chain) != 0) return kBad;
  // A band of the other rate is replaced by the full band of the new one, so a text that names
  // only a rate passes the final check in FtrApplyText. From the defaults, 625 moves band 0 to
  // band 2. A band that already suits the rate is kept.
  if (rate == 8000 && chain.bandIndex >= kBand0To8000) chain.bandIndex = kBand0To4000;
  if (rate == 16000 && chain.bandIndex <= kBand300To3400) chain.bandIndex = kBand0To8000;
  return 0;
}

}  // namespace

void FtrParamSetDefaults(FtrParam* param) {
  // Clears the items too, so nothing of an earlier text is left in the record.
  std::memset(param, 0, sizeof(*param));
  const uint8_t fixedBytes[5] = {24, 12, 12, 1, 1};
  std::memcpy(param->fixedBytes, fixedBytes, sizeof(fixedBytes));
  param->pitchType = kPitchNone;
  param->fixedWords[0] = 1250;
  param->fixedWords[1] = 100000;
  param->fixedWords[2] = 31785;

  FtrChainBlock& chain = param->chain;
  chain.warpIndex = 12;
  chain.dim39Flag = 0;
  chain.lifterType = 0;
  chain.hasEnergy = 0;
  chain.usePower = 1;
  chain.plpFlag = 0;
  chain.fixedModel = 1;
  chain.dimension = 13;
  chain.pitchSize = 0;
  chain.quimbo = 0;
  chain.bandIndex = kBand0To4000;
  chain.useCmn = 0;
  chain.qmean = 14;
  chain.pitchType2 = kPitchNone;
  chain.sampleRateHz = 8000;
  chain.backFrames = 200;
  chain.cacheFrames = 600;
  // 25 ms at 8000 Hz is 200 samples or 400 bytes. These values must agree with the rate and
  // milliseconds set here, because RecomputeWindow runs only when a text sets one of the two.
  chain.windowBytes = 400;
  chain.cmnMinFrames = 200;
  chain.windowMs = 25;
  chain.windowSamples = 200;
  chain.sampleRateHz2 = 8000;
  chain.cmnUpdateCount = 1;
  std::memcpy(chain.cmnMean, kDefaultCmnMean, sizeof(kDefaultCmnMean));
  std::memcpy(chain.qmeanCoef, kDefaultShifts, sizeof(kDefaultShifts));
  std::memcpy(chain.meanCoef, kDefaultScales, sizeof(kDefaultScales));

  FtrPitchSettings& pitch = param->pitch;
  pitch.pitchType = kPitchNone;
  pitch.pitchSize = 0;
  pitch.fixedModel = 1;
  pitch.sampleRateHz = 8000;
  pitch.qmean = 14;
  pitch.ringFrames = 200;
  pitch.listPosition = 13;
}

// "21#20#" gives 21 and 20 with a count of 2, while "21#20" gives 21 alone. An empty text is a
// valid list of no entries. On a refusal the count is not stored.
int32_t FtrReadHashList(const char* value, int32_t* outValues, int32_t capacity, int32_t* outCount) {
  int32_t count = 0;
  // One entry: at most a sign and ten digits, so anything longer is refused
  // before it is copied.
  char entry[16];
  int32_t entryChars = 0;
  for (const char* at = value; *at != '\0'; ++at) {
    if (*at != '#') {
      // Keeps the last byte of the buffer for the terminator, so an entry has at most 15
      // characters.
      if (entryChars >= static_cast<int32_t>(sizeof(entry)) - 1) return kBad;
      entry[entryChars++] = *at;
      continue;
    }
    entry[entryChars] = '\0';
    entryChars = 0;
    int32_t number = 0;
    if (RtParseInt(entry, &number) != 0) return kBad;
    // Tested before the write, so a list one entry too long is refused without touching memory
    // behind the array.
    if (count >= capacity) return kBad;
    outValues[count++] = number;
  }
  *outCount = count;
  return 0;
}

// Compares the key with each known name in turn; a key that matches none falls through to the
// refusal at the end. Values are stored as they come, so a branch that reads another setting sees
// only what earlier items have set.
int32_t FtrParseParam(FtrParam* param, const char* key, const char* value) {
  if (param == nullptr || key == nullptr || value == nullptr) return kBad;
  FtrChainBlock& chain = param->chain;
  int32_t number = 0;

  if (Is(key, "ftr_type")) {
    if (Is(value, "plp")) {
      chain.plpFlag = 1;
      return 0;
    }
    return Is(value, "mfcc") ? 0 : kBad;
  }
  if (Is(key, "ftr_dimsize")) {
    if (RtParseInt(value, &number) != 0) return kBad;
    // The number and the flag must change together: the number places the pitch values in the
    // lists, and the flag selects the delta path and the minimum history. 13 needs no write
    // because the defaults already hold it.
    if (number == 39) {
      chain.dimension = 39;
      chain.dim39Flag = 1;
      return 0;
    }
    return number == 13 ? 0 : kBad;
  }
  if (Is(key, "ftr_hasenergy")) return ReadFlag(value, &chain.hasEnergy);
  if (Is(key, "ftr_userpower")) return ReadFlag(value, &chain.usePower);
  if (Is(key, "ftr_sourcerate")) return ParseSourceRate(param, value);
  if (Is(key, "ftr_lohifreq")) {
    const char* const bands[4] = {"0~4000", "300~3400", "0~8000", "60~8000"};
    for (uint8_t band = 0; band < 4; ++band) {
      if (Is(value, bands[band])) {
        chain.bandIndex = band;
        return 0;
      }
    }
    return kBad;
  }
  if (Is(key, "ftr_warpalpha")) {
    // 113 would be row 25 of tables that end at row 24.
    if (RtParseInt(value, &number) != 0 || number < 88 || number > 88 + kFtrWarpRows - 1) return kBad;
    // 100 gives row 12, the default. The range test above keeps the difference within 0 to 24, so
    // it fits the byte and the tables.
    chain.warpIndex = static_cast<uint8_t>(number - 88);
    return 0;
  }
  if (Is(key, "ftr_cacheframe")) {
    uint32_t frames = 0;
    if (ReadPositive(value, &frames) != 0) return kBad;
    chain.cacheFrames = frames;
    param->pitch.ringFrames = frames;
    return 0;
  }
  if (Is(key, "ftr_liftertype")) return ReadFlag(value, &chain.lifterType);
  if (Is(key, "ftr_fixedmodel")) {
    if (ReadFlag(value, &chain.fixedModel) != 0) return kBad;
    param->pitch.fixedModel = chain.fixedModel;
    return 0;
  }
  if (Is(key, "ftr_qmean")) {
    if (RtParseInt(value, &number) != 0) return kBad;
    chain.qmean = static_cast<uint8_t>(number);
    param->pitch.qmean = static_cast<uint32_t>(number);
    return 0;
  }
  if (Is(key, "ftr_qmeancoef") || Is(key, "ftr_meancoef")) {
    // Read into a local array first, so a bad entry leaves the stored list as it was.
    int32_t values[kFtrListEntries];
    int32_t count = 0;
    const int32_t result = FtrReadHashList(value, values, kFtrListEntries, &count);
    if (result != 0) return result;
    const bool shifts = Is(key, "ftr_qmeancoef");
    // Only the entries given are replaced. A list of 13 changes positions 0 to 12 and leaves 13 to
    // 43 as they were.
    for (int32_t i = 0; i < count; ++i) {
      if (shifts) {
        chain.qmeanCoef[i] = static_cast<uint16_t>(values[i]);
      } else {
        chain.meanCoef[i] = values[i];
      }
    }
    // Uses the dimension known at this moment, so ftr_dimsize has to stand before the lists in the
    // text for 39 to be taken here.
    param->pitch.listPosition = chain.dimension;
    return 0;
  }
  if (Is(key, "ftr_usecmn")) {
    if (RtParseInt(value, &number) != 0) return kBad;
    chain.useCmn = static_cast<uint8_t>(number);
    return 0;
  }
  if (Is(key, "ftr_cmnminframe")) return ReadPositive(value, &chain.cmnMinFrames);
  if (Is(key, "ftr_backframe")) return ReadPositive(value, &chain.backFrames);
  if (Is(key, "ftr_windowsize")) {
    uint32_t ms = 0;
    if (ReadPositive(value, &ms) != 0) return kBad;
    chain.windowMs = ms;
    // Recomputed from the current rate, as the rate key does from the current window, so the two
    // keys may come in either order.
    return RecomputeWindow(&chain);
  }
  if (Is(key, "ftr_cmnupdatecnt")) {
    uint32_t count = 0;
    if (ReadPositive(value, &count) != 0) return kBad;
    chain.cmnUpdateCount = static_cast<uint16_t>(count);
    return 0;
  }
  if (Is(key, "ftr_cmnmean")) {
    int32_t count = 0;
    // Read straight into the record, unlike the shift and scale lists: a refused list may already
    // have overwritten some means. Exactly 13 entries are needed, since a shorter list would mix
    // new means with old ones.
    const int32_t result = FtrReadHashList(value, chain.cmnMean, kFtrCoefficients, &count);
    if (result != 0) return result;
    return count == kFtrCoefficients ? 0 : kBad;
  }
  if (Is(key, "ftr_isquimbo")) return ReadFlag(value, &chain.quimbo);
  if (Is(key, "ftr_usepitch")) {
    if (Is(value, "0")) {
      param->pitch.pitchType = kPitchNone;
      return 0;
    }
    // fsp and atc need the pitch engine, which this build does not have.
    return kBad;
  }
  if (Is(key, "ftr_pitchsize")) {
    // With pitch off the value is not looked at, and a text that still carries the key is
    // accepted.
    if (param->pitch.pitchType == kPitchNone) {
      param->pitch.pitchSize = 0;
      return 0;
    }
    if (RtParseInt(value, &number) != 0 || (number != 2 && number != 4)) return kBad;
    chain.pitchSize = static_cast<uint8_t>(number);
    param->pitch.pitchSize = static_cast<uint8_t>(number);
    return 0;
  }
  return kBad;
}

// Does not set the defaults itself: whatever the text leaves out keeps the value the record had
// before the call.
int32_t FtrApplyText(FtrParam* param, const char* text) {
  if (param == nullptr || text == nullptr) return kBad;
  int32_t count = 0;
  if (RtParseParamList(text, param->items, kFtrParamItems, &count) != 0) return kBad;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t result = FtrParseParam(param, param->items[i].key, param->items[i].value);
    if (result != 0) return result;
  }
  const FtrChainBlock& chain = param->chain;
  // Done last because a band set after the rate is not adjusted. 0~4000 before 625 is moved to
  // 0~8000, but 0~4000 after 625 arrives here unchanged and is refused.
  if (chain.sampleRateHz == 8000 && chain.bandIndex > kBand300To3400) return kBad;
  if (chain.sampleRateHz == 16000 && chain.bandIndex < kBand0To8000) return kBad;
  return 0;
}

}  // namespace Corvane::Engines
