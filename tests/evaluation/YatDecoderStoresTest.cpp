// The decoder's stores: block chains, the node-instance pool (blocks of
// 400), the path-record store (blocks of 1500) and its sweep, the 12-byte
// alignment entry, and the reading-position tracker against hand-derived
// lists over a small grammar table part written here.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "evaluation/EvalCoreInstance.h"
#include "evaluation/core/OrvuInstance.h"
#include "evaluation/decoder/YatAlignEntry.h"
#include "evaluation/decoder/YatBlockChain.h"
#include "evaluation/decoder/YatInstancePool.h"
#include "evaluation/decoder/YatPathStore.h"
#include "evaluation/decoder/YatPositionTracker.h"
#include "evaluation/decoder/YatStateScore.h"

using namespace Corvane::Evaluation;

namespace {

using Instance = Corvane::Evaluation::Testing::EvalCoreInstance;

TEST(YatBlockChain, FreeOnAnEmptyChainDoesNothing) {
  Instance inst;
  YatBlockChain chain{nullptr};
  // Taken before the call, because freeing an empty chain must send no heap notice, not even an
  // enter and leave pair around nothing.
  const size_t notices = inst.host.Notices().size();
  YatBlockChainFree(inst.core(), &chain);
  EXPECT_EQ(chain.head, nullptr);
  EXPECT_EQ(inst.host.Notices().size(), notices);
  EXPECT_EQ(inst.Live(), 0);
  // Neither call has a result to check. Both must simply return when the instance or the chain is
  // null.
  YatBlockChainFree(inst.core(), nullptr);
  YatBlockChainFree(nullptr, &chain);
}

TEST(YatBlockChain, BlocksAreZeroedLinkedNewestFirstAndFreedTogether) {
  Instance inst;
  YatBlockChain chain{nullptr};
  std::vector<void*> data;
  // Size 0 is a real case: it still gets a block with a header, and the returned pointer is
  // non-null, aligned and linked like the others.
  for (uint32_t size : {0u, 100u, 5000u}) {
    // Dirty the heap's next block first: a freed block of the same size.
    void* dirty = YatHeapAlloc(inst.core(), size + kYatChainHeaderBytes + 1);
    std::memset(dirty, 0xA5, size + kYatChainHeaderBytes + 1);
    YatHeapFree(inst.core(), dirty);
    // The value 1 is no multiple of 16 and no block's data, so the checks below fail if the call
    // reports success without writing the pointer.
    void* out = reinterpret_cast<void*>(1);
    ASSERT_EQ(YatBlockChainAlloc(inst.core(), size, &chain, &out), qvORVU_OK);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(out) % 16, 0u);
    EXPECT_EQ(chain.head->data, out);
    EXPECT_EQ(static_cast<uint8_t*>(out) - reinterpret_cast<uint8_t*>(chain.head), 16);
    const std::vector<uint8_t> zeros(size, 0);
    // For size 0 the vector's data pointer may be null, which memcmp must not be given even for a
    // length of 0.
    if (size != 0) {
      EXPECT_EQ(std::memcmp(out, zeros.data(), size), 0);
    }
    data.push_back(out);
  }
  EXPECT_EQ(chain.head->previous->data, data[1]);
  EXPECT_EQ(chain.head->previous->previous->data, data[0]);
  EXPECT_EQ(chain.head->previous->previous->previous, nullptr);
  // The dirtying blocks were given back in each round, so the three live blocks are the chain's
  // own.
  EXPECT_EQ(inst.Live(), 3);
  const size_t notices = inst.host.Notices().size();
  YatBlockChainFree(inst.core(), &chain);
  EXPECT_EQ(chain.head, nullptr);
  EXPECT_EQ(inst.Live(), 0);
  // Each free is bracketed by the lock notices.
  ASSERT_EQ(inst.host.Notices().size(), notices + 6);
  // Three blocks give six notices, in strict pairs of enter and leave: the lock is taken and
  // dropped once per block, not held over the whole chain.
  for (size_t i = notices; i < notices + 6; i += 2) {
    EXPECT_EQ(inst.host.Notices()[i].code, kYatNoticeHeapEnter);
    EXPECT_EQ(inst.host.Notices()[i + 1].code, kYatNoticeHeapLeave);
  }
}

