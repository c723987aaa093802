// The whole audio check through the AQC API, with the shipped models
// (resource/AccousticModel_16k.bin, hmmset_complex.or, svmmodel.bin,
// DNNModel_F.bin) and each of the three preset texts, on the recordings of
// tests/data/aqcsuite (tools/fixtures/make-aqc-fixtures.sh): a clean base
// recording and one defect made from it per check. Each defect must give its
// failure code, with the values that the checks' formulas make of it:
// - base: every check passes under the loose preset (slot-8 value2 and the
//   presets it passes are printed);
// - digital silence, white noise at -90 dBFS RMS: 1003, mean frame dB below
//   10 (0 for silence);
// - x8 hard-clipped: 1004 under every preset, clipping rate >= 12 and
//   25 x weighted measure >= 25 x 60;
// - no 160-sample stretch above -41 dBFS RMS: 1005 under every preset,
//   mean speech dB below 55 and mean absolute speech sample below 410;
// - +2000 DC offset: the base's codes;
// - white noise at 30, 20, 10, 5 dB SNR: slot-8 value2 falls strictly;
//   at -6 dB, 1008 under every preset;
// - whisper: 1009; pink noise at -20 dBFS without speech: 1009 with value 0,
//   the non-speech model winning at least 90 % of the non-speech frames;
// - cut inside a vowel at the front: 1006 with 13 or 14 front pitch frames;
//   at the end: 1007 with at least 12 tail pitch frames;
// - 60 ms zeroed inside a vowel: 1010 with the gap's frames +-1;
// - a 44-byte head announcing 8000 Hz: slots 1 (1001, 8000) and 9 only;
//   aqc_time_len 10000 set while running, 320000 / 256000 / 160000 bytes:
//   slot 2 passes with 0, 1002 with 20, slot 1 1001 with 8000.
// The fixture properties these rest on (clipped share, loudest stretch,
// offset, noise levels) are measured from the samples here, not taken from
// the engine. Items come in slot order; writes of 3200, 256, random even and
// random byte counts (1 to 3200, the first above 90 so that a head is seen
// whole) give identical results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../EngineTestHost.h"
#include "engines/quality/AqcEngine.h"
#include "workers/AqcPresetTexts.h"

namespace Corvane::Engines {
namespace {

using Testing::EngineTestHost;

const std::string kData = std::string(AVU_SOURCE_DIR) + "/tests/data/aqcsuite/";
const std::string kResource = std::string(AVU_SOURCE_DIR) + "/resource/";

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// A fixture: the bytes of its WAV data chunk, those bytes as samples, and
// the "key: value" lines of NAME.txt (a key may repeat).
struct Fixture {
  std::string name;
  std::vector<uint8_t> data;
  std::vector<int16_t> samples;
  std::multimap<std::string, std::string> facts;

