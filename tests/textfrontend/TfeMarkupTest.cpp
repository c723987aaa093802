// Markup tags: recognition among the runs that the real readers give (a
// small window model in the test adds the runs as the text analysis does
// and calls the two recognisers after each one), the text analysis's own
// tag actions, and the markup module's tag table heard through a recording
// listener. Texts are written in UTF-8 and turned into the input code page
// and into the expected internal (GBK) bytes by iconv.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TfeReaderTestKit.h"
#include "textfrontend/TfeKeys.h"
#include "textfrontend/TfeMarkup.h"
#include "textfrontend/TfeMarkupModule.h"
#include "textfrontend/TfeRecordingModule.h"

namespace Corvane::TextFrontEnd::Testing {
namespace {

constexpr uint32_t kOn = 0xFFFFFFFFu;

// The characters the crafted tables hold, beside ASCII.
const char* const kGbkChars =
    "中文好［］＝（），：′’＇｀∶θāáǎàēéěèīíǐìōóǒòūúǔùǖǘǚǜüê";
const char* const kBig5Chars = "中文";

std::vector<CodePair> Pairs(const char* charset, const char* chars) {
  std::vector<CodePair> pairs;
  const auto units = IconvConvert("UTF-16LE", "UTF-8", Utf8(chars));
  Bytes codes;
  // One character at a time: each must be a two-byte code of `charset`.
  for (size_t i = 0; units && i + 1 < units->size(); i += 2) {
    const Bytes unit{(*units)[i], (*units)[i + 1]};
    const auto code = IconvConvert(charset, "UTF-16LE", unit);
    EXPECT_TRUE(code && code->size() == 2) << charset;
    if (code && code->size() == 2) {
      pairs.push_back({static_cast<uint32_t>(unit[0] | (unit[1] << 8)), (*code)[0], (*code)[1]});
    }
  }
  return pairs;
}

Tools::DictKit MarkupKit() {
  std::vector<RangeEntry> entries;
  for (const CodePair& p : Pairs("GBK", kGbkChars)) entries.push_back({p.codePoint - 0x80, p.lead, p.trail});
  Tools::DictKit kit;
  kit.MainSection()
      .ModeZeroRuleSection()
      .Section(kTfeGbkTwoByteGuid, TwoByteTable(Pairs("GBK", kGbkChars)))
      .Section(kTfeBig5MainGuid, TwoByteTable(Pairs("CP950", kBig5Chars)))
      .Section(kTfeRangeTableGuids[6], SparseRangeTable(0x80, entries));
  return kit;
}

Bytes Gbk(const std::string& utf8) {
  const auto bytes = IconvConvert("GBK", "UTF-8", Utf8(utf8.c_str()));
  EXPECT_TRUE(bytes) << utf8;
  return bytes.value_or(Bytes{});
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct WindowRun {
  uint8_t runClass;
  Bytes text;
  uint32_t sourceStart;
  uint32_t sourceEnd;
};

// "class:text" with the text decoded from GBK, or in hex where it is no GBK.
std::string Show(const WindowRun& run) {
  std::string shown = std::to_string(run.runClass) + ":";
  const auto utf8 = IconvConvert("UTF-8", "GBK", run.text);
  if (utf8) return shown + std::string(utf8->begin(), utf8->end());
  static const char* hex = "0123456789ABCDEF";
  for (uint8_t b : run.text) {
    shown += "\\x";
    shown += hex[b >> 4];
    shown += hex[b & 15];
  }
  return shown;
}

std::vector<std::string> Shown(const std::vector<WindowRun>& runs) {
  std::vector<std::string> out;
  for (const WindowRun& run : runs) out.push_back(Show(run));
  return out;
}

// The text analysis's window, as far as the recognisers see it.
struct Window {
  uint8_t text[kTfeWindowBytes] = {};
  uint16_t used = 0;
  uint16_t held = 0;
  uint8_t head = 0;
  uint8_t count = 0;
  uint8_t runClass[kTfeWindowRuns] = {};
  uint16_t start[kTfeWindowRuns] = {};
  uint16_t length[kTfeWindowRuns] = {};
  uint32_t sourceStart[kTfeWindowRuns] = {};
  uint32_t sourceEnd[kTfeWindowRuns] = {};
  uint8_t runLanguage[kTfeWindowRuns] = {};
  TfeRunList View() {
    return TfeRunList{text, &used, &held, &head, &count, runClass, start, length, sourceStart, sourceEnd,
                      runLanguage};
  }
};

struct Analysis {
  std::vector<WindowRun> runs;
  std::vector<HeardEvent> heard;
  uint16_t codePage = 0;
};

// Reads `input` in `codePage` run by run into a window: a run starts a new
// entry unless it continues one of its class (symbols always start one);
// after each run the tone-mark form (four runs or more) and, with markup
// on, tag recognition (two runs or more) are tried, and a recognised tag's
// action is applied.
Analysis Analyse(ReaderHarness& h, uint16_t codePage, const Bytes& input, bool markup = true,
                 uint32_t languageMask = 0) {
  Analysis result;
  Recorder recorder;
  TfeListener record{Recorder::Listen, &recorder, nullptr};
  TfeListener* chain = &record;
  h.Start(codePage, input);
  Window w;
  TfeRunList list = w.View();
  while (kTfeWindowBytes - (w.used + w.held) >= 2 && w.head + w.count < kTfeWindowRuns) {
    const uint32_t position = h.Pos();
    uint32_t got = kTfeWindowBytes - (w.used + w.held);
    const uint8_t runClass = TfeReaderSwitchReadRun(h.instance, w.text + w.used + w.held, &got);
    if (runClass == 0 || got == 0) break;
    const uint32_t last = w.head + w.count - 1u;
    if (w.count == 0 || runClass == kTfeClassSymbol || w.runClass[last] != runClass) {
      const uint32_t i = w.head + w.count;
      w.runClass[i] = runClass;
      w.start[i] = static_cast<uint16_t>(w.used + w.held);
      w.length[i] = static_cast<uint16_t>(got);
      w.sourceStart[i] = position;
      ++w.count;
    } else {
      w.length[last] = static_cast<uint16_t>(w.length[last] + got);
    }
    w.held = static_cast<uint16_t>(w.held + got);
    w.sourceEnd[w.head + w.count - 1u] = h.Pos();
    if (w.count >= 4) TfeFindToneAnnotation(&list);
    if (markup && w.count >= 2 && TfeFindMarkupTag(&list) != 0) {
      TfeApplyMarkupTagAction(h.instance->pEnv, &list, &chain, &h.instance->readerSwitch, languageMask);
    }
  }
  uint32_t bytes = 0;
  for (uint32_t i = w.head; i < w.head + w.count; ++i) {
    EXPECT_EQ(w.start[i], w.used + bytes) << "runs are contiguous";
    bytes += w.length[i];
    result.runs.push_back({w.runClass[i], Bytes(w.text + w.start[i], w.text + w.start[i] + w.length[i]),
                           w.sourceStart[i], w.sourceEnd[i]});
  }
  EXPECT_EQ(bytes, w.held) << "held bytes match the runs";
  result.heard = recorder.heard;
  result.codePage = TfeReaderSwitchGetCodePage(&h.instance->readerSwitch);
  return result;
}

class TfeMarkupTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(h.code, kTfeOk); }
  ReaderHarness h{MarkupKit()};
};

// Text that looks like a tag but fails recognition keeps its runs; a tag
// becomes one class-1 run.
TEST_F(TfeMarkupTest, TagForms) {
  const struct {
    const char* input;
    std::vector<std::string> runs;
  } cases[] = {
      {"[b1]", {"1:［b1］"}},
      {"［b1］", {"1:［b1］"}},
      {"[B1]", {"2:［", "5:B", "3:1", "2:］"}},
      {"[w]", {"1:［w］"}},
      {"[w1]", {"2:［", "5:w", "3:1", "2:］"}},
      {"[wx]", {"2:［", "5:wx", "2:］"}},
      {"[l]", {"2:［", "5:l", "2:］"}},
      {"[lx]", {"1:［lx］"}},
      {"[x5]", {"1:［x5］"}},
      {"[p3]", {"1:［p3］"}},
      {"[e7]", {"1:［e7］"}},
      {"[d]", {"1:［d］"}},
      {"[b]", {"2:［", "5:b", "2:］"}},
      {"[a1]", {"2:［", "5:a", "3:1", "2:］"}},
      {"[u]", {"2:［", "5:u", "2:］"}},
      {"[]", {"1:［］"}},
      {"[me10]", {"1:［me10］"}},
      {"[mc5]", {"1:［mc5］"}},
      {"[mx5]", {"2:［", "5:mx", "3:5", "2:］"}},
      {"[bb1]", {"2:［", "5:bb", "3:1", "2:］"}},
      {"[b 1]", {"2:［", "5:b", "2:　", "3:1", "2:］"}},
      {"[=word]", {"1:［＝word］"}},
      {"[=hao3]", {"1:［＝hao3］"}},
      {"[=haoxyz3]", {"1:［＝haoxyz3］"}},
      {"[=haoxyzw3]", {"2:［", "2:＝", "5:haoxyzw", "3:3", "2:］"}},
      {"[=hao12]", {"2:［", "2:＝", "5:hao", "3:12", "2:］"}},
      {"[[b1]", {"2:［", "1:［b1］"}},
      {"a[b1]b", {"5:a", "1:［b1］", "5:b"}},
      {"[b1", {"2:［", "5:b", "3:1"}},
      {"b1]", {"5:b", "3:1", "2:］"}},
      {"[=((hh ax)0) ((l ow)1)]", {"1:［＝（（hh　ax）0）　（（l　ow）1）］"}},
      // zz is no phone, the space no phonetic symbol, and the digit 3 no
      // stress: none of these is a tag.
      {"[=((hh zz)0)]", {"2:［", "2:＝", "2:（", "2:（", "5:hh", "2:　", "5:zz", "2:）", "3:0", "2:）", "2:］"}},
      {"[=((hh)3)]", {"2:［", "2:＝", "2:（", "2:（", "5:hh", "2:）", "3:3", "2:）", "2:］"}},
      {"[=((aar)1)]", {"2:［", "2:＝", "2:（", "2:（", "5:aar", "2:）", "3:1", "2:）", "2:］"}},
      {"[=((l ow)1)]", {"1:［＝（（l　ow）1）］"}},
      // A form that fails leaves its symbols as they were.
      {"[=a:3]", {"2:［", "2:＝", "5:a", "2:：", "3:3", "2:］"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shown(Analyse(h, 936, Gbk(c.input)).runs), c.runs) << c.input;
  }
}

// [=word] takes fewer than 101 letters.
TEST_F(TfeMarkupTest, WordTagOfAHundredLetters) {
  const std::string hundred(100, 'k');
  const Analysis a = Analyse(h, 936, Gbk("[=" + hundred + "]"));
  ASSERT_EQ(a.runs.size(), 1u);
  EXPECT_EQ(Show(a.runs[0]), "1:［＝" + hundred + "］");
  const Analysis b = Analyse(h, 936, Gbk("[=" + hundred + "k]"));
  EXPECT_EQ(Shown(b.runs), (std::vector<std::string>{"2:［", "2:＝", "5:" + hundred + "k", "2:］"}));
}

// At most 11 runs between the brackets: '＝' and ten passing runs make a
// tag, one more run does not.
TEST_F(TfeMarkupTest, BracketPairOfTwelveRunsIsNoTag) {
  const Analysis eleven = Analyse(h, 936, Gbk("[=a'a'a'a'a']"));
  ASSERT_EQ(eleven.runs.size(), 1u);
  EXPECT_EQ(eleven.runs[0].runClass, kTfeClassMarkup);
  const Analysis twelve = Analyse(h, 936, Gbk("[=a'a'a'a'a'a]"));
  ASSERT_EQ(twelve.runs.size(), 14u);
  Bytes joined;
  for (const WindowRun& run : twelve.runs) {
    EXPECT_NE(run.runClass, kTfeClassMarkup);
    joined = Cat(joined, run.text);
  }
  EXPECT_EQ(joined, Gbk("［＝a＇a＇a＇a＇a＇a］"));
}

// The phonetic-symbol rewrites of the forms with '＝': each symbol becomes
// its phonetic byte and a space.
TEST_F(TfeMarkupTest, PhoneticSymbolsAreRewritten) {
  const struct {
    const char* symbol;
    uint8_t first;
    uint8_t second;
  } cases[] = {
      {"′", 0xCD, ' '}, {"’", 0xCD, ' '}, {"＇", 0xCD, ' '}, {"｀", 0xCD, ' '}, {"∶", 0xCF, ' '},
      {"：", 0xCF, ' '}, {"θ", 0xCC, ' '}, {"（", ' ', ' '},  {"）", ' ', ' '},  {"，", 0xCE, ' '},
  };
  const Bytes open = Gbk("［＝");
  const Bytes close = Gbk("］");
  for (const auto& c : cases) {
    const std::string input = std::string("[=ax") + c.symbol + "]";
    const Analysis a = Analyse(h, 936, Gbk(input));
    ASSERT_EQ(a.runs.size(), 1u) << input;
    EXPECT_EQ(a.runs[0].runClass, kTfeClassMarkup);
    EXPECT_EQ(a.runs[0].text, Cat(Cat(open, Bytes{'a', 'x', c.first, c.second}), close)) << input;
    EXPECT_EQ(a.runs[0].sourceStart, 0u);
    EXPECT_EQ(a.runs[0].sourceEnd, Gbk(input).size());
  }
  // Longer forms: every run after '＝' passes, each symbol is rewritten.
  const Analysis a = Analyse(h, 936, Gbk("[=a'b,c]"));
  ASSERT_EQ(a.runs.size(), 1u);
  EXPECT_EQ(a.runs[0].text, Cat(Cat(open, Bytes{'a', 0xCD, ' ', 'b', 0xCE, ' ', 'c'}), close));
}

// With markup off tags stay text; the tone-mark form is read anyway.
TEST_F(TfeMarkupTest, MarkupOff) {
  EXPECT_EQ(Shown(Analyse(h, 936, Gbk("[b1]"), false).runs),
            (std::vector<std::string>{"2:［", "5:b", "3:1", "2:］"}));
  EXPECT_EQ(Shown(Analyse(h, 936, Gbk("[lx]"), false).runs), (std::vector<std::string>{"2:［", "5:lx", "2:］"}));
  EXPECT_EQ(Shown(Analyse(h, 936, Gbk("中[=hǎo]"), false).runs), (std::vector<std::string>{"6:中", "1:［＝hao3］"}));
}

// ［＝hǎo］ after Chinese text: every tone letter of the table, written in
// UTF-8 here and turned into GBK by iconv.
TEST_F(TfeMarkupTest, ToneLetters) {
  const struct {
    const char* letters;
    char letter;
  } rows[] = {{"āáǎà", 'a'}, {"ēéěè", 'e'}, {"īíǐì", 'i'}, {"ōóǒò", 'o'}, {"ūúǔù", 'u'}, {"ǖǘǚǜ", 'v'}};
  for (const auto& row : rows) {
    const auto units = IconvConvert("UTF-16LE", "UTF-8", Utf8(row.letters));
    ASSERT_TRUE(units && units->size() == 8);
    for (uint32_t tone = 0; tone < 4; ++tone) {
      const Bytes unit{(*units)[2 * tone], (*units)[2 * tone + 1]};
      const auto utf8 = IconvConvert("UTF-8", "UTF-16LE", unit);
      const std::string input = "中[=h" + std::string(utf8->begin(), utf8->end()) + "o]";
      const std::string tag = std::string("1:［＝h") + row.letter + "o" + char('1' + tone) + "］";
      EXPECT_EQ(Shown(Analyse(h, 936, Gbk(input)).runs), (std::vector<std::string>{"6:中", tag})) << input;
    }
  }
  const struct {
    const char* input;
    std::vector<std::string> runs;
  } cases[] = {
      {"中[=ü]", {"6:中", "1:［＝v5］"}},
      {"中[=ǎ]", {"6:中", "1:［＝a3］"}},
      {"中[=ǎo]", {"6:中", "1:［＝ao3］"}},
      {"中[=hǎ]", {"6:中", "1:［＝ha3］"}},
      {"中[=zhuǎng]", {"6:中", "1:［＝zhuang3］"}},
      {"中［＝nǐ］", {"6:中", "1:［＝ni3］"}},
      // ê has no rewrite; without Chinese text right before, or with the
      // '［' first, it is no annotation.
      {"中[=hê]", {"6:中", "2:［", "2:＝", "5:h", "2:ê", "2:］"}},
      {"a[=hǎo]", {"5:a", "2:［", "2:＝", "5:h", "2:ǎ", "5:o", "2:］"}},
      {"[=hǎo]", {"2:［", "2:＝", "5:h", "2:ǎ", "5:o", "2:］"}},
      {"中[=hǎoǎ]", {"6:中", "2:［", "2:＝", "5:h", "2:ǎ", "5:o", "2:ǎ", "2:］"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shown(Analyse(h, 936, Gbk(c.input)).runs), c.runs) << c.input;
  }
}

TEST(TfeToneLetterRewrite, Table) {
  uint8_t letter = 0;
  uint8_t digit = 0;
  ASSERT_TRUE(TfeToneLetterRewrite(0xA8, 0xBB, &letter, &digit));  // ɑ
  EXPECT_EQ(letter, 'a');
  EXPECT_EQ(digit, '5');
  EXPECT_FALSE(TfeToneLetterRewrite(0xA8, 0xBA, &letter, &digit));  // ê
  EXPECT_FALSE(TfeToneLetterRewrite(0xA8, 0xA0, &letter, &digit));
  EXPECT_FALSE(TfeToneLetterRewrite(0xA8, 0xBC, &letter, &digit));
  EXPECT_FALSE(TfeToneLetterRewrite(0xA7, 0xA1, &letter, &digit));
}

// A pinyin reading [=hao3] right after Chinese text whose input took more
// bytes than its internal text (UTF-8), or whose '［' did, gets a class-6
// run DF C0 in front that takes the last two input bytes before the tag.
TEST_F(TfeMarkupTest, PinyinReadingAfterWideChineseText) {
  const auto utf8 = [](const char* text) { return Utf8(text); };
  const Bytes tag = Gbk("［＝hao3］");
  const Bytes prefix{0xDF, 0xC0};
  {
    const Analysis a = Analyse(h, 65001, utf8("中[=hao3]"));
    ASSERT_EQ(a.runs.size(), 3u);
    EXPECT_EQ(a.runs[0].runClass, kTfeClassHanzi);
    EXPECT_EQ(a.runs[1].runClass, kTfeClassHanzi);
    EXPECT_EQ(a.runs[1].text, prefix);
    EXPECT_EQ(a.runs[1].sourceStart, 1u);
    EXPECT_EQ(a.runs[1].sourceEnd, 3u);
    EXPECT_EQ(a.runs[2].runClass, kTfeClassMarkup);
    EXPECT_EQ(a.runs[2].text, tag);
    EXPECT_EQ(a.runs[2].sourceStart, 3u);
    EXPECT_EQ(a.runs[2].sourceEnd, 10u);
  }
  {
    // GBK: the Chinese run took 2 bytes for its 2, the '［' one or two.
    for (const char* input : {"中[=hao3]", "中［=hao3］"}) {
      const Analysis a = Analyse(h, 936, Gbk(input));
      EXPECT_EQ(Shown(a.runs), (std::vector<std::string>{"6:中", "1:［＝hao3］"})) << input;
    }
    // UTF-8 without Chinese text before, and with a one-byte '［'.
    EXPECT_EQ(Shown(Analyse(h, 65001, utf8("a[=hao3]")).runs), (std::vector<std::string>{"5:a", "1:［＝hao3］"}));
    EXPECT_EQ(Shown(Analyse(h, 65001, utf8("[=hao3]")).runs), (std::vector<std::string>{"1:［＝hao3］"}));
    // A three-byte '［' takes the prefix even after Latin text (its span
    // within that of the run before) or as the first run (an empty span).
    const Analysis a = Analyse(h, 65001, utf8("a［=hao3]"));
    EXPECT_EQ(Shown(a.runs), (std::vector<std::string>{"5:a", "6:\xE5\x91\x83", "1:［＝hao3］"}));
    ASSERT_EQ(a.runs.size(), 3u);
    EXPECT_EQ(a.runs[1].text, prefix);
    EXPECT_EQ(a.runs[1].sourceStart, 0u);
    EXPECT_EQ(a.runs[1].sourceEnd, 1u);
    const Analysis first = Analyse(h, 65001, utf8("［=hao3]"));
    ASSERT_EQ(first.runs.size(), 2u);
    EXPECT_EQ(first.runs[0].text, prefix);
    EXPECT_EQ(first.runs[0].sourceStart, 0u);
    EXPECT_EQ(first.runs[0].sourceEnd, 0u);
    EXPECT_EQ(first.runs[1].text, tag);
    EXPECT_EQ(first.runs[1].sourceStart, 0u);
  }
}

// [cN] switches the input code page at the byte after the tag and leaves no
// run; the text after it is read in the new code page.
TEST_F(TfeMarkupTest, CodePageTags) {
  const auto utf16 = IconvConvert("UTF-16LE", "UTF-8", Utf8("中文"));
  const auto big5 = IconvConvert("CP950", "UTF-8", Utf8("中文"));
  ASSERT_TRUE(utf16 && big5);
  const struct {
    const char* tag;
    Bytes after;
    uint16_t codePage;
  } cases[] = {
      {"[c0]", Gbk("中文"), 936}, {"[c1]", *big5, 950}, {"[c2]", Gbk("中文"), 936}, {"[c3]", *utf16, 1200},
  };
  for (const auto& c : cases) {
    const Bytes input = Cat(Gbk(c.tag), c.after);
    const Analysis a = Analyse(h, 936, input);
    EXPECT_EQ(a.codePage, c.codePage) << c.tag;
    ASSERT_EQ(a.runs.size(), 1u) << c.tag;
    EXPECT_EQ(Show(a.runs[0]), "6:中文") << c.tag;
    EXPECT_EQ(a.runs[0].sourceStart, 4u);
    EXPECT_EQ(a.runs[0].sourceEnd, input.size());
  }
  // Big5 bytes read as GBK are other characters: the switch made the
  // difference above.
  EXPECT_NE(Shown(Analyse(h, 936, *big5).runs), (std::vector<std::string>{"6:中文"}));
  // N out of range: no switch, and the tag still leaves no run.
  const Analysis a = Analyse(h, 936, Gbk("[c5]中"));
  EXPECT_EQ(a.codePage, 936);
  EXPECT_EQ(Shown(a.runs), (std::vector<std::string>{"6:中"}));
  // Only the 6-byte form acts: [c] is no tag, [c12] is one that stays.
  EXPECT_EQ(Shown(Analyse(h, 936, Gbk("[c12]")).runs), (std::vector<std::string>{"1:［c12］"}));
}

struct Heard {
  const char* key;
  uint32_t number;
  std::vector<uint8_t> vector;  // the three bytes of a language vector
};

std::vector<Heard> Copy(const std::vector<HeardEvent>& events) {
  std::vector<Heard> out;
  for (const HeardEvent& e : events) {
    std::vector<uint8_t> vector;
    if (e.pointer != nullptr) {
      const auto* p = static_cast<const uint8_t*>(e.pointer);
      vector.assign(p, p + 3);
    }
    out.push_back({e.key, e.number, vector});
  }
  return out;
}

void ExpectHeard(const std::vector<Heard>& heard, const std::vector<Heard>& expected, const std::string& what) {
  ASSERT_EQ(heard.size(), expected.size()) << what;
  for (size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i].key, expected[i].key) << what << " event " << i;
    EXPECT_EQ(heard[i].number, expected[i].number) << what << " event " << i;
    EXPECT_EQ(heard[i].vector, expected[i].vector) << what << " event " << i;
  }
}

// The tags that the text analysis acts on itself, with their events and
// what stays of the markup run.
TEST_F(TfeMarkupTest, TagActions) {
  // Language sections of N = 10 (bit 22), N = 15 (bit 17) and N = 0 or 32
  // (bit 0) are present.
  const uint32_t mask = (1u << 22) | (1u << 17) | 1u;
  const struct {
    const char* input;
    std::vector<std::string> runs;
    std::vector<Heard> heard;
  } cases[] = {
      {"[i1]", {"0:"}, {{kTfeKeyPinyinInput, kOn, {}}}},
      {"[i0]", {"0:"}, {{kTfeKeyPinyinInput, 0, {}}}},
      {"[d]", {"1:［d］"}, {{kTfeKeyPinyinInput, 0, {}}}},
      {"[j1]", {"1:［j1］"}, {{kTfeKeyTaiwanTextRules, kOn, {}}}},
      {"[j0]", {"1:［j0］"}, {{kTfeKeyTaiwanTextRules, 0, {}}}},
      {"[m10]", {"1:［m10］"}, {{kTfeKeyHongKongRules, 0, {}}, {kTfeKeyTaiwanTextRules, kOn, {}}}},
      {"[me15]", {"1:［me15］"}, {{kTfeKeyHongKongRules, kOn, {}}, {kTfeKeyTaiwanTextRules, 0, {}}}},
      {"[mc32]", {"1:［mc32］"}, {{kTfeKeyHongKongRules, 0, {}}, {kTfeKeyTaiwanTextRules, 0, {}}}},
      {"[m0]", {"1:［m0］"}, {{kTfeKeyHongKongRules, 0, {}}, {kTfeKeyTaiwanTextRules, 0, {}}}},
      {"[m50]", {"1:［m50］"}, {{kTfeKeyHongKongRules, 0, {}}, {kTfeKeyTaiwanTextRules, 0, {}}}},
      {"[m22]", {"1:［m22］"}, {}},
      {"[m49]", {"1:［m49］"}, {}},
      {"[b1]", {"1:［b1］"}, {}},
      {"[i12]", {"1:［i12］"}, {}},
  };
  for (const auto& c : cases) {
    const Analysis a = Analyse(h, 936, Gbk(c.input), true, mask);
    EXPECT_EQ(Shown(a.runs), c.runs) << c.input;
    ExpectHeard(Copy(a.heard), c.heard, c.input);
  }
  // [iN] keeps the tag's source span in its empty run.
  const Analysis a = Analyse(h, 936, Gbk("ab[i1]"));
  ASSERT_EQ(a.runs.size(), 2u);
  EXPECT_EQ(a.runs[1].sourceStart, 2u);
  EXPECT_EQ(a.runs[1].sourceEnd, 6u);
}

TEST(TfeMarkupTagWeight, WhatTheRunsAdded) {
  const Bytes b1 = Gbk("［b1］");
  const Bytes hao = Gbk("［＝hao3］");
  // ［ and ］ weigh 1 each, letters and digits 1 a byte, ＝ 1.
  EXPECT_EQ(TfeMarkupTagWeight(b1.data(), static_cast<uint32_t>(b1.size())), 4u);
  EXPECT_EQ(TfeMarkupTagWeight(hao.data(), static_cast<uint32_t>(hao.size())), 7u);
  EXPECT_EQ(TfeMarkupTagWeight(b1.data(), 2), 0u);
}

Bytes TagBytes(const char* content) { return Gbk(std::string("［") + content + "］"); }

// Every tag of the module's table, heard through a recording listener.
TEST(TfeMarkupModule, TagTable) {
  const std::vector<uint8_t> any = {0xFF, 0x01, 0x01};
  const std::vector<uint8_t> chinese = {0x00, 0x01, 0x01};
  const std::vector<uint8_t> english = {0x01, 0x01, 0x01};
  const std::vector<uint8_t> englishOnly = {0x01, 0x01, 0x02};
  const uint8_t defaultUserMode = 2;
  const struct {
    const char* tag;
    std::vector<Heard> heard;
  } cases[] = {
      {"b0", {{kTfeKeyReadPunctuation, 0, {}}}},
      {"b1", {{kTfeKeyReadPunctuation, kOn, {}}}},
      {"b2", {}},
      {"b7", {}},
      {"d",
       {{kTfeKeyReadPunctuation, 0, {}},
        {kTfeKeyStyle, 1, {}},
        {kTfeKeyNumberStrategy, 0, {}},
        {kTfeKeyNameReading, 0, {}},
        {kTfeKeyGivenProsody, 0, {}},
        {kTfeKeyWordPronunciation, 0, {}},
        {kTfeKeyUserMode, defaultUserMode, {}}}},
      {"e0", {}}, {"e3", {}}, {"e7", {}},
      {"f0", {{kTfeKeyStyle, 0, {}}}},
      {"f2", {{kTfeKeyStyle, 2, {}}}},
      {"f3", {}},
      {"g0", {{kTfeKeyLanguage, 0, any}}},
      {"g1", {{kTfeKeyLanguage, 0, chinese}, {kTfeKeyInternalLanguage, 0, chinese}}},
      {"g2", {{kTfeKeyLanguage, 0, english}, {kTfeKeyInternalLanguage, 0, english}}},
      {"g3", {{kTfeKeyLanguage, 0, englishOnly}, {kTfeKeyInternalLanguage, 0, englishOnly}}},
      {"g4", {}},
      {"h0", {{kTfeKeyWordPronunciation, 0, {}}}},
      {"h2", {{kTfeKeyWordPronunciation, 2, {}}}},
      {"h3", {}},
      {"j0", {{kTfeKeyTaiwanRules, 0, {}}}},
      {"j1", {{kTfeKeyTaiwanRules, kOn, {}}}},
      {"j2", {}},
      {"k0", {{kTfeKeyUserMode, 0, {}}}},
      {"k3", {{kTfeKeyUserMode, 3, {}}}},
      {"k4", {}},
      {"n0", {{kTfeKeyNumberStrategy, 0, {}}}},
      {"n2", {{kTfeKeyNumberStrategy, 2, {}}}},
      {"n3", {}},
      {"o0", {{kTfeKeyEnglishZero, 1, {}}}},
      {"o1", {{kTfeKeyEnglishZero, 0, {}}}},
      {"o2", {}},
      {"r0", {{kTfeKeyNameReading, 0, {}}}},
      {"r1", {{kTfeKeyNameReading, kOn, {}}}},
      {"r2", {}},
      {"w", {{kTfeKeyDisableL3, 0, {}}}},
      {"w1", {}},
      {"y0", {{kTfeKeyChineseOne, 0, {}}}},
      {"y1", {{kTfeKeyChineseOne, 1, {}}}},
      {"y2", {}},
      {"z0", {{kTfeKeyGivenProsody, 0, {}}}},
      {"z1", {{kTfeKeyGivenProsody, kOn, {}}}},
      {"z2", {}},
      // Taken and ignored: letters without an entry, the wrong length.
      {"lx", {}}, {"x5", {}}, {"p3", {}}, {"c1", {}}, {"i1", {}}, {"m10", {}}, {"b10", {}},
      {"", {}}, {"=hao3", {}}, {"=word", {}},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    TfeListener record{Recorder::Listen, &recorder, nullptr};
    TfeListener* chain = &record;
    TfeBlock block;
    ResEnv* env = Evaluation::YatArenaInit(block.data(), kTfeBlockBytes);
    const Bytes text = TagBytes(c.tag);
    EXPECT_EQ(TfeMarkupSendTagEvents(env, &chain, defaultUserMode, text.data(), static_cast<uint32_t>(text.size())),
              kOn)
        << c.tag;
    ExpectHeard(Copy(recorder.heard), c.heard, c.tag);
  }
}

// A listener that clears the status stops the tag's events.
TEST(TfeMarkupModule, ClearedStatusStops) {
  const struct {
    const char* tag;
    uint32_t clearAt;
  } cases[] = {{"d", 1}, {"d", 4}, {"d", 7}, {"g2", 1}, {"g2", 2}, {"b1", 1}, {"w", 1}};
  for (const auto& c : cases) {
    Recorder recorder;
    recorder.clearAt = c.clearAt;
    TfeListener record{Recorder::Listen, &recorder, nullptr};
    TfeListener* chain = &record;
    TfeBlock block;
    ResEnv* env = Evaluation::YatArenaInit(block.data(), kTfeBlockBytes);
    const Bytes text = TagBytes(c.tag);
    EXPECT_EQ(TfeMarkupSendTagEvents(env, &chain, 0, text.data(), static_cast<uint32_t>(text.size())), 0u)
        << c.tag;
    EXPECT_EQ(recorder.heard.size(), c.clearAt) << c.tag;
  }
}

// The module as the router sees it: it takes request kind 1 at priority 2,
// its session takes markup runs only and answers 0 after a cleared status;
// module and session give the arena back.
TEST(TfeMarkupModule, ModuleAndSession) {
  Recorder recorder;
  TfeListener record{Recorder::Listen, &recorder, nullptr};
  TfeListener* chain = &record;
  TfeBlock block;
  ResEnv* env = Evaluation::YatArenaInit(block.data(), kTfeBlockBytes);
  const uint32_t freeBytes = Evaluation::YatArenaFreeBytes(env->arena);
  const uint8_t defaultUserMode = 1;
  TfeProcessingModule* module = TfeMarkupModuleCreate(env, &chain, &defaultUserMode);
  ASSERT_NE(module, nullptr);
  for (uint32_t kind = 0; kind < 16; ++kind) {
    EXPECT_EQ(module->ops->canHandle(env, module, static_cast<TfeRequestKind>(kind), 0), kind == 1 ? 2 : 0);
  }
  TfeSession* session = module->ops->openSession(env, module);
  ASSERT_NE(session, nullptr);
  uint8_t scratch[8] = {};
  session->ops->begin(env, session, scratch, sizeof(scratch));
  const Bytes d = TagBytes("d");
  const Bytes b1 = TagBytes("b1");
  EXPECT_EQ(session->ops->process(env, session, TfeRunKind::kSymbol, b1.data(), 6), 0u);
  EXPECT_EQ(session->ops->process(env, session, TfeRunKind::kChinese, b1.data(), 6), 0u);
  EXPECT_TRUE(recorder.heard.empty());
  EXPECT_EQ(session->ops->process(env, session, TfeRunKind::kMarkup, b1.data(), 6), kOn);
  EXPECT_EQ(session->ops->process(env, session, TfeRunKind::kMarkup, d.data(), 5), kOn);
  ASSERT_EQ(recorder.heard.size(), 8u);
  EXPECT_EQ(recorder.heard[0].key, kTfeKeyReadPunctuation);
  EXPECT_EQ(recorder.heard[0].number, kOn);
  EXPECT_EQ(recorder.heard[7].key, kTfeKeyUserMode);
  EXPECT_EQ(recorder.heard[7].number, defaultUserMode);
  recorder.clearAt = 9;
  EXPECT_EQ(session->ops->process(env, session, TfeRunKind::kMarkup, b1.data(), 6), 0u);
  env->status = 1;
  session->ops->end(env, session);
  session->ops->release(env, session);
  module->ops->release(env, module);
  EXPECT_EQ(Evaluation::YatArenaFreeBytes(env->arena), freeBytes);
}

TEST(TfeMarkupModule, CreateWithoutRoom) {
  TfeBlock block;
  ResEnv* env = Evaluation::YatArenaInit(block.data(), kTfeBlockBytes);
  while (Evaluation::YatArenaAllocTop(Evaluation::kYatArenaAlign, env->arena) != nullptr) {
  }
  TfeListener* chain = nullptr;
  const uint8_t mode = 0;
  EXPECT_EQ(TfeMarkupModuleCreate(env, &chain, &mode), nullptr);
  EXPECT_EQ(env->status, 0u);
}

}  // namespace
}  // namespace Corvane::TextFrontEnd::Testing

