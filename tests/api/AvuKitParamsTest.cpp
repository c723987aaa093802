// The parameter keywords of an instance: checks, messages, results and
// effects of setting, and the answers of reading, against fake components.
#include <gtest/gtest.h>

#include <climits>

#include "FakeComponents.h"
#include "LogCapture.h"

using namespace avutest;

namespace {

// Sets and reads parameters on a fresh instance and compares the returned result, the logged lines
// and what reached the workers. The fixture gives each test its own fakes, an instance built on
// them and a log capture. Effects are observed through getters of the instance, a later read of
// the same key, or the journal the fakes write. Log checks depend on order: a test empties the
// capture with Take just before the calls whose lines it wants to compare.
class ParamsTest : public ::testing::Test {
 protected:
  ParamsTest() : fakes(std::make_shared<FakeComponents>()), impl(AvuKitImpl::Create(fakes)) {}

  // Takes the request by value and hands back whatever GetParam left in it, so one helper serves
  // plain readings and keys such as "play_param" that take a request and answer in the same
  // string. The text comes back even when the result is 1, which lets a test check what a failed
  // read wrote.
  std::u16string Get(const std::u16string& key, int expectedResult = 0, std::u16string request = u"") {
    const int result = impl->GetParam(key, request);
    EXPECT_EQ(result, expectedResult) << U8(key);
    return request;
  }

  // Declaration order matters: impl is built from fakes, so fakes must come first. Since logs is
  // declared last, it is constructed after the instance exists and destroyed before it.
  std::shared_ptr<FakeComponents> fakes;
  std::unique_ptr<AvuKitImpl> impl;
  LogCapture logs;
};

// The four functions below have empty bodies because the tests need only distinct addresses of the
// right signatures to register and compare.
void WideHookForTest(int, const char16_t*) {}
void NarrowHookForTest(int, const char*) {}
void NotifyForTest(int, const char16_t*, void*) {}
void StreamForTest(const char*, int, void*) {}

// Callback parameters travel as text, so the address is printed as a decimal number; a hexadecimal
// form would not match what the readings of "notify" and "datastream" are compared with.
std::u16string Addr(const void* p) {
  return Corvane::Base::StringToWString(std::to_string(reinterpret_cast<uintptr_t>(p)));
}

}  // namespace

TEST_F(ParamsTest, NewInstanceDefaults) {
  EXPECT_EQ(impl->WaveNum(), 100);
  EXPECT_EQ(impl->WaveStep(), 32);
  EXPECT_EQ(impl->NotifyCallback(), nullptr);
  EXPECT_EQ(impl->DataStreamCallback(), nullptr);
  EXPECT_EQ(impl->GetState(), kActivityIdle);
  // Stop answers 1 here because there is no activity to end, not because something failed.
  EXPECT_EQ(impl->Stop(), 1);
  EXPECT_EQ(Get(u"wave_num"), u"100");
}

