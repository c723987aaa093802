// The grammar layer over the real text front-end (the CMU package of the
// committed subset with the committed letter-to-sound trees), at the layer
// with the block that the API's grammar begin fills: the append limits and
// their messages, the word budget, another language, the compile's refusals,
// the header words against the format (24 + table part + network, the
// network's own 36 + 32 nodes + 12 arcs), the 267 notice, the id list, the
// allocation-failure sweep and the determinism of the bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "evaluation/EvalTestHost.h"
#include "evaluation/core/OrvuInstance.h"
#include "evaluation/grammar/YatGrmLayer.h"
#include "evaluation/grammar/YatGrmTables.h"
#include "evaluation/grammar/YatIdList.h"
#include "evaluation/network/YatNetwork.h"
#include "textfrontend/TfeSubsetPackage.h"

namespace Corvane::Evaluation::Testing {
namespace {

using TextFrontEnd::Testing::SubsetPackage;

// Every speech triphone maps to its centre's model.
const YatTriphoneTable* Triphones() {
  static std::vector<uint16_t> entries;
  static YatTriphoneTable table{nullptr, 0};
  if (entries.empty()) {
    entries.resize(kYatTriphoneEntries);
    for (uint32_t c = 0; c < 51; ++c)
      for (uint32_t i = 0; i < 51 * 51; ++i) entries[c * 51 * 51 + i] = static_cast<uint16_t>(c + 3);
    table = YatTriphoneTable{entries.data(), 60};
  }
  return &table;
}

uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// What the notify callback saw, apart from the heap-lock notices.
struct Seen {
  uint32_t code;
  uint32_t arg;
  std::string text;         // 261: the logged line
  uint32_t outputWord5;     // 267: the network-size word of the output block then
};

struct Recorder {
  std::vector<Seen> seen;
};
Recorder* gRecorder = nullptr;

int32_t RecordNotify(void*, void*, uint32_t code, uint32_t arg, void* data) {
  if (gRecorder == nullptr || code == kYatNoticeHeapEnter || code == kYatNoticeHeapLeave || code == 0) return 0;
  Seen s{code, arg, {}, 0xFFFFFFFFu};
  if (code == kYatNoticeLog && data != nullptr) {
    const YatGrmLogRecord* r = static_cast<const YatGrmLogRecord*>(data);
    s.text.assign(r->text, r->length);
  }
  if (code == kYatNoticeGrammar && data != nullptr) {
    // The table part lies 24 bytes into the output block.
    s.outputWord5 = U32(static_cast<const uint8_t*>(data) - kYatGrmHeaderBytes + 20);
  }
  gRecorder->seen.push_back(s);
  return 0;
}

// An instance with a grammar layer over the subset package. Every heap
// block comes from the host's allocator (no work memory), so its
// fail-at-k is the k-th YatHeapAlloc.
struct Layer {
  Layer() {
    gRecorder = &recorder;
    OrvuInitBlock block = host.Block(true, false);
    block.pfnNotify = &RecordNotify;
    EXPECT_EQ(YatCoreCreate(&instance, &block), qvORVU_OK);
    package.bytes = SubsetPackage();
    dictionary = package.Resource();
    layer = reinterpret_cast<YatGrmLayer*>(instance->grammarArea);
    std::memset(layer, 0, sizeof(YatGrmLayer));
    EXPECT_EQ(YatGrmCreate(instance, &dictionary, layer), qvORVU_OK);
    layer->compilerTable = Triphones();
  }
  ~Layer() {
    EXPECT_EQ(YatGrmDestroy(layer), 0u);
    YatCoreDestroy(instance);
    EXPECT_EQ(host.memory().OutstandingBlocks(), 0);
    EXPECT_FALSE(host.memory().UnknownFree());
    gRecorder = nullptr;
  }
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // What the API's grammar begin fills.
  YatGrmBlock ApiBlock() const {
    YatGrmBlock b{};
    b.mode = 1;
    b.kind = 1;
    b.option = instance->params.grammarOption;
    b.maxBytesPerAppend = 256;
    b.maxAppends = 1;
    b.wordBudget = instance->nModelFlag != 0 ? 30 : 64;
    return b;
  }
  OrvuCode Begin() {
    const YatGrmBlock b = ApiBlock();
    return YatGrmBegin(layer, &b);
  }
  OrvuCode Append(const std::string& text) {
    return YATGrammarAppend(layer, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
  }
  OrvuCode End() { return YatGrmEnd(layer, Triphones(), instance->nModelFlag); }
  OrvuCode Compile(const std::string& text) {
    OrvuCode rc = Begin();
    if (rc == qvORVU_OK) rc = Append(text);
    if (rc == qvORVU_OK) rc = End();
    return rc;
  }
  std::vector<uint8_t> Held() const {
    return layer->heldGrammar == nullptr ? std::vector<uint8_t>()
                                         : std::vector<uint8_t>(layer->heldGrammar,
                                                                layer->heldGrammar + layer->heldGrammarBytes);
  }
  std::vector<Seen> Notices(uint32_t code) const {
    std::vector<Seen> out;
    for (const Seen& s : recorder.seen)
      if (s.code == code) out.push_back(s);
    return out;
  }

  Recorder recorder;
  EvalTestHost host;
  MemPackage package;
  OrvuResource dictionary{};
  OrvuInstance* instance = nullptr;
  YatGrmLayer* layer = nullptr;
};

// `n` words of the subset, "to be or not" over and over, a clause of four
// words each (one record each: a record holds a few dozen words only),
// ending with a full stop.
std::string Words(uint32_t n) {
  static const char* const kCycle[] = {"to", "be", "or", "not"};
  std::string s;
  for (uint32_t i = 0; i < n; ++i) {
    if (i != 0) s += i % 4 == 0 ? ", " : " ";
    s += kCycle[i % 4];
  }
  return s + ".";
}

const std::string kText = "Hello world. It is a dog, not a cat.";

TEST(YatGrmLayer, BuffersFollowTheWordBudget) {
  EXPECT_EQ(YatGrmWorkBytes(64), 64u * 3240u + 40960u);
  EXPECT_EQ(YatGrmWorkBytes(30), 138160u);
  EXPECT_EQ(YatGrmWorkBytes(0xFFFF), 2048000u);
  EXPECT_EQ(YatGrmOutputBytes(64), 327680u);
  EXPECT_EQ(YatGrmOutputBytes(30), 153600u);
  EXPECT_EQ(YatGrmOutputBytes(0xFFFF), 3072000u);
}

// The append's limits: size, then the append count, each with its line.
TEST(YatGrmLayer, AppendLimitsAndTheirMessages) {
  std::string exact;
  while (exact.size() + 13 <= 256) exact += "Hello world. ";
  exact.resize(256, ' ');
  struct Case {
    const char* name;
    std::string first;
    bool second;  // a second append of kText after the first
    OrvuCode want;
    const char* message;
  } cases[] = {
      {"256 bytes", exact, false, qvORVU_OK, nullptr},
      {"257 bytes", exact + " ", false, qvORVU_ERR_ARGUMENT, kYatGrmSizeMessage},
      {"0 bytes", "", false, qvORVU_ERR_ARGUMENT, kYatGrmSizeMessage},
      {"second append", kText, true, qvORVU_ERR_STATE, kYatGrmTimesMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layer l;
    ASSERT_EQ(l.Begin(), qvORVU_OK);
    OrvuCode rc = l.Append(c.first);
    if (c.second) {
      ASSERT_EQ(rc, qvORVU_OK);
      rc = l.Append(kText);
    }
    EXPECT_EQ(rc, c.want);
    const std::vector<Seen> logs = l.Notices(kYatNoticeLog);
    if (c.message == nullptr) {
      EXPECT_TRUE(logs.empty());
      EXPECT_EQ(l.End(), qvORVU_OK);
    } else {
      ASSERT_EQ(logs.size(), 1u);
      EXPECT_EQ(logs[0].text, c.message);
    }
  }
  // A null text or layer, and no grammar begun, are refused without a line.
  Layer l;
  EXPECT_EQ(YATGrammarAppend(nullptr, reinterpret_cast<const uint8_t*>("a."), 2), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(l.Append(kText), qvORVU_ERR_STATE);
  ASSERT_EQ(l.Begin(), qvORVU_OK);
  EXPECT_EQ(YATGrammarAppend(l.layer, nullptr, 2), qvORVU_ERR_ARGUMENT);
  EXPECT_TRUE(l.Notices(kYatNoticeLog).empty());
}

// 64 words pass with the budget of 64, 65 do not; with the model flag the
// budget is 30.
TEST(YatGrmLayer, WordBudgetBoundsTheText) {
  struct Case {
    uint16_t modelFlag;
    uint32_t words;
    uint16_t budget;  // 0: the API's
    OrvuCode want;
  } cases[] = {{0, 64, 0, qvORVU_OK},  {0, 65, 0, qvORVU_ERR_ARGUMENT}, {0, 65, 65, qvORVU_OK},
               {1, 30, 0, qvORVU_OK},  {1, 31, 0, qvORVU_ERR_ARGUMENT}, {1, 31, 31, qvORVU_OK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flag " << c.modelFlag << ", " << c.words << " words, budget " << c.budget);
    Layer l;
    l.instance->nModelFlag = c.modelFlag;
    const std::string text = Words(c.words);
    ASSERT_LE(text.size(), 256u);
    YatGrmBlock b = l.ApiBlock();
    if (c.budget != 0) b.wordBudget = c.budget;
    ASSERT_EQ(YatGrmBegin(l.layer, &b), qvORVU_OK);
    EXPECT_EQ(l.Append(text), c.want);
    EXPECT_EQ(l.End(), c.want == qvORVU_OK ? qvORVU_OK : qvORVU_ERR_STATE);
  }
}

// The kept records must fit the work area with their nodes, and so must
// the slot of each read (also the read that finds the end): with a text
// buffer that leaves room for two slots, a text of one record is taken, one
// of two records is refused. A text buffer beyond the area is refused at
// begin.
TEST(YatGrmLayer, KeptRecordsMustFitTheWorkArea) {
  const uint32_t kept = static_cast<uint32_t>(sizeof(TextFrontEnd::TfeSentence) + sizeof(YatGrmKeptNode));
  YatGrmBlock b{};
  b.mode = 1;
  b.kind = 1;
  b.maxBytesPerAppend = 256;
  b.wordBudget = 8;
  const uint32_t work = YatGrmWorkBytes(b.wordBudget);
  // The largest text buffer (whole appends of 256) that leaves room for two
  // slots.
  b.maxAppends = static_cast<uint16_t>((work - kYatGrmStateBytes - 2 * kept) / 256u);
  const uint32_t room = work - kYatGrmStateBytes - b.maxAppends * 256u;
  ASSERT_GE(room, 2 * kept);
  ASSERT_LT(room, 3 * kept);
  struct Case {
    const char* text;
    OrvuCode want;
  } cases[] = {{"Hello world.", qvORVU_OK}, {"Hello world. Dogs and cats.", qvORVU_ERR_ARGUMENT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Layer l;
    ASSERT_EQ(YatGrmBegin(l.layer, &b), qvORVU_OK);
    EXPECT_EQ(l.Append(c.text), c.want);
  }
  Layer l;
  YatGrmBlock big = b;
  big.maxAppends = 0xFFFF;
  big.maxBytesPerAppend = 0xFFFF;
  EXPECT_EQ(YatGrmBegin(l.layer, &big), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(l.layer->state, nullptr);
  EXPECT_EQ(YatGrmBegin(nullptr, &big), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatGrmBegin(l.layer, nullptr), qvORVU_ERR_ARGUMENT);
}

// The compile's refusals, each with no grammar left behind.
TEST(YatGrmLayer, CompileRefusals) {
  struct Case {
    const char* name;
    std::vector<std::string> appends;
    OrvuCode appendCode;
    bool endTwice;
    OrvuCode want;
  } cases[] = {
      {"no append", {}, qvORVU_OK, false, qvORVU_ERR_STATE},
      {"spaces only", {"     "}, qvORVU_OK, false, qvORVU_ERR_STATE},
      {"twice in a row", {kText}, qvORVU_OK, true, qvORVU_ERR_STATE},
      {"another language", {"Hello \xC4\xE3\xBA\xC3 world."}, kOrvuOtherLanguage, false, qvORVU_ERR_STATE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layer l;
    ASSERT_EQ(l.Begin(), qvORVU_OK);
    for (const std::string& a : c.appends) EXPECT_EQ(l.Append(a), c.appendCode);
    if (c.endTwice) {
      ASSERT_EQ(l.End(), qvORVU_OK);
    }
    EXPECT_EQ(l.End(), c.want);
    EXPECT_EQ(l.layer->state, nullptr);
  }
  // No layer; a null table wins over the missing grammar.
  Layer l;
  EXPECT_EQ(YatGrmEnd(nullptr, Triphones(), 0), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatGrmEnd(l.layer, nullptr, 0), qvORVU_ERR_ARGUMENT);
  ASSERT_EQ(l.Begin(), qvORVU_OK);
  ASSERT_EQ(l.Append(kText), qvORVU_OK);
  EXPECT_EQ(YatGrmEnd(l.layer, nullptr, 0), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(l.layer->state, nullptr);
  EXPECT_EQ(l.layer->heldGrammar, nullptr);
}

// The six header words against the layout: the table part's own size word
// and the network's header (36 + 32 nodes + 12 arcs).
TEST(YatGrmLayer, HeaderWordsDescribeTheGrammar) {
  Layer l;
  ASSERT_EQ(l.Compile(kText), qvORVU_OK);
  const std::vector<uint8_t> g = l.Held();
  ASSERT_GE(g.size(), 24u + kYatGrmHeadBytes);
  const uint8_t* p = g.data();
  EXPECT_EQ(U32(p + 0), l.layer->heldGrammarBytes);
  EXPECT_EQ(U32(p + 4), 0x0132DC49u);
  EXPECT_EQ(U32(p + 8), 24u);
  const uint32_t table = U32(p + 12);
  EXPECT_EQ(table % 4, 0u);
  EXPECT_EQ(U32(p + 24), table);
  EXPECT_EQ(U32(p + 16), 24u + table);
  const uint32_t net = U32(p + 20);
  EXPECT_EQ(U32(p + 0), 24u + table + net);
  ASSERT_EQ(g.size(), 24u + table + net);
  const uint8_t* n = p + 24 + table;
  EXPECT_EQ(U32(n), net);
  YatNetHeader header{};
  ASSERT_TRUE(YatNetReadHeader(n, net, &header));
  EXPECT_EQ(36u + 32u * header.nodeCount + 12u * header.arcCount, net);
  // The text has 9 words (table word count at 336 / 24) and a grammar mode of 1.
  EXPECT_EQ(U32(p + 24 + kYatGrmOffWordSize), 9u * 24u);
  EXPECT_EQ(p[24 + kYatGrmOffMode], 1u);
}

// A grammar that the host hands in (here a block of the same heap, so that a
// wrong free would show in the block count and to ASan) is never freed:
// neither by the next compile, which replaces only the owned grammar, nor
// by the destroy.
TEST(YatGrmLayer, HostGrammarIsNotFreed) {
  Layer l;
  ASSERT_EQ(l.Compile(kText), qvORVU_OK);
  const std::vector<uint8_t> g = l.Held();
  uint8_t* hostBlock = static_cast<uint8_t*>(YatHeapAlloc(YatCoreOf(l.instance), static_cast<uint32_t>(g.size())));
  ASSERT_NE(hostBlock, nullptr);
  std::memcpy(hostBlock, g.data(), g.size());
  YatGrmSetHostGrammar(l.layer, hostBlock, static_cast<uint32_t>(g.size()));
  const int64_t live = l.host.memory().OutstandingBlocks();
  ASSERT_EQ(l.Compile("Hello world."), qvORVU_OK);
  EXPECT_EQ(l.host.memory().OutstandingBlocks(), live);
  EXPECT_EQ(l.layer->hostGrammar, hostBlock);
  EXPECT_NE(l.layer->heldGrammar, hostBlock);
  EXPECT_EQ(std::vector<uint8_t>(hostBlock, hostBlock + g.size()), g);
  // The destroy gives back the front-end block and the held grammar only.
  EXPECT_EQ(YatGrmDestroy(l.layer), 0u);
  EXPECT_EQ(l.host.memory().OutstandingBlocks(), live - 2);
  EXPECT_EQ(std::vector<uint8_t>(hostBlock, hostBlock + g.size()), g);
  YatHeapFree(YatCoreOf(l.instance), hostBlock);
}

// A begin that fails frees the grammar being built first: no state is left
// to compile, and the held grammar stays.
TEST(YatGrmLayer, FailedBeginLeavesNoGrammar) {
  for (int64_t k = 1; k <= 2; ++k) {
    SCOPED_TRACE(testing::Message() << "block " << k << " refused");
    Layer l;
    ASSERT_EQ(l.Compile(kText), qvORVU_OK);
    const std::vector<uint8_t> held = l.Held();
    ASSERT_EQ(l.Begin(), qvORVU_OK);
    ASSERT_EQ(l.Append("Hello world."), qvORVU_OK);
    const int64_t live = l.host.memory().OutstandingBlocks();
    l.host.memory().FailAllocationAt(l.host.memory().AllocationCalls() + k);
    EXPECT_EQ(l.Begin(), qvORVU_ERR_MEMORY);
    l.host.memory().FailAllocationAt(0);
    EXPECT_EQ(l.layer->state, nullptr);
    EXPECT_EQ(l.host.memory().OutstandingBlocks(), live - 2);
    EXPECT_EQ(l.End(), qvORVU_ERR_STATE);
    EXPECT_EQ(l.Held(), held);
  }
}

// One 267 notice with argument 0 per compile, before the network: the
// output's network-size word is still 0 then. Also when the text words
// fail (a hyphenated word of more than 60 phones): the grammar state and the
// held grammar stay.
TEST(YatGrmLayer, GrammarNoticeOncePerCompile) {
  Layer l;
  ASSERT_EQ(l.Compile(kText), qvORVU_OK);
  std::vector<Seen> n = l.Notices(kYatNoticeGrammar);
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].arg, 0u);
  EXPECT_EQ(n[0].outputWord5, 0u);
  const std::vector<uint8_t> held = l.Held();

  // hello (4 phones) and world (4 phones), 8 pairs: 64 phones in one text word.
  std::string longWord = "hello-world";
  for (int i = 0; i < 7; ++i) longWord += "-hello-world";
  ASSERT_EQ(l.Begin(), qvORVU_OK);
  ASSERT_EQ(l.Append(longWord + "."), qvORVU_OK);
  EXPECT_EQ(l.End(), qvORVU_ERR_ARGUMENT);
  n = l.Notices(kYatNoticeGrammar);
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[1].arg, 0u);
  EXPECT_NE(l.layer->state, nullptr);
  EXPECT_EQ(l.Held(), held);
  // Failed compiles before the notice send none.
  EXPECT_EQ(l.End(), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(l.Notices(kYatNoticeGrammar).size(), 3u);
  ASSERT_EQ(l.Begin(), qvORVU_OK);
  EXPECT_EQ(l.End(), qvORVU_ERR_STATE);
  EXPECT_EQ(l.Notices(kYatNoticeGrammar).size(), 3u);
}

// A word record keeps at most 30 bytes of its first unit's text: a kept
// record whose first word's first unit is longer is refused by the table
// fill (0x80000003) before the text words, so no 267 notice is sent; the
// state is consumed and the held grammar of the last compile stays. The
// English front-end itself writes at most 26 letters into one unit (a
// rule piece has up to 16, a lexicon word up to 24 and 2 more for its
// ending), so the case widens the kept record's first unit to 31 and 40
// bytes, as a record of another front-end could have it, still inside the
// record's normalised text (which the record check asks for first).
TEST(YatGrmLayer, FirstUnitTextAboveThirtyBytesIsRefused) {
  for (const uint16_t length : {uint16_t{31}, uint16_t{40}}) {
    SCOPED_TRACE(testing::Message() << "first unit of " << length << " bytes");
    Layer l;
    ASSERT_EQ(l.Compile(kText), qvORVU_OK);
    const std::vector<uint8_t> held = l.Held();
    ASSERT_EQ(l.Begin(), qvORVU_OK);
    const int64_t beforeAppend = l.host.memory().OutstandingBlocks();
    ASSERT_EQ(l.Append("Pneumonia is a word of the English language."), qvORVU_OK);
    ASSERT_NE(l.layer->state, nullptr);
    ASSERT_NE(l.layer->state->head, nullptr);
    TfeSentence& first = *l.layer->state->head->record;
    ASSERT_GT(first.nWordCount, 0u);
    const uint16_t unit = first.anWordFirstUnit[0];
    ASSERT_LE(first.anUnitTextPos[unit] + length, first.nNormTextLen);
    first.anUnitTextLen[unit] = length;
    const size_t notices = l.Notices(kYatNoticeGrammar).size();
    EXPECT_EQ(l.End(), qvORVU_ERR_ARGUMENT);
    EXPECT_EQ(l.Notices(kYatNoticeGrammar).size(), notices);
    EXPECT_EQ(l.layer->state, nullptr);
    EXPECT_EQ(l.Held(), held);
    // The work area and the output block of the refused grammar are given
    // back; the destroy (in ~Layer) checks that nothing else is left.
    EXPECT_EQ(l.host.memory().OutstandingBlocks(), beforeAppend - 2);
    EXPECT_EQ(l.End(), qvORVU_ERR_STATE);
  }
}

// The same text gives the same bytes twice and on a second instance.
TEST(YatGrmLayer, SameTextSameBytes) {
  Layer a;
  Layer b;
  ASSERT_EQ(a.Compile(kText), qvORVU_OK);
  const std::vector<uint8_t> first = a.Held();
  ASSERT_EQ(a.Compile(kText), qvORVU_OK);
  EXPECT_EQ(a.Held(), first);
  ASSERT_EQ(b.Compile(kText), qvORVU_OK);
  EXPECT_EQ(b.Held(), first);
  ASSERT_EQ(b.Compile("Hello world."), qvORVU_OK);
  EXPECT_NE(b.Held(), first);
}

// With the k-th heap block refused, for every k of a begin, append and
// compile run after a first good compile: each step answers 0 or
// 0x80000004, the first grammar stays held byte for byte, and a clean run
// afterwards leaves the blocks of one held grammar only.
TEST(YatGrmLayer, AllocationFailureSweepKeepsTheFirstGrammar) {
  Layer l;
  ASSERT_EQ(l.Compile(kText), qvORVU_OK);
  const std::vector<uint8_t> held = l.Held();
  const int64_t live = l.host.memory().OutstandingBlocks();
  const std::string other = "Dogs and cats.";
  bool passed = false;
  uint32_t beginFailures = 0;
  uint32_t endFailures = 0;
  for (int64_t k = 1; k <= 64 && !passed; ++k) {
    SCOPED_TRACE(testing::Message() << "k = " << k);
    l.host.memory().FailAllocationAt(l.host.memory().AllocationCalls() + k);
    const OrvuCode begin = l.Begin();
    OrvuCode append = qvORVU_OK;
    OrvuCode end = qvORVU_OK;
    if (begin == qvORVU_OK) append = l.Append(other);
    if (begin == qvORVU_OK && append == qvORVU_OK) end = l.End();
    l.host.memory().FailAllocationAt(0);
    EXPECT_TRUE(begin == qvORVU_OK || begin == qvORVU_ERR_MEMORY) << begin;
    EXPECT_TRUE(append == qvORVU_OK || append == qvORVU_ERR_MEMORY) << append;
    EXPECT_TRUE(end == qvORVU_OK || end == qvORVU_ERR_MEMORY) << end;
    passed = begin == qvORVU_OK && append == qvORVU_OK && end == qvORVU_OK;
    beginFailures += begin != qvORVU_OK ? 1u : 0u;
    endFailures += end != qvORVU_OK ? 1u : 0u;
    if (passed) break;
    EXPECT_EQ(l.Held(), held);
    if (begin != qvORVU_OK) {
      EXPECT_EQ(l.layer->state, nullptr);
    }
    // A clean run replaces the first grammar and frees all else.
    ASSERT_EQ(l.Compile(kText), qvORVU_OK);
    EXPECT_EQ(l.Held(), held);
    EXPECT_EQ(l.host.memory().OutstandingBlocks(), live);
  }
  EXPECT_TRUE(passed);
  // The work area and the output block at begin; at least the final copy at
  // the compile (and the text words' scratch blocks).
  EXPECT_EQ(beginFailures, 2u);
  EXPECT_GE(endFailures, 1u);
  EXPECT_EQ(l.host.memory().OutstandingBlocks(), live);
}

// Mode 6: every append becomes a command grammar in the id list (total
// size in word 0, no mark), up to max appends.
TEST(YatGrmLayer, CommandModeFillsTheIdList) {
  Layer l;
  YatGrmBlock b = l.ApiBlock();
  b.mode = kYatGrmModeCommands;
  b.maxAppends = 2;
  ASSERT_EQ(YatGrmBegin(l.layer, &b), qvORVU_OK);
  ASSERT_EQ(l.Append("Hello world."), qvORVU_OK);
  ASSERT_EQ(l.Append("Dogs and cats."), qvORVU_OK);
  EXPECT_EQ(l.Append("It is a dog."), qvORVU_ERR_STATE);
  ASSERT_EQ(l.layer->idList.count, 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    const YatIdRecord& r = l.layer->idList.records[i];
    ASSERT_NE(r.grammar, nullptr);
    EXPECT_EQ(U32(r.grammar), r.bytes);
    EXPECT_EQ(U32(r.grammar + 4), 0u);
    EXPECT_EQ(U32(r.grammar), 24u + U32(r.grammar + 12) + U32(r.grammar + 20));
  }
  EXPECT_NE(std::vector<uint8_t>(l.layer->idList.records[0].grammar, l.layer->idList.records[0].grammar + 24),
            std::vector<uint8_t>(l.layer->idList.records[1].grammar, l.layer->idList.records[1].grammar + 24));
  // A new command grammar starts the list over.
  ASSERT_EQ(YatGrmBegin(l.layer, &b), qvORVU_OK);
  EXPECT_EQ(l.layer->idList.count, 0u);
}

// The id list on its own: removal keeps order, a missing id changes
// nothing, a grammar that a full list cannot take is freed.
TEST(YatIdList, AddRemoveAndOwnership) {
  Layer l;
  YatIdList list{};
  EXPECT_EQ(YatIdListInit(nullptr, 3), qvORVU_ERR_ARGUMENT);
  list.instance = l.instance;
  EXPECT_EQ(YatIdListInit(&list, 0), qvORVU_ERR_ARGUMENT);
  const int64_t before = l.host.memory().OutstandingBlocks();
  auto block = [&]() { return static_cast<uint8_t*>(YatHeapAlloc(YatCoreOf(l.instance), 32)); };
  // No array yet: the grammar is freed.
  EXPECT_EQ(YatIdListAdd(&list, block(), 32), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(l.host.memory().OutstandingBlocks(), before);
  ASSERT_EQ(YatIdListInit(&list, 3), qvORVU_OK);
  uint8_t* ids[3] = {block(), block(), block()};
  for (uint8_t* id : ids) ASSERT_EQ(YatIdListAdd(&list, id, 32), qvORVU_OK);
  const int64_t full = l.host.memory().OutstandingBlocks();
  EXPECT_EQ(YatIdListAdd(&list, block(), 32), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(l.host.memory().OutstandingBlocks(), full);
  EXPECT_EQ(list.count, 3u);

  uint8_t notInList = 0;
  EXPECT_EQ(YatIdListRemove(&list, &notInList), qvORVU_ERR_ARGUMENT);
  ASSERT_EQ(list.count, 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(list.records[i].grammar, ids[i]);
  ASSERT_EQ(YatIdListRemove(&list, ids[1]), qvORVU_OK);
  ASSERT_EQ(list.count, 2u);
  EXPECT_EQ(list.records[0].grammar, ids[0]);
  EXPECT_EQ(list.records[1].grammar, ids[2]);
  EXPECT_EQ(list.records[2].grammar, nullptr);
  EXPECT_EQ(l.host.memory().OutstandingBlocks(), full - 1);
  EXPECT_EQ(YatIdListRemove(nullptr, ids[0]), qvORVU_ERR_ARGUMENT);
  YatIdListRelease(&list);
  EXPECT_EQ(list.records, nullptr);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(YatIdListRemove(&list, ids[0]), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(l.host.memory().OutstandingBlocks(), before);
}

}  // namespace
}  // namespace Corvane::Evaluation::Testing
