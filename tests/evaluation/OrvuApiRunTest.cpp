// Whole evaluations through the ORVU API with the test mode (the common
// session steps): a host loop over 3200-byte blocks, as the sound worker
// runs it, recording every step status, every notice with its data, the
// alignment, the word results and the session state written back. One
// input must give bit-identical records on two fresh instances and in two
// sessions of one instance (every session starts from the start record's
// means), and two instances on two threads the records of one after the
// other (this test also runs under ThreadSanitizer). Destroy must leave
// nothing outstanding after each.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "evaluation/EvalTestHost.h"
#include "evaluation/OrvuApi.h"
#include "evaluation/TonePhonePackages.h"
#include "evaluation/YatSession.h"
#include "evaluation/YatTestMode.h"
#include "evaluation/core/YatLog.h"
#include "textfrontend/TfeSubsetPackage.h"
#include "tools/acoustic/AcousticPackageWriter.h"
#include "tools/acoustic/PlantedModel.h"
#include "tools/tonephone/TonePhoneLexicon.h"
#include "tools/tonephone/ToneModelEstimator.h"
#include "tools/tonephone/ToneSynth.h"

namespace Corvane::Evaluation::Testing {
namespace {

constexpr char kText[] = "Hello world.";
constexpr uint32_t kBlockSamples = 1600;  // 3200 bytes

// Everything a run shows the host, and what it leaves behind.
struct RunRecord {
  std::vector<OrvuCode> statuses;
  // Per notice (heap-lock notices left out): code, argument and the bytes
  // it points at where their size is known (log text, word record, frame
  // count).
  std::vector<std::string> notices;
  std::vector<uint8_t> alignment;
  std::vector<uint8_t> entries;
  std::vector<uint8_t> words;
  OrvuCode scoreCode = 0;
  std::vector<uint8_t> score;
  std::vector<uint8_t> stateFile;

  bool operator==(const RunRecord& o) const {
    return statuses == o.statuses && notices == o.notices && alignment == o.alignment && entries == o.entries &&
           words == o.words && scoreCode == o.scoreCode && score == o.score && stateFile == o.stateFile;
  }
};

thread_local RunRecord* gRecord = nullptr;

int32_t RecordNotify(void*, void*, uint32_t code, uint32_t arg, void* data) {
  if (gRecord == nullptr || code == kYatNoticeHeapEnter || code == kYatNoticeHeapLeave) return 0;
  std::string s = std::to_string(code) + "/" + std::to_string(arg);
  if (code == kYatNoticeLogLine && data != nullptr) {
    const auto* r = static_cast<const YatLogRecord*>(data);
    s += ":" + std::string(r->text, r->length);
  } else if (code == kYatNoticeWord && arg == 1 && data != nullptr) {
    s += ":" + std::string(static_cast<const char*>(data), kYatWordNoticeBytes);
  } else if (code == 267 && arg == 6 && data != nullptr) {
    s += ":" + std::to_string(*static_cast<const uint16_t*>(data));
  }
  gRecord->notices.push_back(s);
  return 0;
}

// Low noise, then tone complexes of changing pitch, then low noise; a
// fixed linear-congruential generator, so every run gets the same samples.
std::vector<int16_t> Utterance() {
  std::vector<int16_t> out(16000 * 5 / 2);
  uint32_t seed = 12345;
  const double kPi = 3.14159265358979323846;
  for (size_t i = 0; i < out.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    double v = static_cast<double>(static_cast<int32_t>(seed >> 16) - 32768) / 256.0;
    if (i >= 9600 && i < 28800) {
      const double f = 180.0 + 40.0 * static_cast<double>((i - 9600) / 3200);
      const double t = static_cast<double>(i) / 16000.0;
      for (int32_t h = 1; h <= 6; ++h) v += 2500.0 / h * std::sin(2.0 * kPi * f * h * t);
    }
    out[i] = static_cast<int16_t>(std::lround(v));
  }
  return out;
}

bool Continues(OrvuCode s) { return s == 0 || s == 21 || s == 22 || s == 23 || s == 26 || s == 27; }

// One input: the two packages, the reference text and the audio.
struct Fixture {
  const char* name;
  std::vector<uint8_t> acoustic;
  std::vector<uint8_t> dictionary;
  std::string text;
  std::vector<int16_t> audio;
  // The run is expected to align words (else: to reject the utterance).
  bool aligns;
};

// The planted model over the CMU subset: the tones match no state, so the
// alignment is all silence and the utterance is rejected. The tone-phone
// fixture (estimated at build time from the front-end's own features):
// three words read at a fixture style, which align.
const std::vector<Fixture>& Fixtures() {
  static const std::vector<Fixture> fixtures = [] {
    std::vector<Fixture> f;
    f.push_back({"planted", Tools::WriteAcousticPackage(Tools::MakePlantedModel().description),
                 TextFrontEnd::Testing::SubsetPackage(), kText, Utterance(), false});
    const std::vector<uint32_t> words = {0, 1, 2};
    f.push_back({"tone-phone", TonePhonePackages::AcousticPackage(),
                 TonePhonePackages::DictionaryPackage(), Tools::ToneText(words),
                 Tools::SynthesizeReading(words, Tools::ToneReadingStyle(3)).samples, true});
    return f;
  }();
  return fixtures;
}

struct Runner {
  explicit Runner(const Fixture& fixture) : text(fixture.text) {
    acoustic.bytes = fixture.acoustic;
    dictionary.bytes = fixture.dictionary;
    resources[0] = acoustic.Resource();
    resources[1] = dictionary.Resource();
    block = host.Block(true, false);
    block.pfnNotify = &RecordNotify;
    block.pResources = resources;
  }