// Refused values: result 1, the exact message, and the earlier setting kept.
TEST_F(ParamsTest, RefusedValuesAndTheirMessages) {
  // With both fakes told to fail, a well-formed volume such as "50" passes the digits test and is
  // refused only by the device call. Malformed values stop earlier, so both kinds of message can
  // be checked in one table.
  fakes->volume->setResult = false;
  fakes->mvx.setResult = false;
  const struct {
    const char16_t* key;
    const char16_t* value;
    int result;
    const char* log;  // the one line expected, or "" for none
  } cases[] = {
      {u"wave_num", u"1", 1, "W2 The input data is illegal!"},
      {u"wave_num", u"1602", 1, "W2 The input data is illegal!"},
      {u"wave_num", u"3", 1, "W2 The input data is illegal!"},
      {u"wave_num", u"-2", 1, "W2 The data is illegal digital!"},
      {u"wave_num", u"", 1, "W2 The input data is illegal!"},  // passes the digits test, reads as 0
      {u"wave_num", u"99999999999", 1, "W2 The input data is illegal!"},
      {u"notify_energy", u"2", 1, "W2 The values is not 0 or 1."},
      {u"notify_waveform", u"-1", 1, "W2 The values is not 0 or 1."},
      {u"datastreamtype", u"7", 1, "N2 The values is not 0 or 1."},
      {u"check_hardware", u"00", 1, "W2 The value is not 0 or 1."},
      {u"check_hardware", u"2", 1, "W2 The value is not 0 or 1."},
      {u"sysrecvol", u"abc", 1, "W2 The data is illegal digital!"},
      {u"sysrecvol", u"50", 1,
       "N2  CVolumeCtrlInstance.SetRecordVolume::Set up the system for recording volume failure!"},
      {u"recvol", u"5x", 1, "W2 The data is illegal digital!"},
      {u"recvol", u"50", 1, "N2 Application settings for recording volume failure!"},
      {u"sysplayvol", u"-1", 1, "W2 The data is illegal digital!"},
      {u"sysplayvol", u"50", 1, ""},  // a failure that is not logged
      {u"playvol", u"{\"left\":\"-5\",\"right\":\"5\"}", 1, "W2 Left data is illegal digital!"},
      {u"playvol", u"{\"left\":\"5\",\"right\":\"5a\"}", 1, "W2 Right data is illegal digital!"},
      {u"playvol", u"{\"right\":\"x\"}", 1, "W2 Right data is illegal digital!"},
      {u"playvol", u"loud", 1, "W2 The data is illegal digital!"},
      {u"mix_play_rate", u"{\"left_mix\":\"a\",\"right_mix\":\"5\"}", 1, "W2 Left data is illegal digital!"},
      {u"mix_play_rate", u"{\"right_mix\":\"-1\"}", 1, "W2 Right data is illegal digital!"},
      {u"mix_play_rate", u"half", 1, "W2 The data is illegal digital!"},
  };
  for (const auto& c : cases) {
    // Drops whatever earlier cases logged, so that the next Take returns the lines of this one
    // call.
    logs.Take();
    EXPECT_EQ(impl->SetParam(c.key, c.value), c.result) << U8(c.key) << " = " << U8(c.value);
    const std::vector<std::string> lines = logs.Take();
    if (*c.log == '\0') {
      EXPECT_TRUE(lines.empty()) << U8(c.key) << " logged " << (lines.empty() ? "" : lines[0]);
    } else {
      // Fatal on purpose: lines[0] below would read past the end of an empty vector. A mismatch
      // here therefore also skips the cases after it.
      ASSERT_EQ(lines.size(), 1u) << U8(c.key) << " = " << U8(c.value);
      EXPECT_EQ(lines[0], c.log);
    }
  }
  // The settings still hold their defaults after the whole table, so no refused value was stored
  // before its check failed.
  EXPECT_EQ(impl->WaveNum(), 100);
  EXPECT_EQ(impl->WaveStep(), 32);
  EXPECT_FALSE(impl->NotifyEnergy());
  EXPECT_EQ(impl->DataStreamType(), 0);
}

TEST_F(ParamsTest, WaveNumSetsTheStep) {
  const struct {
    const char16_t* value;
    int step;
  } cases[] = {{u"100", 32}, {u"1600", 2}, {u"2", 1600}, {u"1000", 3}, {u"0050", 64}};
  for (const auto& c : cases) {
    EXPECT_EQ(impl->SetParam(u"wave_num", c.value), 0);
    EXPECT_EQ(impl->WaveStep(), c.step);
    // Rounding down keeps the product within 3200. For 1000 it is 3 * 1000 = 3000; rounding up to
    // 4 would give 4000 and overrun.
    EXPECT_EQ(impl->WaveStep() * impl->WaveNum() <= 3200, true);
  }
  // The last case set "0050". The reading is "50" because the number is kept, not the text that
  // was passed.
  EXPECT_EQ(Get(u"wave_num"), u"50");
}

