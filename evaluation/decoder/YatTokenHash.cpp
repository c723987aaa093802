#include "evaluation/decoder/YatTokenHash.h"

namespace Corvane::Evaluation {

namespace {

// Keys in use: a slot stores the key in 16 bits beside the 16-bit link, and
// 0xFFFF with the end mark would read as an empty slot, so keys are the
// non-negative i16 numbers.
constexpr int32_t kKeyMax = 0x7FFF;

uint32_t KeyOf(uint32_t slot) { return slot & 0xFFFFu; }
uint32_t NextOf(uint32_t slot) { return slot >> 16; }

}  // namespace

uint32_t YatTokenHashSlot(int32_t key) {
  const uint32_t bits = static_cast<uint32_t>(key);
  const int32_t low = static_cast<int8_t>(static_cast<uint8_t>(bits & 0xFFu));
  const int32_t high = static_cast<int8_t>(static_cast<uint8_t>((bits >> 8) & 0xFFu));
  // |low x 65537 + high| < 2^23: no overflow in i32.
  const uint32_t h = static_cast<uint32_t>(low * 65537 + high);
  return h % kYatTokenHashSlots;
}

int32_t YatTokenHashFind(int32_t key, const YatTokenHash* table) {
  if (table == nullptr || key < 0 || key > kKeyMax) return -1;
  uint32_t slot = YatTokenHashSlot(key);
  // Chains never loop (a link is only ever set on a chain's end, towards an
  // empty slot); the walk is bounded by the table size all the same.
  for (uint32_t steps = 0; steps < kYatTokenHashSlots; ++steps) {
    const uint32_t word = table->key[slot];
    if (word == kYatTokenSlotEmpty) return -1;
    if (KeyOf(word) == static_cast<uint32_t>(key)) return static_cast<int32_t>(slot);
    const uint32_t next = NextOf(word);
    if (next == kYatTokenChainEnd || next >= kYatTokenHashSlots) return -1;
    slot = next;
  }
  return -1;
}

int32_t YatTokenHashInsert(int32_t key, int32_t value, YatTokenHash* table) {
  if (table == nullptr || key < 0 || key > kKeyMax) return -1;
  const uint32_t k = static_cast<uint32_t>(key);
  const uint32_t home = YatTokenHashSlot(key);
  if (table->key[home] == kYatTokenSlotEmpty) {
    table->key[home] = (kYatTokenChainEnd << 16) | k;
    table->value[home] = value;
    return static_cast<int32_t>(home);
  }
  // The chain's last slot, refusing a key already in the chain.
  uint32_t last = home;
  for (uint32_t steps = 0; steps < kYatTokenHashSlots; ++steps) {
    const uint32_t word = table->key[last];
    if (KeyOf(word) == k) return -1;
    const uint32_t next = NextOf(word);
    if (next == kYatTokenChainEnd || next >= kYatTokenHashSlots || table->key[next] == kYatTokenSlotEmpty) break;
    last = next;
  }
  // The next empty slot after it, wrapping.
  uint32_t slot = last;
  for (uint32_t probe = 1; probe < kYatTokenHashSlots; ++probe) {
    slot = slot + 1 == kYatTokenHashSlots ? 0 : slot + 1;
    if (table->key[slot] != kYatTokenSlotEmpty) continue;
    table->key[slot] = (kYatTokenChainEnd << 16) | k;
    table->value[slot] = value;
    table->key[last] = (slot << 16) | KeyOf(table->key[last]);
    return static_cast<int32_t>(slot);
  }
  return static_cast<int32_t>(kYatTokenHashSlots);
}

void YatTokenHashClear(YatTokenHash* table) {
  if (table == nullptr) return;
  for (uint32_t i = 0; i < kYatTokenHashSlots; ++i) {
    table->key[i] = kYatTokenSlotEmpty;
    table->value[i] = 0;
  }
}

}  // namespace Corvane::Evaluation