  std::string Fact(const std::string& key) const {
    const auto it = facts.find(key);
    return it == facts.end() ? std::string() : it->second;
  }
  // The speech spans [first, last] in samples.
  std::vector<std::pair<int64_t, int64_t>> Spans() const {
    std::vector<std::pair<int64_t, int64_t>> out;
    const auto range = facts.equal_range("speech_span");
    for (auto it = range.first; it != range.second; ++it) {
      std::istringstream line(it->second);
      int64_t a = 0;
      int64_t b = 0;
      line >> a >> b;
      out.emplace_back(a, b);
    }
    return out;
  }
};

const Fixture& Load(const std::string& name) {
  static std::map<std::string, std::unique_ptr<Fixture>> cache;
  std::unique_ptr<Fixture>& slot = cache[name];
  if (slot) return *slot;
  slot = std::make_unique<Fixture>();
  Fixture& f = *slot;
  f.name = name;
  const std::vector<uint8_t> wav = ReadBytes(kData + name + ".wav");
  // RIFF chunks after the 12-byte file head; the format must be 16 kHz mono
  // 16-bit PCM.
  size_t at = 12;
  bool format = false;
  while (wav.size() >= 12 && at + 8 <= wav.size()) {
    const std::string id(wav.begin() + static_cast<std::ptrdiff_t>(at), wav.begin() + static_cast<std::ptrdiff_t>(at) + 4);
    const uint32_t size = Le32(wav, at + 4);
    if (id == "fmt " && at + 24 <= wav.size()) {
      format = wav[at + 8] == 1 && wav[at + 10] == 1 && Le32(wav, at + 12) == 16000 && wav[at + 22] == 16;
    }
    if (id == "data") {
      const size_t end = std::min(wav.size(), at + 8 + size);
      f.data.assign(wav.begin() + static_cast<std::ptrdiff_t>(at) + 8, wav.begin() + static_cast<std::ptrdiff_t>(end));
      break;
    }
    at += 8 + size + (size & 1u);
  }
  EXPECT_TRUE(format) << name << ": not a 16 kHz mono 16-bit WAV";
  EXPECT_FALSE(f.data.empty()) << name << ": no data chunk";
  f.samples.resize(f.data.size() / 2);
  for (size_t i = 0; i < f.samples.size(); ++i) {
    f.samples[i] = static_cast<int16_t>(static_cast<uint16_t>(f.data[2 * i] | (f.data[2 * i + 1] << 8)));
  }
  std::ifstream text(kData + name + ".txt");
  std::string line;
  while (std::getline(text, line)) {
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) f.facts.emplace(line.substr(0, colon), line.substr(colon + 2));
  }
  EXPECT_FALSE(f.facts.empty()) << name << ".txt missing";
  return f;
}

double Db(double meanSquare) { return 10.0 * std::log10(meanSquare / (32768.0 * 32768.0)); }

double RmsDb(const std::vector<int16_t>& s, size_t first, size_t end) {
  double sum = 0.0;
  for (size_t i = first; i < end; ++i) sum += static_cast<double>(s[i]) * s[i];
  return Db(sum / static_cast<double>(end - first));
}

// The samples inside a fixture's speech spans: how many, and their RMS in
// dBFS.
struct SpanLevel {
  size_t count = 0;
  double db = 0.0;
};

SpanLevel SpanRms(const Fixture& f) {
  double sum = 0.0;
  SpanLevel level;
  for (const auto& span : f.Spans()) {
    for (int64_t i = span.first; i <= span.second; ++i) {
      sum += static_cast<double>(f.samples[static_cast<size_t>(i)]) * f.samples[static_cast<size_t>(i)];
      ++level.count;
    }
  }
  if (level.count > 0) level.db = Db(sum / static_cast<double>(level.count));
  return level;
}

// One item as the caller sees it.
struct Item {
  int32_t slot;
  int32_t code;
  int32_t value;
  int32_t value2;
  bool operator==(const Item& o) const {
    return slot == o.slot && code == o.code && value == o.value && value2 == o.value2;
  }
};

std::string Show(const std::vector<Item>& items) {
  std::string out;
  for (const Item& i : items) {
    out += "[" + std::to_string(i.slot) + " " + std::to_string(i.code) + " " + std::to_string(i.value) + " " +
           std::to_string(i.value2) + "]";
  }
  return out;
}

// A run's items and the voicing module's non-speech counts.
struct Outcome {
  std::vector<Item> items;
  uint32_t nonSpeechWonBy0 = 0;
  uint32_t nonSpeechFeatureFrames = 0;