TEST_F(ParamsTest, KeysAreExactAndSetOnlyKeysCannotBeRead) {
  // Besides wrong case and a trailing space, the list holds names that are valid elsewhere: "left"
  // and "left_mix" are members inside a value, and "recnum" and "WaveInAudio_Info" can be read but
  // not set.
  for (const char16_t* key : {u"Wave_Num", u"WAVE_NUM", u"wave_num ", u"", u"$", u"left", u"left_mix",
                              u"Audio_Check_Model_Manual", u"recnum", u"WaveInAudio_Info"}) {
    EXPECT_EQ(impl->SetParam(key, u"1"), 1) << U8(key);
  }
  for (const char16_t* key : {u"wlog_msg", u"log_msg", u"level_tone", u"Notify", u"$", u"right"}) {
    // The preset text shows that a refused read leaves the caller's string alone instead of
    // clearing it.
    std::u16string text = u"kept";
    EXPECT_EQ(impl->GetParam(key, text), 1) << U8(key);
    EXPECT_EQ(text, u"kept");
  }
  // Unknown keys are refused silently, unlike bad values of known keys, most of which log a line.
  EXPECT_TRUE(logs.Take().empty());
}

TEST_F(ParamsTest, CallbackAddressesRegisterAndClear) {
  EXPECT_EQ(impl->SetParam(u"notify", Addr(reinterpret_cast<const void*>(&NotifyForTest))), 0);
  EXPECT_EQ(impl->NotifyCallback(), &NotifyForTest);
  EXPECT_EQ(Get(u"notify"), Addr(reinterpret_cast<const void*>(&NotifyForTest)));
  // "0" is the address of the null pointer, so clearing a callback takes the same path as
  // registering one.
  EXPECT_EQ(impl->SetParam(u"notify", u"0"), 0);
  EXPECT_EQ(impl->NotifyCallback(), nullptr);
  EXPECT_EQ(Get(u"notify"), u"0");
  // A mistyped value still returns 0 and clears.
  impl->SetParam(u"notify", Addr(reinterpret_cast<const void*>(&NotifyForTest)));
  EXPECT_EQ(impl->SetParam(u"notify", u"callback"), 0);
  EXPECT_EQ(impl->NotifyCallback(), nullptr);

  EXPECT_EQ(impl->SetParam(u"datastream", Addr(reinterpret_cast<const void*>(&StreamForTest))), 0);
  EXPECT_EQ(impl->DataStreamCallback(), &StreamForTest);
  EXPECT_EQ(Get(u"datastream"), Addr(reinterpret_cast<const void*>(&StreamForTest)));
  // Empty text reads as address 0 and clears the stream callback, just as "0" does for "notify".
  EXPECT_EQ(impl->SetParam(u"datastream", u""), 0);
  EXPECT_EQ(impl->DataStreamCallback(), nullptr);
  EXPECT_EQ(Get(u"datastream"), u"0");
}

TEST_F(ParamsTest, LogHooksAreRedirectedAndSilenced) {
  // The hooks live outside the instance and are reached through a reference, so each load() below
  // sees the current value. "0" and empty text both have to silence a hook.
  auto& hooks = Corvane::Base::GetLogHooks();
  EXPECT_EQ(impl->SetParam(u"wlog_msg", Addr(reinterpret_cast<const void*>(&WideHookForTest))), 0);
  EXPECT_EQ(impl->SetParam(u"log_msg", Addr(reinterpret_cast<const void*>(&NarrowHookForTest))), 0);
  EXPECT_EQ(hooks.wide.load(), &WideHookForTest);
  EXPECT_EQ(hooks.narrow.load(), &NarrowHookForTest);
  EXPECT_EQ(impl->SetParam(u"wlog_msg", u"0"), 0);
  EXPECT_EQ(impl->SetParam(u"log_msg", u""), 0);
  EXPECT_EQ(hooks.wide.load(), nullptr);
  EXPECT_EQ(hooks.narrow.load(), nullptr);
}

