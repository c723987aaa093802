// The pronunciation module inside a front-end made by TfeCreate over the CMU
// package of the committed subset and trees: which request kinds it claims,
// what its listener keeps, how its session collects runs into the line of at
// most 255 bytes and when it pronounces the line, and English text through
// TfeStart / TfeNext with a phonetic-transcription tag after a word, at the
// start of a text and after a full stop.
//
// Expected phones are worked out by hand from the words' CMU entries
// (hello: (hh ax)0 (l ow)1; world: (w er l d)1; say: (s ey)1) and the output
// codes (2 plus the place among the 48 names other than "el" in
// alphabetical order): ax 8, d 12, er 17, ey 18, hh 21, l 27, ow 32, s 36,
// w 46; with the phone-set flag 1 the boundaries 0xFE 0xFF end a word and
// TfeNext maps them to 0 and 1.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "evaluation/EvalTestHost.h"
#include "textfrontend/TfeCodes.h"
#include "textfrontend/TfeInstance.h"
#include "textfrontend/TfeKeys.h"
#include "textfrontend/TfeTestSupport.h"
#include "textfrontend/TfeSubsetPackage.h"
#include "textfrontend/english/TfePronunciationModule.h"
#include "tools/dictkit/DictKit.h"

namespace Corvane::TextFrontEnd::Testing {
namespace {

using Codes = std::vector<uint16_t>;

// A dictionary without the English lexicon section.
std::vector<uint8_t> PlainPackage() {
  Tools::DictKit kit;
  kit.MainSection();
  return kit.Build();
}

std::string Text(const TfeSentence& r) { return std::string(reinterpret_cast<const char*>(r.abNormText), r.nNormTextLen); }
Codes Phones(const TfeSentence& r) { return Codes(r.anPhone, r.anPhone + r.nPhoneCount); }

// The first unit's text of every word.
std::vector<std::string> Words(const TfeSentence& r) {
  std::vector<std::string> words;
  for (uint32_t w = 0; w < r.nWordCount; ++w) {
    const uint32_t u = r.anWordFirstUnit[w];
    words.emplace_back(reinterpret_cast<const char*>(r.abNormText) + r.anUnitTextPos[u], r.anUnitTextLen[u]);
  }
  return words;
}

class FrontEnd {
 public:
  explicit FrontEnd(const std::vector<uint8_t>& bytes) {
    package_.bytes = bytes;
    resource_ = package_.Resource();
    EXPECT_EQ(TfeCreate(&instance, block_.data(), &resource_), kTfeOk);
    if (instance != nullptr) {
      env = instance->pEnv;
      module = static_cast<TfePronunciationModule*>(instance->pPronunciation);
    }
  }
  ~FrontEnd() {
    CloseSession();
    if (instance != nullptr) {
      EXPECT_EQ(TfeDestroy(instance), kTfeOk);
    }
  }
  FrontEnd(const FrontEnd&) = delete;
  FrontEnd& operator=(const FrontEnd&) = delete;

  uint8_t CanHandle(TfeRequestKind kind, uint32_t value = 0) {
    return module->base.ops->canHandle(env, &module->base, kind, value);
  }
  void Send(const char* key, TfeEventValue value) { TfeNotify(env, &instance->pListeners, key, value); }

  // A session on the arena top with its own work block, writing into
  // `record` with the phone-set flag 1.
  void OpenSession() {
    TfeSession* s = module->base.ops->openSession(env, &module->base);
    ASSERT_NE(s, nullptr);
    session = reinterpret_cast<TfePronunciationSession*>(s);
    scratch_.assign(sizeof(TfePronWork) / 8 + 1, 0);
    std::memset(static_cast<void*>(&record), 0, sizeof(record));
    TfeSeedPhones(&record);
    instance->pRecord = &record;
    env->ownerBytes[kTfeEnvPhoneSetFlagByte] = 1;
    s->ops->begin(env, s, reinterpret_cast<uint8_t*>(scratch_.data()), static_cast<uint32_t>(scratch_.size() * 8));
  }
  void CloseSession() {
    if (session == nullptr) return;
    session->base.ops->release(env, &session->base);
    session = nullptr;
    instance->pRecord = nullptr;
  }
  uint32_t Put(TfeRunKind kind, const std::string& bytes) {
    return session->base.ops->process(env, &session->base, kind, reinterpret_cast<const uint8_t*>(bytes.data()),
                                      static_cast<uint32_t>(bytes.size()));
  }
  void End() { session->base.ops->end(env, &session->base); }
  std::string Line() const { return std::string(reinterpret_cast<const char*>(session->line), session->lineBytes); }
  void SetLine(const std::string& line) {
    std::memcpy(session->line, line.data(), line.size());
    session->lineBytes = static_cast<uint32_t>(line.size());
  }