  // Create, set the host's time-out, compile, then `sessions` sessions over
  // the same audio; one record per session (the state file goes into the
  // last one after the destroy).
  std::vector<RunRecord> Run(const std::vector<int16_t>& audio, int32_t sessions) {
    std::vector<RunRecord> records(static_cast<size_t>(sessions));
    gRecord = &records[0];
    OrvuInstance* h = nullptr;
    EXPECT_EQ(OrvuCreate(&block, &h), qvORVU_OK);
    if (h == nullptr) return records;
    h->modeTable = YatTestModeTable();
    EXPECT_EQ(OrvuSetParam(h, ORVU_PARAM_RESPONSETIMEOUT, 200000), qvORVU_OK);
    EXPECT_EQ(OrvuGrmBegin(h), qvORVU_OK);
    EXPECT_EQ(OrvuGrmAppend(h, text.data(), static_cast<uint32_t>(text.size())), qvORVU_OK);
    const void* g = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(OrvuGrmEnd(h, &g, &size), qvORVU_OK);
    for (int32_t s = 0; s < sessions; ++s) {
      gRecord = &records[static_cast<size_t>(s)];
      OneSession(h, audio, gRecord);
    }
    // The teardown notice belongs to no session.
    gRecord = nullptr;
    EXPECT_EQ(OrvuDestroy(h), qvORVU_OK);
    EXPECT_EQ(host.memory().OutstandingBlocks(), 0);
    EXPECT_FALSE(host.memory().UnknownFree());
    if (host.file.has_value()) records.back().stateFile = *host.file;
    gRecord = nullptr;
    return records;
  }

  void OneSession(OrvuInstance* h, const std::vector<int16_t>& audio, RunRecord* r) {
    EXPECT_EQ(OrvuStart(h, nullptr, 0), qvORVU_OK);
    OrvuCode status = 0;
    bool ended = false;
    for (size_t at = 0; at < audio.size() && !ended; at += kBlockSamples) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kBlockSamples, audio.size() - at));
      OrvuCode rc = OrvuAppendAudio(h, audio.data() + at, n);
      r->statuses.push_back(rc);
      // The queue is full: steps first, then the same block again.
      for (int32_t tries = 0; rc == qvORVU_BUFFERFULL && tries < 100; ++tries) {
        status = OrvuRunStep(h);
        r->statuses.push_back(status);
        rc = OrvuAppendAudio(h, audio.data() + at, n);
      }
      do {
        status = OrvuRunStep(h);
        r->statuses.push_back(status);
      } while (Continues(status) && h->nState != kOrvuStateResultReady);
      ended = h->nState == kOrvuStateResultReady;
    }
    EXPECT_EQ(OrvuEndAudio(h), qvORVU_OK);
    for (int32_t guard = 0; guard < 100000 && h->nState != kOrvuStateResultReady; ++guard) {
      status = OrvuRunStep(h);
      r->statuses.push_back(status);
      if (!Continues(status) && status != qvORVU_BUFFEREMPTY) break;
    }
    EXPECT_EQ(h->nState, kOrvuStateResultReady);

