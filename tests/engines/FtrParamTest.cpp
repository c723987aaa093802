// The ftr_* parameters: defaults, the default text, every key with valid,
// edge and refused values, and the bounds on texts from model images.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engines/features/FtrDefaultText.h"
#include "engines/features/FtrParam.h"

namespace Corvane::Engines {
namespace {

// Checks how a parameter record takes its values: first the defaults, then texts of "key = value"
// items split at commas, applied in order by FtrApplyText, or a single key through FtrParseParam.
// A text changes the record in place and keeps what earlier texts set, so tests start from a fresh
// Defaults() record wherever cases must not affect each other. Result 0 means accepted and 3
// refused; after that the chain and pitch blocks are read, since some keys must keep fields in
// both in step.
FtrParam Defaults() {
  FtrParam p;
  // A one-byte field that the setter missed would read 171, so an expected 0 proves that it was
  // written.
  std::memset(&p, 0xAB, sizeof(p));  // defaults must not depend on what was there
  FtrParamSetDefaults(&p);
  return p;
}

TEST(FtrParam, DefaultsAreThePartsValues) {
  const FtrParam p = Defaults();
  const FtrChainBlock& c = p.chain;
  EXPECT_EQ(p.fixedBytes[0], 24);
  EXPECT_EQ(p.fixedBytes[4], 1);
  EXPECT_EQ(p.fixedWords[0], 1250u);
  EXPECT_EQ(p.fixedWords[1], 100000u);
  EXPECT_EQ(p.fixedWords[2], 31785u);
  EXPECT_EQ(c.warpIndex, 12);
  EXPECT_EQ(c.dim39Flag, 0);
  EXPECT_EQ(c.usePower, 1);
  EXPECT_EQ(c.fixedModel, 1);
  EXPECT_EQ(c.dimension, 13);
  EXPECT_EQ(c.bandIndex, 0);
  EXPECT_EQ(c.useCmn, 0);
  EXPECT_EQ(c.qmean, 14);
  EXPECT_EQ(c.sampleRateHz, 8000u);
  EXPECT_EQ(c.backFrames, 200u);
  EXPECT_EQ(c.cacheFrames, 600u);
  // The three window fields belong together: 8000 Hz * 25 ms / 1000 = 200 samples, at two bytes
  // each 400 bytes.
  EXPECT_EQ(c.windowBytes, 400u);
  EXPECT_EQ(c.cmnMinFrames, 200u);
  EXPECT_EQ(c.windowMs, 25u);
  EXPECT_EQ(c.windowSamples, 200u);
  EXPECT_EQ(c.cmnUpdateCount, 1);
  EXPECT_EQ(c.cmnMean[0], -10361437);
  EXPECT_EQ(c.cmnMean[12], 125811784);
  // The coefficient lists hold 44 entries. The indices looked at lie on both sides of 13 and at 38
  // and 39, where the values change, and 43 is the last entry.
  EXPECT_EQ(c.qmeanCoef[0], 15);
  EXPECT_EQ(c.qmeanCoef[13], 24);
  EXPECT_EQ(c.qmeanCoef[38], 25);
  EXPECT_EQ(c.qmeanCoef[43], 15);
  EXPECT_EQ(c.meanCoef[12], 32767);
  EXPECT_EQ(c.meanCoef[13], 28804);
  EXPECT_EQ(c.meanCoef[38], 16424);
  EXPECT_EQ(c.meanCoef[39], 25736);
  EXPECT_EQ(p.pitch.pitchType, 0);
  EXPECT_EQ(p.pitch.fixedModel, 1);
  EXPECT_EQ(p.pitch.sampleRateHz, 8000u);
  EXPECT_EQ(p.pitch.qmean, 14u);
  EXPECT_EQ(p.pitch.ringFrames, 200u);
  EXPECT_EQ(p.pitch.listPosition, 13u);
}

TEST(FtrParam, DefaultTextGivesItsConfiguration) {
  FtrParam p = Defaults();
  ASSERT_EQ(FtrApplyText(&p, kFtrDefaultText), 0);
  // The rate is held in three fields, two in the chain and one in the pitch block, and one text
  // has to move them all.
  EXPECT_EQ(p.chain.sampleRateHz, 16000u);
  EXPECT_EQ(p.chain.sampleRateHz2, 16000u);
  EXPECT_EQ(p.pitch.sampleRateHz, 16000u);
  // 400 samples at 16000 Hz are again 25 ms, so the window length in time is that of the defaults.
  EXPECT_EQ(p.chain.windowSamples, 400u);
  EXPECT_EQ(p.chain.windowBytes, 800u);
  EXPECT_EQ(p.chain.bandIndex, kBand0To8000);
  EXPECT_EQ(p.chain.useCmn, 1);
  const uint16_t shifts[13] = {21, 21, 21, 21, 21, 20, 20, 21, 20, 20, 20, 20, 21};
  for (int i = 0; i < 13; ++i) EXPECT_EQ(p.chain.qmeanCoef[i], shifts[i]) << i;
  EXPECT_EQ(p.chain.qmeanCoef[13], 24);  // beyond the list: unchanged
  EXPECT_EQ(p.chain.meanCoef[0], 19194);
  EXPECT_EQ(p.chain.meanCoef[12], 21425);
  EXPECT_EQ(p.pitch.listPosition, 13u);
}

// One text on the defaults; the expected result and a field to look at.
struct TextCase {
  const char* text;
  // 3 also stands for a text whose items are each valid but fail together in the final check of
  // rate against band.
  int32_t result;
};

TEST(FtrParam, TextsWithValidEdgeAndRefusedValues) {
  // Alone, "ftr_lohifreq = 0~8000" meets the default 8000 Hz and is refused; "60~8000" passes
  // because 625 in the same text raises the rate to 16000 Hz. In the lists a number counts once
  // its '#' follows, so thirteen means need thirteen '#'. 2147483647 is the largest signed 32-bit
  // value, hence the refusal one above it, and 12345678901 does not fit 32 bits either.
  const TextCase cases[] = {
      // ftr_type
      {"ftr_type = mfcc", 0}, {"ftr_type = plp", 0}, {"ftr_type = MFCC", 3}, {"ftr_type =", 3},
      // ftr_dimsize
      {"ftr_dimsize = 13", 0}, {"ftr_dimsize = 39", 0}, {"ftr_dimsize = 26", 3}, {"ftr_dimsize = 13x", 3},
      // flags
      {"ftr_hasenergy = 1", 0}, {"ftr_hasenergy = 2", 3}, {"ftr_userpower = 0", 0}, {"ftr_userpower = -1", 3},
      {"ftr_liftertype = 1", 0}, {"ftr_liftertype = 2", 3}, {"ftr_fixedmodel = 0", 0}, {"ftr_isquimbo = 1", 0},
      {"ftr_isquimbo = 3", 3},
      // rates and bands (the final check pairs them)
      {"ftr_sourcerate = 1250", 0}, {"ftr_sourcerate = 625", 0}, {"ftr_sourcerate = 1000", 3},
      {"ftr_sourcerate = 625,ftr_lohifreq = 0~4000", 3}, {"ftr_sourcerate = 625,ftr_lohifreq = 60~8000", 0},
      {"ftr_lohifreq = 300~3400", 0}, {"ftr_lohifreq = 0~8000", 3}, {"ftr_lohifreq = 0-4000", 3},
      // warp: 88..112; 113 has no table row
      {"ftr_warpalpha = 88", 0}, {"ftr_warpalpha = 112", 0}, {"ftr_warpalpha = 113", 3},
      {"ftr_warpalpha = 87", 3},
      // counts of 1 or more
      {"ftr_cacheframe = 1", 0}, {"ftr_cacheframe = 0", 3}, {"ftr_backframe = 2147483647", 0},
      {"ftr_backframe = 2147483648", 3}, {"ftr_cmnminframe = 0", 3}, {"ftr_cmnupdatecnt = 5", 0},
      {"ftr_windowsize = 20", 0}, {"ftr_windowsize = 0", 3},
      // any integer
      {"ftr_qmean = -3", 0}, {"ftr_qmean = 3.5", 3}, {"ftr_usecmn = 7", 0},
      // lists: 44 shifts or scales, exactly 13 means
      {"ftr_qmeancoef = 1#2#3#", 0}, {"ftr_qmeancoef = 1#2#x#", 3}, {"ftr_meancoef = -5#", 0},
      {"ftr_cmnmean = 1#2#3", 3}, {"ftr_cmnmean = 1#2#3#", 3},
      {"ftr_cmnmean = 1#2#3#4#5#6#7#8#9#10#11#12#13#", 0},
      {"ftr_cmnmean = 1#2#3#4#5#6#7#8#9#10#11#12#13#14#", 3},
      {"ftr_meancoef = 12345678901#", 3},
      // pitch: refused until the pitch engine exists
      {"ftr_usepitch = 0", 0}, {"ftr_usepitch = fsp", 3}, {"ftr_usepitch = atc", 3}, {"ftr_usepitch = yes", 3},
      {"ftr_pitchsize = 7", 0},
      // unknown keys, case
      {"vad_speech_end = 50", 3}, {"FTR_TYPE = mfcc", 3}, {"", 0},
  };
  for (const TextCase& c : cases) {
    // A new record for each text: a rate or a dimension left by one case would otherwise decide
    // the result of the next.
    FtrParam p = Defaults();
    EXPECT_EQ(FtrApplyText(&p, c.text), c.result) << c.text;
  }
}

// List(3) gives "0#1#2#", with a '#' after the last number too, so `count` is exactly the number
// of values read.
std::string List(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += std::to_string(i) + "#";
  return s;
}

TEST(FtrParam, ListLengthsAreBounded) {
  for (const char* key : {"ftr_qmeancoef", "ftr_meancoef"}) {
    FtrParam p = Defaults();
    EXPECT_EQ(FtrParseParam(&p, key, List(44).c_str()), 0) << key;
    // The 45th number refuses the list; it is not silently dropped.
    EXPECT_EQ(FtrParseParam(&p, key, List(45).c_str()), 3) << key;
    // Text after the last '#' is no list item, so it neither counts as a 45th value nor has to be
    // a number.
    EXPECT_EQ(FtrParseParam(&p, key, (List(44) + "trailing text").c_str()), 0) << key;
  }
  int32_t values[4];
  int32_t count = -1;
  // The 3 has no '#' behind it and is left out, which gives a count of 2. Below, five closed
  // numbers exceed the four slots, and a number too large for 32 bits is refused as well.
  EXPECT_EQ(FtrReadHashList("1#-2#3", values, 4, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(values[1], -2);
  EXPECT_EQ(FtrReadHashList("1#2#3#4#5#", values, 4, &count), 3);
  EXPECT_EQ(FtrReadHashList("99999999999999999999#", values, 4, &count), 3);
}

TEST(FtrParam, KeysActOnTheRecord) {
  FtrParam p = Defaults();
  // 13 after 39 leaves 39 in force; the list position follows the dimension.
  ASSERT_EQ(FtrApplyText(&p, "ftr_dimsize = 39,ftr_dimsize = 13,ftr_qmeancoef = 9#"), 0);
  EXPECT_EQ(p.chain.dimension, 39);
  EXPECT_EQ(p.chain.dim39Flag, 1);
  EXPECT_EQ(p.pitch.listPosition, 39u);
  EXPECT_EQ(p.chain.qmeanCoef[0], 9);

  p = Defaults();
  // The window is given before the rate, yet its samples follow the later rate: 16000 * 20 / 1000
  // = 320.
  ASSERT_EQ(FtrApplyText(&p, "ftr_windowsize = 20,ftr_sourcerate = 625"), 0);
  EXPECT_EQ(p.chain.windowSamples, 320u);
  EXPECT_EQ(p.chain.windowBytes, 640u);
  EXPECT_EQ(p.chain.bandIndex, kBand0To8000);  // 0 became 2 with the rate
  // Works on the record as the previous text left it. The 60~8000 band is valid while the rate is
  // still 16000 Hz, and the change of rate then replaces it. The 20 ms are kept, so the window
  // becomes 8000 * 20 / 1000 = 160 samples.
  ASSERT_EQ(FtrApplyText(&p, "ftr_lohifreq = 60~8000,ftr_sourcerate = 1250"), 0);
  EXPECT_EQ(p.chain.bandIndex, kBand0To4000);  // 3 became 0
  EXPECT_EQ(p.chain.windowSamples, 160u);

  p = Defaults();
  ASSERT_EQ(FtrApplyText(&p, "ftr_warpalpha = 88,ftr_qmean = 300,ftr_usecmn = 257,ftr_cacheframe = 9"), 0);
  EXPECT_EQ(p.chain.warpIndex, 0);
  // The chain keeps the low byte, 300 - 256 = 44, while the pitch block keeps the full 300. In the
  // same way 257 leaves 1 in useCmn.
  EXPECT_EQ(p.chain.qmean, 300 % 256);
  EXPECT_EQ(p.pitch.qmean, 300u);
  EXPECT_EQ(p.chain.useCmn, 1);  // kept as u8
  EXPECT_EQ(p.chain.cacheFrames, 9u);
  EXPECT_EQ(p.pitch.ringFrames, 9u);

  // A refusal ends the text; what came before stays.
  p = Defaults();
  EXPECT_EQ(FtrApplyText(&p, "ftr_hasenergy = 1,ftr_warpalpha = 113,ftr_liftertype = 1"), 3);
  EXPECT_EQ(p.chain.hasEnergy, 1);
  // 12 is still the default, so the refused 113 left no trace, and the lifter at 0 shows that the
  // third item was not applied.
  EXPECT_EQ(p.chain.warpIndex, 12);
  EXPECT_EQ(p.chain.lifterType, 0);

  // More than 25 items, or an over-long value, refuse the text.
  std::string many;
  // Every item is valid by itself and sets the same value, so no single item can be the reason for
  // the refusal.
  for (int i = 0; i < 26; ++i) many += "ftr_hasenergy = 1,";
  p = Defaults();
  EXPECT_EQ(FtrApplyText(&p, many.c_str()), 3);
  p = Defaults();
  EXPECT_EQ(FtrApplyText(&p, ("ftr_meancoef = " + std::string(400, '1')).c_str()), 3);
  EXPECT_EQ(FtrApplyText(nullptr, "ftr_type = mfcc"), 3);
  EXPECT_EQ(FtrParseParam(&p, nullptr, "1"), 3);
}

}  // namespace
}  // namespace Corvane::Engines
