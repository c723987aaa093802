// The model-set and triphone loaders: a section written here byte by byte
// from the layout loads into the fields it holds; a table of crafted
// sections, each breaking one rule, is refused; heap failures leave nothing
// behind.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "evaluation/EvalCoreInstance.h"
#include "evaluation/core/OrvuInstance.h"
#include "evaluation/decoder/YatModelSet.h"

using namespace Corvane::Evaluation;

namespace {

// Writes the low byte first and drops bits above 16. Going through at() makes an offset outside
// the buffer throw instead of writing past the end.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b.at(at) = static_cast<uint8_t>(v);
  b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
// Low byte first, like Put16. Negative values arrive already cast to uint32_t, so they are stored
// as two's complement.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

// One model record of eight bytes: three state ids, then how many of them are used. The count is
// written as given, so a case can ask for 0 or 4.
struct ModelDesc {
  uint16_t states[3];
  uint16_t count;
};
// The member order is also the byte order that Bytes() writes, and the cases rely on it: {2, 101,
// 201, 1} means two mixtures starting at mixture 1.
struct StateDesc {
  uint16_t mixtures, selfLoop, exit, first;
};

// A section in the documented layout: config, then models, states,
// mixtures in that order (offsets overridable afterwards).
struct Section {
  // Models of 3, 1 and 2 states. Slots past the count hold 0, because the loader refuses a nonzero
  // id in an unused slot.
  std::vector<ModelDesc> models{{{0, 1, 2}, 3}, {{3, 0, 0}, 1}, {{1, 2, 0}, 2}};
  // The mixture runs are 0, 1 to 2, none, and 3, so the four states use exactly the four mixtures
  // below. Changing one of these fields alone can break the range rule.
  std::vector<StateDesc> states{{1, 100, 200, 0}, {2, 101, 201, 1}, {0, 102, 202, 0}, {1, 103, 203, 3}};
  uint32_t mixtures = 4;
  uint16_t modelFlag = 0;
  uint8_t scoreShift = 3;
  uint16_t dimension = 39;

  // The tables start right after the 300-byte configuration. With the default three models and
  // four states, the states begin at 324, the mixtures at 356, and the section ends at 996.
  uint32_t ModelOffset() const { return 300; }
  uint32_t StateOffset() const { return ModelOffset() + 8 * static_cast<uint32_t>(models.size()); }
  uint32_t MixtureOffset() const { return StateOffset() + 8 * static_cast<uint32_t>(states.size()); }

