// The input router over recording modules, inside a front-end made over the
// minimal dictionary: dispatch by run kind, language and text range, the
// sessions and their scratch block on the work page, the notices when the
// session changes, and the words read out for symbols. Inputs are ASCII or
// bytes, expectations GBK byte escapes; the tables of readings are checked
// against iconv.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ScriptedFrontEndTest.h"
#include "TfeIconv.h"
#include "TfeRecordingModule.h"
#include "textfrontend/TfeKeys.h"
#include "textfrontend/TfeRouter.h"
#include "textfrontend/TfeSymbolReadings.h"

namespace Corvane::TextFrontEnd::Testing {
namespace {

using Runs = std::vector<std::pair<uint8_t, std::string>>;

// An "other" internal language, neither Chinese nor English.
constexpr unsigned char kOtherLanguage[3] = {0x02, 0x01, 0x01};
constexpr uint32_t kOn = 0xFFFFFFFFu;

std::string CodeBytes(uint16_t code) {
  return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

// Splits a reading at its spaces into the runs the router should put.
Runs Words(const std::string& reading) {
  Runs runs;
  size_t start = 0;
  while (start <= reading.size()) {
    size_t space = reading.find(' ', start);
    if (space == std::string::npos) space = reading.size();
    const std::string word = reading.substr(start, space - start);
    runs.emplace_back(static_cast<uint8_t>(word[0]) < 0x80 ? 4 : 3, word);
    start = space + 1;
  }
  return runs;
}

void NoticeListener(ResEnv*, void* context, const char* key, TfeEventValue value) {
  if (key == kTfeKeyDisableL3) {
    auto* log = static_cast<std::vector<std::string>*>(context);
    log->push_back("L3 " + std::to_string(static_cast<int32_t>(value.number)));
  }
}

// The instance keeps its own router, whose work page leaves no room in the
// block for a second one: the router under test takes its records from an
// arena of its own, whose env names the instance as its owner (the run
// flags and the current record are the instance's). It sits on the
// instance's chain.
class TfeRouterTest : public ScriptedFrontEndTest {
 protected:
  void SetUp() override {
    ScriptedFrontEndTest::SetUp();
    env = Evaluation::YatArenaInit(routerBlock.data(), kTfeBlockBytes);
    ASSERT_NE(env, nullptr);
    env->ownerInstance = instance;
    TfeAddListener(instance->pEnv, &instance->pListeners, NoticeListener, &log);
    ASSERT_EQ(instance->pEnv->status, 1u);
    freeBefore = Evaluation::YatArenaFreeBytes(env->arena);
    listenersBefore = ChainLength();
  }

  uint32_t ChainLength() const {
    uint32_t n = 0;
    for (const TfeListener* l = instance->pListeners; l != nullptr; l = l->next) ++n;
    return n;
  }

  void TearDown() override {
    Release();
    EXPECT_EQ(Evaluation::YatArenaFreeBytes(env->arena), freeBefore) << "the router gives back all it took";
  }

  TfeRecordingModule* Add(const char* name) {
    modules.push_back(std::make_unique<TfeRecordingModule>(&log, name));
    return modules.back().get();
  }

  void Make() {
    std::vector<TfeProcessingModule*> list;
    for (auto& m : modules) list.push_back(m->Module());
    router = TfeRouterCreate(env, list.data(), static_cast<uint8_t>(list.size()), &instance->pListeners);
    ASSERT_NE(router, nullptr);
  }

  void Release() {
    if (router != nullptr) {
      TfeRouterRelease(env, router);
      router = nullptr;
      for (auto& m : modules) EXPECT_EQ(m->live, 0u);
      EXPECT_EQ(ChainLength(), listenersBefore) << "the router's listener is unlinked";
    }
  }

  void Language(uint32_t value) { ASSERT_EQ(TfeSetParam(instance, 256, value), kTfeOk); }
  void Notify(const char* key, TfeEventValue value) { TfeNotify(env, &instance->pListeners, key, value); }

  void Put(uint8_t kind, const std::string& text) {
    TfeRouterPut(env, router, static_cast<TfeRunKind>(kind), reinterpret_cast<const uint8_t*>(text.data()),
                 static_cast<uint32_t>(text.size()));
  }

  static Runs RunsOf(const TfeRecordingModule* m) {
    Runs runs;
    for (const auto& r : m->runs) runs.emplace_back(r.kind, r.text);
    return runs;
  }

  // The runs that `m` is given for one symbol put in `language` (the value
  // of parameter 256).
  Runs SymbolRuns(TfeRecordingModule* m, uint32_t language, const std::string& symbol) {
    Language(language);
    m->runs.clear();
    Put(2, symbol);
    return RunsOf(m);
  }

  TfeBlock routerBlock;
  ResEnv* env = nullptr;
  uint32_t freeBefore = 0;
  uint32_t listenersBefore = 0;
  std::vector<std::string> log;
  std::vector<std::unique_ptr<TfeRecordingModule>> modules;
  TfeRouter* router = nullptr;
};

// The edge cases of the router: A2B3 in English and in Chinese, A3A5 in
// English (and in Chinese).
TEST_F(TfeRouterTest, EdgeCasesOfNumberedSymbolAndPerCent) {
  TfeRecordingModule* all = Add("R");
  Make();
  const struct {
    const char* name;
    uint32_t language;
    std::string symbol;
    Runs runs;
  } cases[] = {
      {"A2B3 English", 2, "\xa2\xb3", {{2, "\xa1\xa3"}, {4, "third"}, {2, "\xa3\xae"}}},
      {"A2B3 Chinese", 1, "\xa2\xb3", {{2, "\xa1\xa3"}, {7, "3"}, {2, "\xa3\xae"}}},
      {"A3A5 English", 2, "\xa3\xa5", {{4, "per"}, {4, "cent"}}},
      {"A3A5 Chinese", 1, "\xa3\xa5", {{3, "\xb0\xd9\xb7\xd6\xba\xc5"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SymbolRuns(all, c.language, c.symbol), c.runs);
  }
}

// Every run kind in Chinese, English, another language and with a text
// range: which module's session gets it, and whether the run flag 0x100 is
// set. One module per request kind, a fresh router per case.
TEST_F(TfeRouterTest, DispatchByRunKindLanguageAndRange) {
  const struct {
    const char* name;
    TfeRequestKind kind;
  } claims[] = {{"M", TfeRequestKind::kMarkup},  {"Y", TfeRequestKind::kRequest2}, {"P", TfeRequestKind::kSymbol},
                {"C", TfeRequestKind::kChinese}, {"E", TfeRequestKind::kEnglish},  {"T", TfeRequestKind::kTextRange}};
  for (const auto& claim : claims) {
    TfeRecordingModule* m = Add(claim.name);
    m->ClaimNothing();
    m->Claim(claim.kind, 1);
  }
  enum Lang { kZh, kEn, kOther };
  const struct {
    Lang language;
    uint32_t range;
    uint8_t kind;
    const char* module;  // "" = dropped
    bool otherRun;
  } cases[] = {
      {kZh, 0, 1, "M", false},  {kEn, 0, 1, "M", false},  {kZh, 0, 2, "P", false},  {kEn, 0, 2, "P", false},
      {kZh, 0, 3, "C", false},  {kEn, 0, 3, "", true},    {kZh, 0, 9, "C", false},  {kEn, 0, 9, "", true},
      {kZh, 0, 13, "C", false}, {kEn, 0, 13, "", true},   {kZh, 0, 4, "C", true},   {kEn, 0, 4, "E", false},
      {kZh, 0, 10, "C", true},  {kEn, 0, 10, "E", false}, {kZh, 0, 14, "C", true},  {kEn, 0, 14, "E", false},
      {kZh, 0, 5, "C", false},  {kEn, 0, 5, "E", false},  {kZh, 0, 6, "C", false},  {kEn, 0, 6, "E", false},
      {kZh, 0, 7, "C", false},  {kEn, 0, 7, "E", false},  {kZh, 0, 12, "C", false}, {kEn, 0, 12, "E", false},
      {kZh, 0, 11, "Y", false}, {kEn, 0, 11, "Y", false}, {kZh, 0, 8, "", false},   {kEn, 0, 8, "", false},
      {kZh, 0, 15, "", false},  {kEn, 0, 0, "", false},
      // With a text range the words and numbers go to its session, without
      // the flag; markup, symbols and kind 11 do not.
      {kZh, 0x10001, 3, "T", false}, {kEn, 0x10001, 3, "T", false}, {kZh, 0x10001, 4, "T", false},
      {kEn, 0x10002, 13, "T", false}, {kEn, 0x10005, 7, "T", false}, {kZh, 0x10001, 14, "T", false},
      {kZh, 0x10001, 1, "M", false}, {kEn, 0x10001, 2, "P", false}, {kZh, 0x10001, 11, "Y", false},
      // Neither Chinese nor English: Chinese text still goes to request kind
      // 12; words and numbers have no session.
      {kOther, 0, 3, "C", false}, {kOther, 0, 4, "", false}, {kOther, 0, 7, "", false}, {kOther, 0, 1, "M", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("kind ") + std::to_string(c.kind) + " language " + std::to_string(c.language) +
                 " range " + std::to_string(c.range));
    Make();
    Notify(kTfeKeyTextRange, TfeNumber(c.range));
    if (c.language == kOther) {
      Notify(kTfeKeyInternalLanguage, TfePointer(kOtherLanguage));
    } else {
      Language(c.language == kZh ? 1 : 2);
    }
    for (auto& m : modules) m->runs.clear();
    instance->nRunFlags = 0;
    // A symbol without a reading, so it goes on unchanged.
    Put(c.kind, "\xa1\xa2");
    for (size_t i = 0; i < modules.size(); ++i) {
      const bool chosen = std::strcmp(claims[i].name, c.module) == 0;
      EXPECT_EQ(modules[i]->runs.size(), chosen ? 1u : 0u) << claims[i].name;
      if (chosen && modules[i]->runs.size() == 1) {
        EXPECT_EQ(modules[i]->runs[0].kind, c.kind);
        EXPECT_EQ(modules[i]->runs[0].text, "\xa1\xa2");
      }
    }
    EXPECT_EQ((instance->nRunFlags & 0x100) != 0, c.otherRun);
    if (c.range != 0) {
      EXPECT_EQ(modules[5]->asked.back(), std::make_pair(uint8_t{11}, c.range)) << "asked with the range value";
    }
    Notify(kTfeKeyTextRange, TfeNumber(0));
    Release();
  }
}

// The highest CanHandle takes a request kind, the first module on a tie; a
// module keeps one session for all its kinds; a kind that every module
// answers 0 has no session. Sessions are made inside the work page, and
// every Begin gets the one scratch block: the rest of the page.
TEST_F(TfeRouterTest, SessionsByPriorityAndTheScratchBlock) {
  TfeRecordingModule* a = Add("A");
  TfeRecordingModule* b = Add("B");
  TfeRecordingModule* c = Add("C");
  a->ClaimNothing();
  a->Claim(TfeRequestKind::kChinese, 2);
  a->Claim(TfeRequestKind::kMarkup, 1);
  b->ClaimNothing();
  b->Claim(TfeRequestKind::kMarkup, 2);
  b->Claim(TfeRequestKind::kSymbol, 1);
  b->Claim(TfeRequestKind::kChinese, 2);
  b->takes = 1u << 1 | 1u << 2;
  c->ClaimNothing();
  Make();

  Put(1, "[x]");
  EXPECT_TRUE(log.empty()) << "no language heard yet: no session, the run is dropped";

  Language(1);
  Put(1, "[x]");
  Put(2, "\xa1\xa2");
  Put(3, "\xc4\xe3");
  Language(2);
  Put(4, "word");  // English: request kind 13, which nobody takes
  const std::vector<std::string> expected = {
      "B1 open", "A1 open",                                      // kind 1 to B (2 > 1), kind 12 to A (tie, first)
      "B1 begin", "B1 1:[x]", "B1 2:\xa1\xa2",                   // the symbol is taken by the current session
      "B1 3:\xc4\xe3", "B1 end", "A1 begin", "A1 3:\xc4\xe3",  // offered, declined, routed; B1 is the markup session
      "A1 end", "A1 release", "B1 release",                      // language changed: newest first
      "B2 open", "A2 open",
  };
  EXPECT_EQ(log, expected);
  EXPECT_EQ(c->sessions.size(), 0u);
  // kinds 1, 2, 3, 12, 13 with value 0, twice.
  ASSERT_EQ(a->asked.size(), 10u);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(a->asked[i], std::make_pair(static_cast<uint8_t>(kTfeRouterRequests[i]), 0u));
  }

  const uint8_t* page = router->pPage;
  const uint8_t* pageEnd = page + Evaluation::kYatArenaPageBytes;
  // The page's own arena header, rounded to the arena's alignment.
  const uint32_t header = static_cast<uint32_t>((sizeof(Evaluation::YatArena) + Evaluation::kYatArenaAlign - 1) /
                                                Evaluation::kYatArenaAlign * Evaluation::kYatArenaAlign);
  ASSERT_EQ(a->scratches.size(), 1u);
  ASSERT_EQ(b->scratches.size(), 1u);
  EXPECT_EQ(a->scratches[0], b->scratches[0]) << "one scratch block for all";
  const uint8_t* scratch = a->scratches[0].first;
  const uint32_t scratchBytes = a->scratches[0].second;
  EXPECT_EQ(scratch, page + header) << "from the page's header on";
  EXPECT_EQ(scratchBytes, Evaluation::kYatArenaPageBytes - header - 2 * TfeRecordingModule::SessionBytes());
  for (const TfeSession* s : {a->sessions[0], b->sessions[0], a->sessions[1], b->sessions[1]}) {
    const auto* p = reinterpret_cast<const uint8_t*>(s);
    EXPECT_GE(p, scratch + scratchBytes);
    EXPECT_LT(p, pageEnd);
  }
}

// "TTS 禁用 L3" goes out with -1 when the current session ends for another,
// except after the markup session; a run without a session ends the
// current one the same way and is dropped. Reset sends the notice without
// ending anything; Flush ends without a notice.
TEST_F(TfeRouterTest, SessionSwitchNotices) {
  TfeRecordingModule* m = Add("M");
  TfeRecordingModule* p = Add("P");
  TfeRecordingModule* w = Add("W");
  m->ClaimNothing();
  m->Claim(TfeRequestKind::kMarkup, 1);
  m->takes = 1u << 1;
  p->ClaimNothing();
  p->Claim(TfeRequestKind::kSymbol, 1);
  p->takes = 1u << 2;
  w->ClaimNothing();
  w->Claim(TfeRequestKind::kChinese, 1);
  w->Claim(TfeRequestKind::kEnglish, 1);
  w->takes = ~(1u << 3);
  Make();
  Language(2);
  const struct {
    const char* step;
    uint8_t kind;  // 0: Reset, 255: Flush
    std::string text;
    std::vector<std::string> log;
  } steps[] = {
      {"markup", 1, "[a]", {"M1 open", "P1 open", "W1 open", "M1 begin", "M1 1:[a]"}},
      {"after markup, no notice", 2, "\xa1\xa2", {"M1 2:\xa1\xa2", "M1 end", "P1 begin", "P1 2:\xa1\xa2"}},
      {"word after symbol", 4, "ab", {"P1 4:ab", "P1 end", "L3 -1", "W1 begin", "W1 4:ab"}},
      {"taken on offer", 7, "12", {"W1 7:12"}},
      {"Chinese run in English dropped", 3, "\xc4\xe3", {"W1 3:\xc4\xe3", "W1 end", "L3 -1"}},
      {"from none: no end, no notice", 1, "[b]", {"M1 begin", "M1 1:[b]"}},
      {"dropped after markup", 8, "x", {"M1 8:x", "M1 end"}},
      {"symbol", 2, "\xa1\xa2", {"P1 begin", "P1 2:\xa1\xa2"}},
      {"Reset", 0, "", {"L3 -1"}},
      {"after Reset, Begin again", 2, "\xa1\xa2", {"P1 begin", "P1 2:\xa1\xa2"}},
      {"Flush", 255, "", {"P1 end"}},
      {"Flush with none current", 255, "", {}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    log.clear();
    if (s.kind == 0) {
      TfeRouterReset(env, router);
    } else if (s.kind == 255) {
      TfeRouterFlush(env, router);
    } else {
      Put(s.kind, s.text);
    }
    EXPECT_EQ(log, s.log);
  }
}

// The language-changed flag follows the vector pointer: the same vector
// again keeps the sessions, another one (even of the same language) opens
// them again after ending the current one without a notice.
TEST_F(TfeRouterTest, LanguageChangeReopensSessions) {
  TfeRecordingModule* w = Add("W");
  Make();
  Language(2);
  Put(4, "ab");
  log.clear();
  Language(2);
  Put(4, "cd");
  EXPECT_EQ(log, (std::vector<std::string>{"W1 4:cd"}));
  log.clear();
  Notify(kTfeKeyInternalLanguage, TfePointer(kTfeLanguageVectors[3]));
  Put(4, "ef");
  EXPECT_EQ(log, (std::vector<std::string>{"W1 end", "W1 release", "W2 open", "W2 begin", "W2 4:ef"}));
  EXPECT_EQ(w->live, 1u);
}

// A text range asks request kind 11 with its value. A session opened for
// the range is dropped at the next tear-down; one that a module already had
// is kept. A run with a changed range is not offered to the current session.
TEST_F(TfeRouterTest, TextRangeSession) {
  TfeRecordingModule* w = Add("W");
  TfeRecordingModule* t = Add("T");
  w->takes = 0;
  w->Claim(TfeRequestKind::kMarkup, 0);
  t->takes = 0;
  t->ClaimNothing();
  t->Claim(TfeRequestKind::kTextRange, 3);
  Make();
  Language(1);
  Put(3, "\xc4\xe3");
  const uint32_t scratchWithout = w->scratches.back().second;
  log.clear();
  EXPECT_EQ(TfeSetParam(instance, 259, 1), kTfeNotSupported);  // the event has gone out
  Put(3, "\xc4\xe3");
  EXPECT_EQ(log, (std::vector<std::string>{"T1 open", "W1 end", "L3 -1", "T1 begin", "T1 3:\xc4\xe3"}));
  EXPECT_EQ(t->asked.back(), std::make_pair(uint8_t{11}, 0x10001u));
  EXPECT_EQ(t->scratches.back().second, scratchWithout - TfeRecordingModule::SessionBytes());
  log.clear();
  Notify(kTfeKeyTextRange, TfeNumber(0x10002));
  Put(3, "\xc4\xe3");
  EXPECT_EQ(log, (std::vector<std::string>{"T1 end", "T1 release", "T2 open", "T2 begin", "T2 3:\xc4\xe3"}));
  log.clear();
  // The range gone: the words go back to request kind 12.
  Notify(kTfeKeyTextRange, TfeNumber(0));
  Put(3, "\xc4\xe3");
  EXPECT_EQ(log, (std::vector<std::string>{"T2 3:\xc4\xe3", "T2 end", "L3 -1", "W1 begin", "W1 3:\xc4\xe3"}));

  // A module that takes the range and already has a session keeps it.
  log.clear();
  w->Claim(TfeRequestKind::kTextRange, 5);
  Notify(kTfeKeyTextRange, TfeNumber(0x10005));
  Put(3, "\xc4\xe3");
  EXPECT_EQ(log, (std::vector<std::string>{"T2 release", "W1 3:\xc4\xe3"})) << "not offered; W1 stays current";
  log.clear();
  Notify(kTfeKeyTextRange, TfeNumber(0x10001));
  Put(3, "\xc4\xe3");
  EXPECT_EQ(log, (std::vector<std::string>{"W1 end", "W1 begin", "W1 3:\xc4\xe3"}))
      << "the range session, current, is ended but not dropped";
}

// The numbered symbols of row A2, all 94 trail bytes in both languages,
// against a model of the ranges written here.
TEST_F(TfeRouterTest, NumberedSymbols) {
  TfeRecordingModule* all = Add("R");
  Make();
  const char* ordinals[20] = {"first",      "second",     "third",      "fourth",     "fifth",
                              "sixth",      "seventh",    "eighth",     "ninth",      "tenth",
                              "eleventh",   "twelfth",    "thirteenth", "fourteenth", "fifteenth",
                              "sixteenth",  "seventeenth", "eighteenth", "nineteenth", "twentieth"};
  const struct {
    uint8_t first, last, bias;
    bool fullStop, chinese;
  } ranges[] = {{0xA1, 0xAA, 0xA0, false, false}, {0xB1, 0xC4, 0xB0, true, false}, {0xC5, 0xD8, 0xC4, false, false},
                {0xD9, 0xE2, 0xD8, false, false}, {0xE5, 0xEE, 0xE4, false, true}, {0xF1, 0xFC, 0xF0, false, false}};
  for (uint32_t language : {1u, 2u}) {
    Language(language);
    for (uint32_t trail = 0xA1; trail <= 0xFE; ++trail) {
      SCOPED_TRACE("A2" + std::to_string(trail) + " language " + std::to_string(language));
      const std::string symbol{'\xa2', static_cast<char>(trail)};
      Runs expected;
      bool numbered = false;
      for (const auto& r : ranges) {
        if (trail < r.first || trail > r.last) continue;
        numbered = true;
        const uint32_t n = trail - r.bias;
        if (r.fullStop) expected.emplace_back(2, "\xa1\xa3");
        if (language == 2 && !r.chinese) {
          expected.emplace_back(4, ordinals[n - 1]);
        } else {
          expected.emplace_back(7, std::to_string(n));
        }
        if (r.fullStop) expected.emplace_back(2, "\xa3\xae");
      }
      if (!numbered) {
        if (trail == 0xE3) {
          expected.emplace_back(language == 2 ? 4 : 3, language == 2 ? "Eurodollar" : "\xc5\xb7\xd4\xaa");
        } else {
          expected.emplace_back(2, symbol);
        }
      }
      all->runs.clear();
      Put(2, symbol);
      EXPECT_EQ(RunsOf(all), expected);
    }
  }
  // Spot rows, written out.
  const struct {
    uint32_t language;
    std::string symbol;
    Runs runs;
  } spots[] = {
      {2, "\xa2\xa1", {{4, "first"}}},   {2, "\xa2\xd8", {{4, "twentieth"}}},
      {2, "\xa2\xe5", {{7, "1"}}},       {1, "\xa2\xee", {{7, "10"}}},
      {2, "\xa2\xfc", {{4, "twelfth"}}}, {1, "\xa2\xc4", {{2, "\xa1\xa3"}, {7, "20"}, {2, "\xa3\xae"}}},
      {2, "\xa2\xab", {{2, "\xa2\xab"}}},
  };
  for (const auto& s : spots) {
    EXPECT_EQ(SymbolRuns(all, s.language, s.symbol), s.runs);
  }
}

// Greek capitals and small letters go on as their names; kana unchanged as
// kind 13 (dropped in English, with the flag 0x100); their neighbours are
// plain symbols.
TEST_F(TfeRouterTest, GreekAndKana) {
  TfeRecordingModule* all = Add("R");
  Make();
  const char* names[24] = {"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta",    "Eta", "Theta",
                           "Iota",  "Kappa", "Lamda", "Mu",   "Nu",      "Xi",      "Omicron", "Pi",
                           "Rho",   "Sigma", "Tau",   "Upsilon", "Phi",  "Chi",     "Psi", "Omega"};
  for (uint32_t language : {1u, 2u}) {
    Language(language);
    for (uint32_t i = 0; i < 24; ++i) {
      for (uint32_t first : {0xA1u, 0xC1u}) {
        all->runs.clear();
        Put(2, std::string{'\xa6', static_cast<char>(first + i)});
        EXPECT_EQ(RunsOf(all), (Runs{{4, names[i]}})) << i;
      }
    }
  }
  const struct {
    uint32_t language;
    std::string symbol;
    Runs runs;
    bool otherRun;
  } cases[] = {
      {1, "\xa4\xa1", {{13, "\xa4\xa1"}}, false}, {1, "\xa4\xf3", {{13, "\xa4\xf3"}}, false},
      {1, "\xa5\xa1", {{13, "\xa5\xa1"}}, false}, {1, "\xa5\xf6", {{13, "\xa5\xf6"}}, false},
      {2, "\xa4\xa1", {}, true},                   {2, "\xa5\xf6", {}, true},
      {1, "\xa4\xf4", {{2, "\xa4\xf4"}}, false},  {1, "\xa5\xf7", {{2, "\xa5\xf7"}}, false},
      {2, "\xa6\xb9", {{2, "\xa6\xb9"}}, false},  {2, "\xa6\xc0", {{2, "\xa6\xc0"}}, false},
      {2, "\xa6\xd9", {{2, "\xa6\xd9"}}, false},
  };
  for (const auto& c : cases) {
    Language(c.language);
    all->runs.clear();
    instance->nRunFlags = 0;
    // No current session, so no run is taken on offer.
    TfeRouterFlush(env, router);
    Put(2, c.symbol);
    EXPECT_EQ(RunsOf(all), c.runs);
    EXPECT_EQ((instance->nRunFlags & 0x100) != 0, c.otherRun);
  }
}

// The 59 readings: each symbol's code decodes through iconv to its glyph,
// each Chinese reading to its text; through the router every reading comes
// out word by word in both languages.
struct ReadingRow {
  uint16_t code;
  const char* glyph;
  const char* chinese;
  const char* english;
};

const ReadingRow kReadingRows[] = {
    {0xA1AB, "～", "至", "to"},
    {0xA1AC, "‖", "双竖线", "double vertical line"},
    {0xA1C0, "±", "正负", "plus or minus"},
    {0xA1C1, "×", "乘", "multiply by"},
    {0xA1C2, "÷", "除以", "is divided by"},
    {0xA1C4, "∧", "与", "and"},
    {0xA1C5, "∨", "或", "or"},
    {0xA1C6, "∑", "sigma", "sigma"},
    {0xA1C7, "∏", "pi", "pi"},
    {0xA1C8, "∪", "并", "union of"},
    {0xA1C9, "∩", "交", "intersection of"},
    {0xA1CA, "∈", "属于", "element of"},
    {0xA1CC, "√", "正确", "right"},
    {0xA1CD, "⊥", "垂直于", "perpendicular to"},
    {0xA1CE, "∥", "平行于", "is parallel with"},
    {0xA1CF, "∠", "角", "angle"},
    {0xA1D0, "⌒", "弧", "arc"},
    {0xA1D2, "∫", "积分", "integral"},
    {0xA1D3, "∮", "围道积分", "contor integral"},
    {0xA1D4, "≡", "恒等于", "identically equal to"},
    {0xA1D5, "≌", "全等于", "approximately equal to"},
    {0xA1D6, "≈", "约等于", "is approximately equal to"},
    {0xA1D7, "∽", "相似于", "on the order of"},
    {0xA1D8, "∝", "正比于", "varies as"},
    {0xA1D9, "≠", "不等于", "is not equal to"},
    {0xA1DA, "≮", "不小于", "is not less than"},
    {0xA1DB, "≯", "不大于", "is not more than"},
    {0xA1DC, "≤", "小于等于", "is less than or equal to"},
    {0xA1DD, "≥", "大于等于", "is more than or equal to"},
    {0xA1DE, "∞", "无穷大", "infinity"},
    {0xA1DF, "∵", "因为", "since"},
    {0xA1E0, "∴", "所以", "hence"},
    {0xA1E1, "♂", "雄性", "male"},
    {0xA1E2, "♀", "雌性", "female"},
    {0xA1E3, "°", "度", "degree"},
    {0xA1E4, "′", "分", "minute"},
    {0xA1E5, "″", "秒", "second"},
    {0xA1E6, "℃", "摄氏度", "degree centigrade"},
    {0xA1E7, "＄", "美元", "dollor"},
    {0xA1E9, "￠", "分", "cent"},
    {0xA1EA, "￡", "英镑", "pound"},
    {0xA1EB, "‰", "千分号", "per mill"},
    {0xA1EC, "§", "节", "section"},
    {0xA1ED, "№", "第", "number"},
    {0xA1F7, "△", "三角形", "triangle"},
    {0xA2E3, "€", "欧元", "Eurodollar"},
    {0xA3A3, "＃", "井号", "sharp"},
    {0xA3A4, "￥", "金额", "yuan"},
    {0xA3A5, "％", "百分号", "per cent"},
    {0xA3A6, "＆", "和", "and"},
    {0xA3AA, "＊", "星号", "asterisk"},
    {0xA3AB, "＋", "加", "plus"},
    {0xA3BC, "＜", "小于", "is less than"},
    {0xA3BD, "＝", "等于", "is equal to"},
    {0xA3BE, "＞", "大于", "is more than"},
    {0xA3C0, "＠", "at", "at"},
    {0xA3DC, "＼", "反斜杠", "backslash"},
    {0xA3DF, "＿", "下划线", "underline"},
    {0xA3FC, "｜", "竖线", "vertical line"},
};

TEST(TfeSymbolReadings, TableAgainstIconv) {
  ASSERT_EQ(std::size(kReadingRows), kTfeSymbolReadingCount);
  for (uint32_t i = 0; i < kTfeSymbolReadingCount; ++i) {
    const ReadingRow& row = kReadingRows[i];
    const TfeSymbolReading& ours = kTfeSymbolReadings[i];
    SCOPED_TRACE(row.glyph);
    EXPECT_EQ(ours.code, row.code);
    // GB18030 holds the euro sign at A2E3; it agrees with GBK elsewhere.
    EXPECT_EQ(IconvText("UTF-8", "GB18030", CodeBytes(ours.code)), row.glyph);
    EXPECT_EQ(IconvText("UTF-8", "GBK", ours.chinese), row.chinese);
    EXPECT_STREQ(ours.english, row.english);
    EXPECT_EQ(TfeFindSymbolReading(row.code), &ours);
  }
}

TEST_F(TfeRouterTest, EverySymbolReadingInBothLanguages) {
  TfeRecordingModule* all = Add("R");
  Make();
  for (const ReadingRow& row : kReadingRows) {
    SCOPED_TRACE(row.glyph);
    EXPECT_EQ(SymbolRuns(all, 2, CodeBytes(row.code)), Words(row.english));
    EXPECT_EQ(SymbolRuns(all, 1, CodeBytes(row.code)), Words(IconvText("GBK", "UTF-8", row.chinese)));
  }
}

// The settings that make a lookup miss: given prosody for '＃' and '＊';
// user mode 1 for '＼', '｜' (and '／'), user mode 2 for '～', both only
// outside English; user mode 3 counts as 0.
TEST_F(TfeRouterTest, ReadingsThatTheSettingsSkip) {
  TfeRecordingModule* all = Add("R");
  Make();
  const struct {
    const char* name;
    uint32_t prosody;
    uint32_t userMode;
    uint32_t language;
    std::string symbol;
    Runs runs;
  } cases[] = {
      {"# prosody", 1, 0, 2, "\xa3\xa3", {{2, "\xa3\xa3"}}},
      {"* prosody", 7, 0, 1, "\xa3\xaa", {{2, "\xa3\xaa"}}},
      {"% prosody", 1, 0, 2, "\xa3\xa5", {{4, "per"}, {4, "cent"}}},
      {"# no prosody", 0, 0, 2, "\xa3\xa3", {{4, "sharp"}}},
      {"* no prosody", 0, 0, 1, "\xa3\xaa", {{3, "\xd0\xc7\xba\xc5"}}},
      {"\\ mode 1 zh", 0, 1, 1, "\xa3\xdc", {{2, "\xa3\xdc"}}},
      {"| mode 1 zh", 0, 1, 1, "\xa3\xfc", {{2, "\xa3\xfc"}}},
      {"/ mode 1 zh", 0, 1, 1, "\xa3\xaf", {{2, "\xa3\xaf"}}},
      {"~ mode 1 zh", 0, 1, 1, "\xa1\xab", {{3, "\xd6\xc1"}}},
      {"\\ mode 1 en", 0, 1, 2, "\xa3\xdc", {{4, "backslash"}}},
      {"~ mode 2 zh", 0, 2, 1, "\xa1\xab", {{2, "\xa1\xab"}}},
      {"~ mode 2 en", 0, 2, 2, "\xa1\xab", {{4, "to"}}},
      {"\\ mode 2 zh", 0, 2, 1, "\xa3\xdc", {{3, "\xb7\xb4\xd0\xb1\xb8\xdc"}}},
      {"\\ mode 3 zh", 0, 3, 1, "\xa3\xdc", {{3, "\xb7\xb4\xd0\xb1\xb8\xdc"}}},
      {"~ mode 3 zh", 0, 3, 1, "\xa1\xab", {{3, "\xd6\xc1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(TfeSetParam(instance, 772, c.prosody), kTfeOk);
    Notify(kTfeKeyUserMode, TfeNumber(c.userMode));
    EXPECT_EQ(SymbolRuns(all, c.language, c.symbol), c.runs);
  }
}

// Lengths: 0 does nothing, all ones reads to the zero byte; a symbol run of
// another length than two is not looked up.
TEST_F(TfeRouterTest, LengthsOfPut) {
  TfeRecordingModule* all = Add("R");
  Make();
  Language(2);
  const uint8_t word[] = "hello";
  TfeRouterPut(env, router, TfeRunKind::kLatinWord, word, 0);
  EXPECT_TRUE(all->runs.empty());
  TfeRouterPut(env, router, TfeRunKind::kLatinWord, word, kTfeZeroTerminated);
  const uint8_t percent[] = "\xa3\xa5";
  TfeRouterPut(env, router, TfeRunKind::kSymbol, percent, kTfeZeroTerminated);
  Put(2, "\xa3\xa5\xa3\xa5");
  Put(2, "\xa3");
  EXPECT_EQ(RunsOf(all), (Runs{{4, "hello"}, {4, "per"}, {4, "cent"}, {2, "\xa3\xa5\xa3\xa5"}, {2, "\xa3"}}));
}

// A taken run appends the module's scripted phones to the current record.
TEST_F(TfeRouterTest, RecordingModuleAppendsScriptedPhones) {
  TfeRecordingModule* all = Add("R");
  all->phones = {7, 8};
  Make();
  Language(2);
  TfeSentence record{};
  TfeSeedPhones(&record);
  instance->pRecord = &record;
  Put(4, "ab");
  Put(4, "cd");
  instance->pRecord = nullptr;
  ASSERT_EQ(record.nPhoneCount, 5u);
  EXPECT_EQ(std::vector<uint16_t>(record.anPhone, record.anPhone + 5), (std::vector<uint16_t>{0xFE, 7, 8, 7, 8}));
}

// Failures: a status of 0 stops everything; a module that cannot open its
// session, or clears the status while asked, fails the run; a module list
// that is too long, or an arena without room, gives no router and takes
// nothing.
TEST_F(TfeRouterTest, Failures) {
  TfeRecordingModule* a = Add("A");
  Make();
  Language(2);
  env->status = 0;
  Put(4, "ab");
  EXPECT_TRUE(log.empty());
  env->status = 1;

  a->failOpen = true;
  Put(4, "ab");
  EXPECT_EQ(env->status, 0u) << "no room for a session is a failure";
  EXPECT_TRUE(a->runs.empty());
  env->status = 1;
  Release();

  a->failOpen = false;
  a->failAsk = true;
  Make();
  Language(1);
  a->asked.clear();
  Put(3, "\xc4\xe3");
  EXPECT_EQ(env->status, 0u);
  EXPECT_EQ(a->asked.size(), 1u) << "the walk stops at the failed answer";
  env->status = 1;
  Release();
  a->failAsk = false;

  std::vector<TfeProcessingModule*> seven(7, a->Module());
  EXPECT_EQ(TfeRouterCreate(env, seven.data(), 7, &instance->pListeners), nullptr);
  EXPECT_EQ(env->status, 0u);
  env->status = 1;
  EXPECT_EQ(Evaluation::YatArenaFreeBytes(env->arena), freeBefore);

  // Leave less than a page: create fails and gives back the router and the
  // list.
  const uint32_t keep = Evaluation::kYatArenaPageBytes - 8;
  const uint32_t take = Evaluation::YatArenaFreeBytes(env->arena) - keep;
  ASSERT_NE(Evaluation::YatArenaAllocTop(take, env->arena), nullptr);
  TfeProcessingModule* one = a->Module();
  EXPECT_EQ(TfeRouterCreate(env, &one, 1, &instance->pListeners), nullptr);
  EXPECT_EQ(env->status, 0u);
  EXPECT_EQ(Evaluation::YatArenaFreeBytes(env->arena), keep);
  Evaluation::YatArenaReleaseTop(take, env->arena);
  env->status = 1;
}

// A text analysis that puts its runs into the instance's router and ends
// the text.
struct PuttingAnalysis {
  Runs runs;
  static void Run(TfeInstance* instance, void* context) {
    for (const auto& [kind, text] : static_cast<PuttingAnalysis*>(context)->runs) {
      TfeRouterPut(instance->pEnv, instance->pRouter, static_cast<TfeRunKind>(kind),
                   reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    }
    instance->nTextReadOffset = instance->nTextBytes;
    instance->nInputPos = instance->nInputEnd;
  }
};

// The instance makes its router over the modules it is given, after the
// readers: the runs of a sentence reach the module's session (the symbol
// as its words, the Chinese run dropped in English with the run flag
// 0x100), its phones reach the record, and destroy drops the session and
// gives the whole block back. A module list that the router refuses fails
// create.
TEST(TfeInstanceRouter, RunsOfTheTextAnalysisReachTheGivenModules) {
  TfeBlock block;
  Evaluation::Testing::MemPackage package{Tools::MinimalDictionary()};
  const SoundUtility::OrvuResource resource = package.Resource();
  std::vector<std::string> log;
  TfeRecordingModule module(&log, "R");
  module.phones = {7};
  module.takes = ~(1u << 3);
  TfeProcessingModule* list[] = {module.Module()};
  PuttingAnalysis analysis;
  analysis.runs = {{4, "hello"}, {2, "\xa3\xa5"}, {3, "\xc4\xe3"}};
  TfeCreateSeams seams{TfeTextAnalysis{&analysis, PuttingAnalysis::Run, nullptr}, list, 1};
  TfeInstance* instance = nullptr;
  ASSERT_EQ(TfeCreateWith(&instance, block.data(), &resource, &seams), kTfeOk);
  ASSERT_NE(instance->pRouter, nullptr);
  EXPECT_TRUE(log.empty()) << "sessions open at the first run";

  const uint8_t text[] = "x";
  const TfeStartParam start{0, 1, 0, text, 1};
  ASSERT_EQ(TfeStart(instance, &start), kTfeOk);
  TfeSentence record{};
  EXPECT_EQ(TfeNext(instance, &record), 0x100);
  EXPECT_EQ(log, (std::vector<std::string>{"R1 open", "R1 begin", "R1 4:hello", "R1 4:per", "R1 4:cent", "R1 3:\xc4\xe3",
                                           "R1 end"}));
  EXPECT_EQ(std::count(record.anPhone, record.anPhone + record.nPhoneCount, uint16_t{7}), 3) << "one per taken run";

  Evaluation::YatArena* arena = instance->pEnv->arena;
  log.clear();
  ASSERT_EQ(TfeDestroy(instance), kTfeOk);
  EXPECT_EQ(log, (std::vector<std::string>{"R1 release"}));
  EXPECT_EQ(module.live, 0u);
  const uint32_t freeAfter = Evaluation::YatArenaFreeBytes(arena);
  EXPECT_EQ(freeAfter, Evaluation::YatArenaFreeBytes(Evaluation::YatArenaInit(block.data(), kTfeBlockBytes)->arena));

  std::vector<TfeProcessingModule*> seven(kTfeRouterMaxSessions + 1, module.Module());
  TfeCreateSeams tooMany{seams.textAnalysis, seven.data(), static_cast<uint8_t>(seven.size())};
  EXPECT_EQ(TfeCreateWith(&instance, block.data(), &resource, &tooMany), kTfeFailed);
  EXPECT_EQ(instance, nullptr);
}

}  // namespace
}  // namespace Corvane::TextFrontEnd::Testing