TEST_F(ParamsTest, FlagsAndTheirReadings) {
  EXPECT_EQ(impl->SetParam(u"notify_energy", u"1"), 0);
  EXPECT_EQ(impl->SetParam(u"notify_waveform", u"1"), 0);
  EXPECT_EQ(impl->SetParam(u"datastreamtype", u"1"), 0);
  EXPECT_EQ(Get(u"notify_energy"), u"1");
  EXPECT_EQ(Get(u"notify_waveform"), u"1");
  EXPECT_EQ(Get(u"datastreamtype"), u"1");
  EXPECT_EQ(impl->SetParam(u"notify_energy", u"2"), 1);  // refused: the old flag stays
  EXPECT_EQ(Get(u"notify_energy"), u"1");
  EXPECT_EQ(impl->SetParam(u"notify_energy", u"0"), 0);
  EXPECT_EQ(Get(u"notify_energy"), u"0");

  // "level_tone_check" logs its value and takes any non-zero number as on.
  logs.Take();
  EXPECT_EQ(impl->SetParam(u"level_tone_check", u"3"), 0);
  EXPECT_EQ(Get(u"level_tone_check"), u"1");
  EXPECT_EQ(logs.Take(), std::vector<std::string>{"W2 3"});
  // No digits test and no 0-or-1 check apply to this key: "x" reads as 0, returns success and
  // turns the flag off, where "notify_energy" would answer 1 and keep the old flag.
  EXPECT_EQ(impl->SetParam(u"level_tone_check", u"x"), 0);
  EXPECT_EQ(Get(u"level_tone_check"), u"0");
}

TEST_F(ParamsTest, CurPlayPosRebindsThePlayerEvenWhenRefused) {
  EXPECT_FALSE(impl->PlayBound());
  // The value is refused, yet the call binds the player with the flag as it stood. The flag is
  // still off, so the plain data callbacks are set and the Ex pair stays empty.
  EXPECT_EQ(impl->SetParam(u"notify_curplaypos", u"5"), 1);
  EXPECT_TRUE(impl->PlayBound());
  auto cb = fakes->player->Callbacks();
  EXPECT_TRUE(cb->data && cb->stereoData && cb->begin && cb->notify);
  EXPECT_FALSE(cb->dataEx || cb->stereoDataEx);

  EXPECT_EQ(impl->SetParam(u"notify_curplaypos", u"1"), 0);
  // Accepting "1" swaps the two sets: the Ex callbacks are filled and the plain ones emptied, so a
  // block of data is not delivered through both.
  cb = fakes->player->Callbacks();
  EXPECT_TRUE(cb->dataEx && cb->stereoDataEx);
  EXPECT_FALSE(cb->data || cb->stereoData);
  EXPECT_EQ(Get(u"notify_curplaypos"), u"1");
  // The process-wide scanner, which another instance may be using, is not rebound.
  EXPECT_FALSE(fakes->scanner.Callbacks()->stereoData);
}

TEST_F(ParamsTest, CheckHardwareStartsAndStopsTheMonitor) {
  EXPECT_EQ(Get(u"check_hardware"), u"0");
  EXPECT_EQ(impl->SetParam(u"check_hardware", u"1"), 0);
  EXPECT_EQ(Get(u"check_hardware"), u"1");
  // "00" equals 0 as a number but is compared as text, so it is refused and the running monitor is
  // left on.
  EXPECT_EQ(impl->SetParam(u"check_hardware", u"00"), 1);
  EXPECT_EQ(Get(u"check_hardware"), u"1");
  EXPECT_EQ(impl->SetParam(u"check_hardware", u"0"), 0);
  EXPECT_EQ(Get(u"check_hardware"), u"0");
}