namespace Corvane::TextFrontEnd::Testing {
namespace {

// Through the whole front-end: the instance's text analysis recognises the
// tag and the router hands it to the markup module, whose events a listener
// at the end of the chain hears.
class TfeMarkupInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    package.bytes = MarkupKit().Build();
    resource = package.Resource();
    ASSERT_EQ(TfeCreate(&instance, block.data(), &resource), kTfeOk);
    tail = instance->pListeners;
    while (tail->next != nullptr) tail = tail->next;
    tail->next = &record;
  }
  void TearDown() override {
    if (instance != nullptr) {
      tail->next = nullptr;
      EXPECT_EQ(TfeDestroy(instance), kTfeOk);
    }
  }
  // The values of `key` heard while `text` (GBK) is read to its end; the
  // records' source texts go to `source`.
  std::vector<uint32_t> Read(const Bytes& text, const char* key, Bytes* source = nullptr) {
    recorder.heard.clear();
    TfeStartParam param{};
    param.codePageSelector = 0;
    param.phoneSetFlag = 1;
    param.text = text.data();
    param.textBytes = static_cast<uint16_t>(text.size());
    EXPECT_EQ(TfeStart(instance, &param), kTfeOk);
    TfeSentence record{};
    for (uint32_t guard = 0; guard < 64; ++guard) {
      const uint16_t flags = TfeNext(instance, &record);
      if (flags == kTfeEndOfText) break;
      EXPECT_EQ(flags & 0xFFu, 0u);
      if (source != nullptr) source->insert(source->end(), record.abSrcText, record.abSrcText + record.nSrcTextLen);
    }
    std::vector<uint32_t> values;
    for (const HeardEvent& e : recorder.heard) {
      if (e.key == key) values.push_back(e.number);
    }
    return values;
  }
  void Notify(const char* key, uint32_t value) {
    TfeNotify(instance->pEnv, &instance->pListeners, key, TfeNumber(value));
  }