  const Item* Slot(int32_t slot) const {
    for (const Item& i : items) {
      if (i.slot == slot) return &i;
    }
    return nullptr;
  }
};

// Write sizes: 3200 bytes, 256 bytes, random counts from 1 to 3200 (the
// first above 90), or random even counts from 2 to 3200 (the first above 90).
enum class Writes { k3200, k256, kRandom, kRandomEven };

struct Preset {
  const char* name;
  const char* text;
  int32_t minSnr;  // aqc_min_snr of the text
};
const Preset kPresets[] = {{"strict", SoundUtility::kAqcPresetStrict, 170},
                           {"moderate", SoundUtility::kAqcPresetModerate, 150},
                           {"loose", SoundUtility::kAqcPresetLoose, 120}};
constexpr size_t kStrict = 0;
constexpr size_t kLoose = 2;

// The three globals (one per preset) on one test allocator, for the whole
// suite.
class AqcVerdictSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    host = new EngineTestHost();
    block = host->Block();
    AqcSetInitBlock(&block);
    const char* names[kAqcModelImageCount] = {"AccousticModel_16k.bin", "hmmset_complex.or", "svmmodel.bin",
                                              "DNNModel_F.bin"};
    for (size_t k = 0; k < kAqcModelImageCount; ++k) {
      images[k] = ReadBytes(kResource + names[k]);
      views[k] = {images[k].data(), images[k].size()};
    }
    for (size_t p = 0; p < 3; ++p) {
      globals[p] = nullptr;
      initAnswer[p] = AQCInitialize(&globals[p], views, kPresets[p].text);
    }
  }
  static void TearDownTestSuite() {
    for (AqcGlobal*& g : globals) {
      if (g != nullptr) {
        EXPECT_EQ(AQCUninitialize(g), 0);
      }
      g = nullptr;
    }
    AqcSetInitBlock(nullptr);
    EXPECT_EQ(host->OutstandingBlocks(), 0);
    EXPECT_FALSE(host->UnknownFree());
    delete host;
    host = nullptr;
  }
  void SetUp() override {
    for (size_t k = 0; k < kAqcModelImageCount; ++k) {
      ASSERT_FALSE(images[k].empty()) << "model image " << k << " missing in " << kResource;
    }
    for (size_t p = 0; p < 3; ++p) ASSERT_EQ(initAnswer[p], 0) << kPresets[p].name;
  }

  // Runs `bytes` through a fresh instance of preset `p`. With `timeLenMs`
  // not 0, aqc_time_len is set after the first write (while running).
  static Outcome Run(size_t p, const std::vector<uint8_t>& bytes, Writes writes = Writes::k3200,
                     uint32_t timeLenMs = 0) {
    Outcome out;
    AqcInstance* instance = nullptr;
    EXPECT_EQ(AQCCreateInstance(globals[p], &instance), 0);
    if (instance == nullptr) return out;
    EXPECT_EQ(AQCSetParam(instance, "aqc_sample_rate", "16000"), 0);
    EXPECT_EQ(AQCStart(instance), 0);
    std::mt19937 rng(20231);
    std::uniform_int_distribution<int32_t> anyCount(1, 3200);
    std::uniform_int_distribution<int32_t> firstCount(91, 3200);
    size_t at = 0;
    bool ok = true;
    while (ok && at < bytes.size()) {
      size_t n = 3200;
      if (writes == Writes::k256) n = 256;
      if (writes == Writes::kRandom || writes == Writes::kRandomEven) {
        n = static_cast<size_t>(at == 0 ? firstCount(rng) : anyCount(rng));
        if (writes == Writes::kRandomEven) n += n & 1u;
      }
      n = std::min(n, bytes.size() - at);
      const int32_t status = at + n == bytes.size() ? kAqcPieceLast : (at == 0 ? kAqcPieceFirst : kAqcPieceMore);
      const AqcAudioData data{bytes.data() + at, static_cast<int32_t>(n), 0, status};
      const int32_t answer = AQCAudioWrite(instance, &data);
      EXPECT_EQ(answer, 0) << "write at byte " << at;
      ok = answer == 0;
      if (at == 0 && timeLenMs != 0) {
        EXPECT_EQ(AQCSetParam(instance, "aqc_time_len", std::to_string(timeLenMs).c_str()), 0);
      }
      at += n;
    }
    AqcResult* result = nullptr;
    EXPECT_EQ(AQCGetResult(instance, &result), 0);
    if (result != nullptr) {
      for (uint16_t k = 0; k < result->nCnt; ++k) {
        const AqcResultItem* i = result->items[k];
        out.items.push_back({i->slot, i->code, i->value, i->value2});
      }
    }
    out.nonSpeechWonBy0 = instance->audio.measures.modelNonSpeechFrames;
    out.nonSpeechFeatureFrames = instance->audio.measures.nonSpeechFeatureFrames;
    EXPECT_EQ(AQCStop(instance), 0);
    EXPECT_EQ(AQCDestoryInstance(globals[p], instance), 0);
    // Slot order, each slot once.
    for (size_t k = 1; k < out.items.size(); ++k) {
      EXPECT_LT(out.items[k - 1].slot, out.items[k].slot) << Show(out.items);
    }
    return out;
  }

  // The run of fixture `name` under preset `p` with 3200-byte writes, once.
  static const Outcome& Of(const std::string& name, size_t p) {
    static std::map<std::pair<std::string, size_t>, Outcome> cache;
    const auto key = std::make_pair(name, p);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, Run(p, Load(name).data)).first;
    return it->second;
  }

  // The code of `slot` in fixture `name` under preset `p`, or 0 when the
  // slot was not reported.
  static int32_t CodeOf(const std::string& name, size_t p, int32_t slot) {
    const Item* i = Of(name, p).Slot(slot);
    return i == nullptr ? 0 : i->code;
  }

  static EngineTestHost* host;
  static EngineInitParam block;
  static std::vector<uint8_t> images[kAqcModelImageCount];
  static AqcModelImage views[kAqcModelImageCount];
  static AqcGlobal* globals[3];
  static int32_t initAnswer[3];
};