  struct Read {
    std::vector<TfeSentence> records;
    Codes codes;
  };
  // ASCII text (code page 936) through TfeStart and TfeNext.
  Read ReadText(const std::string& text) {
    Read out;
    TfeStartParam start{0, 1, 0, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size())};
    EXPECT_EQ(TfeStart(instance, &start), kTfeOk);
    for (uint32_t i = 0; i < 64; ++i) {
      auto r = std::make_unique<TfeSentence>();
      const uint16_t code = TfeNext(instance, r.get());
      if (code == kTfeEndOfText) break;
      out.records.push_back(*r);
      out.codes.push_back(code);
      if (code == kTfeNotRun) break;
    }
    return out;
  }

  TfeInstance* instance = nullptr;
  ResEnv* env = nullptr;
  TfePronunciationModule* module = nullptr;
  TfePronunciationSession* session = nullptr;
  TfeSentence record{};

 private:
  TfeBlock block_;
  Evaluation::Testing::MemPackage package_;
  SoundUtility::OrvuResource resource_{};
  std::vector<uint64_t> scratch_;
};

TEST(TfePronunciationModuleTest, ClaimsEnglishWithTheSectionAndTheRangeSeventeen) {
  FrontEnd withLexicon(SubsetPackage());
  FrontEnd without(PlainPackage());
  ASSERT_NE(withLexicon.module, nullptr);
  ASSERT_NE(without.module, nullptr);
  EXPECT_EQ(withLexicon.module->sectionFlag, 0xFFFFFFFFu);
  EXPECT_EQ(without.module->sectionFlag, 0u);
  static constexpr uint8_t kByte2Is2[3] = {1, 1, 2};
  static constexpr uint8_t kByte2Is1[3] = {0, 0, 1};
  const struct {
    const char* what;
    bool section;
    const uint8_t* language;
    TfeRequestKind kind;
    uint32_t value;
    uint8_t priority;
  } cases[] = {
      {"English, byte 2 is 1", true, kByte2Is1, TfeRequestKind::kEnglish, 0, 3},
      {"English, the vector create sends", true, kTfeLanguageVectors[1], TfeRequestKind::kEnglish, 0, 3},
      {"English, byte 2 is 2", true, kByte2Is2, TfeRequestKind::kEnglish, 0, 0},
      {"English without the section", false, kByte2Is1, TfeRequestKind::kEnglish, 0, 0},
      {"range 17", true, kByte2Is2, TfeRequestKind::kTextRange, 0x00110000u, 3},
      {"range 17, low bits set", false, kByte2Is2, TfeRequestKind::kTextRange, 0x0011FFFFu, 3},
      {"range 18", true, kByte2Is1, TfeRequestKind::kTextRange, 0x00120000u, 0},
      {"17 in the low bits", true, kByte2Is1, TfeRequestKind::kTextRange, 0x00000011u, 0},
      {"markup", true, kByte2Is1, TfeRequestKind::kMarkup, 0, 0},
      {"symbols", true, kByte2Is1, TfeRequestKind::kSymbol, 0, 0},
      {"Chinese", true, kByte2Is1, TfeRequestKind::kChinese, 0, 0},
      {"request 2", true, kByte2Is1, TfeRequestKind::kRequest2, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FrontEnd& fe = c.section ? withLexicon : without;
    fe.Send(kTfeKeyInternalLanguage, TfePointer(c.language));
    EXPECT_EQ(fe.CanHandle(c.kind, c.value), c.priority);
  }
}

TEST(TfePronunciationModuleTest, TheListenerKeepsItsThreeKeysOnly) {
  FrontEnd fe(SubsetPackage());
  ASSERT_NE(fe.module, nullptr);
  TfePronunciationModule& m = *fe.module;
  // Create ends by setting the language to English: "内部使用语种" with
  // {01, 01, 01}.
  EXPECT_EQ(m.pLanguage, kTfeLanguageVectors[2]);
  fe.Send(kTfeKeyInternalLanguage, TfePointer(kTfeLanguageVectors[1]));
  EXPECT_EQ(m.pLanguage, kTfeLanguageVectors[1]);
  fe.Send(kTfeKeyWordPronunciation, TfeNumber(0x0102));  // the low byte
  EXPECT_EQ(m.wordMode, 2);
  fe.Send(kTfeKeyGivenProsody, TfeNumber(0xFFFFFFFFu));
  EXPECT_EQ(m.prosodyFlag, 1u);
  fe.Send(kTfeKeyGivenProsody, TfeNumber(0));
  EXPECT_EQ(m.prosodyFlag, 0u);
  // Other keys, and a copy of a key's text, are not heard.
  const std::string copy = kTfeKeyWordPronunciation;
  fe.Send(copy.c_str(), TfeNumber(1));
  fe.Send(kTfeKeyLanguage, TfePointer(kTfeLanguageVectors[3]));
  fe.Send(kTfeKeyStyle, TfeNumber(2));
  EXPECT_EQ(m.wordMode, 2);
  EXPECT_EQ(m.pLanguage, kTfeLanguageVectors[1]);
  // The session takes the module's mode when it opens, and every run
  // copies the module's mode into the work record.
  fe.OpenSession();
  EXPECT_EQ(fe.session->wordMode, 2);
  fe.Send(kTfeKeyWordPronunciation, TfeNumber(1));
  EXPECT_EQ(fe.Put(TfeRunKind::kLatinWord, "go"), 0xFFFFFFFFu);
  EXPECT_EQ(fe.session->work->mode, 1);
}

class TfePronSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(fe.module, nullptr);
    fe.OpenSession();
  }
  FrontEnd fe{SubsetPackage()};
};