TEST(YatBlockChain, FailuresLeaveTheChainAlone) {
  Instance inst;
  YatBlockChain chain{nullptr};
  void* out = nullptr;
  ASSERT_EQ(YatBlockChainAlloc(inst.core(), 64, &chain, &out), qvORVU_OK);
  YatChainBlock* head = chain.head;
  inst.FailNext();
  // Preset to a non-null value so that the null found below must have been written by the failing
  // call.
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(YatBlockChainAlloc(inst.core(), 64, &chain, &out), qvORVU_ERR_MEMORY);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(chain.head, head);
  const int64_t calls = inst.host.memory().AllocationCalls();
  // With the 16-byte header this size comes to exactly 2^32, which wraps to 0 in 32 bits. It must
  // be refused before the heap is asked, hence the unchanged call count; a wrapped size would give
  // a block far too small for its data.
  EXPECT_EQ(YatBlockChainAlloc(inst.core(), UINT32_MAX - 15, &chain, &out), qvORVU_ERR_MEMORY);
  EXPECT_EQ(inst.host.memory().AllocationCalls(), calls);
  EXPECT_EQ(chain.head, head);
  EXPECT_EQ(YatBlockChainAlloc(nullptr, 8, &chain, &out), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatBlockChainAlloc(inst.core(), 8, nullptr, &out), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatBlockChainAlloc(inst.core(), 8, &chain, nullptr), qvORVU_ERR_ARGUMENT);
  YatBlockChainFree(inst.core(), &chain);
}

TEST(YatInstancePool, The401stActiveNodeOpensASecondBlock) {
  Instance inst;
  YatInstancePool pool;
  ASSERT_EQ(YatInstancePoolInit(&pool, inst.core(), 1000), qvORVU_OK);
  // Nodes 0 to 399 fill the first block exactly, so that the next new node is the one that needs a
  // second.
  for (uint32_t node = 0; node < 400; ++node) ASSERT_NE(YatDecActivate(&pool, node, 3), nullptr);
  EXPECT_EQ(pool.blockCount, 1u);
  EXPECT_EQ(pool.activeCount, 400u);
  // Activating an active node gives its instance again.
  EXPECT_EQ(YatDecActivate(&pool, 17, 3), YatDecInstanceOf(&pool, 17));
  EXPECT_EQ(pool.activeCount, 400u);
  EXPECT_EQ(pool.blockCount, 1u);
  // 401st: a failed block leaves the pool as it was, then a second block.
  inst.FailNext();
  EXPECT_EQ(YatDecActivate(&pool, 400, 3), nullptr);
  EXPECT_EQ(pool.activeCount, 400u);
  EXPECT_EQ(YatDecInstanceOf(&pool, 400), nullptr);
  // The same node again after the failure: it succeeds only if the failed attempt left no
  // half-made instance and no wrong count behind. It also becomes the last of the active list,
  // which is kept in activation order.
  YatNodeInstance* inst401 = YatDecActivate(&pool, 400, 1);
  ASSERT_NE(inst401, nullptr);
  EXPECT_EQ(pool.blockCount, 2u);
  EXPECT_EQ(pool.activeCount, 401u);
  EXPECT_EQ(pool.last, inst401);
  // Released records are reused before any new block.
  YatDecReleaseAll(&pool);
  EXPECT_EQ(pool.activeCount, 0u);
  EXPECT_EQ(pool.first, nullptr);
  EXPECT_EQ(YatDecInstanceOf(&pool, 17), nullptr);
  // Two blocks hold 800 records: the 401 just released and 399 that were never handed out. All of
  // them must be used up before node 800 opens the third block.
  for (uint32_t node = 0; node < 800; ++node) ASSERT_NE(YatDecActivate(&pool, node, 2), nullptr);
  EXPECT_EQ(pool.blockCount, 2u);
  ASSERT_NE(YatDecActivate(&pool, 800, 2), nullptr);
  EXPECT_EQ(pool.blockCount, 3u);
  YatInstancePoolFree(&pool);
  EXPECT_EQ(inst.Live(), 0);
}