  TfeBlock block;
  Evaluation::Testing::MemPackage package;
  SoundUtility::OrvuResource resource{};
  TfeInstance* instance = nullptr;
  Recorder recorder;
  TfeListener record{Recorder::Listen, &recorder, nullptr};
  TfeListener* tail = nullptr;
};

TEST_F(TfeMarkupInstanceTest, AsciiAndFullWidthBracketsReadPunctuation) {
  EXPECT_EQ(Read(Gbk("中[b1]文"), kTfeKeyReadPunctuation), (std::vector<uint32_t>{kOn}));
  EXPECT_EQ(Read(Gbk("中［b1］文"), kTfeKeyReadPunctuation), (std::vector<uint32_t>{kOn}));
  EXPECT_EQ(Read(Gbk("中[B1]文"), kTfeKeyReadPunctuation), (std::vector<uint32_t>{}));
  EXPECT_EQ(Read(Gbk("[o0]"), kTfeKeyEnglishZero), (std::vector<uint32_t>{1}));
  // The router's reset at the start of the run sends -1 first.
  EXPECT_EQ(Read(Gbk("[w]"), kTfeKeyDisableL3), (std::vector<uint32_t>{kOn, 0}));
  EXPECT_EQ(Read(Gbk("[e5][x5][p3][lx]"), kTfeKeySoundEffect), (std::vector<uint32_t>{}));
  Notify(kTfeKeyMarkup, 0);
  EXPECT_EQ(Read(Gbk("中[b1]文"), kTfeKeyReadPunctuation), (std::vector<uint32_t>{}));
  Notify(kTfeKeyMarkup, 1);
  EXPECT_EQ(Read(Gbk("中[b1]文"), kTfeKeyReadPunctuation), (std::vector<uint32_t>{kOn}));
}