TEST_F(TfePronSessionTest, RunsAreJoinedByASpaceAndPronouncedAtTheEnd) {
  EXPECT_EQ(fe.Put(TfeRunKind::kLatinWord, "hello"), 0xFFFFFFFFu);
  EXPECT_EQ(fe.Put(TfeRunKind::kLatinWord, "world"), 0xFFFFFFFFu);
  EXPECT_EQ(fe.Put(TfeRunKind::kLatinWord, ""), 0xFFFFFFFFu);  // taken, nothing added
  EXPECT_EQ(fe.Line(), "hello world");
  EXPECT_EQ(fe.record.nWordCount, 0);
  fe.End();
  EXPECT_EQ(Text(fe.record), "hello world");
  EXPECT_EQ(Codes(fe.record.anUnitInfo, fe.record.anUnitInfo + 3), (Codes{0, 10, 10}));
  // Seeded 0xFE | hh ax | l ow | FE FF | w er l d | FE FF (not yet mapped).
  EXPECT_EQ(Phones(fe.record), (Codes{0xFE, 21, 8, 27, 32, 0xFE, 0xFF, 46, 17, 27, 12, 0xFE, 0xFF}));
  // End leaves the line; the next Begin empties it.
  EXPECT_EQ(fe.Line(), "hello world");
  fe.session->base.ops->begin(fe.env, &fe.session->base, reinterpret_cast<uint8_t*>(fe.session->work),
                              sizeof(TfePronWork));
  EXPECT_EQ(fe.Line(), "");
}

TEST_F(TfePronSessionTest, ALineThatCannotTakeTheRunIsPronouncedFirst) {
  // The line: "say" and spaces up to its length; the run: "go" (or "g")
  // and spaces up to its length.
  const struct {
    uint32_t lineBytes;
    uint32_t runBytes;
    bool flushed;
  } cases[] = {
      {251, 2, false},  // 251 + 2 + 2 < 256: a space and the run, 254 bytes
      {252, 2, true},   // 252 + 2 + 2 = 256
      {253, 2, true},   // the line of exactly 253 bytes
      {254, 1, true},   // 254 + 2 = 256: pronounced before the run is looked at
      {200, 54, true},  // 200 + 54 + 2 = 256
      {200, 53, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lineBytes << " + " << c.runBytes);
    fe.CloseSession();
    fe.OpenSession();
    const std::string line = "say" + std::string(c.lineBytes - 3, ' ');
    const std::string run = c.runBytes < 2 ? "g" : "go" + std::string(c.runBytes - 2, ' ');
    fe.SetLine(line);
    EXPECT_EQ(fe.Put(TfeRunKind::kLatinWord, run), 0xFFFFFFFFu);
    if (c.flushed) {
      EXPECT_EQ(Words(fe.record), std::vector<std::string>{"say"});
      EXPECT_EQ(fe.Line(), run) << "the run starts a new line";
    } else {
      EXPECT_EQ(fe.record.nWordCount, 0);
      EXPECT_EQ(fe.Line(), line + " " + run);
    }
  }
}

