// Parameter texts, the strict integer parser, the digit writer and the
// byte-string compare.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engines/runtime/EngineParamText.h"

namespace Corvane::Engines {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A key runs to the next '=' and its value to the next comma, so a comma met before any '='
// belongs to the key: "a=1,,b=2" gives the keys "a" and ",b". Only the first '=' splits, which
// leaves "=v" as the value of "k==v", and a tail without '=' yields no item but is no error.
TEST(EngineParamList, SplitsTextsAsTheEnginesWriteThem) {
  struct Case {
    const char* text;
    Pairs items;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"a=1,", {{"a", "1"}}},
      {"a", {}},
      {"a=,b=2", {{"a", ""}, {"b", "2"}}},
      {"a = 1, b=2", {{"a", "1"}, {"b", "2"}}},
      {"k==v", {{"k", "=v"}}},
      {",b=2", {{",b", "2"}}},
      {"a=1,,b=2", {{"a", "1"}, {",b", "2"}}},
      {"a=1,tail", {{"a", "1"}}},
      {"=", {{"", ""}}},
      {"a=1,=2", {{"a", "1"}, {"", "2"}}},
      // Spaces go wherever they stand; other white space stays.
      {" v ad_ spe ech = 5 0 ,\tx=\n1 ", {{"vad_speech", "50"}, {"\tx", "\n1"}}},
      {"aqc_modules=AqcVadMod#AqcPropCalcMod", {{"aqc_modules", "AqcVadMod#AqcPropCalcMod"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParamItem items[4];
    // -1 is no possible count, so a parser that returned 0 without storing one would fail even on
    // the empty text.
    int32_t count = -1;
    ASSERT_EQ(RtParseParamList(c.text, items, 4, &count), 0);
    ASSERT_EQ(count, static_cast<int32_t>(c.items.size()));
    for (int32_t i = 0; i < count; ++i) {
      EXPECT_EQ(items[i].key, c.items[static_cast<size_t>(i)].first);
      EXPECT_EQ(items[i].value, c.items[static_cast<size_t>(i)].second);
    }
  }
}

// A null text has a code of its own, apart from the 3 that a null count gives.
TEST(EngineParamList, NullTextGives332AndLeavesTheCount) {
  ParamItem items[1];
  int32_t count = 12;
  EXPECT_EQ(RtParseParamList(nullptr, items, 1, &count), 332);
  EXPECT_EQ(count, 12);
  EXPECT_EQ(RtParseParamList("a=1", items, 1, nullptr), 3);
}

// Bounds: keys up to 31 characters, values up to 299, items up to the
// array's capacity. Beyond them the text is refused and nothing is written
// past the array (the guard items behind it stay untouched).
TEST(EngineParamList, RefusesTextsBeyondItsBounds) {
  const std::string key31(31, 'k');
  const std::string value299(299, 'v');
  struct Case {
    const char* name;
    std::string text;
    int32_t capacity;
    int32_t result;
    int32_t count;
  };
  // Lengths count after spaces are dropped: the row with spaces still holds 31 letters plus one
  // and is refused. The 40 letters without '=' never become a key, so the key bound does not touch
  // them. The count column matters only where the result is 0.
  const std::vector<Case> cases = {
      {"key of 31", key31 + "=1", 2, 0, 1},
      {"key of 32", key31 + "k=1", 2, 3, 0},
      {"key of 32 made of spaces and letters", " " + key31 + " k =1", 2, 3, 0},
      {"key of 40 without '=' at the end", "a=1," + std::string(40, 'k'), 2, 0, 1},
      {"value of 299", "a=" + value299, 2, 0, 1},
      {"value of 300", "a=" + value299 + "v", 2, 3, 0},
      {"value of 300 before a comma", "a=" + value299 + "v,b=1", 2, 3, 0},
      {"items up to capacity", "a=1,b=2", 2, 0, 2},
      {"one item too many", "a=1,b=2,c=3", 2, 3, 0},
      {"capacity 0", "a=1", 0, 3, 0},
      {"capacity 0, no item", "abc", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The guard lies right behind the array, so a third item would land in it and disturb the 0x5A
    // fill.
    struct Guarded {
      ParamItem items[2];
      ParamItem guard;
    } store;
    std::memset(&store, 0x5A, sizeof store);
    int32_t count = -1;
    ASSERT_LE(c.capacity, 2);
    EXPECT_EQ(RtParseParamList(c.text.c_str(), store.items, c.capacity, &count), c.result);
    if (c.result == 0) {
      EXPECT_EQ(count, c.count);
    } else {
      // A refusal leaves the count alone even when earlier items were good, as in "a=1,b=2,c=3"
      // with room for two.
      EXPECT_EQ(count, -1);
    }
    const auto* guard = reinterpret_cast<const uint8_t*>(&store.guard);
    for (size_t i = 0; i < sizeof store.guard; ++i) ASSERT_EQ(guard[i], 0x5A) << "byte " << i;
    // Below capacity 2 the first entry past the stated capacity is still inside the array, so the
    // guard alone would not show a write to it.
    if (c.capacity < 2) {
      const auto* unused = reinterpret_cast<const uint8_t*>(&store.items[c.capacity]);
      for (size_t i = 0; i < sizeof(ParamItem); ++i) ASSERT_EQ(unused[i], 0x5A) << "byte " << i;
    }
  }
}

// An empty text and a lone '-' count as 0. The limit is on the value, not on the digits: twenty
// digits with ten leading zeros still give 2147483647.
TEST(EngineParseInt, AcceptsOnlyAnOptionallyNegativeRunOfDigitsIn32Bits) {
  struct Case {
    const char* text;
    int32_t result;
    int32_t value;
  };
  const std::vector<Case> cases = {
      {"-12", 0, -12},
      {"0", 0, 0},
      {"000123", 0, 123},
      {"", 0, 0},
      {"-", 0, 0},
      {"2147483647", 0, INT32_MAX},
      {"-2147483648", 0, INT32_MIN},
      {"00000000002147483647", 0, INT32_MAX},
      {"1 2", 3, 0},
      {"+5", 3, 0},
      {"12a", 3, 0},
      {"--1", 3, 0},
      {"1-", 3, 0},
      {" 1", 3, 0},
      {"2147483648", 3, 0},
      {"-2147483649", 3, 0},
      // Wrapped modulo 2^32 this would be 100 and pass every range check.
      {"4294967396", 3, 0},
      {"99999999999999999999999", 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t value = 77;
    EXPECT_EQ(RtParseInt(c.text, &value), c.result);
    EXPECT_EQ(value, c.result == 0 ? c.value : 77);
  }
  int32_t value = 0;
  EXPECT_EQ(RtParseInt(nullptr, &value), 3);
  EXPECT_EQ(RtParseInt("1", nullptr), 3);
}

// The magnitude of INT32_MIN, 2147483648, does not fit an int32_t, so the digits cannot come from
// a plain signed negation.
TEST(EngineIntToStr, WritesDigitsWithoutSignOrTerminator) {
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {1250, "1250"}, {0, "0"}, {7, "7"}, {10, "10"}, {INT32_MAX, "2147483647"},
      {-45, "45"}, {INT32_MIN, "2147483648"},
  };
  for (const auto& [value, digits] : cases) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    const int32_t written = RtIntToStr(value, buffer);
    ASSERT_EQ(written, static_cast<int32_t>(digits.size())) << value;
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(written)), digits);
    // The '#' fill right after the last digit must survive, which shows that no terminator was
    // written.
    EXPECT_EQ(buffer[written], '#');
  }
}

// The result is exactly -1, 0 or 1, not a byte difference, and a text that is a prefix of the
// other sorts first.
TEST(EngineStrCmp, ComparesAsSignedCharacters) {
  struct Case {
    const char* a;
    const char* b;
    int32_t result;
  };
  const std::vector<Case> cases = {
      {"abc", "abc", 0}, {"", "", 0}, {"abd", "abc", 1}, {"abc", "abd", -1},
      {"ab", "abc", -1}, {"abc", "ab", 1},
      // 0xE4 is negative as a signed character: below 'a'.
      {"\xE4", "a", -1}, {"a", "\xE4", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(RtStrCmp(c.a, c.b), c.result) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace Corvane::Engines
