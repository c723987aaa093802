// The automatic gain control: the strategy's tables (Analyse, Adjust,
// Settle, Decide, the start gear), the core's chunk sequence with its
// volume changes and seven-second buffer, and the outside check with the
// fake check_audio.so and with none present.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/LogCapture.h"
#include "audio/AgcCore.h"
#include "audio/AgcStrategyGear7.h"

using namespace Corvane::SoundUtility;

namespace {

// Samples of given magnitudes, in runs: {count, value}, little-endian.
std::vector<uint8_t> Samples(std::initializer_list<std::pair<int, int>> runs) {
  std::vector<uint8_t> bytes;
  for (const auto& run : runs) {
    for (int i = 0; i < run.first; ++i) {
      // Going through int16_t and then uint16_t keeps the two's-complement bits, so -30000 becomes
      // 0x8AD0 and is stored as D0, then 8A.
      const auto v = static_cast<uint16_t>(static_cast<int16_t>(run.second));
      bytes.push_back(static_cast<uint8_t>(v & 0xff));
      bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  return bytes;
}

// One second (16000 samples) whose verdict is `verdict`.
std::vector<uint8_t> SecondWithVerdict(int verdict) {
  // The ratios behind these runs: verdict 1 has 500 * 500 / 15500 = 16, verdict 9 has 2000 * 500 /
  // 14000 = 71, -1 has 11000 * 10 / 5000 = 22 and -9 has 13000 * 10 / 3000 = 43. A verdict not
  // listed yields silence, which reads as 9999.
  switch (verdict) {
    case 0: return Samples({{16000, 10000}});
    case 1: return Samples({{500, 30000}, {15500, 10000}});
    case 9: return Samples({{2000, 30000}, {14000, 10000}});
    case -1: return Samples({{5000, 10000}, {11000, 3000}});
    case -9: return Samples({{3000, 10000}, {13000, 3000}});
    default: return Samples({{16000, 0}});
  }
}

TEST(AgcStrategy, AnalyseVerdicts) {
  // Several rows sit on either side of a limit: 96 % near silence reads as silence while 95 % goes
  // on to the ratios, and highRatio 34 gives 1 where 35 gives 9. For the latter, 1060 * 500 /
  // 14940 is 35.47, cut to a whole number.
  const struct {
    const char* name;
    std::vector<uint8_t> samples;
    int verdict;
  } cases[] = {
      {"pure silence", Samples({{16000, 0}}), 9999},
      {"96 % near silence", Samples({{15360, 100}, {640, 3000}}), 9999},
      {"95 % near silence, the rest quiet", Samples({{15200, 100}, {800, 3000}}), -9},
      // highRatio = 500 * 500 / 15500 = 16.
      {"500 loud, 15500 mid", Samples({{500, 28672}, {15500, 10000}}), 1},
      {"highRatio 34", Samples({{1030, -30000}, {14970, 10000}}), 1},
      {"highRatio 35", Samples({{1060, 30000}, {14940, 10000}}), 9},
      {"highRatio 14", Samples({{450, 30000}, {15550, 10000}}), 0},
      // No mid samples: the division is by 1.
      {"mid 0, some loud", Samples({{100, -32768}, {15900, 3000}}), 9},
      {"lowRatio 10", Samples({{8000, 10000}, {8000, 3000}}), 0},
      {"lowRatio 22", Samples({{5000, 10000}, {11000, 3000}}), -1},
      {"lowRatio 43", Samples({{3000, 10000}, {13000, 3000}}), -9},
      {"boundaries: 5000 is low, 5001 mid, 28671 mid", Samples({{8000, 5001}, {7999, 28671}, {1, 5000}}), 0},
      {"2048 is low but not near silence", Samples({{16000, 2048}}), -9},
  };
  for (const auto& c : cases) {
    AgcStrategyGear7 strategy;
    EXPECT_EQ(strategy.Analyse(c.samples.data(), c.samples.size()), c.verdict) << c.name;
    // One Analyse call leaves one history entry, holding the verdict and the gear in force at the
    // time; a new strategy stands at gear 6.
    ASSERT_EQ(strategy.History().size(), 1u);
    EXPECT_EQ(strategy.History()[0].gear, 6);
    EXPECT_EQ(strategy.History()[0].verdict, c.verdict);
  }
}

TEST(AgcStrategy, AnalyseLogsItsCounts) {
  avutest::LogCapture logs;
  AgcStrategyGear7 strategy;
  const std::vector<uint8_t> silence = Samples({{16000, 0}});
  strategy.Analyse(silence.data(), silence.size());
  EXPECT_EQ(logs.Take(), (std::vector<std::string>{"W8 nlower=16000,lower_per_low=100", "W8 0,1,0,0,0",
                                                    "W8 curgear = 6, VolumeGearSuggestion = 9999"}));
  // An odd byte count leaves the last byte out.
  const std::vector<uint8_t> loud = Samples({{3, 30000}});
  // Five bytes hold two whole samples, both loud. With no mid samples the divisor is 1, so the
  // logged ratio is 2 * 500 / 1 = 1000 and the verdict 9.
  strategy.Analyse(loud.data(), 5);
  EXPECT_EQ(logs.Take(), (std::vector<std::string>{"W8 2,1,0,1000,0", "W8 curgear = 6, VolumeGearSuggestion = 9"}));
}

// The start gear from the current volume (ties go to the higher gear).
TEST(AgcStrategy, BeginFromTheCurrentVolume) {
  // The gear with the nearest table volume wins: 21954 lies 4915 from both 17039 (gear 1) and
  // 26869 (gear 2) and goes to 2, while 21953 is one closer to gear 1. A volume below 7208 or
  // above 65535 is not matched at all and gives the top gear.
  const struct {
    int volume;
    bool fromCurrent;
    int gear;
  } cases[] = {
      {20000, true, 1},  {21954, true, 2}, {21953, true, 1}, {7208, true, 0},  {12123, true, 0},
      {12124, true, 1},  {65535, true, 6}, {60620, true, 6}, {60619, true, 5}, {7207, true, 6},
      {65536, true, 6},  {-1, true, 6},    {20000, false, 6},
  };
  for (const auto& c : cases) {
    AgcStrategyGear7 strategy;
    GearRow row{0, c.volume, 0};
    strategy.Begin(&row, c.fromCurrent);
    EXPECT_EQ(strategy.Gear(), c.gear) << c.volume;
    EXPECT_EQ(row.volume, kGearTable[c.gear].volume) << c.volume;
    EXPECT_EQ(row.lowerBound, kGearTable[c.gear].lowerBound) << c.volume;
  }
}

// Hands Begin the exact table volume of the wanted gear, so the distance is zero and that gear is
// chosen. The history is still empty.
AgcStrategyGear7 AtGear(int gear) {
  AgcStrategyGear7 strategy;
  GearRow row{0, kGearTable[gear].volume, 0};
  strategy.Begin(&row, true);
  return strategy;
}

TEST(AgcStrategy, AdjustMovesTheGear) {
  const struct {
    int gear;
    int verdict;
    int after;
  } cases[] = {
      {6, -9, 6}, {5, -9, 6}, {1, -9, 4}, {0, -9, 3}, {2, -9, 4},  // ceiling of (g + 6) / 2
      {3, 1, 2},  {1, 1, 0},  {0, 1, 0},                           // one down
      {5, 9, 2},  {4, 9, 2},  {1, 9, 0},  {0, 9, 0},               // halved
      {3, -1, 3}, {3, 0, 3},  {3, 9999, 3}, {3, 42, 3},            // unchanged
  };
  for (const auto& c : cases) {
    AgcStrategyGear7 strategy = AtGear(c.gear);
    // The row starts zeroed, so the volume check below also proves that Adjust fills it in when
    // the gear does not move.
    GearRow row{};
    strategy.Adjust(&row, c.verdict);
    EXPECT_EQ(strategy.Gear(), c.after) << c.gear << "/" << c.verdict;
    EXPECT_EQ(row.volume, kGearTable[c.after].volume);
  }
}

TEST(AgcStrategy, SettleAfterThreeWindows) {
  // A window with verdict 0 is a suitable one, and the gear of the last such window wins: in {0,
  // 9, 1} that is gear 6, although the gear has since dropped to 2. Without one the settled gear
  // goes beyond the last adjustment: from gear 1 the closing -9 leads to 4 and settling to 5,
  // while 1, 1, 9 from gear 4 leads to 1 and settling to 0.
  const struct {
    const char* name;
    int startGear;
    std::vector<int> verdicts;
    std::vector<int> gearsAtAnalysis;
    int settled;
  } cases[] = {
      {"0, 1, 0 at gears 6, 6, 5", 6, {0, 1, 0}, {6, 6, 5}, 5},
      {"-1, -1, -9 at the top gear", 6, {-1, -1, -9}, {6, 6, 6}, 6},
      {"-1, -1, -9 from gear 1", 1, {-1, -1, -9}, {1, 1, 1}, 5},
      {"the last suitable gear", 6, {0, 9, 1}, {6, 6, 3}, 6},
      {"suitable only at gear 0", 0, {0, 1, 1}, {0, 0, 0}, 0},
      {"no suitable window", 4, {1, 1, 9}, {4, 3, 2}, 0},
  };
  for (const auto& c : cases) {
    AgcStrategyGear7 strategy = AtGear(c.startGear);
    GearRow row{};
    for (int verdict : c.verdicts) {
      const std::vector<uint8_t> second = SecondWithVerdict(verdict);
      ASSERT_EQ(strategy.Analyse(second.data(), second.size()), verdict) << c.name;
      // Adjust must follow Analyse, because the history keeps the gear the window was recorded at,
      // not the one it leads to.
      strategy.Adjust(&row, verdict);
    }
    ASSERT_EQ(strategy.History().size(), c.gearsAtAnalysis.size());
    for (size_t i = 0; i < c.gearsAtAnalysis.size(); ++i) {
      EXPECT_EQ(strategy.History()[i].gear, c.gearsAtAnalysis[i]) << c.name << " #" << i;
    }
    strategy.Settle(&row);
    EXPECT_EQ(strategy.Gear(), c.settled) << c.name;
    EXPECT_EQ(row.volume, kGearTable[c.settled].volume) << c.name;
  }
  // With no history the settling changes nothing.
  AgcStrategyGear7 fresh = AtGear(3);
  GearRow row{};
  fresh.Settle(&row);
  EXPECT_EQ(fresh.Gear(), 3);
}

TEST(AgcStrategy, DecideTheFinalVerdict) {
  // Verdict 0 aims halfway between the volume and the lower bound of the gear below, at gear 6
  // (55704 + 52400) / 2 = 54052. Verdict 1 takes the volume of the gear below, or 0 when there is
  // none. Verdicts 0, 1 and -1 give result 0, which counts as good; 9, -9 and 9999 give other
  // results and a suitable value of 0.
  const struct {
    int gear;
    int verdict;
    int result;
    int suitable;
  } cases[] = {
      {6, 0, 0, (55704 + 52400) / 2},
      {1, 0, 0, (7208 + 5200) / 2},
      {0, 0, 0, 5200},  // no gear below: gear 0's own lower bound
      {3, 1, 0, 26869},
      {0, 1, 0, 0},
      {3, -1, 0, 32800},
      {0, -1, 0, 5200},
      {3, -9, -5, 0},
      {3, 9, 5, 0},
      {3, 9999, -9999, 0},
      {3, 7, 0, 0},
  };
  for (const auto& c : cases) {
    AgcStrategyGear7 strategy = AtGear(c.gear);
    // Starts at a value no row expects, so that a 0 written by Decide can be told from a variable
    // left untouched.
    int32_t suitable = -123;
    EXPECT_EQ(strategy.Decide(c.verdict, &suitable), c.result) << c.gear << "/" << c.verdict;
    EXPECT_EQ(suitable, c.suitable) << c.gear << "/" << c.verdict;
  }
  avutest::LogCapture logs;
  AgcStrategyGear7 strategy = AtGear(6);
  int32_t suitable = 0;
  strategy.Decide(0, &suitable);
  EXPECT_EQ(logs.Take(), (std::vector<std::string>{"W16 Corredtion:52400,Value:55704,nSuitableValue:0",
                                                    "W16 TVolGearAlign:0,nSuitableValue:54052"}));
}

// The recording volume as the core sets it, on the gain control's scale.
class FakeVolume : public AgcVolumeControl {
 public:
  int32_t GetRecordLevel() override {
    ++reads;
    return current;
  }
  bool SetRecordLevel(int32_t level) override {
    // Only records the request. `current` stays as the test set it, so a later read does not see
    // the volume the core asked for.
    sets.push_back(level);
    return true;
  }
  // -1 stands for a level that cannot be read.
  int32_t current = -1;
  int reads = 0;
  std::vector<int32_t> sets;
};

class AgcCoreTest : public ::testing::Test {
 protected:
  AgcCoreTest()
      : volume(std::make_shared<FakeVolume>()),
        checkAudio(CheckAudioLoader::PathIn(FAKE_CHECK_AUDIO_DIR)),
        core(volume, &checkAudio) {}

  // Feeds `count` 3200-byte chunks cut from `second` (cycled).
  void Feed(const std::vector<uint8_t>& second, int count) {
    // A chunk of 3200 bytes is 1600 samples, a tenth of a second, so ten chunks walk through the
    // 32000 bytes of `second` once before starting over. `second` must be at least that long.
    for (int i = 0; i < count; ++i) {
      const size_t at = (static_cast<size_t>(i) % 10) * 3200;
      core.AgcWrite(second.data() + at, 3200);
    }
  }
  // Three windows, the settling, and seven seconds.
  void Run(const std::vector<int>& windowVerdicts, int finalVerdict) {
    // Three windows take calls 1 to 30 and the final part calls 31 to 100. The first of those 70
    // calls also triggers the settling, and all 70 go into the long buffer.
    core.AgcBegin();
    for (int v : windowVerdicts) Feed(SecondWithVerdict(v), 10);
    Feed(SecondWithVerdict(finalVerdict), 70);
  }

  // Take also empties the capture, so a second query sees only lines logged since the first.
  bool LogCaptureHas(const std::string& line) { return avutest::LogCapture::Contains(logs.Take(), line); }

  std::shared_ptr<FakeVolume> volume;
  CheckAudioLoader checkAudio;
  // Declared after `volume` and `checkAudio`, because members are built in declaration order and
  // the core is given both; it is also destroyed before them.
  AgcCore core;
  avutest::LogCapture logs;
};

TEST_F(AgcCoreTest, VolumeChangesOfARun) {
  // Verdict 1 steps gear 6 down to 5, verdict 9 halves 5 to 2 and verdict 0 leaves it there. The
  // volume is set after each window even when the gear stays, hence the repeated 26869.
  Run({1, 9, 0}, 0);
  // Begin at gear 6; windows at calls 10, 20, 30 (gears 5, 2, 2); the
  // settling at call 31 keeps gear 2, where the last suitable window was.
  EXPECT_EQ(volume->sets, (std::vector<int32_t>{65535, 55704, 26869, 26869, 26869}));
  // Unless SetCurVolAtStart asks for it, the core starts from the top gear without reading the
  // level.
  EXPECT_EQ(volume->reads, 0);
  int32_t errcode = 99;
  EXPECT_TRUE(core.AgcEnd(&errcode));
  EXPECT_EQ(errcode, 0);
  // Suitable at gear 2: halfway into gear 1.
  EXPECT_EQ(volume->sets.back(), (17039 + 14400) / 2);
  EXPECT_TRUE(LogCaptureHas("W8 AgcCore::AgcEnd AGC= OK, errcode =0, suggestion=0"));
}

TEST_F(AgcCoreTest, StartingFromTheCurrentVolume) {
  // 20000 is 2961 away from gear 1's 17039 and 6869 away from gear 2's 26869, so the run starts at
  // gear 1.
  volume->current = 20000;
  core.SetCurVolAtStart(true);
  core.AgcBegin();
  EXPECT_EQ(volume->reads, 1);
  EXPECT_TRUE(volume->sets.empty());  // the current volume stays
  EXPECT_EQ(static_cast<const AgcStrategyGear7&>(core.Strategy()).Gear(), 1);
  // A volume that cannot be read means the top gear.
  AgcCore other(volume, nullptr);
  volume->current = -1;
  other.SetCurVolAtStart(true);
  other.AgcBegin();
  EXPECT_EQ(static_cast<const AgcStrategyGear7&>(other.Strategy()).Gear(), 6);
}

TEST_F(AgcCoreTest, AFinalTooLoudAtGearZeroSetsTheVolumeToZero) {
  // 7208 is the table volume of gear 0, and three suitable windows keep the run there. The final
  // verdict 1 then finds no gear below, which still counts as a good judgement but with a suitable
  // volume of 0.
  volume->current = 7208;
  core.SetCurVolAtStart(true);
  Run({0, 0, 0}, 1);
  int32_t errcode = 99;
  EXPECT_TRUE(core.AgcEnd(&errcode));
  EXPECT_EQ(errcode, 0);
  EXPECT_EQ(volume->sets.back(), 0);
}

TEST_F(AgcCoreTest, WithoutAdjustingNothingIsSet) {
  core.SetAdjustVol(false);
  Run({0, 0, 0}, 0);
  int32_t errcode = 99;
  // The judgement itself does not depend on adjusting, so the run still ends well although even
  // the volume of AgcBegin was held back.
  EXPECT_TRUE(core.AgcEnd(&errcode));
  EXPECT_TRUE(volume->sets.empty());
  EXPECT_TRUE(LogCaptureHas("W16 AgcCore::inner_SetRecVolume not change volume!"));
}

TEST_F(AgcCoreTest, TheSevenSecondBufferTakesCalls31To100) {
  core.AgcBegin();
  for (int call = 1; call <= 120; ++call) {
    // Each chunk carries its call number in every byte.
    const std::vector<uint8_t> chunk(3200, static_cast<uint8_t>(call));
    core.AgcWrite(chunk.data(), chunk.size());
  }
  const AgcBuffer& buffer = core.LongBuffer();
  ASSERT_EQ(buffer.bytes.size(), 224000u);
  // Calls 31 to 120 make 90 chunks. The last 20 no longer fit and are not stored, so `filled` can
  // exceed the size of the buffer and must not be used as a length to read.
  EXPECT_EQ(buffer.filled, 90u * 3200u);  // every offered chunk counts
  for (int call = 31; call <= 100; ++call) {
    // Call 31 starts at byte 0 and call 100 at 69 * 3200 = 220800, ending exactly at 224000.
    const size_t at = static_cast<size_t>(call - 31) * 3200;
    ASSERT_EQ(buffer.bytes[at], call);
    ASSERT_EQ(buffer.bytes[at + 3199], call);
  }
  EXPECT_EQ(core.Calls(), 120u);
}

TEST_F(AgcCoreTest, ChunksOfOtherSizes) {
  core.AgcBegin();
  // One oversized chunk fills the first window; the rest of it is dropped.
  const std::vector<uint8_t> big = Samples({{20000, 10000}});
  // These are 40000 bytes against a window of 32000, so 8000 are left over and do not start the
  // second window.
  core.AgcWrite(big.data(), big.size());
  EXPECT_EQ(volume->sets.size(), 2u);  // Begin, then the first window
  // Nothing for a null chunk, and no call is counted.
  core.AgcWrite(nullptr, 3200);
  EXPECT_EQ(core.Calls(), 1u);
  // A chunk that does not fit whole is not put into the long buffer, and
  // neither is any later one.
  for (int i = 0; i < 29; ++i) core.AgcWrite(big.data(), 3200);
  // After call 31 has filled 3200 bytes, this chunk of 220801 would end at 224001. It is filled
  // with ones so that a partial copy would show at byte 3200.
  const std::vector<uint8_t> chunk(224000 - 3200 + 1, 1);
  core.AgcWrite(chunk.data(), 3200);           // call 31
  core.AgcWrite(chunk.data(), chunk.size());   // would end 1 byte past the buffer
  // Two bytes would have fitted by size, but the refused chunk has already moved `filled` past the
  // end of the buffer.
  core.AgcWrite(chunk.data(), 2);
  EXPECT_EQ(core.LongBuffer().bytes[3200], 0);
  EXPECT_EQ(core.LongBuffer().filled, 3200u + chunk.size() + 2);
}

// The outside check, through the fake library.
class FakeCheckAudio {
 public:
  // Opening a library that is already loaded gives the same copy, so the code scripted here is
  // what the core's loader meets, and its calls are counted here too.
  FakeCheckAudio() : _handle(dlopen((std::string(FAKE_CHECK_AUDIO_DIR) + "check_audio.so").c_str(), RTLD_NOW)) {}
  ~FakeCheckAudio() {
    if (_handle) dlclose(_handle);
  }
  bool Loaded() const { return _handle != nullptr; }
  void Script(int32_t code) {
    reinterpret_cast<void (*)(int32_t)>(dlsym(_handle, "fake_check_audio_script"))(code);
  }
  // Returns the number of checks so far and fills in what the latest one was given.
  int Calls(int32_t* size, double* seconds, int* floatsWereZero, uint64_t* byteSum) {
    return reinterpret_cast<int (*)(int32_t*, double*, int*, uint64_t*)>(dlsym(_handle, "fake_check_audio_calls"))(
        size, seconds, floatsWereZero, byteSum);
  }

 private:
  void* _handle;
};

TEST_F(AgcCoreTest, TheOutsideCheckDecidesWhenTheJudgementIsNotGood) {
  FakeCheckAudio fake;
  ASSERT_TRUE(fake.Loaded());
  int32_t size = 0;
  double seconds = 0;
  int floatsWereZero = 0;
  uint64_t byteSum = 0;
  // The count belongs to the loaded library and may not start at zero, so the test compares
  // against this starting value.
  const int callsBefore = fake.Calls(&size, &seconds, &floatsWereZero, &byteSum);
  // None of these final verdicts is a good judgement, so the code from the library decides alone:
  // silence with code 0 ends well, while any other code comes back unchanged as the error code.
  const struct {
    int finalVerdict;
    int32_t code;
    bool ok;
    int32_t errcode;
    const char* log;
  } cases[] = {
      {9999, 0, true, 0, "W8 AgcCore::AgcEnd AGC= OK, errcode =0, suggestion=9999"},
      {9999, 17, false, 17, "W8 AgcCore::AgcEnd AGC= ER, errcode =17, suggestion=9999"},
      {9, -3, false, -3, "W8 AgcCore::AgcEnd AGC= ER, errcode =-3, suggestion=9"},
      {-9, 4, false, 4, "W8 AgcCore::AgcEnd AGC= ER, errcode =4, suggestion=-9"},
  };
  int calls = callsBefore;
  for (const auto& c : cases) {
    fake.Script(c.code);
    AgcCore run(volume, &checkAudio);
    run.AgcBegin();
    for (int i = 0; i < 30; ++i) {
      const std::vector<uint8_t> second = SecondWithVerdict(0);
      run.AgcWrite(second.data(), 3200);
    }
    const std::vector<uint8_t> last = SecondWithVerdict(c.finalVerdict);
    // Adds up the bytes of the 70 chunks as they are fed, to compare with the sum the library saw;
    // a chunk missing from the buffer or an extra one would change it, except in the silent rows,
    // where the sum is 0.
    uint64_t expectedSum = 0;
    for (int i = 0; i < 70; ++i) {
      run.AgcWrite(last.data() + (i % 10) * 3200, 3200);
      for (size_t b = 0; b < 3200; ++b) expectedSum += last[(i % 10) * 3200 + b];
    }
    // Drops the lines logged while feeding, so the search below sees only those of AgcEnd.
    logs.Take();
    int32_t errcode = 99;
    EXPECT_EQ(run.AgcEnd(&errcode), c.ok) << c.code;
    EXPECT_EQ(errcode, c.errcode);
    EXPECT_TRUE(avutest::LogCapture::Contains(logs.Take(), c.log)) << c.log;
    EXPECT_EQ(fake.Calls(&size, &seconds, &floatsWereZero, &byteSum), ++calls);
    EXPECT_EQ(size, 224000);
    // 224000 bytes are 112000 samples of two bytes, which at 16000 a second make 7 seconds.
    EXPECT_EQ(seconds, 7.0);
    EXPECT_EQ(floatsWereZero, 1);
    EXPECT_EQ(byteSum, expectedSum);
    EXPECT_EQ(run.LongBuffer().filled, 0u);  // cleared at the end
  }
  // A good judgement never consults it.
  Run({0, 0, 0}, 0);
  int32_t errcode = 99;
  EXPECT_TRUE(core.AgcEnd(&errcode));
  EXPECT_EQ(fake.Calls(&size, &seconds, &floatsWereZero, &byteSum), calls);
}

TEST_F(AgcCoreTest, WithoutTheOutsideLibraryAFaultStaysAFault) {
  // Three ways to end up without the function: no such file, a library that lacks it, and an empty
  // folder name. All must give the same error code and a null Function.
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"missing", std::string(FAKE_CHECK_AUDIO_DIR) + "missing/check_audio.so"},
      {"without the function", std::string(FAKE_CHECK_AUDIO_EMPTY_DIR) + "check_audio.so"},
      {"no folder", CheckAudioLoader::PathIn("")},
  };
  for (const auto& c : cases) {
    CheckAudioLoader loader(c.path);
    AgcCore run(volume, &loader);
    run.AgcBegin();
    const std::vector<uint8_t> silence = SecondWithVerdict(9999);
    // The windows and the final part are all silent, so the judgement is not good and AgcEnd has
    // to turn to the loader.
    for (int i = 0; i < 100; ++i) run.AgcWrite(silence.data(), 3200);
    logs.Take();
    int32_t errcode = 99;
    EXPECT_FALSE(run.AgcEnd(&errcode)) << c.name;
    EXPECT_EQ(errcode, AgcCore::kCheckUnavailable) << c.name;
    EXPECT_TRUE(avutest::LogCapture::Contains(logs.Take(),
                                              "W8 AgcCore::AgcEnd AGC= ER, errcode =-1, suggestion=9999"))
        << c.name;
    EXPECT_EQ(loader.Function(), nullptr);
  }
  // The loader answers the same without loading again.
  CheckAudioLoader loader(std::string(FAKE_CHECK_AUDIO_DIR) + "check_audio.so");
  EXPECT_NE(loader.Function(), nullptr);
  // Both calls must give the same pointer.
  EXPECT_EQ(loader.Function(), loader.Function());
}

}  // namespace