// The fake keeps answering 30 and 70 whatever is written. That is why the request with only a
// right side journals 30 for the left and not the 80 sent just before.
TEST_F(ParamsTest, PlayVolumes) {
  EXPECT_EQ(impl->SetParam(u"playvol", u"{\"left\":\"10\",\"right\":\"20\"}"), 0);
  EXPECT_EQ(impl->SetParam(u"playvol", u"{\"left\":\"80\"}"), 0);  // keeps the current right (70)
  EXPECT_EQ(impl->SetParam(u"playvol", u"{\"right\":\"5\"}"), 0);  // keeps the current left (30)
  EXPECT_EQ(impl->SetParam(u"playvol", u"33"), 0);
  const auto j = fakes->journal;
  EXPECT_TRUE(j->Has("playvol-stereo -1 10 20"));
  EXPECT_TRUE(j->Has("playvol-stereo -1 80 70"));
  EXPECT_TRUE(j->Has("playvol-stereo -1 30 5"));
  EXPECT_TRUE(j->Has("playvol -1 33"));
  EXPECT_EQ(Get(u"playvol"), u"{\"left\":\"30\",\"right\":\"70\"}");
  // Without a current stereo reading, the missing side of a half request cannot be filled in, so
  // the set fails along with the read.
  fakes->mvx.stereo.clear();
  EXPECT_EQ(impl->SetParam(u"playvol", u"{\"left\":\"80\"}"), 1);
  Get(u"playvol", 1);
  EXPECT_EQ(impl->SetParam(u"recvol", u"44"), 0);
  EXPECT_TRUE(j->Has("recvol -1 44"));
  EXPECT_EQ(Get(u"recvol"), u"55");
  fakes->mvx.recVolume = -1;
  logs.Take();
  // The failed read returns 1 and still puts "-1" into the caller's text, so the result has to be
  // checked before the text is used.
  EXPECT_EQ(Get(u"recvol", 1), u"-1");
  EXPECT_EQ(logs.Take(), std::vector<std::string>{"N2 Gets the application for recording volume failure!"});
  EXPECT_EQ(impl->SetParam(u"sysrecvol", u"61"), 0);
  EXPECT_EQ(impl->SetParam(u"sysplayvol", u"41"), 0);
  EXPECT_TRUE(j->Has("sysrecvol 61"));
  EXPECT_TRUE(j->Has("sysplayvol 41"));
  // The fake's reading stays 60 although 61 was set, which shows that the value comes from the
  // volume component and not from a copy kept by the instance.
  EXPECT_EQ(Get(u"sysrecvol"), u"60");
  EXPECT_EQ(Get(u"sysplayvol"), u"40");
}

TEST_F(ParamsTest, MixRatesAreClampedAndHalfRequestsKeepTheOtherSide) {
  EXPECT_EQ(Get(u"mix_play_rate"), u"{\"left_mix\":\"100\",\"right_mix\":\"100\"}");
  // A rate above 100 is lowered to 100 and the call still succeeds: 250 is stored as 100. Text
  // that is not a number is refused instead, as the table of refused values shows.
  EXPECT_EQ(impl->SetParam(u"mix_play_rate", u"{\"left_mix\":\"30\",\"right_mix\":\"250\"}"), 0);
  EXPECT_EQ(Get(u"mix_play_rate"), u"{\"left_mix\":\"30\",\"right_mix\":\"100\"}");
  EXPECT_EQ(impl->SetParam(u"mix_play_rate", u"{\"right_mix\":\"40\"}"), 0);
  EXPECT_EQ(Get(u"mix_play_rate"), u"{\"left_mix\":\"30\",\"right_mix\":\"40\"}");
  // Zero is a real rate and must not be mistaken for a missing side: left becomes 0 and right
  // stays 40.
  EXPECT_EQ(impl->SetParam(u"mix_play_rate", u"{\"left_mix\":\"0\"}"), 0);
  EXPECT_EQ(Get(u"mix_play_rate"), u"{\"left_mix\":\"0\",\"right_mix\":\"40\"}");
  // A bare number applies to both sides.
  EXPECT_EQ(impl->SetParam(u"mix_play_rate", u"77"), 0);
  EXPECT_EQ(Get(u"mix_play_rate"), u"{\"left_mix\":\"77\",\"right_mix\":\"77\"}");
  EXPECT_EQ(Get(u"mix_play"), u"0");
}

