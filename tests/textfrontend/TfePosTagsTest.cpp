// Tags and ambiguity classes: every class name is its tags' names joined by
// ",", membership agrees with the rows, and the cases the affix conditions
// lean on.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "textfrontend/english/TfePosTags.h"

namespace Corvane::TextFrontEnd {
namespace {

// An empty text gives no parts at all, not one empty part, because the first getline already
// fails.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  return parts;
}

TEST(TfePosTags, TagNamesAreTheTreebankSetWithOfAndNull) {
  EXPECT_STREQ(TfeTagName(0), "PoS_Null");
  const struct {
    uint8_t code;
    const char* name;
  } cases[] = {{kTfeTagCC, "SM_E_CC"},   {kTfeTagEX, "SM_E_EX"},   {kTfeTagNN, "SM_E_NN"},
               {kTfeTagNNS, "SM_E_NNS"}, {kTfeTagOF, "SM_E_OF"},   {kTfeTagVB, "SM_E_VB"},
               {kTfeTagWRB, "SM_E_WRB"}, {kTfeTagSYM, "SM_E_SYM"}, {kTfeTagJJ, "SM_E_JJ"}};
  for (const auto& c : cases) EXPECT_STREQ(TfeTagName(c.code), c.name) << int(c.code);
  std::set<std::string> names;
  // Tag 0 is included, so the set reaches kTfeTagCount + 1 names just when no two tags share one.
  for (uint32_t tag = 0; tag <= kTfeTagCount; ++tag) names.insert(TfeTagName(tag));
  EXPECT_EQ(names.size(), kTfeTagCount + 1);
  // Codes past the last tag fall back to the name of tag 0 instead of a null pointer.
  EXPECT_STREQ(TfeTagName(34), "PoS_Null");
  EXPECT_STREQ(TfeTagName(255), "PoS_Null");
}

TEST(TfePosTags, EveryClassIsNamedByItsTagsAndMembershipFollowsTheRow) {
  std::set<std::vector<uint8_t>> sets;
  for (uint32_t cls = 0; cls < kTfeClassCount; ++cls) {
    SCOPED_TRACE(cls);
    const TfeAmbiguityClass* row = TfeClassRow(cls);
    // Fatal, since the row is read right after; the count is checked next because it bounds the
    // copy out of the fixed tag array.
    ASSERT_NE(row, nullptr);
    ASSERT_LE(row->count, kTfeClassMaxTags);
    std::vector<uint8_t> tags(row->tags, row->tags + row->count);
    // The sorted order gives each tag set one spelling, so the set below finds a repeated class by
    // comparing vectors. It also fixes the order of the names in the class name.
    EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));
    EXPECT_TRUE(sets.insert(tags).second) << "a class repeats an earlier tag set";
    std::vector<std::string> expected;
    for (uint8_t tag : tags) expected.push_back(TfeTagName(tag));
    // Class 0 has a name of its own, which is not the join of its tags.
    if (cls == 0) {
      EXPECT_STREQ(TfeClassName(0), "PoS_Null");
    } else {
      EXPECT_EQ(Split(TfeClassName(cls)), expected);
    }
    // Goes two codes past the last tag to check that these are refused too. Tag 0 marks no tag and
    // must not be a member of any class, whatever the row holds.
    for (uint32_t tag = 0; tag <= kTfeTagCount + 2; ++tag) {
      const bool member = tag != 0 && std::find(tags.begin(), tags.end(), tag) != tags.end();
      EXPECT_EQ(TfeClassHasTag(cls, tag), member) << tag;
    }
  }
  // Rows spot-checked by name.
  EXPECT_STREQ(TfeClassName(1), "SM_E_NN");
  EXPECT_STREQ(TfeClassName(36), "SM_E_JJ,SM_E_NN,SM_E_VB");
  EXPECT_STREQ(TfeClassName(98), "SM_E_JJ,SM_E_NN,SM_E_VB,SM_E_VBD,SM_E_VBN");
  EXPECT_STREQ(TfeClassName(100), "SM_E_OF");
  EXPECT_STREQ(TfeClassName(142), "SM_E_JJ,SM_E_NN,SM_E_VB,SM_E_VBN");
}

TEST(TfePosTags, ClassesTheAffixConditionsAskAbout) {
  // The tags are written out here instead of being read from the rows. The test above follows the
  // table and would accept a changed row; this one fails if a class the affix conditions rely on
  // gains or loses a tag.
  const struct {
    uint32_t cls;
    std::vector<uint8_t> tags;
  } cases[] = {
      {0, {}},
      {79, {kTfeTagJJ, kTfeTagNN, kTfeTagRB, kTfeTagVB}},
      {44, {kTfeTagJJ, kTfeTagNN, kTfeTagRB}},
      {13, {kTfeTagNN, kTfeTagVB}},
      {4, {kTfeTagNNS}},
      {36, {kTfeTagJJ, kTfeTagNN, kTfeTagVB}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls);
    for (uint32_t tag = 0; tag <= kTfeTagCount; ++tag) {
      const bool member = std::find(c.tags.begin(), c.tags.end(), tag) != c.tags.end();
      EXPECT_EQ(TfeClassHasTag(c.cls, tag), member) << tag;
    }
  }
  // A stem of class 13 passes the plural s through its NN pair and becomes
  // class 4, which holds NNS alone.
  EXPECT_TRUE(TfeClassHasTag(13, kTfeTagNN));
  EXPECT_STREQ(TfeClassName(4), "SM_E_NNS");
}

TEST(TfePosTags, ClassesPastTheTableHoldNoTag) {
  // 142 is still a named class above, and 143 is the first number tried without a row. The larger
  // values check that the lookup is bounded far past the table, also beyond one byte.
  for (uint32_t cls : {143u, 150u, 158u, 255u, 100000u}) {
    EXPECT_EQ(TfeClassRow(cls), nullptr);
    // The name falls back to the null name although the row is a null pointer, so a caller can
    // print it without a check.
    EXPECT_STREQ(TfeClassName(cls), "PoS_Null");
    for (uint32_t tag = 0; tag <= kTfeTagCount; ++tag) EXPECT_FALSE(TfeClassHasTag(cls, tag));
  }
}

}  // namespace
}  // namespace Corvane::TextFrontEnd
