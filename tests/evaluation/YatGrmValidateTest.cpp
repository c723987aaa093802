// The check of a compiled grammar handed back by the host: a grammar laid
// out by hand is accepted (also with a word table shorter than its room,
// as the rebuild to text words leaves it), and a table of mutated copies,
// one broken field each, is refused with 0x80000003; so is a grammar that
// the layer compiled, and copies of it with one field moved.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "YatGrmCompileKit.h"
#include "YatGrmHandGrammar.h"
#include "evaluation/grammar/YatGrmValidate.h"
#include "tools/cmulex/CmuImport.h"

using namespace Corvane::Evaluation;
using namespace YatGrmHand;

namespace {

const YatGrmLimits kLimits{kModels};

TEST(YatGrmValidate, AcceptsAHandLaidGrammar) {
  const std::vector<uint8_t> b = Build();
  YatGrmView v;
  ASSERT_EQ(YatGrmValidate(b.data(), static_cast<uint32_t>(b.size()), kLimits, &v), qvORVU_OK);
  EXPECT_EQ(v.totalSize, kTotal);
  EXPECT_EQ(v.tableOffset, 24u);
  EXPECT_EQ(v.tableSize, kTableSize);
  EXPECT_EQ(v.networkOffset, kNet);
  EXPECT_EQ(v.networkSize, kNetSize);
  EXPECT_EQ(v.sentenceCount, 2u);
  EXPECT_EQ(v.wordCount, 2u);
  EXPECT_EQ(v.phoneCount, 4u);
  EXPECT_EQ(v.unitCount, 2u);
  EXPECT_EQ(v.nodeCount, kNodes);
  EXPECT_EQ(v.arcCount, kArcs);

  // A longer buffer than the grammar is fine; the run-time links and the
  // build-time link fields are not looked at.
  std::vector<uint8_t> longer = b;
  longer.resize(b.size() + 100, 0xEE);
  Put32(longer, kNet + 28, 0x12345678);
  Put32(longer, NodeAt(2) + 28, 0x9ABCDEF0);
  Put32(longer, kSent + 12, 0x11111111);
  Put32(longer, kWord + 12, 0x22222222);
  EXPECT_EQ(YatGrmValidate(longer.data(), static_cast<uint32_t>(longer.size()), kLimits, nullptr), qvORVU_OK);
}

TEST(YatGrmValidate, AcceptsAWordTableShorterThanItsRoom) {
  const std::vector<uint8_t> b = Build(true);
  YatGrmView v;
  ASSERT_EQ(YatGrmValidate(b.data(), static_cast<uint32_t>(b.size()), kLimits, &v), qvORVU_OK);
  EXPECT_EQ(v.wordCount, 1u);
  EXPECT_EQ(v.phoneCount, 4u);
}

TEST(YatGrmValidate, ModelsAreCheckedAgainstTheLoadedSet) {
  const std::vector<uint8_t> b = Build();
  EXPECT_EQ(YatGrmValidate(b.data(), static_cast<uint32_t>(b.size()), YatGrmLimits{kModels}, nullptr), qvORVU_OK);
  EXPECT_EQ(YatGrmValidate(b.data(), static_cast<uint32_t>(b.size()), YatGrmLimits{kModels - 1}, nullptr),
            qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatGrmValidate(nullptr, kTotal, kLimits, nullptr), qvORVU_ERR_ARGUMENT);
}

TEST(YatGrmValidate, RefusesMutatedGrammars) {
  using Edit = std::function<void(std::vector<uint8_t>&, uint32_t&)>;
  // Moves the total and the network size together, so that only the named
  // field is off.
  const auto netSize = [](std::vector<uint8_t>& b, uint32_t size) {
    Put32(b, 20, size);
    Put32(b, 0, static_cast<uint32_t>(kNet + size));
  };
  const auto area = [](size_t head, uint32_t offset, uint32_t size) {
    return [=](std::vector<uint8_t>& b, uint32_t&) {
      Put32(b, kTable + head, offset);
      Put32(b, kTable + head + 4, size);
    };
  };
  const auto u16 = [](size_t at, uint32_t v) { return [=](std::vector<uint8_t>& b, uint32_t&) { Put16(b, at, v); }; };
  const auto u32 = [](size_t at, uint32_t v) { return [=](std::vector<uint8_t>& b, uint32_t&) { Put32(b, at, v); }; };
  const struct Case {
    std::string what;
    Edit edit;
    bool merged = false;  // edits the grammar with one text word
  } cases[] = {
      // Header words.
      {"shorter than the header", [](auto&, uint32_t& len) { len = 23; }},
      {"total beyond the length", [](auto&, uint32_t& len) { len = static_cast<uint32_t>(kTotal - 1); }},
      {"total not the parts' sum", u32(0, kTotal - 4)},
      {"total above the parts' sum", [](auto& b, uint32_t& len) { Put32(b, 0, kTotal + 4), len += 4, b.resize(len); }},
      {"no grammar mark (output block, command grammar)", u32(4, 0)},
      {"another mark", u32(4, 0x0132DC48)},
      {"table offset 28", u32(8, 28)},
      {"table size not the table's own size",
       [](auto& b, uint32_t&) { Put32(b, 12, kTableSize - 4), Put32(b, 16, kNet - 4), Put32(b, 0, kTotal - 4); }},
      {"table size not a multiple of 4",
       [](auto& b, uint32_t& len) {
         // Two bytes more in the table part, the network moved behind them.
         b.insert(b.begin() + kNet, 2, 0), len += 2;
         Put32(b, 12, kTableSize + 2), Put32(b, kTable, kTableSize + 2), Put32(b, 16, kNet + 2);
         Put32(b, 0, kTotal + 2);
       }},
      {"table size below its head",
       [](auto& b, uint32_t&) {
         Put32(b, 12, 360), Put32(b, kTable, 360), Put32(b, 16, 384), Put32(b, 0, 24 + 360 + kNetSize);
       }},
      {"network offset off", u32(16, kNet + 4)},
      {"network size shorter than its nodes and arcs", [=](auto& b, uint32_t&) { netSize(b, kNetSize - 12); }},
      {"table size wrapping the total in 32 bits",
       [](auto& b, uint32_t&) { Put32(b, 12, 0xFFFFFFFCu), Put32(b, 16, 0x14u); }},
      // Table areas.
      {"table's own size off", u32(kTable, kTableSize + 4)},
      {"appended text not at 364",
       [](auto& b, uint32_t&) {
         // Both sentences' appended text inside the 4 bytes: only the offset is off.
         Put32(b, kTable + 308, 368), Put32(b, kTable + 312, 4), Put16(b, kSent + 20 + 16, 0);
       }},
      {"an area not at a multiple of 4",
       [](auto& b, uint32_t&) {
         // The phone records moved with their offset, so that they read the same.
         std::memmove(&b[kPhone - 2], &b[kPhone], 112);
         Put32(b, kTable + 348, 466);
       },
       true},
      {"word area of part of a record", area(332, 420, 25), true},
      {"normalised text over the appended text", area(316, 368, 8)},
      {"appended text size not a multiple of 4", area(308, 364, 7)},
      {"sentence area not whole records", area(324, 380, 41)},
      {"no sentence",
       [](auto& b, uint32_t&) {
         for (const size_t head : {328, 336, 352, 360}) Put32(b, kTable + head, 0);
         for (size_t i = 1; i <= 4; ++i) Put16(b, NodeAt(i) + 6, 0xFFFF);
       }},
      {"word area not whole records", area(332, 420, 23)},
      {"word area over the phones", area(332, 420, 72)},
      {"phone area before the words end", area(348, 460, 112)},
      {"phone area not whole records", area(348, 468, 100)},
      {"unit area not whole records", area(356, 580, 16)},
      {"unit area past the table part", area(356, 580, 36)},
      {"unit area offset past the table part", area(356, 0xFFFFFFF0u, 24)},
      {"unit size wrapping in 32 bits", area(356, 580, 0xFFFFFFFCu)},
      // Sentence records.
      {"sentence 0 first word 1", u16(kSent + 0, 1)},
      {"sentence 1 over the words of sentence 0",
       [](auto& b, uint32_t&) {
         // Sentence 0 holds both words, sentence 1 starts again at word 0
         // with none: the counts add up and every word lies in sentence 0.
         Put16(b, kSent + 2, 2), Put16(b, kSent + 20, 0), Put16(b, kSent + 20 + 2, 0);
         Put16(b, kWord + 24 + 4, 0), Put16(b, kWord + 24 + 6, 1);
       }},
      {"sentence word count past the words", u16(kSent + 20 + 2, 2)},
      {"sentence index off", u16(kSent + 20 + 6, 0)},
      {"sentence normalised text past its area", u16(kSent + 20 + 8, 6)},
      {"sentence normalised length past its area", u16(kSent + 10, 9)},
      {"sentence appended text past its area", u16(kSent + 20 + 16, 5)},
      // Word records.
      {"word in a sentence that does not hold it",
       [](auto& b, uint32_t&) { Put16(b, kWord + 24 + 4, 0), Put16(b, kWord + 24 + 6, 1); }},
      {"word phones past the phone table", u16(kWord + 24 + 2, 3)},
      {"word first phone past the phone table", u16(kWord + 24 + 0, 4)},
      {"word sentence index past the sentences", u16(kWord + 24 + 4, 2)},
      {"word position off", u16(kWord + 24 + 6, 1)},
      {"word text past the normalised text", u16(kWord + 24 + 8, 6)},
      {"word text length past the normalised text", u16(kWord + 10, 9)},
      {"word units past the unit table", u16(kWord + 24 + 18, 2)},
      {"word first unit past the unit table", u16(kWord + 16, 2)},
      // Phone records.
      {"phone word index past the words", u16(kPhone + 28 * 3 + 4, 2)},
      {"modelled code 53", u32(kPhone + 28 * 1 + 8, 53)},
      {"reference code 53", u32(kPhone + 28 * 2 + 12, 53)},
      {"modelled code 201 (unmapped stop)", u32(kPhone + 8, 201)},
      // Network header.
      {"network size field off", u32(kNet + 0, kNetSize + 12)},
      {"node offset not 36", u32(kNet + 4, 40)},
      {"one node", u32(kNet + 8, 1)},
      {"arc count off", u32(kNet + 16, kArcs - 1)},
      {"entry past the nodes", u16(kNet + 20, 6)},
      {"exit past the nodes", u16(kNet + 22, 6)},
      {"entry equal to exit", u16(kNet + 20, 5)},
      {"background model past the set", u16(kNet + 26, kModels)},
      // Node and arc fields.
      {"first arc off", u32(NodeAt(2) + 0, 3)},
      {"arcs past the arc table", u16(NodeAt(4) + 4, 2)},
      {"node number off", u16(NodeAt(3) + 14, 2)},
      {"unit = phone count", u16(NodeAt(1) + 6, 4)},
      {"unit 0xFFFE", u16(NodeAt(1) + 6, 0xFFFE)},
      {"node phone 53", u16(NodeAt(2) + 8, 53)},
      {"boundary node phone 0xFFFF", u16(NodeAt(0) + 8, 0xFFFF)},
      {"model past the set", u16(NodeAt(3) + 10, kModels)},
      {"model -2", u16(NodeAt(3) + 10, 0xFFFE)},
      {"pause mark on a phone node", u16(NodeAt(1) + 16, 2)},
      {"arc source off", u16(ArcAt(2), 1)},
      {"arc target past the nodes", u16(ArcAt(4) + 2, 6)},
  };
  const std::vector<uint8_t> good = Build(), merged = Build(true);
  for (const Case& c : cases) {
    std::vector<uint8_t> b = c.merged ? merged : good;
    uint32_t length = static_cast<uint32_t>(b.size());
    c.edit(b, length);
    ASSERT_LE(length, b.size()) << c.what;
    YatGrmView v;
    v.totalSize = 0xABCD;
    EXPECT_EQ(YatGrmValidate(b.data(), length, kLimits, &v), qvORVU_ERR_ARGUMENT) << c.what;
    EXPECT_EQ(v.totalSize, 0xABCDu) << c.what << ": view written on refusal";
  }
}

// A grammar compiled from a paper sentence by the layer over the committed
// CMU subset: accepted, with the sentence's eight words in one sentence;
// every header word and every area field moved by one, and the first
// phone's word index, a node's phone and an arc's target pushed past their
// bounds, are refused.
TEST(YatGrmValidate, CompiledPaperSentence) {
  std::vector<uint8_t> package;
  Corvane::Tools::CmuPackageReport report;
  std::string error, warning;
  ASSERT_TRUE(Corvane::Tools::CmuBuildPackageFromFiles(AVU_CMU_SUBSET, AVU_LTS_TREES, &package, &report, &error,
                                                       &warning))
      << error;
  YatGrmKit::Compiler c(package);
  ASSERT_TRUE(c.ok);
  const std::string text = "Every morning my grandmother takes a long walk.";
  ASSERT_EQ(c.Compile(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size())).end,
            qvORVU_OK);
  const std::vector<uint8_t> good(c.layer.heldGrammar, c.layer.heldGrammar + c.layer.heldGrammarBytes);
  const YatGrmLimits limits{YatGrmKit::kKitModels};
  YatGrmView v;
  ASSERT_EQ(YatGrmValidate(good.data(), static_cast<uint32_t>(good.size()), limits, &v), qvORVU_OK);
  EXPECT_EQ(v.totalSize, good.size());
  EXPECT_EQ(v.sentenceCount, 1u);
  EXPECT_EQ(v.wordCount, 8u);
  EXPECT_GE(v.phoneCount, 8u);
  EXPECT_GE(v.nodeCount, v.phoneCount + 2);