TEST_F(TfeMarkupInstanceTest, CodePageTagLeavesNoText) {
  const auto big5 = IconvConvert("CP950", "UTF-8", Utf8("中文"));
  ASSERT_TRUE(big5);
  Bytes source;
  Read(Cat(Gbk("[c1]"), *big5), kTfeKeyState, &source);
  EXPECT_EQ(source, Gbk("中文"));
}

}  // namespace
}  // namespace Corvane::TextFrontEnd::Testing

namespace Corvane::TextFrontEnd::Testing {
namespace {

// The runs that the text analysis hands the router, seen by a recording
// module in the place of the processing modules.
std::vector<std::string> RoutedRuns(const Bytes& text, bool pinyinInput) {
  std::vector<std::string> log;
  TfeRecordingModule recording(&log, "r");
  TfeProcessingModule* modules[1] = {recording.Module()};
  TfeCreateSeams seams{};
  seams.modules = modules;
  seams.moduleCount = 1;
  TfeBlock block;
  Evaluation::Testing::MemPackage package;
  package.bytes = MarkupKit().Build();
  const SoundUtility::OrvuResource resource = package.Resource();
  TfeInstance* instance = nullptr;
  EXPECT_EQ(TfeCreateWith(&instance, block.data(), &resource, &seams), kTfeOk);
  if (instance == nullptr) return {};
  // Chinese (the default is English, where no session takes Chinese or
  // pinyin runs).
  EXPECT_EQ(TfeSetParam(instance, 256, 1), kTfeOk);
  TfeNotify(instance->pEnv, &instance->pListeners, kTfeKeyPinyinInput, TfeNumber(pinyinInput ? kOn : 0));
  TfeStartParam param{};
  param.phoneSetFlag = 1;
  param.text = text.data();
  param.textBytes = static_cast<uint16_t>(text.size());
  EXPECT_EQ(TfeStart(instance, &param), kTfeOk);
  TfeSentence record{};
  for (uint32_t guard = 0; guard < 64 && TfeNext(instance, &record) != kTfeEndOfText; ++guard) {
  }
  EXPECT_EQ(TfeDestroy(instance), kTfeOk);
  std::vector<std::string> runs;
  for (const SeenRun& run : recording.runs) {
    if (run.kind == 1 || run.kind == 3 || run.kind == 9) {
      runs.push_back(Show({run.kind, Bytes(run.text.begin(), run.text.end()), 0, 0}));
    }
  }
  return runs;
}

TEST(TfeMarkupRouted, TagsAndPinyinReachTheRouter) {
  // A tag goes to the router where it stands in the text.
  EXPECT_EQ(RoutedRuns(Gbk("中[b1]文"), false), (std::vector<std::string>{"3:中", "1:［b1］", "3:文"}));
  EXPECT_EQ(RoutedRuns(Gbk("中文[=hǎo]"), false), (std::vector<std::string>{"3:中文", "1:［＝hao3］"}));
  // With pinyin input on, syllables with tone digits or tone marks are
  // pinyin runs (kind 9); the space between goes on as Chinese text.
  EXPECT_EQ(RoutedRuns(Gbk("ni3 hao3"), true), (std::vector<std::string>{"9:ni3", "3:　", "9:hao3"}));
  EXPECT_EQ(RoutedRuns(Gbk("nǐ"), true), (std::vector<std::string>{"9:ni3"}));
}

}  // namespace
}  // namespace Corvane::TextFrontEnd::Testing