TEST_F(ParamsTest, ForwardedKeysReachTheirWorkers) {
  const auto j = fakes->journal;
  EXPECT_EQ(impl->SetParam(u"Reject_Threshold_Model", u"Reject_Threshold_Model_Loose"), 0);
  EXPECT_TRUE(j->Has("recorder:setparam {\"Reject_Threshold_Model\":\"Reject_Threshold_Model_Loose\"}"));
  EXPECT_TRUE(j->Has("scanner:setparam {\"Reject_Threshold_Model\":\"Reject_Threshold_Model_Loose\"}"));
  // The silence time goes to the recorder alone, while the threshold model above goes to the
  // recorder and the scanner.
  EXPECT_EQ(impl->SetParam(u"vad_slience_time", u"30"), 0);
  EXPECT_TRUE(j->Has("recorder:setparam {\"vad_slience_time\":\"30\"}"));
  EXPECT_FALSE(j->Has("scanner:setparam {\"vad_slience_time\":\"30\"}"));
  EXPECT_EQ(impl->SetParam(u"vad_check", u"1"), 0);
  EXPECT_TRUE(j->Has("recorder:setparam {\"vad_check\":\"1\"}"));
  EXPECT_EQ(impl->SetParam(u"mix_play", u"1"), 0);
  EXPECT_TRUE(j->Has("player:setparam {\"mix_play\":\"1\"}"));

  // The recorder refuses: the scanner is not asked, the recorder's result comes back.
  j->Clear();
  fakes->recorder->setParamResult = 1;
  EXPECT_EQ(impl->SetParam(u"paper_file", u"/tmp/paper.xml"), 1);
  EXPECT_TRUE(j->Has("recorder:setparam {\"paper_file\":\"/tmp/paper.xml\"}"));
  EXPECT_FALSE(j->Has("scanner:setparam {\"paper_file\":\"/tmp/paper.xml\"}"));
  // The scanner's result comes back when it was asked.
  fakes->recorder->setParamResult = 0;
  fakes->scanner.setParamResult = 1;
  EXPECT_EQ(impl->SetParam(u"paper_file", u"/tmp/paper.xml"), 1);
  // The scanner is still set to fail, so the 0 shows that it was not asked for this key.
  EXPECT_EQ(impl->SetParam(u"vad_speech_time", u"50"), 0);

  fakes->recorder->getParamAnswer = u"/tmp/paper.xml";
  EXPECT_EQ(Get(u"paper_file"), u"/tmp/paper.xml");
  fakes->recorder->getParamResult = 1;
  Get(u"vad_check", 1);

  // Keys starting with "Audio_" go to the checker, whose result is handed back unchanged. They are
  // journalled as key=value and not as a JSON object.
  fakes->checker->modelResult = 1;
  EXPECT_EQ(impl->SetParam(u"Audio_Check_Model", u"Audio_Check_Model_Machine"), 1);
  EXPECT_TRUE(j->Has("checker:setparam Audio_Check_Model=Audio_Check_Model_Machine"));
  fakes->checker->modelResult = 0;
  EXPECT_EQ(impl->SetParam(u"Audio_Threshold_Model", u"Audio_Threshold_Model_Strict"), 0);
  fakes->checker->getParamAnswer = u"Audio_Threshold_Model_Strict";
  EXPECT_EQ(Get(u"Audio_Threshold_Model"), u"Audio_Threshold_Model_Strict");
}

// Values turned into {"key":"value"} for a worker are printed without
// escapes: a double quote would smuggle further pairs to the worker.
TEST_F(ParamsTest, ValueWithDoubleQuoteIsNotForwarded) {
  const auto j = fakes->journal;
  for (const char16_t* key : {u"paper_file", u"Reject_Threshold_Model", u"vad_slience_time", u"vad_speech_time",
                              u"vad_check", u"mix_play"}) {
    j->Clear();
    logs.Take();
    // Printed as it stands under "vad_check", this value would give
    // {"vad_check":"0","manual_close":"1"}, two pairs where the caller set one. The call must fail
    // before a worker is reached and log a single line.
    EXPECT_EQ(impl->SetParam(key, u"0\",\"manual_close\":\"1"), 1) << U8(key);
    EXPECT_TRUE(j->Entries().empty()) << U8(key);
    EXPECT_EQ(logs.Take().size(), 1u);
  }
}

TEST_F(ParamsTest, LevelToneSendsTheLevelBytes) {
  logs.Take();
  EXPECT_EQ(impl->SetParam(u"level_tone", u"1"), 0);
  EXPECT_EQ(impl->SetParam(u"level_tone", u"0"), 0);
  EXPECT_TRUE(fakes->journal->Has("leveltone 179 179"));
  EXPECT_TRUE(fakes->journal->Has("leveltone 255 255"));
  EXPECT_EQ(logs.Take(), (std::vector<std::string>{"W2 1", "W2 0"}));
  // A tone that cannot be sent turns into result 1.
  fakes->levelToneResult = false;
  EXPECT_EQ(impl->SetParam(u"level_tone", u"1"), 1);
}