EngineTestHost* AqcVerdictSuite::host = nullptr;
EngineInitParam AqcVerdictSuite::block{};
std::vector<uint8_t> AqcVerdictSuite::images[kAqcModelImageCount];
AqcModelImage AqcVerdictSuite::views[kAqcModelImageCount];
AqcGlobal* AqcVerdictSuite::globals[3] = {nullptr, nullptr, nullptr};
int32_t AqcVerdictSuite::initAnswer[3] = {0, 0, 0};

// Without a WAV head and without aqc_time_len every run reports slots 3 to
// 10, each once, in slot order.
constexpr int32_t kUsualSlots[] = {3, 4, 5, 6, 7, 8, 9, 10};

void ExpectUsualSlots(const Outcome& o, const std::string& what) {
  ASSERT_EQ(o.items.size(), std::size(kUsualSlots)) << what << " " << Show(o.items);
  for (size_t k = 0; k < o.items.size(); ++k) EXPECT_EQ(o.items[k].slot, kUsualSlots[k]) << what;
}

TEST_F(AqcVerdictSuite, BasePassesEveryCheckUnderTheLoosePreset) {
  const Fixture& base = Load("base");
  // The fixture as described: speech at -20 dBFS RMS over its spans, floor
  // -50 dBFS RMS in the 0.5 s before the speech.
  const SpanLevel speech = SpanRms(base);
  ASSERT_EQ(base.Spans().size(), 2u);
  EXPECT_NEAR(speech.db, -20.0, 0.1);
  EXPECT_NEAR(RmsDb(base.samples, 0, 8000), -50.0, 0.5);
  const double seconds = static_cast<double>(speech.count) / 16000.0;
  EXPECT_GE(seconds, 2.0);
  EXPECT_LE(seconds, 4.0);

  for (size_t p = 0; p < 3; ++p) {
    const Outcome& o = Of("base", p);
    ExpectUsualSlots(o, kPresets[p].name);
    const Item* snr = o.Slot(8);
    std::printf("base under %s: %s; slot-8 value2 %d (%s against aqc_min_snr %d)\n", kPresets[p].name,
                Show(o.items).c_str(), snr == nullptr ? 0 : snr->value2,
                snr != nullptr && snr->code == kAqcCheckPassed ? "passes" : "fails", kPresets[p].minSnr);
  }
  for (const Item& i : Of("base", kLoose).items) {
    EXPECT_EQ(i.code, kAqcCheckPassed) << "slot " << i.slot << " " << Show(Of("base", kLoose).items);
  }
}