TEST_F(TfePronSessionTest, LongRunsArePronouncedIn255ByteLinesKeepingTheRest) {
  // Each 255-byte piece holds one word at its start.
  auto piece = [](const std::string& word) { return word + std::string(255 - word.size(), ' '); };
  const struct {
    const char* what;
    std::string run;
    std::vector<std::string> words;  // pronounced, after the line "hello"
    std::string kept;
  } cases[] = {
      {"256 bytes", piece("world") + "z", {"hello", "world"}, "z"},
      {"510 bytes", piece("world") + piece("now"), {"hello", "world"}, piece("now")},
      {"511 bytes", piece("world") + piece("now") + "q", {"hello", "world", "now"}, "q"},
      {"766 bytes", piece("world") + piece("now") + piece("say") + "q", {"hello", "world", "now", "say"}, "q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fe.CloseSession();
    fe.OpenSession();
    fe.SetLine("hello");
    EXPECT_EQ(fe.Put(TfeRunKind::kLatinWord, c.run), 0xFFFFFFFFu);
    EXPECT_EQ(Words(fe.record), c.words);
    EXPECT_EQ(fe.Line(), c.kept);
  }
}

TEST_F(TfePronSessionTest, ATableWordStartsANewLine) {
  fe.SetLine("hello");
  EXPECT_EQ(fe.Put(TfeRunKind::kTableWord, "world"), 0xFFFFFFFFu);
  EXPECT_EQ(Words(fe.record), std::vector<std::string>{"hello"});
  EXPECT_EQ(fe.Line(), "world");
}

TEST_F(TfePronSessionTest, SymbolsAndOtherKinds) {
  const struct {
    const char* what;
    TfeRunKind kind;
    std::string bytes;
    uint32_t taken;
    std::string line;  // after "a"
  } cases[] = {
      {"ideographic space", TfeRunKind::kSymbol, "\xA1\xA1", 0xFFFFFFFFu, "a "},
      {"full-width hyphen", TfeRunKind::kSymbol, "\xA3\xAD", 0xFFFFFFFFu, "a-"},
      {"full-width asterisk", TfeRunKind::kSymbol, "\xA3\xAA", 0xFFFFFFFFu, "a*"},
      {"full-width hash", TfeRunKind::kSymbol, "\xA3\xA3", 0xFFFFFFFFu, "a#"},
      {"a comma is not taken", TfeRunKind::kSymbol, "\xA3\xAC", 0, "a"},
      {"one byte of a symbol", TfeRunKind::kSymbol, "\xA1", 0, "a"},
      {"Chinese", TfeRunKind::kChinese, "\xC4\xE3", 0, "a"},
      {"digits", TfeRunKind::kDigits, "12", 0, "a"},
      {"a number", TfeRunKind::kNumber, "12", 0, "a"},
      {"phonetic notation of kind 10", TfeRunKind::kPhonetic, "ab", 0, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fe.SetLine("a");
    EXPECT_EQ(fe.Put(c.kind, c.bytes), c.taken);
    EXPECT_EQ(fe.Line(), c.line);
  }
}

// '［' '＝' '（' '（' hh '　' ax '）' 0 '）' '（' '（' l '　' ow '）' 1 '）' '］'.
const std::string kTag =
    "\xA3\xDB\xA3\xBD\xA3\xA8\xA3\xA8hh\xA1\xA1"
    "ax\xA3\xA9"
    "0\xA3\xA9\xA3\xA8\xA3\xA8l\xA1\xA1ow\xA3\xA9"
    "1\xA3\xA9\xA3\xDD";

TEST_F(TfePronSessionTest, ATranscriptionTagAfterAWordIsOneWordOfTwoSyllables) {
  // On an empty line the tag is left to the markup module.
  EXPECT_EQ(fe.Put(TfeRunKind::kMarkup, kTag), 0u);
  EXPECT_EQ(fe.Line(), "");
  EXPECT_EQ(fe.Put(TfeRunKind::kLatinWord, "say"), 0xFFFFFFFFu);
  // Other tags, and a '＝' tag of 6 bytes, are not taken.
  EXPECT_EQ(fe.Put(TfeRunKind::kMarkup, "\xA3\xDB" "d\xA3\xDD"), 0u);
  EXPECT_EQ(fe.Put(TfeRunKind::kMarkup, "\xA3\xDBh2\xA3\xDD"), 0u);
  EXPECT_EQ(fe.Put(TfeRunKind::kMarkup, "\xA3\xDB\xA3\xBD\xA3\xDD"), 0u);
  EXPECT_EQ(fe.Line(), "say");
  EXPECT_EQ(fe.Put(TfeRunKind::kMarkup, kTag), 0xFFFFFFFFu);
  // '[' '=' + the bytes from offset 4 up to the closing '］' + ']'.
  EXPECT_EQ(fe.Line(), "say [=" + kTag.substr(4, kTag.size() - 6) + "]");
  EXPECT_EQ(fe.session->lineBytes, 3 + 1 + kTag.size() - 3);
  fe.End();
  const TfeSentence& r = fe.record;
  ASSERT_EQ(r.nWordCount, 2);
  EXPECT_EQ(Codes(r.anWordUnitCount, r.anWordUnitCount + 2), (Codes{1, 2}));
  ASSERT_EQ(r.nUnitCount, 3);
  // say (s ey)1; then hh ax with stress 0, l ow with stress 1 (10).
  EXPECT_EQ(Codes(r.anUnitInfo, r.anUnitInfo + 3), (Codes{10, 0, 10}));
  EXPECT_EQ(Phones(r), (Codes{0xFE, 36, 18, 0xFE, 0xFF, 21, 8, 27, 32, 0xFE, 0xFF}));
  EXPECT_EQ(Codes(r.anUnitPhoneStart, r.anUnitPhoneStart + 3), (Codes{1, 5, 7}));
  EXPECT_EQ(Codes(r.anUnitPhoneCount, r.anUnitPhoneCount + 3), (Codes{2, 2, 2}));
}

TEST_F(TfePronSessionTest, NoRunIsTakenBeforeBegin) {
  fe.session->work = nullptr;
  EXPECT_EQ(fe.Put(TfeRunKind::kLatinWord, "hello"), 0u);
  EXPECT_EQ(fe.Line(), "");
}

TEST(TfePronunciationWholeTest, EnglishSentencesThroughTheWholeFrontEnd) {
  FrontEnd fe(SubsetPackage());
  ASSERT_NE(fe.instance, nullptr);
  const FrontEnd::Read read = fe.ReadText("Hello world. Say now.");
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.codes, (Codes{0, 0}));
  const TfeSentence& a = read.records[0];
  EXPECT_EQ(Text(a), "Hello world.");
  // The full stop is text of the punctuation module, no word.
  EXPECT_EQ(Words(a), (std::vector<std::string>{"Hello", "world"}));
  EXPECT_EQ(a.nUnitCount, 3);
  EXPECT_EQ(Codes(a.anUnitInfo, a.anUnitInfo + 3), (Codes{0, 10, 10}));
  // 0 | hh ax l ow | 0 1 | w er l d | 0 (the full stop's boundary takes
  // the place of the last 0xFF).
  EXPECT_EQ(Phones(a), (Codes{0, 21, 8, 27, 32, 0, 1, 46, 17, 27, 12, 0}));
  const TfeSentence& b = read.records[1];
  EXPECT_EQ(Words(b), (std::vector<std::string>{"Say", "now"}));
  // 0 | s ey | 0 1 | n aw | 0: n 29, aw 7.
  EXPECT_EQ(Phones(b), (Codes{0, 36, 18, 0, 1, 29, 7, 0}));
}

TEST(TfePronunciationWholeTest, ATranscriptionTagReachesTheModuleOnlyAfterAWord) {
  FrontEnd fe(SubsetPackage());
  ASSERT_NE(fe.instance, nullptr);
  const std::string tag = "[=((hh ax)0) ((l ow)1)]";
  {
    SCOPED_TRACE("after a word: one word of two syllables");
    const FrontEnd::Read read = fe.ReadText("Say " + tag + ".");
    ASSERT_EQ(read.records.size(), 1u);
    const TfeSentence& r = read.records[0];
    ASSERT_EQ(r.nWordCount, 2);  // say and the transcription
    EXPECT_EQ(Codes(r.anWordUnitCount, r.anWordUnitCount + 2), (Codes{1, 2}));
    EXPECT_EQ(Codes(r.anUnitInfo, r.anUnitInfo + 3), (Codes{10, 0, 10}));
    EXPECT_EQ(Phones(r), (Codes{0, 36, 18, 0, 1, 21, 8, 27, 32, 0}));
  }
  {
    SCOPED_TRACE("at the start of a text: the markup module only");
    const FrontEnd::Read read = fe.ReadText(tag + " say.");
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(Words(read.records[0]), std::vector<std::string>{"say"});
    EXPECT_EQ(Phones(read.records[0]), (Codes{0, 36, 18, 0}));
  }
  {
    SCOPED_TRACE("after a full stop: the markup module only");
    const FrontEnd::Read read = fe.ReadText("Go. " + tag + " now.");
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(Words(read.records[0]), std::vector<std::string>{"Go"});
    EXPECT_EQ(Words(read.records[1]), std::vector<std::string>{"now"});
    // 0 | n aw | 0.
    EXPECT_EQ(Phones(read.records[1]), (Codes{0, 29, 7, 0}));
  }
}

}  // namespace
}  // namespace Corvane::TextFrontEnd::Testing