  // Serialises the description as it stands, without checking it, so malformed values reach the
  // loader. Offsets and counts follow the vector sizes, so a case may resize a table and still get
  // a consistent header.
  std::vector<uint8_t> Bytes() const {
    // Starting from zeros keeps the reserved bytes at 0, which the loader requires.
    std::vector<uint8_t> b(MixtureOffset() + 160 * mixtures, 0);
    Put32(b, 0, 0x31534D59u);  // "YMS1"
    Put16(b, 12, modelFlag);
    // The header does not group the fields by table: the model offset is at 20 but the model count
    // is at 32, with the state count and offset between them.
    Put32(b, 20, ModelOffset());
    Put32(b, 24, static_cast<uint32_t>(states.size()));
    Put32(b, 28, StateOffset());
    Put32(b, 32, static_cast<uint32_t>(models.size()));
    Put32(b, 36, MixtureOffset());
    Put32(b, 40, mixtures);
    for (uint32_t d = 0; d < 39; ++d) {
      // The scale is stored as a signed 32-bit word although its value must fit 16 bits. Dimension
      // 0 gets -2000 and dimension 38 gets 3800 - 2000 = 1800.
      Put32(b, 52 + 4 * d, static_cast<uint32_t>(static_cast<int32_t>(d) * 100 - 2000));
      Put16(b, 208 + 2 * d, d % 5);
    }
    b[286] = scoreShift;
    Put16(b, 294, dimension);
    for (size_t i = 0; i < models.size(); ++i) {
      const size_t at = ModelOffset() + 8 * i;
      for (size_t j = 0; j < 3; ++j) Put16(b, at + 2 * j, models[i].states[j]);
      Put16(b, at + 6, models[i].count);
    }
    for (size_t i = 0; i < states.size(); ++i) {
      const size_t at = StateOffset() + 8 * i;
      Put16(b, at, states[i].mixtures);
      Put16(b, at + 2, states[i].selfLoop);
      Put16(b, at + 4, states[i].exit);
      Put16(b, at + 6, states[i].first);
    }
    for (uint32_t m = 0; m < mixtures; ++m) {
      const size_t at = MixtureOffset() + 160 * m;
      // The constant differs for each mixture, so a loader with the wrong record stride reads a
      // visibly different value.
      Put32(b, at, static_cast<uint32_t>(-100000 - static_cast<int32_t>(m)));
      for (uint32_t d = 0; d < 39; ++d) {
        // The subtraction runs in unsigned arithmetic and is then narrowed to 16 bits, which gives
        // the signed value back: mixture 2, dimension 1 is 2000 - 37 = 1963.
        Put16(b, at + 4 + 2 * d, static_cast<uint16_t>(static_cast<int16_t>(m * 1000 - d * 37)));
        // Values from 40000 up do not fit a signed 16-bit field, so reading them as signed would
        // show. The 39 words start at 82 and end at byte 160, the record size.
        Put16(b, at + 82 + 2 * d, 40000 + m * 39 + d);
      }
    }
    return b;
  }
};

using Instance = Corvane::Evaluation::Testing::EvalCoreInstance;

// Passes the vector's real size, so a case shortens the section simply by resizing the vector.
OrvuCode Load(Instance& inst, const std::vector<uint8_t>& bytes, YatModelSet** set) {
  return YatModelSetLoad(inst.core(), bytes.data(), static_cast<uint32_t>(bytes.size()), set);
}

TEST(YatModelSetLoad, ReadsEveryFieldOfTheLayout) {
  Instance inst;
  Section s;
  s.modelFlag = 7;
  const std::vector<uint8_t> bytes = s.Bytes();
  YatModelSet* set = nullptr;
  ASSERT_EQ(Load(inst, bytes, &set), qvORVU_OK);
  ASSERT_NE(set, nullptr);
  // The set keeps the whole configuration block byte for byte, beside the fields decoded from it.
  EXPECT_EQ(std::memcmp(set->frontConfig, bytes.data(), 300), 0);
  EXPECT_EQ(set->modelFlag, 7);
  EXPECT_EQ(set->scoreShift, 3);
  EXPECT_EQ(set->dimension, 39);
  EXPECT_EQ(set->scale[0], -2000);
  EXPECT_EQ(set->scale[38], 1800);
  EXPECT_EQ(set->shift[7], 2);
  ASSERT_EQ(set->modelCount, 3u);
  ASSERT_EQ(set->stateCount, 4u);
  ASSERT_EQ(set->mixtureCount, 4u);
  EXPECT_EQ(set->models[0].stateCount, 3);
  EXPECT_EQ(set->models[0].state[2], 2);
  EXPECT_EQ(set->models[2].state[1], 2);
  EXPECT_EQ(set->states[1].mixtureCount, 2);
  EXPECT_EQ(set->states[3].selfLoopCost, 103);
  EXPECT_EQ(set->states[3].exitCost, 203);
  EXPECT_EQ(set->states[3].firstMixture, 3);
  EXPECT_EQ(set->mixtures[2].constant, -100002);
  EXPECT_EQ(set->mixtures[2].mean[1], 2000 - 37);
  EXPECT_EQ(set->mixtures[3].invStd[38], 40000 + 3 * 39 + 38);
  YatModelSetFree(inst.core(), set);
  // After the free, the host's count of outstanding blocks must be back at the instance's
  // baseline, so a block the loader forgets fails the test.
  EXPECT_EQ(inst.host.memory().OutstandingBlocks(), inst.baseline);
}

TEST(YatModelSetLoad, AcceptsTheEdgesOfEachRule) {
  struct Case {
    const char* what;
    // A case changes the section in one of two places: shape edits the description before Bytes()
    // lays it out, patch edits the finished bytes. A nullptr leaves the function empty, and the
    // loop then skips it.
    std::function<void(Section&)> shape;
    std::function<void(std::vector<uint8_t>&)> patch;
  } cases[] = {
      {"32767 models", [](Section& s) { s.models.assign(32767, ModelDesc{{0, 0, 0}, 1}); }, nullptr},
      {"no mixtures at all",
       [](Section& s) {
         s.mixtures = 0;
         // With no mixtures, each state must use none. A first mixture of 0 then equals the
         // mixture count, which is accepted because the run is empty; the refusal test has the
         // same equality with a run of one.
         for (StateDesc& st : s.states) st = {0, 1, 1, 0};
       },
       nullptr},
      {"last state uses the last mixture exactly", [](Section& s) { s.states[3] = {1, 0, 0, 3}; }, nullptr},
      {"dimension 3, shift 23",
       [](Section& s) {
         s.dimension = 3;
         s.scoreShift = 23;
       },
       nullptr},
      {"scale words at the ends of i16",
       nullptr,
       [](std::vector<uint8_t>& b) {
         // As signed words these are -32768 and 32767, in dimensions 0 and 1. One step beyond
         // either end is refused in the next test.
         Put32(b, 52, 0xFFFF8000u);
         Put32(b, 56, 0x7FFF);
       }},
      {"tables in reverse order, with a gap and trailing bytes",
       nullptr,
       [](std::vector<uint8_t>& b) {
         // A default section serves here just for its old table offsets. They match the incoming
         // bytes because this case has no shape edit.
         Section s;
         std::vector<uint8_t> c(b.size() + 64, 0);
         std::memcpy(c.data(), b.data(), 300);
         // The mixtures take 300 to 940, eight bytes stay empty, the states start at 948 and the
         // models at 980, ending at 1004. The buffer has 996 + 64 = 1060 bytes, so 56 trail.
         const uint32_t mix = 300, st = mix + 160 * 4 + 8, mod = st + 8 * 4;
         std::memcpy(&c[mix], &b[s.MixtureOffset()], 160 * 4);
         std::memcpy(&c[st], &b[s.StateOffset()], 8 * 4);
         std::memcpy(&c[mod], &b[s.ModelOffset()], 8 * 3);
         Put32(c, 20, mod);
         Put32(c, 28, st);
         Put32(c, 36, mix);
         b = c;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Instance inst;
    Section s;
    if (c.shape) c.shape(s);
    std::vector<uint8_t> bytes = s.Bytes();
    if (c.patch) c.patch(bytes);
    YatModelSet* set = nullptr;
    // EXPECT lets the loop go on after a failure. The free below then receives a null set, which
    // it accepts.
    EXPECT_EQ(Load(inst, bytes, &set), qvORVU_OK);
    YatModelSetFree(inst.core(), set);
  }
}

TEST(YatModelSetLoad, RefusesMalformedSections) {
  const Section base;
  // Each case breaks one rule and leaves the others intact. The large numbers aim at 32-bit
  // wraparound: 0x20000001 states x 8 would wrap to 8 bytes, and 0x0199999B mixtures x 160 to 224,
  // both of which would look as if they fit.
  struct Case {
    const char* what;
    std::function<void(Section&)> shape;
    std::function<void(std::vector<uint8_t>&)> patch;
  } cases[] = {
      {"299 bytes", nullptr, [](std::vector<uint8_t>& b) { b.resize(299); }},
      {"empty", nullptr, [](std::vector<uint8_t>& b) { b.clear(); b.push_back(0); }},
      {"format tag", nullptr, [](std::vector<uint8_t>& b) { b[3] ^= 1; }},
      {"0 models", [](Section& s) { s.models.clear(); }, nullptr},
      {"32768 models (ids would turn negative)",
       [](Section& s) { s.models.assign(32768, ModelDesc{{0, 0, 0}, 1}); }, nullptr},
      {"model count 0xFFFFFFFF", nullptr, [](std::vector<uint8_t>& b) { Put32(b, 32, 0xFFFFFFFFu); }},
      {"0 states", nullptr, [](std::vector<uint8_t>& b) { Put32(b, 24, 0); }},
      {"model of 0 emitting states", [](Section& s) { s.models[1] = {{0, 0, 0}, 0}; }, nullptr},
      {"model of 4 emitting states", [](Section& s) { s.models[0] = {{0, 1, 2}, 4}; }, nullptr},
      {"state id = state count", [](Section& s) { s.models[0].states[2] = 4; }, nullptr},
      {"state id 0xFFFF", [](Section& s) { s.models[1].states[0] = 0xFFFF; }, nullptr},
      {"unused state id not 0", [](Section& s) { s.models[1].states[2] = 1; }, nullptr},
      {"mixtures pass the table by one", [](Section& s) { s.states[3] = {2, 0, 0, 3}; }, nullptr},
      {"first mixture = mixture count", [](Section& s) { s.states[2] = {1, 0, 0, 4}; }, nullptr},
      {"first 65535 + count 65535", [](Section& s) { s.states[0] = {65535, 0, 0, 65535}; }, nullptr},
      {"model table inside the configuration", nullptr, [](std::vector<uint8_t>& b) { Put32(b, 20, 296); }},
      {"mixture table passes the end by one byte", nullptr,
       [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
      {"one mixture more than the section holds", nullptr,
       [](std::vector<uint8_t>& b) { Put32(b, 40, 5); }},
      {"state table offset near 2^32", nullptr, [](std::vector<uint8_t>& b) { Put32(b, 28, 0xFFFFFFF8u); }},
      {"state count x 8 passes 2^32", nullptr, [](std::vector<uint8_t>& b) { Put32(b, 24, 0x20000001u); }},
      {"mixture count x 160 passes 2^32", nullptr, [](std::vector<uint8_t>& b) { Put32(b, 40, 0x01999999u + 2); }},
      {"model and state tables overlap", nullptr, [](std::vector<uint8_t>& b) { Put32(b, 28, 300 + 16); }},
      {"state and mixture tables overlap", nullptr,
       [](std::vector<uint8_t>& b) { Put32(b, 36, 300 + 24 + 24); }},
      {"scoring shift 24", [](Section& s) { s.scoreShift = 24; }, nullptr},
      {"dimension 0", [](Section& s) { s.dimension = 0; }, nullptr},
      {"dimension 38", [](Section& s) { s.dimension = 38; }, nullptr},
      {"dimension 42", [](Section& s) { s.dimension = 42; }, nullptr},
      {"scale word 0x8000", nullptr, [](std::vector<uint8_t>& b) { Put32(b, 52, 0x8000); }},
      {"scale word -32769", nullptr, [](std::vector<uint8_t>& b) { Put32(b, 60, 0xFFFF7FFFu); }},
      {"reserved byte 4", nullptr, [](std::vector<uint8_t>& b) { b[4] = 1; }},
      {"reserved byte 14", nullptr, [](std::vector<uint8_t>& b) { b[14] = 1; }},
      {"reserved byte 44", nullptr, [](std::vector<uint8_t>& b) { b[44] = 1; }},
      {"reserved byte 287", nullptr, [](std::vector<uint8_t>& b) { b[287] = 1; }},
      {"reserved byte 299", nullptr, [](std::vector<uint8_t>& b) { b[299] = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Instance inst;
    // A fresh copy per case, so one case's edits do not reach the next.
    Section s = base;
    if (c.shape) c.shape(s);
    std::vector<uint8_t> bytes = s.Bytes();
    if (c.patch) c.patch(bytes);
    // Starts as a non-null pointer that is not meant to be followed, so the null check below
    // proves that the loader clears the output when it refuses.
    YatModelSet* set = reinterpret_cast<YatModelSet*>(&inst);
    EXPECT_EQ(Load(inst, bytes, &set), qvORVU_ERR_RESOURCE);
    EXPECT_EQ(set, nullptr);
    EXPECT_EQ(inst.host.memory().OutstandingBlocks(), inst.baseline);
  }
}

TEST(YatModelSetLoad, ArgumentsAndHeapFailures) {
  Instance inst;
  const std::vector<uint8_t> bytes = Section().Bytes();
  YatModelSet* set = nullptr;
  // The size 400 cuts the 996-byte section short, which alone would be a resource error. Expecting
  // the argument error shows that null arguments are checked before the content.
  EXPECT_EQ(YatModelSetLoad(nullptr, bytes.data(), 400, &set), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatModelSetLoad(inst.core(), nullptr, 400, &set), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatModelSetLoad(inst.core(), bytes.data(), 400, nullptr), qvORVU_ERR_ARGUMENT);
  // The set is larger than a pool can serve without the allocator here;
  // failing the allocator's next call fails the load cleanly.
  std::vector<uint8_t> big;
  {
    Section s;
    // 4000 mixtures of 160 bytes make 640000 bytes. The states still use just the first four,
    // which the loader allows.
    s.mixtures = 4000;
    big = s.Bytes();
  }
  // The failure is set by absolute call number, so the next call is the number made so far plus
  // one.
  inst.host.memory().FailAllocationAt(inst.host.memory().AllocationCalls() + 1);
  EXPECT_EQ(Load(inst, big, &set), qvORVU_ERR_MEMORY);
  EXPECT_EQ(set, nullptr);
  EXPECT_EQ(inst.host.memory().OutstandingBlocks(), inst.baseline);
  // With 0 no failure is armed, and the same section and instance must now load: the failed
  // attempt left nothing that blocks a retry.
  inst.host.memory().FailAllocationAt(0);
  ASSERT_EQ(Load(inst, big, &set), qvORVU_OK);
  YatModelSetFree(inst.core(), set);
  YatModelSetFree(inst.core(), nullptr);
}

// A triphone section: `offset` at byte 16, entries i % modelCount.
std::vector<uint8_t> TriphoneSection(uint32_t offset, uint32_t modelCount) {
  // The table is 51 x 51 x 51 = 132651 entries of two bytes. The offset must be at least 20, or
  // the table would cover the offset field in bytes 16 to 19.
  std::vector<uint8_t> b(offset + 2 * 132651, 0);
  Put32(b, 16, offset);
  // There are more entries than models, so the largest id, modelCount - 1, does occur. A table
  // made for 53 models therefore holds 52 and must fail against a count of 52.
  for (uint32_t i = 0; i < 132651; ++i) Put16(b, offset + 2 * i, i % modelCount);
  return b;
}

TEST(YatTriphoneTableLoad, ChecksRangeAndEveryEntry) {
  Instance inst;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    // The count given to the loader, which may differ from the one the table was made with.
    uint32_t modelCount;
    OrvuCode expected;
  } cases[] = {
      {"entries below the model count", TriphoneSection(20, 53), 53, qvORVU_OK},
      {"32767 models, table at 64", TriphoneSection(64, 32767), 32767, qvORVU_OK},
      {"an entry = the model count", TriphoneSection(20, 53), 52, qvORVU_ERR_RESOURCE},
      {"table one byte short",
       [] {
         std::vector<uint8_t> b = TriphoneSection(20, 53);
         // Drops the high byte of the last entry, while the start of the table stays valid.
         b.pop_back();
         return b;
       }(),
       53, qvORVU_ERR_RESOURCE},
      {"offset near 2^32",
       [] {
         std::vector<uint8_t> b = TriphoneSection(20, 53);
         // In 32 bits, 0xFFFFFFF0 plus the table's 265302 bytes wraps to 265286, which is less
         // than the section's 265322. A range check that adds in 32 bits would let this through.
         Put32(b, 16, 0xFFFFFFF0u);
         return b;
       }(),
       53, qvORVU_ERR_RESOURCE},
      {"no offset field", std::vector<uint8_t>(19, 0), 53, qvORVU_ERR_RESOURCE},
      {"model count 0", TriphoneSection(20, 53), 0, qvORVU_ERR_ARGUMENT},
      {"model count 32768", TriphoneSection(20, 53), 32768, qvORVU_ERR_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Zeroed first, because the table is also passed to the free call after a refused load.
    YatTriphoneTable table{};
    EXPECT_EQ(YatTriphoneTableLoad(inst.core(), c.bytes.data(), static_cast<uint32_t>(c.bytes.size()),
                                   c.modelCount, &table),
              c.expected);
    if (c.expected == qvORVU_OK) {
      ASSERT_NE(table.entries, nullptr);
      EXPECT_EQ(table.modelCount, c.modelCount);
      // Entry 357 is 7 x 51, that is left 0, centre 7, right 0. For 53 models it holds 357 - 318 =
      // 39.
      EXPECT_EQ(table.entries[357], 357 % c.modelCount);
      EXPECT_EQ(table.entries[132650], 132650 % c.modelCount);
    } else {
      EXPECT_EQ(table.entries, nullptr);
    }
    YatTriphoneTableFree(inst.core(), &table);
    EXPECT_EQ(inst.host.memory().OutstandingBlocks(), inst.baseline);
  }
}

}  // namespace