TEST_F(AqcVerdictSuite, SilenceAndFaintNoiseHaveNoSpeech) {
  const Fixture& silence = Load("silence");
  EXPECT_TRUE(std::all_of(silence.samples.begin(), silence.samples.end(), [](int16_t s) { return s == 0; }));
  const Fixture& floor90 = Load("floor90");
  EXPECT_NEAR(RmsDb(floor90.samples, 0, floor90.samples.size()), -90.0, 0.25);
  for (size_t p = 0; p < 3; ++p) {
    for (const char* name : {"silence", "floor90"}) {
      SCOPED_TRACE(std::string(name) + " " + kPresets[p].name);
      const Outcome& o = Of(name, p);
      ExpectUsualSlots(o, name);
      const Item* i = o.Slot(3);
      ASSERT_NE(i, nullptr);
      EXPECT_EQ(i->code, kAqcNonSpeechErr);
      // Mean frame dB: 0 for silence; 10 log10(1.07 / 0.32768), about 5,
      // for noise of -90 dBFS RMS; below aqc_min_energy 10 either way.
      EXPECT_LT(i->value, 10);
      if (std::string(name) == "silence") {
        EXPECT_EQ(i->value, 0);
      } else {
        EXPECT_GE(i->value, 4);
        EXPECT_LE(i->value, 6);
      }
    }
  }
}

TEST_F(AqcVerdictSuite, HardClippedSpeechFailsTheClippingCheck) {
  const Fixture& clipped = Load("clipped");
  const Fixture& base = Load("base");
  ASSERT_EQ(clipped.samples.size(), base.samples.size());
  // x 8 and clipped: every sample is clamp(8 base) (sox's rounding at most
  // one step off).
  int64_t worst = 0;
  for (size_t i = 0; i < base.samples.size(); ++i) {
    const int64_t want = std::clamp<int64_t>(8 * int64_t{base.samples[i]}, -32768, 32767);
    worst = std::max<int64_t>(worst, std::abs(want - clipped.samples[i]));
  }
  EXPECT_LE(worst, 1);
  // Share of speech samples in runs of at most 160 samples at full scale.
  int64_t speech = 0;
  int64_t inRuns = 0;
  for (const auto& span : clipped.Spans()) {
    int64_t run = 0;
    for (int64_t i = span.first; i <= span.second + 1; ++i) {
      const int16_t s = i <= span.second ? clipped.samples[static_cast<size_t>(i)] : 0;
      if (i <= span.second) ++speech;
      if (s == 32767 || s == -32768) {
        ++run;
      } else {
        if (run > 0 && run <= 160) inRuns += run;
        run = 0;
      }
    }
  }
  const double share = 100.0 * static_cast<double>(inRuns) / static_cast<double>(speech);
  std::printf("clipped: %.2f %% of the speech samples in full-scale runs of at most 160 samples\n", share);
  EXPECT_GE(share, 20.0);
  for (size_t p = 0; p < 3; ++p) {
    SCOPED_TRACE(kPresets[p].name);
    const Outcome& o = Of("clipped", p);
    ExpectUsualSlots(o, "clipped");
    const Item* i = o.Slot(4);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->code, kAqcCutRateErr);
    // r1 >= 12, so w = 5 r1 + r2 >= 60 above every preset's limit (4 x 10
    // at most, the peaks reaching full scale).
    EXPECT_GE(i->value, 12);
    EXPECT_GE(i->value2, 25 * 60);
  }
}

TEST_F(AqcVerdictSuite, QuietSpeechFailsTheVoiceLowCheck) {
  const Fixture& quiet = Load("quiet");
  // The loudest 160-sample stretch, over every start.
  double window = 0.0;
  double loudest = 0.0;
  for (size_t i = 0; i < quiet.samples.size(); ++i) {
    window += static_cast<double>(quiet.samples[i]) * quiet.samples[i];
    if (i >= 160) window -= static_cast<double>(quiet.samples[i - 160]) * quiet.samples[i - 160];
    if (i >= 159) loudest = std::max(loudest, window);
  }
  const double loudestDb = Db(loudest / 160.0);
  std::printf("quiet: loudest 160-sample stretch %.2f dBFS RMS\n", loudestDb);
  EXPECT_LE(loudestDb, -41.0);
  for (size_t p = 0; p < 3; ++p) {
    SCOPED_TRACE(kPresets[p].name);
    const Outcome& o = Of("quiet", p);
    ExpectUsualSlots(o, "quiet");
    const Item* i = o.Slot(5);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->code, kAqcVoiceLowErr);
    // Every frame below 10 log10(32768^2 10^-4.1 / 0.32768) = 54.9 dB; the
    // mean absolute sample below the RMS, 292.
    EXPECT_LT(i->value, 55);
    EXPECT_LT(i->value2, 410);
  }
}