TEST(YatInstancePool, ActivationReleaseAndTheCursor) {
  Instance inst;
  YatInstancePool pool;
  ASSERT_EQ(YatInstancePoolInit(&pool, inst.core(), 10), qvORVU_OK);
  struct Case {
    uint16_t states;
    uint16_t slots;
  } cases[] = {{0, 2}, {1, 3}, {2, 4}, {3, 5}};
  // A node has two slots more than its model has states, so a node without states has 2 and the
  // largest, with 3 states, has 5.
  for (uint32_t i = 0; i < 4; ++i) {
    YatNodeInstance* n = YatDecActivate(&pool, i, cases[i].states);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->slotCount, cases[i].slots);
    EXPECT_EQ(n->node, i);
    EXPECT_EQ(n->best, kYatScoreFloor);
    EXPECT_EQ(n->bestSlot, 0);
    // Runs over the whole array, so for the smaller nodes the slots past slotCount must be reset
    // as well.
    for (const YatSlot& s : n->slots) {
      EXPECT_EQ(s.score, kYatScoreFloor);
      EXPECT_EQ(s.path, nullptr);
      EXPECT_EQ(s.penaltySum, 0);
    }
  }
  EXPECT_EQ(YatDecActivate(&pool, 5, 4), nullptr);   // more than 3 states
  EXPECT_EQ(YatDecActivate(&pool, 10, 1), nullptr);  // outside the network
  // Releasing the instance under the cursor moves it on.
  pool.cursor = YatDecInstanceOf(&pool, 1);
  YatDecRelease(&pool, 1);
  EXPECT_EQ(pool.cursor, YatDecInstanceOf(&pool, 2));
  EXPECT_EQ(YatDecInstanceOf(&pool, 1), nullptr);
  EXPECT_EQ(pool.activeCount, 3u);
  YatDecRelease(&pool, 1);  // no instance: nothing
  EXPECT_EQ(pool.activeCount, 3u);
  // The active list is now 0, 2, 3. Node 3 is its last, so there is nothing to move the cursor on
  // to and it becomes null, while the end of the list falls back to node 2.
  pool.cursor = YatDecInstanceOf(&pool, 3);
  YatDecRelease(&pool, 3);
  EXPECT_EQ(pool.cursor, nullptr);
  EXPECT_EQ(pool.last, YatDecInstanceOf(&pool, 2));
  YatDecRelease(&pool, 0);
  EXPECT_EQ(pool.first, YatDecInstanceOf(&pool, 2));
  EXPECT_EQ(pool.first->previous, nullptr);
  // A recycled record starts clean and goes to the end of the list.
  YatDecInstanceOf(&pool, 2)->slots[1].score = 5;
  YatNodeInstance* again = YatDecActivate(&pool, 7, 3);
  EXPECT_EQ(pool.last, again);
  EXPECT_EQ(again->slots[4].score, kYatScoreFloor);
  EXPECT_EQ(pool.blockCount, 1u);
  YatInstancePoolFree(&pool);
  EXPECT_EQ(inst.Live(), 0);
  EXPECT_EQ(YatInstancePoolInit(nullptr, inst.core(), 1), qvORVU_ERR_ARGUMENT);
  // Init allocates memory itself. When that fails it must leave nothing live, since no pool exists
  // that the caller could free.
  inst.FailNext();
  EXPECT_EQ(YatInstancePoolInit(&pool, inst.core(), 10), qvORVU_ERR_MEMORY);
  EXPECT_EQ(inst.Live(), 0);
}

// Follows listNext, the link of the store's used list. It is separate from previous, which ties a
// record to the earlier one on its path, so one record can stand in both orders at once.
std::vector<YatPathRecord*> UsedList(const YatPathStore& s) {
  std::vector<YatPathRecord*> v;
  for (YatPathRecord* r = s.used.first; r != nullptr; r = r->listNext) v.push_back(r);
  return v;
}