    const YatSession* session = YatSessionOf(h);
    const auto* align = reinterpret_cast<const uint8_t*>(session->pAlign);
    if (align != nullptr) r->alignment.assign(align, align + session->nAlignCount * sizeof(YatAlignEntry));
    if (const YatTestModeData* data = YatTestModeDataOf(session)) {
      const auto* e = reinterpret_cast<const uint8_t*>(data->rec.entries);
      if (e != nullptr) r->entries.assign(e, e + data->rec.entryCount * sizeof(Scoring::YatAlignEntry));
      for (uint16_t w = 0; w < data->rec.wordCount && data->rec.words != nullptr; ++w) {
        uint8_t bytes[kYatWordNoticeBytes];
        YatWordRecordEncode(data->rec.words[w], bytes);
        r->words.insert(r->words.end(), bytes, bytes + kYatWordNoticeBytes);
      }
    }
    OrvuUnitIndex whole{kOrvuWholeUnit, kOrvuWholeUnit, kOrvuWholeUnit, kOrvuWholeUnit};
    OrvuScore score{};
    r->scoreCode = OrvuGetAllScore(h, &whole, &score);
    const auto* s = reinterpret_cast<const uint8_t*>(&score);
    r->score.assign(s, s + sizeof score);
  }

  std::string text;
  EvalTestHost host;
  MemPackage acoustic;
  MemPackage dictionary;
  OrvuResource resources[2]{};
  OrvuInitBlock block{};
};

// The run itself must get somewhere for the comparisons to mean anything:
// through the audio to a result, with notices; an aligning fixture to
// words and a finished evaluation, the other to a rejected one.
void ExpectMeaningful(const Fixture& f, const RunRecord& r) {
  EXPECT_GT(r.statuses.size(), 20u);
  EXPECT_FALSE(r.notices.empty());
  if (f.aligns) {
    EXPECT_FALSE(r.alignment.empty());
    EXPECT_FALSE(r.entries.empty());
    EXPECT_FALSE(r.words.empty());
    EXPECT_EQ(r.scoreCode, qvORVU_OK);
  } else {
    EXPECT_TRUE(r.alignment.empty());
    EXPECT_EQ(r.scoreCode, qvORVU_REJECT);
  }
}

void Dump(const RunRecord& r) {
  if (std::getenv("AVU_API_RUN_DUMP") == nullptr) return;
  for (const OrvuCode c : r.statuses) std::printf("%u ", c);
  std::printf("\n");
  for (const std::string& n : r.notices) std::printf("[%s]\n", n.c_str());
  std::printf("alignment %zu entries %zu words %zu score %u\n", r.alignment.size(), r.entries.size(),
              r.words.size(), r.scoreCode);
}

TEST(OrvuApiRun, SameInputSameRecordsOnFreshInstancesAndInTwoSessions) {
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    Runner first(f);
    const std::vector<RunRecord> a = first.Run(f.audio, 2);
    Runner second(f);
    const std::vector<RunRecord> b = second.Run(f.audio, 1);
    ASSERT_EQ(a.size(), 2u);
    Dump(a[0]);
    ExpectMeaningful(f, a[0]);
    EXPECT_TRUE(a[0].statuses == b[0].statuses);
    EXPECT_TRUE(a[0].notices == b[0].notices);
    EXPECT_TRUE(a[0].alignment == b[0].alignment);
    EXPECT_TRUE(a[0].entries == b[0].entries);
    EXPECT_TRUE(a[0].words == b[0].words);
    EXPECT_EQ(a[0].scoreCode, b[0].scoreCode);
    // The second session of one instance: the same records (its notices
    // lack only those of the create and the compile, which came before the
    // first session).
    RunRecord again = a[1];
    RunRecord firstSession = b[0];
    ASSERT_LE(again.notices.size(), firstSession.notices.size());
    const size_t compileNotices = firstSession.notices.size() - again.notices.size();
    firstSession.notices.erase(firstSession.notices.begin(), firstSession.notices.begin() + compileNotices);
    firstSession.stateFile = again.stateFile;
    EXPECT_TRUE(again == firstSession);
    // Every session adapts from the start record, so one session or two
    // leave the same state to write back.
    EXPECT_FALSE(a[1].stateFile.empty());
    EXPECT_TRUE(a[1].stateFile == b[0].stateFile);
  }
}

TEST(OrvuApiRun, TwoInstancesOnTwoThreadsGiveTheSequentialRecords) {
  // The fixtures' lazy statics are built here, before any thread starts.
  const std::vector<Fixture>& fixtures = Fixtures();
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    std::vector<RunRecord> sequential;
    {
      Runner r(f);
      sequential = r.Run(f.audio, 1);
    }
    ASSERT_EQ(sequential.size(), 1u);
    ExpectMeaningful(f, sequential[0]);
    std::vector<RunRecord> results[2];
    {
      Runner r0(f);
      Runner r1(f);
      std::thread t0([&] { results[0] = r0.Run(f.audio, 1); });
      std::thread t1([&] { results[1] = r1.Run(f.audio, 1); });
      t0.join();
      t1.join();
    }
    for (const auto& r : results) {
      ASSERT_EQ(r.size(), 1u);
      EXPECT_TRUE(r[0] == sequential[0]);
    }
  }
}

}  // namespace
}  // namespace Corvane::Evaluation::Testing