TEST_F(AqcVerdictSuite, DcOffsetChangesNoCode) {
  const Fixture& dc = Load("dc");
  const Fixture& base = Load("base");
  ASSERT_EQ(dc.samples.size(), base.samples.size());
  for (size_t i = 0; i < base.samples.size(); ++i) {
    ASSERT_EQ(dc.samples[i], std::min(32767, base.samples[i] + 2000)) << "sample " << i;
  }
  for (size_t p = 0; p < 3; ++p) {
    SCOPED_TRACE(kPresets[p].name);
    const Outcome& o = Of("dc", p);
    ExpectUsualSlots(o, "dc");
    for (const int32_t slot : kUsualSlots) {
      EXPECT_EQ(CodeOf("dc", p, slot), CodeOf("base", p, slot)) << "slot " << slot << "\n dc   " << Show(o.items)
                                                                 << "\n base " << Show(Of("base", p).items);
    }
  }
}

TEST_F(AqcVerdictSuite, WhiteNoiseLowersTheSnrScore) {
  const Fixture& base = Load("base");
  const char* names[] = {"snr30", "snr20", "snr10", "snr05", "snrm6"};
  const double noiseDb[] = {-50.0, -40.0, -30.0, -25.0, -14.0};
  for (size_t k = 0; k < std::size(names); ++k) {
    const Fixture& f = Load(names[k]);
    ASSERT_EQ(f.samples.size(), base.samples.size());
    // The added noise is the difference to base.
    double sum = 0.0;
    for (size_t i = 0; i < f.samples.size(); ++i) {
      const double d = static_cast<double>(f.samples[i]) - base.samples[i];
      sum += d * d;
    }
    EXPECT_NEAR(Db(sum / static_cast<double>(f.samples.size())), noiseDb[k], 0.1) << names[k];
  }
  for (size_t p = 0; p < 3; ++p) {
    SCOPED_TRACE(kPresets[p].name);
    std::string series;
    int32_t previous = 0;
    for (size_t k = 0; k < 4; ++k) {
      const Outcome& o = Of(names[k], p);
      ExpectUsualSlots(o, names[k]);
      const Item* i = o.Slot(8);
      ASSERT_NE(i, nullptr);
      series += std::string(" ") + names[k] + " " + std::to_string(i->value2);
      if (k > 0) {
        EXPECT_LT(i->value2, previous) << names[k] << ":" << series;
      }
      previous = i->value2;
    }
    const Outcome& o = Of("snrm6", p);
    ExpectUsualSlots(o, "snrm6");
    const Item* i = o.Slot(8);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->code, kAqcSnrLowErr) << Show(o.items);
    std::printf("slot-8 value2 under %s:%s snrm6 %d\n", kPresets[p].name, series.c_str(), i->value2);
  }
}

TEST_F(AqcVerdictSuite, WhisperAndNoiseAloneFailTheNonVoiceCheck) {
  const Fixture& noise = Load("noiseonly");
  EXPECT_NEAR(RmsDb(noise.samples, 0, noise.samples.size()), -20.0, 0.1);
  // The whisper at base's level: -20 dBFS RMS over its phrases.
  const SpanLevel whisper = SpanRms(Load("whisper"));
  ASSERT_GT(whisper.count, 0u);
  EXPECT_NEAR(whisper.db, -20.0, 0.1);
  for (size_t p = 0; p < 3; ++p) {
    SCOPED_TRACE(kPresets[p].name);
    const Outcome& w = Of("whisper", p);
    ExpectUsualSlots(w, "whisper");
    ASSERT_NE(w.Slot(9), nullptr);
    EXPECT_EQ(w.Slot(9)->code, kAqcNonVoiceErr) << Show(w.items);

    const Outcome& n = Of("noiseonly", p);
    ExpectUsualSlots(n, "noiseonly");
    const Item* i = n.Slot(9);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->code, kAqcNonVoiceErr) << Show(n.items);
    EXPECT_EQ(i->value, 0);
    ASSERT_GT(n.nonSpeechFeatureFrames, 0u);
    EXPECT_GE(10 * n.nonSpeechWonBy0, 9 * n.nonSpeechFeatureFrames)
        << n.nonSpeechWonBy0 << " of " << n.nonSpeechFeatureFrames;
  }
}