  struct Mutation {
    std::string what;
    size_t at;
    bool wide;
    uint32_t value;
  };
  std::vector<Mutation> mutations;
  for (size_t w = 0; w < 6; ++w) {
    mutations.push_back({"header word " + std::to_string(w) + " + 1", 4 * w, true, Get32(good, 4 * w) + 1});
  }
  for (size_t field = 308; field < 364; field += 4) {
    if (field == 340 || field == 344) continue;  // no area there
    mutations.push_back({"table field " + std::to_string(field) + " + 1", 24 + field, true, Get32(good, 24 + field) + 1});
  }
  const size_t phoneArea = 24 + Get32(good, 24 + 348);
  mutations.push_back({"first phone's word index", phoneArea + 4, false, v.wordCount});
  const size_t net = v.networkOffset;
  mutations.push_back({"node 1 phone 53", net + 36 + 32 + 8, false, 53});
  mutations.push_back({"first arc's target", net + 36 + 32 * v.nodeCount + 2, false, v.nodeCount});
  for (const Mutation& m : mutations) {
    std::vector<uint8_t> b = good;
    if (m.wide) {
      Put32(b, m.at, m.value);
    } else {
      Put16(b, m.at, m.value);
    }
    EXPECT_EQ(YatGrmValidate(b.data(), static_cast<uint32_t>(b.size()), limits, nullptr), qvORVU_ERR_ARGUMENT)
        << m.what;
  }
}

}  // namespace
