// Shared by the English end-to-end tests: a front-end made with TfeCreate
// over a CMU package, texts read through TfeStart and TfeNext, and an
// independent model of what a text must give when every one of its words
// is a whole lexicon word: the word's first CMU pronunciation with the
// phone rules of the pronunciation (r-colouring with the linking r, the
// affricates tr dr ts dz, "the" before a vowel, the letter "a"), written as
// output codes. The model works on phone names and has its own table of
// output codes (2 + the name's place among the 48 names other than el).
//
// A word pronounced by rule, or in lexicon and rule pieces, shows up in
// the model comparison when the package has no letter-to-sound trees: a
// rule piece then takes each letter's first non-silent output, which no
// CMU pronunciation of these words matches, and no stress.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "evaluation/EvalTestHost.h"  // MemPackage
#include "textfrontend/TfeCodes.h"
#include "textfrontend/TfeInstance.h"
#include "textfrontend/TfeSentence.h"
#include "textfrontend/TfeTestSupport.h"
#include "tools/cmulex/CmuDict.h"

namespace Corvane::TextFrontEnd::Testing {

inline std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text without its line ends, single-spaced.
inline std::string OneLine(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const char d = (c == '\n' || c == '\r') ? ' ' : c;
    if (d == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += d;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Output code of a phone name: 2 + its place in this list; the allophones
// written as "201" ... "204" are their own codes. 0 for an unknown name.
inline uint16_t OutCode(const std::string& name) {
  static const char* const kNames[48] = {"aa", "ae", "ah", "ao", "ar", "aw", "ax", "ay", "b",  "ch", "d",  "dh",
                                         "dr", "dz", "eh", "er", "ey", "f",  "g",  "hh", "ih", "ir", "iy", "jh",
                                         "k",  "l",  "m",  "n",  "ng", "oo", "ow", "oy", "p",  "r",  "s",  "sh",
                                         "t",  "th", "tr", "ts", "uh", "ur", "uw", "v",  "w",  "y",  "z",  "zh"};
  for (uint16_t i = 0; i < 48; ++i) {
    if (name == kNames[i]) return static_cast<uint16_t>(2 + i);
  }
  if (name == "201" || name == "202" || name == "203" || name == "204") return static_cast<uint16_t>(std::stoi(name));
  return 0;
}

inline std::vector<uint16_t> OutCodes(const std::string& names) {
  std::vector<uint16_t> out;
  std::istringstream in(names);
  std::string name;
  while (in >> name) out.push_back(OutCode(name));
  return out;
}

inline bool IsVowelName(const std::string& p) {
  static const char* const kVowels[] = {"el", "aa", "ah", "aw", "ay", "oo", "oy", "ao", "ae", "eh", "ey",
                                        "ar", "ax", "ow", "er", "ih", "ir", "iy", "uh", "ur", "uw"};
  for (const char* v : kVowels) {
    if (p == v) return true;
  }
  return false;
}

// A front-end over a package image, English, reading ASCII texts through
// code page 936 (ASCII bytes stand for themselves there).
class EnglishFrontEnd {
 public:
  EnglishFrontEnd() = default;
  EnglishFrontEnd(const EnglishFrontEnd&) = delete;
  EnglishFrontEnd& operator=(const EnglishFrontEnd&) = delete;
  ~EnglishFrontEnd() {
    if (instance != nullptr) {
      EXPECT_EQ(TfeDestroy(instance), kTfeOk);
    }
  }

  bool Make(const std::vector<uint8_t>& bytes) {
    package.bytes = bytes;
    resource = package.Resource();
    if (TfeCreate(&instance, block.data(), &resource) != kTfeOk) {
      instance = nullptr;
      return false;
    }
    return TfeSetParam(instance, 256, 2) == kTfeOk;
  }

  struct Read {
    std::vector<TfeSentence> records;
    std::vector<uint16_t> codes;
    bool ended = false;        // TfeNext reached the end of the text
    uint32_t consumed = 0;     // input bytes the records account for
  };

  // TfeStart, then TfeNext until the end of the text (or a refusal).
  Read ReadText(const std::string& text, uint8_t phoneSetFlag = 1) {
    Read out;
    TfeStartParam start{0, phoneSetFlag, 0, reinterpret_cast<const uint8_t*>(text.data()),
                        static_cast<uint16_t>(text.size())};
    if (TfeStart(instance, &start) != kTfeOk) return out;
    for (size_t calls = 0; calls <= 2 * text.size() + 2; ++calls) {
      TfeSentence record{};
      const uint16_t code = TfeNext(instance, &record);
      if (code == kTfeEndOfText) {
        out.ended = true;
        break;
      }
      out.records.push_back(record);
      out.codes.push_back(code);
      out.consumed += record.nTextLen;
      if (code == kTfeNotRun || (code & 0x8000u) != 0) break;
    }
    return out;
  }

  TfeBlock block;
  Evaluation::Testing::MemPackage package;
  SoundUtility::OrvuResource resource{};
  TfeInstance* instance = nullptr;
};

inline std::string NormText(const TfeSentence& r) {
  return std::string(reinterpret_cast<const char*>(r.abNormText), r.nNormTextLen);
}

// One word of a record as the grammar layer reads it: the text of its
// first unit, the units' stress codes and the phones of all its units.
struct RecordWord {
  std::string text;
  std::vector<uint16_t> infos;
  std::vector<uint16_t> phones;
  std::vector<uint16_t> phoneInfo;  // the stress code of each phone's unit
  uint32_t end = 0;                 // the phone index after the word's last unit
};

inline std::vector<RecordWord> RecordWords(const TfeSentence& r) {
  std::vector<RecordWord> words;
  for (uint32_t w = 0; w < r.nWordCount && w < kTfeMaxWords; ++w) {
    RecordWord word;
    const uint32_t first = r.anWordFirstUnit[w];
    const uint32_t count = r.anWordUnitCount[w];
    if (first < kTfeMaxUnits && r.anUnitTextPos[first] + r.anUnitTextLen[first] <= kTfeNormTextBytes) {
      word.text.assign(reinterpret_cast<const char*>(r.abNormText) + r.anUnitTextPos[first], r.anUnitTextLen[first]);
    }
    for (uint32_t u = first; u < first + count && u < kTfeMaxUnits; ++u) {
      word.infos.push_back(r.anUnitInfo[u]);
      for (uint32_t p = r.anUnitPhoneStart[u]; p < r.anUnitPhoneStart[u] + r.anUnitPhoneCount[u] && p < kTfeMaxPhones;
           ++p) {
        word.phones.push_back(r.anPhone[p]);
        word.phoneInfo.push_back(r.anUnitInfo[u]);
      }
      word.end = r.anUnitPhoneStart[u] + r.anUnitPhoneCount[u];
    }
    words.push_back(word);
  }
  return words;
}

// The first pronunciation of every spelling of a CMU file: phone names
// and, per phone, the stress of its syllable (0 or 1).
class CmuModel {
 public:
  bool Load(const std::string& path) {
    std::vector<Tools::CmuEntry> entries;
    if (!Tools::ReadCmuDict(path, &entries)) return false;
    for (const Tools::CmuEntry& e : entries) {
      std::string key;
      for (const char c : e.spelling) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (_words.count(key) != 0) continue;
      Pron pron;
      for (const Tools::CmuSyllable& s : e.syllables) {
        pron.primaries += s.stress != 0 ? 1 : 0;
        for (const std::string& p : s.phones) pron.phones.push_back(p);
      }
      _words.emplace(key, pron);
    }
    return true;
  }

  struct Pron {
    std::vector<std::string> phones;
    uint32_t primaries = 0;
  };

  // The CMU spelling of a written word: lower case, apostrophes left out
  // (o'clock is the CMU oclock).
  const Pron* Find(const std::string& text) const {
    std::string key;
    for (const char c : text) {
      if (c != '\'') key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const auto it = _words.find(key);
    return it == _words.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, Pron> _words;
};

// The phone rules that do not depend on syllables, on one word's names
// ("" marks a deleted phone): r-colouring of eh ih uh before r (the r
// deleted unless a vowel follows it), then t r, t s, d r, d z joined.
inline std::vector<std::string> ModelWordPhones(std::vector<std::string> p) {
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    if (p[i + 1] == "r" && (p[i] == "eh" || p[i] == "ih" || p[i] == "uh")) {
      p[i] = p[i] == "eh" ? "ar" : p[i] == "ih" ? "ir" : "ur";
      if (!(i + 2 < p.size() && IsVowelName(p[i + 2]))) p[i + 1] = "";
    }
  }
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    const std::string& a = p[i];
    const std::string& b = p[i + 1];
    std::string joined;
    if (a == "t" && b == "r") joined = "tr";
    if (a == "t" && b == "s") joined = "ts";
    if (a == "d" && b == "r") joined = "dr";
    if (a == "d" && b == "z") joined = "dz";
    if (!joined.empty()) {
      p[i] = joined;
      p[i + 1] = "";
    }
  }
  std::vector<std::string> kept;
  for (const std::string& s : p) {
    if (!s.empty()) kept.push_back(s);
  }
  return kept;
}

// Compares every word of the records with the model. The unaspirated
// codes need the syllables: the model takes the record's units for them
// (p t k tr after s or ts, before a vowel, not first in the word, in a
// unit of primary stress become 201-204), and checks the units apart only
// by their count of primary stresses. Adds a failure per word that
// differs, and returns how many differ (or are missing from the model).
inline uint32_t CheckWordsAgainstModel(const std::vector<TfeSentence>& records, const CmuModel& model) {
  uint32_t bad = 0;
  for (const TfeSentence& r : records) {
    const std::vector<RecordWord> words = RecordWords(r);
    std::vector<std::vector<std::string>> names(words.size());
    for (size_t w = 0; w < words.size(); ++w) {
      const CmuModel::Pron* pron = model.Find(words[w].text);
      if (pron != nullptr) names[w] = ModelWordPhones(pron->phones);
    }
    for (size_t w = 0; w < words.size(); ++w) {
      const RecordWord& word = words[w];
      const CmuModel::Pron* pron = model.Find(word.text);
      if (pron == nullptr) {
        ADD_FAILURE() << "\"" << word.text << "\" is not in the CMU file";
        ++bad;
        continue;
      }
      std::vector<std::string> expect = names[w];
      const bool last = w + 1 == words.size();
      if ((word.text == "the" || word.text == "The") && !last && !names[w + 1].empty() &&
          IsVowelName(names[w + 1][0])) {
        expect.back() = "iy";
      }
      if ((word.text == "a" || word.text == "A") && (last || words[w + 1].text.size() == 1)) expect[0] = "ey";
      std::vector<uint16_t> want;
      for (size_t i = 0; i < expect.size(); ++i) {
        const std::string& n = expect[i];
        static const char* const kStops[4] = {"p", "t", "k", "tr"};
        uint16_t code = OutCode(n);
        for (uint16_t k = 0; k < 4; ++k) {
          if (n == kStops[k] && i > 0 && (expect[i - 1] == "s" || expect[i - 1] == "ts") && i + 1 < expect.size() &&
              IsVowelName(expect[i + 1]) && i < word.phoneInfo.size() && word.phoneInfo[i] == 10) {
            code = static_cast<uint16_t>(201 + k);
          }
        }
        want.push_back(code);
      }
      const std::vector<uint16_t>& got = word.phones;
      // Every unit carries 10 or 0 (no CMU stress is secondary); a word of
      // one phone has stress byte 1 (info 0); with three primary stresses
      // or more the stress pattern keeps the first two.
      uint32_t primaries = 0;
      bool infosOk = true;
      for (const uint16_t info : word.infos) {
        primaries += info == 10 ? 1 : 0;
        infosOk = infosOk && (info == 0 || info == 10);
      }
      const uint32_t wantPrimaries =
          pron->phones.size() == 1 ? 0 : (pron->primaries > 2 ? 2 : pron->primaries);
      const bool boundaryOk = word.end < r.nPhoneCount && r.anPhone[word.end] == kTfeBoundaryOutFlag1;
      if (got != want || !infosOk || primaries != wantPrimaries || !boundaryOk) {
        ++bad;
        std::string g;
        std::string e;
        for (const uint16_t c : word.phones) g += std::to_string(c) + " ";
        for (const uint16_t c : want) e += std::to_string(c) + " ";
        ADD_FAILURE() << "\"" << word.text << "\" in \"" << NormText(r) << "\": phones " << g << "want " << e
                      << "; primary units " << primaries << " want " << wantPrimaries
                      << (boundaryOk ? "" : "; no boundary after it");
      }
    }
  }
  return bad;
}

// The records read a text whole: every call ran without a flag, the
// records account for every byte, and their texts, one after the other,
// are the text itself (single-spaced, line ends as spaces): a record after
// the first begins with the space that follows the previous punctuation
// mark, which the punctuation module writes as its plain form (after a
// line end there is none).
inline void ExpectPlainRead(const EnglishFrontEnd::Read& read, const std::string& text) {
  EXPECT_TRUE(read.ended);
  EXPECT_EQ(read.consumed, text.size());
  for (size_t i = 0; i < read.codes.size(); ++i) {
    EXPECT_EQ(read.codes[i], 0) << "record " << i << ": \"" << NormText(read.records[i]) << "\"";
  }
  std::string joined;
  for (const TfeSentence& r : read.records) joined += " " + NormText(r);
  EXPECT_EQ(OneLine(joined), OneLine(text));
}

// A paragraph of ordinary prose (several hundred words, commas and full
// stops), every word of it in the subset.
inline constexpr char kProseParagraph[] =
    "Last autumn our family moved to a small town near the sea. The house we found was old, but it had a large "
    "garden and a view of the harbor. My father spent the first weeks fixing the roof and painting the windows, "
    "while my mother planted roses along the fence. Every morning I walked to school with two boys who lived "
    "across the street. They showed me the best places to catch fish and the shortest way to the market. On "
    "rainy days we stayed in the library and read about ships, storms and distant islands. The librarian was a "
    "kind woman who always kept a few new books for us. In the evening the town grew quiet. People sat on their "
    "porches and talked about the weather, the price of bread and the news from the city. Sometimes we heard "
    "music from the church on the hill. By the time winter came, the town no longer felt strange. I knew the "
    "names of our neighbors, the baker and the man who sold newspapers at the corner. I had learned to ride a "
    "bicycle along the narrow road by the water, and I could tell the sound of a fishing boat from the sound of "
    "a ferry. The days were short and the wind from the sea was cold, but our kitchen was always warm. My "
    "mother baked bread on Saturdays, and the smell filled the whole house. When my cousin visited us in "
    "December, I took her to every place I loved, and she said that she wanted to live here too.";

// Sentences worked out by hand. Each word's units are its syllables as the
// five joining passes split its CMU phones, with the stress code of the
// syllable's vowel (10 for a CMU stress 1 as the stress pattern gives it, 0
// for stress 0; the one-phone words I and E have stress byte 1, info 0) and
// its phones after the phone rules; the derivation is in the comment of
// each word. The record then follows mechanically (HandRecord).
struct HandUnit {
  uint16_t info;
  const char* phones;
};
struct HandWord {
  const char* text;
  std::vector<HandUnit> units;
};
struct HandCase {
  const char* input;
  const char* norm;
  std::vector<HandWord> words;
};

inline const std::vector<HandCase>& HandCases() {
  // Pass numbers below are those of the joining passes: 1 t/d before r/w,
  // k/g before w; 2 consonant before vowel, k p g b s w z v f before l;
  // 3 the in-order pass (vowel before n m ng, glide before vowel, vowel
  // before glide, consonant before l while the next pair is free;
  // consonant before w r, vowel before y while it is joined); 4 a free
  // pair before a consonant when the next pair is free; 5 a lone
  // consonant joins forward.
  static const std::vector<HandCase> cases = {
      // hello hh ax l ow (0 1): 2 joins hh-ax and l-ow; ax-l stays free
      // (its next pair is joined, 4 needs a free one) -> hh ax | l ow.
      // world w er l d (1): 3 joins w-er (glide before vowel) and skips
      // er-l; 4 joins er-l and l-d -> one syllable.
      {"Hello world.", "Hello world.", {{"Hello", {{0, "hh ax"}, {10, "l ow"}}}, {"world", {{10, "w er l d"}}}}},
      // ten t eh n (1): 2 t-eh, 3 eh-n -> one syllable. o'clock (the
      // exception list's copy of oclock) ax k l aa k (0 1): 2 k-l and l-aa;
      // 4 aa-k; ax-k stays free -> ax | k l aa k.
      {"10:00", "ten o'clock", {{"ten", {{10, "t eh n"}}}, {"o'clock", {{0, "ax"}, {10, "k l aa k"}}}}},
      // five f ay v (1): 2 f-ay, 4 ay-v. dollars d aa l er z (1 0): 2 d-aa
      // and l-er, 4 er-z; aa-l stays free -> d aa | l er z.
      {"$5", "five dollars", {{"five", {{10, "f ay v"}}}, {"dollars", {{10, "d aa"}, {0, "l er z"}}}}},
      // twenty t w eh n t iy (1 0): 1 t-w, 2 t-iy, 3 w-eh (skips eh-n),
      // 4 eh-n; n-t stays free (5: n is joined to eh) -> t w eh n | t iy;
      // no rule applies to t before w or iy. first f er s t (1): 2 f-er,
      // 4 er-s and s-t -> one syllable; s t ends the word, so the t keeps
      // its aspiration (no vowel follows).
      {"21st", "twenty first", {{"twenty", {{10, "t w eh n"}, {0, "t iy"}}}, {"first", {{10, "f er s t"}}}}},
      // May m ey (1). the dh ax (0): pattern without y, first vowel 1, info
      // 0; a consonant follows, so it keeps ax. fifth f ih f th (1): 2 f-ih,
      // 4 ih-f and f-th.
      {"May 5th", "May the fifth", {{"May", {{10, "m ey"}}}, {"the", {{0, "dh ax"}}}, {"fifth", {{10, "f ih f th"}}}}},
      // nineteen n ay n t iy n (1 1): 2 n-ay and t-iy, 3 ay-n (skips n-t)
      // and iy-n; n-t stays free -> n ay n | t iy n, both primary (the
      // pattern yy). nineties n ay n t iy z (1 0): the same, 4 iy-z ->
      // n ay n | t iy z.
      {"the 1990s",
       "the nineteen nineties",
       {{"the", {{0, "dh ax"}}},
        {"nineteen", {{10, "n ay n"}, {10, "t iy n"}}},
        {"nineties", {{10, "n ay n"}, {0, "t iy z"}}}}},
      // I ay and E iy: one phone, stress byte 1. triple t r ih p ax l (1 0):
      // 1 t-r, 2 r-ih and p-ax, 4 ax-l; ih-p stays free -> t r ih | p ax l;
      // then t r becomes tr (the r deleted, so the unit holds two phones).
      {"IEEE", "I triple E", {{"I", {{0, "ay"}}}, {"triple", {{10, "tr ih"}, {0, "p ax l"}}}, {"E", {{0, "iy"}}}}},
      // p p iy (1); m eh m (1): 3 eh-m.
      {"10:05 pm",
       "ten five p m",
       {{"ten", {{10, "t eh n"}}}, {"five", {{10, "f ay v"}}}, {"p", {{10, "p iy"}}}, {"m", {{10, "eh m"}}}}},
      // one w ah n (1): 3 w-ah (glide before vowel, skips ah-n), 4 ah-n.
      // dollar d aa l er (1 0): as dollars -> d aa | l er.
      {"$1", "one dollar", {{"one", {{10, "w ah n"}}}, {"dollar", {{10, "d aa"}, {0, "l er"}}}}},
      // thirteenth th er t iy n th (1 1): 2 th-er and t-iy, 3 iy-n (skips
      // n-th), 4 n-th; er-t stays free -> th er | t iy n th, both primary.
      {"13th", "thirteenth", {{"thirteenth", {{10, "th er"}, {10, "t iy n th"}}}}},
      // page p ey jh (1): 2 p-ey, 4 ey-jh.
      {"p. 5", "page five", {{"page", {{10, "p ey jh"}}}, {"five", {{10, "f ay v"}}}}},
      // The before apple (ae p ax l, 1 0: 2 p-ax, 4 ax-l -> ae | p ax l),
      // whose first phone is a vowel: its ax becomes iy. stays s t ey z (1):
      // 2 t-ey, 4 ey-z, 5 s-t -> one primary syllable, where t after s
      // before ey becomes 202.
      {"The apple stays.",
       "The apple stays.",
       {{"The", {{0, "dh iy"}}}, {"apple", {{10, "ae"}, {0, "p ax l"}}}, {"stays", {{10, "s 202 ey z"}}}}},
  };
  return cases;
}

// What a hand case's one record holds, laid out as the append writes it:
// one boundary first; per word its units (text on the first unit, the
// word's end and length 0 on the others), then the word boundary (0xFE
// 0xFF with the phone-set flag 1, 0xFF with 0); at the end a last 0xFF
// goes and the list ends with one 0xFE; 0xFE 0xFF are 0 1 (flag 1) or
// 100 101 (flag 0).
struct HandRecord {
  std::vector<uint16_t> wordFirstUnit, wordUnitCount;
  std::vector<uint16_t> unitTextPos, unitTextLen, unitInfo, unitPhoneStart, unitPhoneCount;
  std::vector<uint16_t> phones;
};

inline HandRecord ExpectHandRecord(const HandCase& c, uint8_t phoneSetFlag) {
  const uint16_t kept = phoneSetFlag == 1 ? 0 : 100;
  const uint16_t dropped = phoneSetFlag == 1 ? 1 : 101;
  HandRecord h;
  h.phones.push_back(kept);
  uint16_t pos = 0;
  for (const HandWord& w : c.words) {
    const auto len = static_cast<uint16_t>(std::string(w.text).size());
    h.wordFirstUnit.push_back(static_cast<uint16_t>(h.unitInfo.size()));
    h.wordUnitCount.push_back(static_cast<uint16_t>(w.units.size()));
    for (size_t u = 0; u < w.units.size(); ++u) {
      const std::vector<uint16_t> codes = OutCodes(w.units[u].phones);
      h.unitTextPos.push_back(u == 0 ? pos : static_cast<uint16_t>(pos + len));
      h.unitTextLen.push_back(u == 0 ? len : 0);
      h.unitInfo.push_back(w.units[u].info);
      h.unitPhoneStart.push_back(static_cast<uint16_t>(h.phones.size()));
      h.unitPhoneCount.push_back(static_cast<uint16_t>(codes.size()));
      h.phones.insert(h.phones.end(), codes.begin(), codes.end());
    }
    if (phoneSetFlag == 1) h.phones.push_back(kept);
    h.phones.push_back(dropped);
    pos = static_cast<uint16_t>(pos + len + 1);
  }
  h.phones.pop_back();
  if (h.phones.back() != kept) h.phones.push_back(kept);
  return h;
}

// Compares a record with a hand case field by field.
inline void ExpectHandRecordEq(const TfeSentence& r, const HandCase& c, uint8_t phoneSetFlag) {
  const HandRecord h = ExpectHandRecord(c, phoneSetFlag);
  auto first = [](const uint16_t* a, size_t n) { return std::vector<uint16_t>(a, a + n); };
  EXPECT_EQ(NormText(r), c.norm);
  EXPECT_EQ(r.nNormTextChars, std::string(c.norm).size());
  ASSERT_EQ(r.nWordCount, h.wordFirstUnit.size());
  ASSERT_EQ(r.nUnitCount, h.unitInfo.size());
  ASSERT_LE(r.nPhoneCount, kTfeMaxPhones);
  EXPECT_EQ(first(r.anWordFirstUnit, r.nWordCount), h.wordFirstUnit);
  EXPECT_EQ(first(r.anWordUnitCount, r.nWordCount), h.wordUnitCount);
  EXPECT_EQ(first(r.anUnitTextPos, r.nUnitCount), h.unitTextPos);
  EXPECT_EQ(first(r.anUnitTextLen, r.nUnitCount), h.unitTextLen);
  EXPECT_EQ(first(r.anUnitInfo, r.nUnitCount), h.unitInfo);
  EXPECT_EQ(first(r.anUnitPhoneStart, r.nUnitCount), h.unitPhoneStart);
  EXPECT_EQ(first(r.anUnitPhoneCount, r.nUnitCount), h.unitPhoneCount);
  EXPECT_EQ(first(r.anPhone, r.nPhoneCount), h.phones);
}

// Every hand case read as one record without a flag, equal to its hand
// values.
inline void ExpectHandCases(EnglishFrontEnd& fe) {
  for (const HandCase& c : HandCases()) {
    SCOPED_TRACE(c.input);
    const EnglishFrontEnd::Read read = fe.ReadText(c.input);
    EXPECT_TRUE(read.ended);
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.codes[0], 0);
    ExpectHandRecordEq(read.records[0], c, 1);
  }
}

}  // namespace Corvane::TextFrontEnd::Testing