TEST_F(AqcVerdictSuite, CutsInsideAVowelFailTheEdgeChecks) {
  const Fixture& base = Load("base");
  const Fixture& front = Load("cutfront");
  const Fixture& tail = Load("cuttail");
  // The cuts are base's samples from / up to the stated sample.
  const size_t frontAt = static_cast<size_t>(std::stoll(front.Fact("cut_at_sample")));
  const size_t tailAt = static_cast<size_t>(std::stoll(tail.Fact("cut_at_sample")));
  ASSERT_EQ(front.samples.size(), base.samples.size() - frontAt);
  EXPECT_TRUE(std::equal(front.samples.begin(), front.samples.end(), base.samples.begin() + frontAt));
  ASSERT_EQ(tail.samples.size(), tailAt);
  EXPECT_TRUE(std::equal(tail.samples.begin(), tail.samples.end(), base.samples.begin()));
  // Inside speech: the 3440 samples the edge checks analyse are loud.
  EXPECT_GT(RmsDb(front.samples, 0, 3440), -35.0);
  EXPECT_GT(RmsDb(tail.samples, tail.samples.size() - 3440, tail.samples.size()), -35.0);
  for (size_t p = 0; p < 3; ++p) {
    SCOPED_TRACE(kPresets[p].name);
    const Outcome& f = Of("cutfront", p);
    ExpectUsualSlots(f, "cutfront");
    const Item* i6 = f.Slot(6);
    ASSERT_NE(i6, nullptr);
    EXPECT_EQ(i6->code, kAqcSpeechFrontCutErr) << Show(f.items);
    // 13 or 14 of the 14 analysed front frames voiced: P = n / 20 >= 0.65.
    EXPECT_GE(i6->value2, 13);
    EXPECT_LE(i6->value2, 14);

    const Outcome& t = Of("cuttail", p);
    ExpectUsualSlots(t, "cuttail");
    const Item* i7 = t.Slot(7);
    ASSERT_NE(i7, nullptr);
    EXPECT_EQ(i7->code, kAqcSpeechEndCutErr) << Show(t.items);
    EXPECT_GE(i7->value2, 12);
  }
}

TEST_F(AqcVerdictSuite, ZeroedGapInsideAVowelFailsTheFramesToZeroCheck) {
  const Fixture& base = Load("base");
  const Fixture& gap = Load("gap");
  ASSERT_EQ(gap.samples.size(), base.samples.size());
  const size_t first = static_cast<size_t>(std::stoll(gap.Fact("gap_first_sample")));
  const size_t length = static_cast<size_t>(std::stoll(gap.Fact("gap_samples")));
  ASSERT_GE(length, 480u);   // 30 ms
  ASSERT_LE(length, 1600u);  // 100 ms
  for (size_t i = 0; i < gap.samples.size(); ++i) {
    const bool zeroed = i >= first && i < first + length;
    ASSERT_EQ(gap.samples[i], zeroed ? 0 : base.samples[i]) << "sample " << i;
  }
  // A vowel around it: the 80 ms before and after are loud.
  EXPECT_GT(RmsDb(base.samples, first - 1280, first), -25.0);
  EXPECT_GT(RmsDb(base.samples, first + length, first + length + 1280), -25.0);
  // Frames of 160 samples from sample 0 that lie wholly in the gap.
  const int32_t frames = static_cast<int32_t>((first + length) / 160 - (first + 159) / 160);
  for (size_t p = 0; p < 3; ++p) {
    SCOPED_TRACE(kPresets[p].name);
    const Outcome& o = Of("gap", p);
    ExpectUsualSlots(o, "gap");
    const Item* i = o.Slot(10);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->code, kAqcFrameToZeroErr) << Show(o.items);
    EXPECT_GE(i->value, frames - 1);
    EXPECT_LE(i->value, frames + 1);
    EXPECT_EQ(i->value2, 0);
  }
}