TEST(YatPathStore, BlocksOf1500AndTheSweep) {
  Instance inst;
  YatPathStore store;
  YatPathStoreInit(&store, inst.core());
  std::vector<YatPathRecord*> all;
  for (uint32_t i = 0; i < 1500; ++i) {
    YatPathRecord* r = YatPathAlloc(&store);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->mark, kYatPathInUse);
    r->frame = static_cast<uint16_t>(i);
    all.push_back(r);
  }
  EXPECT_EQ(store.blockCount, 1u);
  EXPECT_EQ(store.count, 1500u);
  // The first block is used up, so the 1501st record needs a new one. The failed attempt returns
  // null, and the next call must still get its block and append to the list in order.
  inst.FailNext();
  EXPECT_EQ(YatPathAlloc(&store), nullptr);
  all.push_back(YatPathAlloc(&store));
  ASSERT_NE(all.back(), nullptr);
  EXPECT_EQ(store.blockCount, 2u);
  EXPECT_EQ(UsedList(store), all);  // allocation order
  // Two chains: 0 <- 5 <- 9 and 3 <- 4; the sweep keeps the first.
  all[5]->previous = all[0];
  all[9]->previous = all[5];
  all[4]->previous = all[3];
  // A sweep has two steps: Begin marks every used record as swept and empties the used list, then
  // KeepChain brings back the chains still needed. A record not kept between Begin and the next
  // allocation may be handed out again.
  YatPathSweepBegin(&store);
  EXPECT_EQ(store.used.first, nullptr);
  for (YatPathRecord* r : all) EXPECT_EQ(r->mark, kYatPathSwept);
  YatPathKeepChain(&store, all[9]);
  YatPathKeepChain(&store, all[5]);  // already marked: stops at once
  // The chain is walked from its newest record back, so the used list now has path order 9, 5, 0
  // instead of allocation order. The second KeepChain added no duplicates.
  EXPECT_EQ(UsedList(store), (std::vector<YatPathRecord*>{all[9], all[5], all[0]}));
  EXPECT_EQ(all[3]->mark, kYatPathSwept);
  // Every other record is free again: 3000 - 3 more fit the two blocks.
  for (uint32_t i = 0; i < 3000 - 3; ++i) {
    // Of the 1501 records handed out 3 were kept, which frees 1498; with the 1499 never used in
    // the second block that makes 2997. The kept three must not turn up among them.
    YatPathRecord* r = YatPathAlloc(&store);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r, all[0]);
    EXPECT_NE(r, all[5]);
    EXPECT_NE(r, all[9]);
    // Record 4 still pointed to record 3 when it was swept. A reused record must not carry such a
    // link, or a new path would inherit an old history.
    EXPECT_EQ(r->previous, nullptr);
  }
  EXPECT_EQ(store.blockCount, 2u);
  ASSERT_NE(YatPathAlloc(&store), nullptr);
  EXPECT_EQ(store.blockCount, 3u);
  YatPathStoreFree(&store);
  EXPECT_EQ(store.used.first, nullptr);
  EXPECT_EQ(inst.Live(), 0);
}

TEST(YatAlignEntry, TwelveByteForm) {
  const YatAlignEntry e{0x0201, 0xFFFE, -3, 50, 0xABCD};
  uint8_t bytes[kYatAlignEntryBytes];
  YatAlignEntryEncode(e, bytes);
  // Little-endian fields without padding: start at 0, end at 2, score at 4, phone at 8, unit at
  // 10. The score -3 is FD FF FF FF in two's complement.
  const uint8_t expected[] = {0x01, 0x02, 0xFE, 0xFF, 0xFD, 0xFF, 0xFF, 0xFF, 50, 0, 0xCD, 0xAB};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);
  YatAlignEntry back{};
  YatAlignEntryDecode(bytes, &back);
  EXPECT_EQ(back.start, e.start);
  EXPECT_EQ(back.end, e.end);
  EXPECT_EQ(back.score, e.score);
  EXPECT_EQ(back.phone, e.phone);
  EXPECT_EQ(back.unit, e.unit);
}

