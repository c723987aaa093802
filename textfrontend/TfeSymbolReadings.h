// The words that the router reads out in place of symbols: the numbered
// symbols of GBK row A2, the Greek letters of row A6, and the readings of
// mathematical, currency and other marks. Codes are internal GBK codes
// (lead byte in the high half); every text is GBK, written as escaped bytes
// because the compiler's execution character set is UTF-8 (a test decodes
// them through iconv). A hex escape that a digit or letter a-f follows is
// closed by splitting the literal.
#pragma once
#include <cstdint>

namespace Corvane::TextFrontEnd {

// One symbol and its two readings. A reading is cut at each space into the
// words that go on as runs of their own.
struct TfeSymbolReading {
  uint16_t code;
  const char* chinese;
  const char* english;
};

constexpr uint32_t kTfeSymbolReadingCount = 59;

// Searched from the top; the first row with the code wins. The English
// texts stand as the front-end has always read them ("dollor", "contor
// integral", "Eurodollar" included): the pronunciation of the words that
// follow depends on them.
inline constexpr TfeSymbolReading kTfeSymbolReadings[kTfeSymbolReadingCount] = {
    {0xA1AB, "\xd6\xc1", "to"},  // ～ 至
    {0xA1AC, "\xcb\xab\xca\xfa\xcf\xdf", "double vertical line"},  // ‖ 双竖线
    {0xA1C0, "\xd5\xfd\xb8\xba", "plus or minus"},  // ± 正负
    {0xA1C1, "\xb3\xcb", "multiply by"},  // × 乘
    {0xA1C2, "\xb3\xfd\xd2\xd4", "is divided by"},  // ÷ 除以
    {0xA1C4, "\xd3\xeb", "and"},  // ∧ 与
    {0xA1C5, "\xbb\xf2", "or"},  // ∨ 或
    {0xA1C6, "sigma", "sigma"},  // ∑ sigma
    {0xA1C7, "pi", "pi"},  // ∏ pi
    {0xA1C8, "\xb2\xa2", "union of"},  // ∪ 并
    {0xA1C9, "\xbd\xbb", "intersection of"},  // ∩ 交
    {0xA1CA, "\xca\xf4\xd3\xda", "element of"},  // ∈ 属于
    {0xA1CC, "\xd5\xfd\xc8\xb7", "right"},  // √ 正确
    {0xA1CD, "\xb4\xb9\xd6\xb1\xd3\xda", "perpendicular to"},  // ⊥ 垂直于
    {0xA1CE, "\xc6\xbd\xd0\xd0\xd3\xda", "is parallel with"},  // ∥ 平行于
    {0xA1CF, "\xbd\xc7", "angle"},  // ∠ 角
    {0xA1D0, "\xbb\xa1", "arc"},  // ⌒ 弧
    {0xA1D2, "\xbb\xfd\xb7\xd6", "integral"},  // ∫ 积分
    {0xA1D3, "\xce\xa7\xb5\xc0\xbb\xfd\xb7\xd6", "contor integral"},  // ∮ 围道积分
    {0xA1D4, "\xba\xe3\xb5\xc8\xd3\xda", "identically equal to"},  // ≡ 恒等于
    {0xA1D5, "\xc8\xab\xb5\xc8\xd3\xda", "approximately equal to"},  // ≌ 全等于
    {0xA1D6, "\xd4\xbc\xb5\xc8\xd3\xda", "is approximately equal to"},  // ≈ 约等于
    {0xA1D7, "\xcf\xe0\xcb\xc6\xd3\xda", "on the order of"},  // ∽ 相似于
    {0xA1D8, "\xd5\xfd\xb1\xc8\xd3\xda", "varies as"},  // ∝ 正比于
    {0xA1D9, "\xb2\xbb\xb5\xc8\xd3\xda", "is not equal to"},  // ≠ 不等于
    {0xA1DA, "\xb2\xbb\xd0\xa1\xd3\xda", "is not less than"},  // ≮ 不小于
    {0xA1DB, "\xb2\xbb\xb4\xf3\xd3\xda", "is not more than"},  // ≯ 不大于
    {0xA1DC, "\xd0\xa1\xd3\xda\xb5\xc8\xd3\xda", "is less than or equal to"},  // ≤ 小于等于
    {0xA1DD, "\xb4\xf3\xd3\xda\xb5\xc8\xd3\xda", "is more than or equal to"},  // ≥ 大于等于
    {0xA1DE, "\xce\xde\xc7\xee\xb4\xf3", "infinity"},  // ∞ 无穷大
    {0xA1DF, "\xd2\xf2\xce\xaa", "since"},  // ∵ 因为
    {0xA1E0, "\xcb\xf9\xd2\xd4", "hence"},  // ∴ 所以
    {0xA1E1, "\xd0\xdb\xd0\xd4", "male"},  // ♂ 雄性
    {0xA1E2, "\xb4\xc6\xd0\xd4", "female"},  // ♀ 雌性
    {0xA1E3, "\xb6\xc8", "degree"},  // ° 度
    {0xA1E4, "\xb7\xd6", "minute"},  // ′ 分
    {0xA1E5, "\xc3\xeb", "second"},  // ″ 秒
    {0xA1E6, "\xc9\xe3\xca\xcf\xb6\xc8", "degree centigrade"},  // ℃ 摄氏度
    {0xA1E7, "\xc3\xc0\xd4\xaa", "dollor"},  // ＄ 美元
    {0xA1E9, "\xb7\xd6", "cent"},  // ￠ 分
    {0xA1EA, "\xd3\xa2\xb0\xf7", "pound"},  // ￡ 英镑
    {0xA1EB, "\xc7\xa7\xb7\xd6\xba\xc5", "per mill"},  // ‰ 千分号
    {0xA1EC, "\xbd\xda", "section"},  // § 节
    {0xA1ED, "\xb5\xda", "number"},  // № 第
    {0xA1F7, "\xc8\xfd\xbd\xc7\xd0\xce", "triangle"},  // △ 三角形
    {0xA2E3, "\xc5\xb7\xd4\xaa", "Eurodollar"},  // (euro sign) 欧元
    {0xA3A3, "\xbe\xae\xba\xc5", "sharp"},  // ＃ 井号
    {0xA3A4, "\xbd\xf0\xb6\xee", "yuan"},  // ￥ 金额
    {0xA3A5, "\xb0\xd9\xb7\xd6\xba\xc5", "per cent"},  // ％ 百分号
    {0xA3A6, "\xba\xcd", "and"},  // ＆ 和
    {0xA3AA, "\xd0\xc7\xba\xc5", "asterisk"},  // ＊ 星号
    {0xA3AB, "\xbc\xd3", "plus"},  // ＋ 加
    {0xA3BC, "\xd0\xa1\xd3\xda", "is less than"},  // ＜ 小于
    {0xA3BD, "\xb5\xc8\xd3\xda", "is equal to"},  // ＝ 等于
    {0xA3BE, "\xb4\xf3\xd3\xda", "is more than"},  // ＞ 大于
    {0xA3C0, "at", "at"},  // ＠ at
    {0xA3DC, "\xb7\xb4\xd0\xb1\xb8\xdc", "backslash"},  // ＼ 反斜杠
    {0xA3DF, "\xcf\xc2\xbb\xae\xcf\xdf", "underline"},  // ＿ 下划线
    {0xA3FC, "\xca\xfa\xcf\xdf", "vertical line"},  // ｜ 竖线
};

// The ordinal words of 1 to 20, index 0 for 1.
constexpr uint32_t kTfeOrdinalWordCount = 20;
inline constexpr const char* kTfeOrdinalWords[kTfeOrdinalWordCount] = {
    "first",      "second",     "third",      "fourth",      "fifth",      "sixth",     "seventh",
    "eighth",     "ninth",      "tenth",      "eleventh",    "twelfth",    "thirteenth", "fourteenth",
    "fifteenth",  "sixteenth",  "seventeenth", "eighteenth", "nineteenth", "twentieth",
};

// The names of the 24 Greek letters in alphabet order, for the capitals
// A6A1-A6B8 and the small letters A6C1-A6D8 alike ("Lamda" as written).
constexpr uint32_t kTfeGreekLetterCount = 24;
inline constexpr const char* kTfeGreekNames[kTfeGreekLetterCount] = {
    "Alpha", "Beta", "Gamma",   "Delta", "Epsilon", "Zeta", "Eta",     "Theta", "Iota", "Kappa", "Lamda", "Mu",
    "Nu",    "Xi",   "Omicron", "Pi",    "Rho",     "Sigma", "Tau",    "Upsilon", "Phi", "Chi",  "Psi",   "Omega",
};

// A numbered symbol of row A2: its number and its form.
struct TfeNumberedSymbol {
  // 1-20.
  uint8_t number;
  // A2B1-A2C4, "1." to "20.": the router puts "。" before and "．" after.
  bool fullStop;
  // A2E5-A2EE, the parenthesised Chinese numbers: never an English ordinal.
  bool chineseNumber;
};

// The numbered symbol A2 `trail`: true and `*out` filled for A2A1-A2AA
// (small Roman numerals 1-10), A2B1-A2C4 (numbers with a full stop 1-20),
// A2C5-A2D8 (parenthesised numbers 1-20), A2D9-A2E2 (circled numbers 1-10),
// A2E5-A2EE (parenthesised Chinese numbers 1-10) and A2F1-A2FC (Roman
// numerals 1-12); false for every other code of the row.
bool TfeFindNumberedSymbol(uint8_t trail, TfeNumberedSymbol* out);

// The name of the Greek letter (lead, trail), or null for any other code.
const char* TfeGreekName(uint8_t lead, uint8_t trail);

// Hiragana A4A1-A4F3 and katakana A5A1-A5F6.
bool TfeIsKana(uint8_t lead, uint8_t trail);

// The first row of kTfeSymbolReadings with `code`, or null.
const TfeSymbolReading* TfeFindSymbolReading(uint16_t code);

}  // namespace Corvane::TextFrontEnd