TEST_F(AqcVerdictSuite, AHeadAnnouncingAnotherRateStopsTheVerdicts) {
  const Fixture& head = Load("head8k");
  const Fixture& base = Load("base");
  ASSERT_EQ(head.data.size(), 44 + base.data.size());
  EXPECT_EQ(std::string(head.data.begin(), head.data.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(head.data.begin() + 36, head.data.begin() + 40), "data");
  EXPECT_EQ(Le32(head.data, 24), 8000u);
  EXPECT_TRUE(std::equal(base.data.begin(), base.data.end(), head.data.begin() + 44));
  for (size_t p = 0; p < 3; ++p) {
    SCOPED_TRACE(kPresets[p].name);
    const Outcome& o = Of("head8k", p);
    ASSERT_EQ(o.items.size(), 2u) << Show(o.items);
    EXPECT_EQ(o.items[0], (Item{1, kAqcSampleRateErr, 8000, 0}));
    EXPECT_EQ(o.items[1].slot, 9);
  }
}

TEST_F(AqcVerdictSuite, LengthAgainstAqcTimeLen) {
  // Base repeated to the byte count; aqc_time_len 10000 ms set while running.
  const Fixture& base = Load("base");
  struct Case {
    size_t bytes;
    Item item;
  };
  const Case cases[] = {{320000, {2, kAqcCheckPassed, 0, 0}},
                        {256000, {2, kAqcLengthErr, 20, 0}},
                        {160000, {1, kAqcSampleRateErr, 8000, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::vector<uint8_t> bytes(c.bytes);
    for (size_t i = 0; i < c.bytes; ++i) bytes[i] = base.data[i % base.data.size()];
    const Outcome o = Run(kStrict, bytes, Writes::k3200, 10000);
    const Item* i = o.Slot(c.item.slot);
    ASSERT_NE(i, nullptr) << Show(o.items);
    EXPECT_EQ(*i, c.item) << Show(o.items);
    if (c.item.slot == 1) {
      // A rate failure ends the verdicts: only the voicing module's slot 9
      // follows.
      ASSERT_EQ(o.items.size(), 2u) << Show(o.items);
      EXPECT_EQ(o.items[1].slot, 9);
    } else {
      // Slot 2, then slots 3 to 10.
      ASSERT_EQ(o.items.size(), 9u) << Show(o.items);
      for (size_t k = 1; k < o.items.size(); ++k) EXPECT_EQ(o.items[k].slot, static_cast<int32_t>(k) + 2);
    }
  }
}

TEST_F(AqcVerdictSuite, WriteSizesDoNotChangeTheResult) {
  for (const char* name : {"base", "head8k", "gap", "cutfront"}) {
    const Fixture& f = Load(name);
    const std::vector<Item>& whole = Of(name, kLoose).items;
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(Show(Run(kLoose, f.data, Writes::k256).items), Show(whole)) << name << ", writes of 256 bytes";
    EXPECT_EQ(Show(Run(kLoose, f.data, Writes::kRandomEven).items), Show(whole)) << name << ", random even writes";
  }
}

// Byte counts from 1 to 3200, odd ones among them: a sample may be split
// between two writes.
TEST_F(AqcVerdictSuite, RandomByteCountsDoNotChangeTheResult) {
  for (const char* name : {"base", "head8k", "gap", "cutfront"}) {
    const Fixture& f = Load(name);
    const std::vector<Item>& whole = Of(name, kLoose).items;
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(Show(Run(kLoose, f.data, Writes::kRandom).items), Show(whole)) << name << ", random writes";
  }
}

}  // namespace
}  // namespace Corvane::Engines