// A grammar table part with words of the given phone counts: word table at
// 364, phone table after it; phone records in word order.
std::vector<uint8_t> Grammar(const std::vector<uint16_t>& phoneCounts) {
  uint32_t phones = 0;
  for (uint16_t c : phoneCounts) phones += c;
  const uint32_t wordOffset = 364;
  const uint32_t phoneOffset = wordOffset + 24 * static_cast<uint32_t>(phoneCounts.size());
  std::vector<uint8_t> b(phoneOffset + 28 * phones, 0);
  auto put16 = [&](uint32_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto put32 = [&](uint32_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  // Each table is described by an offset and a size in bytes, not a record count. For counts {3,
  // 2, 1, 2} the words start at 364 and take 96 bytes, and the phones start at 460 and take 224.
  put32(332, wordOffset);
  put32(336, 24 * static_cast<uint32_t>(phoneCounts.size()));
  put32(348, phoneOffset);
  put32(352, 28 * phones);
  uint32_t p = 0;
  for (uint32_t w = 0; w < phoneCounts.size(); ++w) {
    // A word record (24 bytes) holds the index of its first phone record and its phone count. The
    // phone record (28 bytes) points back with the word at +4 and its place in the word at +6, so
    // the two tables must agree.
    put16(wordOffset + 24 * w, p);
    put16(wordOffset + 24 * w + 2, phoneCounts[w]);
    for (uint32_t i = 0; i < phoneCounts[w]; ++i, ++p) {
      put16(phoneOffset + 28 * p + 4, w);
      put16(phoneOffset + 28 * p + 6, i);
      // Gives values from 10 to 39, apart from the 0, 1 and 50 used for the special entries. The
      // traces give phone 10 for every unit, so the expected lists rest on the unit and not on a
      // matching phone.
      put16(phoneOffset + 28 * p + 8, 10 + p % 30);
    }
  }
  return b;
}

// A tracker ready for use with its own instance and grammar. The destructor body frees the tracker
// before any member is destroyed, so the instance and the grammar bytes still exist at that point.
struct Tracker {
  explicit Tracker(const std::vector<uint16_t>& phoneCounts) : grammar(Grammar(phoneCounts)) {
    EXPECT_EQ(YatTrackerCreate(&tracker, inst.core()), qvORVU_OK);
    EXPECT_EQ(YatTrackerInit(&tracker, grammar.data(), static_cast<uint32_t>(grammar.size())), qvORVU_OK);
  }
  ~Tracker() { YatTrackerFree(&tracker); }
  std::vector<std::pair<uint32_t, uint16_t>> Run(const std::vector<YatAlignEntry>& trace) {
    const YatTrackItem* list = nullptr;
    // Preset to a count no test expects; with 0 an unwritten count would pass for an empty list.
    uint32_t count = 999;
    EXPECT_EQ(YatDecGetTrackResult(&tracker, trace.data(), static_cast<uint32_t>(trace.size()), &list, &count),
              qvORVU_OK);
    std::vector<std::pair<uint32_t, uint16_t>> out;
    for (uint32_t i = 0; i < count; ++i) out.emplace_back(list[i].status, list[i].word);
    return out;
  }
  Instance inst;
  std::vector<uint8_t> grammar;
  YatTracker tracker{};
};

// A trace entry of phone record `unit` (phone 10) starting at `start`.
YatAlignEntry P(uint16_t start, uint16_t unit) { return YatAlignEntry{start, uint16_t(start + 3), -100, 10, unit}; }
// Unit 0xFFFF names no phone record, so such an entry adds no item and does not break up the word
// around it.
YatAlignEntry Special(uint16_t start, uint16_t phone) {
  return YatAlignEntry{start, uint16_t(start + 3), -100, phone, 0xFFFF};
}

using Out = std::vector<std::pair<uint32_t, uint16_t>>;

// Words: w0 phones 0-2, w1 3-4, w2 5, w3 6-7.
TEST(YatPositionTracker, ListsFromSuccessiveTraces) {
  Tracker t({3, 2, 1, 2});
  // The steps share one tracker, and each expected list is the change against the list kept from
  // the steps before, so they cannot be reordered or run alone. Pairs are (status, word) with 0
  // withdrawn, 1 read and 2 partly read.
  struct Step {
    const char* what;
    std::vector<YatAlignEntry> trace;
    // Comparison begins at the previous item that starts where the first new item starts. From the
    // first difference on, the remaining previous items are withdrawn and then the new ones
    // listed. In the window step the previous items start at 16 (w1) and 20 (w2) and the new trace
    // at 20: w1 is left alone, w2 matches, and only {1, 3} comes out.
    Out expected;
  } steps[] = {
      {"w0 read, w1 begun", {Special(0, 0), P(5, 0), P(8, 1), P(12, 2), Special(14, 50), P(15, 3)},
       {{1, 0}, {2, 1}}},
      {"the same trace again gives an empty list",
       {Special(0, 0), P(5, 0), P(8, 1), P(12, 2), Special(14, 50), P(15, 3)},
       {}},
      {"w1 finished: partly -> read differs", {Special(0, 0), P(5, 0), P(8, 1), P(12, 2), P(15, 3), P(18, 4)},
       {{0, 1}, {1, 1}}},
      {"back to w1 begun: a previous 1 against a new 2 stays", {P(5, 0), P(8, 1), P(12, 2), P(15, 3)}, {}},
      {"still read after that (the kept status is 1)",
       {P(5, 0), P(8, 1), P(12, 2), P(15, 3), Special(17, 1), P(18, 4)},
       {}},
      {"a repeat inside w0 starts a second item",
       {P(5, 0), P(8, 1), P(11, 0), P(13, 1), P(14, 2)},
       {{0, 1}, {1, 0}}},
      {"a skipped phone starts an item; items compare by word and status only",
       {P(5, 0), P(8, 2), P(15, 6)},
       {{2, 3}}},
      {"no previous item starts at the first new start: all withdrawn",
       {P(16, 3), P(18, 4), P(20, 5)},
       {{0, 0}, {0, 0}, {0, 3}, {1, 1}, {1, 2}}},
      {"the window moved on: items before the match stay", {P(20, 5), P(22, 6), P(25, 7)}, {{1, 3}}},
      {"w3 partly again after read: no change", {P(20, 5), P(22, 6)}, {}},
      {"only silence: every previous item is withdrawn", {Special(0, 0), Special(3, 50)}, {{0, 2}, {0, 3}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(t.Run(s.trace), s.expected);
  }
}

TEST(YatPositionTracker, CapacityAndOutputLimits) {
  // 40 words of one phone: capacity 200. Alternating words make every
  // entry a new item.
  Tracker t(std::vector<uint16_t>(40, 1));
  // Five items for each word of the grammar.
  EXPECT_EQ(t.tracker.state->capacity, 200);
  std::vector<YatAlignEntry> trace;
  // Units 0 and 1 are the only phones of words 0 and 1, so every entry completes a word and has
  // status 1.
  for (uint16_t i = 0; i < 250; ++i) trace.push_back(P(i, i % 2));
  Out first = t.Run(trace);
  ASSERT_EQ(first.size(), 128u);  // the output area's limit
  for (uint32_t i = 0; i < 128; ++i) EXPECT_EQ(first[i], (std::pair<uint32_t, uint16_t>{1, uint16_t(i % 2)}));
  // The list kept only 200 items: the first 200 entries alone give the same.
  EXPECT_EQ(t.Run(std::vector<YatAlignEntry>(trace.begin(), trace.begin() + 200)), Out{});
  // The 250 entries are cut to the same 200 items again, so nothing differs. Items 128 to 199
  // never fitted the output, yet they count as reported and are not sent later.
  EXPECT_EQ(t.Run(trace), Out{});
  // 200 withdrawn + new: the first 128 only.
  Out moved = t.Run({P(1000, 3)});
  ASSERT_EQ(moved.size(), 128u);
  for (const auto& item : moved) EXPECT_EQ(item.first, kYatTrackWithdrawn);

  // A last phone (partly read word 39) whose item is refused does not mark
  // the last kept item.
  std::vector<uint16_t> counts(40, 1);
  // Word 39 now has phone records 39 and 40, so a trace ending in unit 39 leaves it partly read.
  // The capacity stays 200, as it goes by words and not phones.
  counts[39] = 2;
  Tracker fresh(counts);
  std::vector<YatAlignEntry> partial(trace.begin(), trace.begin() + 200);
  partial.push_back(P(300, 39));
  EXPECT_EQ(fresh.Run(partial).size(), 128u);
  EXPECT_EQ(fresh.tracker.state->previousCount, 200);
  // Entry 199 is odd, hence word 1. Its status must stay read although the trace ends in a partly
  // read word, because that word was the refused 201st item.
  EXPECT_EQ(fresh.tracker.state->previous[199].status, kYatTrackRead);
  EXPECT_EQ(fresh.tracker.state->previous[199].word, 1);

  // Two words would give only 10 items, so the lower limit applies.
  Tracker small({2, 2});
  EXPECT_EQ(small.tracker.state->capacity, 64);  // at least 64
}

TEST(YatPositionTracker, ArgumentsAndStates) {
  Instance inst;
  YatTracker t{};
  EXPECT_EQ(YatTrackerCreate(nullptr, inst.core()), qvORVU_ERR_ARGUMENT);
  const std::vector<uint8_t> g = Grammar({1, 2});
  // Order of calls: Create, then Init, then results. A call made too early gives a state error,
  // not an argument error.
  EXPECT_EQ(YatTrackerInit(&t, g.data(), static_cast<uint32_t>(g.size())), qvORVU_ERR_STATE);
  const YatAlignEntry e = P(0, 0);
  const YatTrackItem* list = nullptr;
  uint32_t count = 0;
  EXPECT_EQ(YatDecGetTrackResult(&t, &e, 1, &list, &count), qvORVU_ERR_STATE);
  ASSERT_EQ(YatTrackerCreate(&t, inst.core()), qvORVU_OK);
  EXPECT_EQ(YatDecGetTrackResult(&t, &e, 1, &list, &count), qvORVU_ERR_STATE);  // no lists yet
  EXPECT_EQ(YatTrackerInit(&t, nullptr, 400), qvORVU_ERR_ARGUMENT);
  // The table fields reach up to byte 356, so with 340 bytes the phone table's offset and size
  // cannot be read.
  EXPECT_EQ(YatTrackerInit(&t, g.data(), 340), qvORVU_ERR_ARGUMENT);  // fields cut
  std::vector<uint8_t> bad = g;
  // The size goes from 84 (3 records of 28) to 255, and 412 + 255 = 667 lies past the 496 bytes of
  // the grammar.
  bad[352] = 0xFF;  // phone table passes the grammar
  EXPECT_EQ(YatTrackerInit(&t, bad.data(), static_cast<uint32_t>(bad.size())), qvORVU_ERR_ARGUMENT);
  // At five items a word, 13108 words would need 65540, more than 16 bits can hold; 13107 words
  // would give exactly 65535.
  const std::vector<uint8_t> huge = Grammar(std::vector<uint16_t>(13108, 0));
  EXPECT_EQ(YatTrackerInit(&t, huge.data(), static_cast<uint32_t>(huge.size())), qvORVU_ERR_ARGUMENT);
  ASSERT_EQ(YatTrackerInit(&t, g.data(), static_cast<uint32_t>(g.size())), qvORVU_OK);
  // A trace without entries is an argument error, unlike a trace of silence only, which is valid
  // and withdraws the previous items.
  EXPECT_EQ(YatDecGetTrackResult(&t, &e, 0, &list, &count), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatDecGetTrackResult(&t, nullptr, 1, &list, &count), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatDecGetTrackResult(&t, &e, 1, nullptr, &count), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatDecGetTrackResult(nullptr, &e, 1, &list, &count), qvORVU_ERR_ARGUMENT);
  // Units and words outside the tables are skipped.
  const YatAlignEntry odd[] = {P(0, 3), P(2, 0xFFFF), P(4, 1)};
  // The grammar has phone records 0 to 2, so unit 3 is the first one outside. Unit 1 is the first
  // of word 1's two phones, which leaves a single, partly read item.
  ASSERT_EQ(YatDecGetTrackResult(&t, odd, 3, &list, &count), qvORVU_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(list[0].word, 1);
  EXPECT_EQ(list[0].status, kYatTrackPartly);
  // Init again replaces the lists; Free gives everything back.
  ASSERT_EQ(YatTrackerInit(&t, g.data(), static_cast<uint32_t>(g.size())), qvORVU_OK);
  YatTrackerFree(&t);
  // Covers the lists of both Init calls, so the second must have given back those of the first.
  EXPECT_EQ(inst.Live(), 0);
  YatTrackerFree(nullptr);
}

}  // namespace