TEST_F(ParamsTest, PlayParamAppliesAndAnswers) {
  // The stored zoom is the request plus 100, so 20 gives 120. The answer replaces the zoom with 1
  // when it was applied and 0 when it was refused, while GetParam itself returns 0 either way.
  EXPECT_EQ(Get(u"play_param", 0, u"{\"zoom\":20}"), u"{\"zoom\":1}");
  EXPECT_EQ(fakes->player->GetZoom(), 120);
  EXPECT_EQ(Get(u"play_param", 0, u"{\"zoom\":-150}"), u"{\"zoom\":0}");
  EXPECT_EQ(fakes->player->GetZoom(), 120);
  // The sum must be at least 1: -100 gives 0 and is refused, -99 gives 1 and is the smallest
  // accepted value.
  EXPECT_EQ(Get(u"play_param", 0, u"{\"zoom\":-100}"), u"{\"zoom\":0}");
  EXPECT_EQ(Get(u"play_param", 0, u"{\"zoom\":-99}"), u"{\"zoom\":1}");
  EXPECT_EQ(fakes->player->GetZoom(), 1);
  // z + 100 beyond 32 bits: summed in 64 bits and clamped, never wrapped negative.
  EXPECT_EQ(Get(u"play_param", 0, u"{\"zoom\":2147483647}"), u"{\"zoom\":1}");
  EXPECT_EQ(fakes->player->GetZoom(), INT32_MAX);

  // A request with "manual_close" goes to the player whole, zoom included, and the zoom is then
  // applied on top: 0 + 100 = 100.
  EXPECT_EQ(Get(u"play_param", 0, u"{\"manual_close\":1,\"zoom\":0}"), u"{\"manual_close\":1,\"zoom\":1}");
  EXPECT_TRUE(fakes->journal->Has("player:setparam {\"manual_close\":1,\"zoom\":0}"));
  EXPECT_EQ(fakes->player->GetZoom(), 100);
  // Without either member the request comes back unchanged.
  EXPECT_EQ(Get(u"play_param", 0, u"{\"other\":3}"), u"{\"other\":3}");
  // Setting returns 0 even when the zoom was refused.
  EXPECT_EQ(impl->SetParam(u"play_param", u"{\"zoom\":-500}"), 0);
}

TEST_F(ParamsTest, ScanfileParamTakesAutosaveAndZoom) {
  EXPECT_EQ(Get(u"scanfile_param", 0, u"{\"autosave\":\".wav\"}"), u"{\"autosave\":\".wav\"}");
  EXPECT_EQ(impl->Autosave(), u".wav");
  // The answer to a request with both members holds only the zoom result, although the suffix is
  // taken too. With "autosave" alone, the request comes back as it was.
  EXPECT_EQ(Get(u"scanfile_param", 0, u"{\"autosave\":\"_copy.wav\",\"zoom\":50}"), u"{\"zoom\":1}");
  EXPECT_EQ(impl->Autosave(), u"_copy.wav");
  EXPECT_EQ(fakes->scanner.GetZoom(), 150);
  // -200 + 100 is below 1, so the scanner keeps 150 while the set still reports 0.
  EXPECT_EQ(impl->SetParam(u"scanfile_param", u"{\"zoom\":-200}"), 0);
  EXPECT_EQ(fakes->scanner.GetZoom(), 150);
}

TEST_F(ParamsTest, DeviceReadings) {
  // Each name is followed by "$", the last one included, so the number of "$" equals the count
  // read from "recnum" or "playnum".
  EXPECT_EQ(Get(u"WaveInAudio_Info"), u"Mic A$Mic B$");
  EXPECT_EQ(Get(u"WaveOutAudio_Info"), u"Speakers$");
  EXPECT_EQ(Get(u"recnum"), u"2");
  EXPECT_EQ(Get(u"playnum"), u"1");
}
