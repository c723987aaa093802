// The acoustic package generator and the planted model: the byte layout of
// the three sections read back directly, generator -> reader -> loader
// round trips, descriptions the loader must refuse, the planted model's
// rules (and that its checks catch each broken one), sampled frames scored
// best by their own state with the engine's scorer, and the chosen
// context triples found through the loaded table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "evaluation/EvalTestHost.h"
#include "evaluation/core/ResourceReader.h"
#include "evaluation/decoder/YatModelSet.h"
#include "evaluation/decoder/YatStateScore.h"
#include "evaluation/decoder/YatTriphoneIndex.h"
#include "tools/acoustic/AcousticPackageWriter.h"
#include "tools/acoustic/PlantedFrameSampler.h"
#include "tools/acoustic/PlantedModel.h"

using namespace Corvane::Evaluation;
using namespace Corvane::Tools;
using Corvane::Evaluation::Testing::EvalTestHost;
using Corvane::Evaluation::Testing::MemPackage;

namespace {

// Reads a little-endian 16-bit field, low byte first. The result is widened to uint32_t so it
// compares with unsigned literals without sign trouble. Nothing checks the range: at + 1 must lie
// inside b, which is why the tests assert the section size first.
uint32_t U16(const std::vector<uint8_t>& b, uint64_t at) { return b[at] | (uint32_t{b[at + 1]} << 8); }
uint32_t U32(const std::vector<uint8_t>& b, uint64_t at) {
  // Each higher byte is widened before its shift. Without that, a top byte of 0x80 or more shifted
  // by 24 would land in the sign bit of an int.
  return b[at] | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
}

// A small set unlike the planted one: two models, three states, three
// mixtures, dimension 12, shift 5, a negative scale and constant.
AcousticModelDescription HandDescription() {
  AcousticModelDescription d;
  d.modelFlag = 7;
  d.scoreShift = 5;
  d.dimension = 12;
  for (uint32_t i = 0; i < kAcousticDims; ++i) {
    d.scales[i] = static_cast<int16_t>(1000 + i);
    d.shifts[i] = static_cast<uint16_t>(10 + i);
  }
  // A negative scale tells sign extension from zero extension: -3 must come out as 0xFFFFFFFD, not
  // 0x0000FFFD.
  d.scales[3] = -3;
  // Each row is three state ids, then the state count. Model 1 uses two ids, and its unused third
  // id stays 0, because the loader refuses any other value there.
  d.models = {{{0, 0, 0}, 1}, {{1, 2, 0}, 2}};
  // The order is mixture count, self-loop cost, exit cost, first mixture. The runs cover mixture
  // 0, then 1 and 2. The last state is empty and starts at 3, just past the table, which the
  // loader accepts since 3 + 0 does not exceed the three mixtures.
  d.states = {{1, 100, 200, 0}, {2, 300, 400, 1}, {0, 500, 600, 3}};
  for (int32_t m = 0; m < 3; ++m) {
    AcousticMixture mixture;
    // Each value depends on the mixture number, so a record read from the wrong place shows up.
    // Mixture 2 gets -3000000 + 17 = -2999983.
    mixture.constant = -1000000 * (m + 1) + 17;
    for (uint32_t i = 0; i < kAcousticDims; ++i) {
      mixture.mean[i] = static_cast<int16_t>(-20000 + 1000 * m + static_cast<int32_t>(i));
      // These values lie above 32767, so they survive only if the field is treated as unsigned.
      // Mixture 2 runs from 60200 to 60238.
      mixture.invStd[i] = static_cast<uint16_t>(60000 + 100 * m + i);
    }
    d.mixtures.push_back(mixture);
  }
  d.triphones.resize(kTriphoneEntries);
  // The entries alternate between 0 and 1, the only valid numbers in a set of two models, so a
  // shift by one entry changes what is read.
  for (uint32_t i = 0; i < kTriphoneEntries; ++i) d.triphones[i] = static_cast<uint16_t>(i % 2);
  d.scoringResources = {1, 2, 3, 4, 5};
  return d;
}

TEST(AcousticPackageWriter, WritesEveryFieldAtItsOffset) {
  const AcousticModelDescription d = HandDescription();
  const std::vector<uint8_t> set = WriteModelSetSection(d);
  // The header takes 300 bytes, a model or state record 8 and a mixture record 160, so the section
  // is 300 + 16 + 24 + 480 = 820 bytes. It is an ASSERT because the reads below index the vector
  // unchecked.
  ASSERT_EQ(set.size(), 300u + 2 * 8 + 3 * 8 + 3 * 160);
  EXPECT_EQ(std::string(set.begin(), set.begin() + 4), "YMS1");
  EXPECT_EQ(U16(set, 12), 7u);
  // The tables follow one another: models at 300, states at 300 + 2 * 8 = 316, mixtures at 316 + 3
  // * 8 = 340. A count does not simply follow its own table's offset: the model count 2 is at byte
  // 32, while the model offset is at byte 20.
  EXPECT_EQ(U32(set, 20), 300u);
  EXPECT_EQ(U32(set, 24), 3u);
  EXPECT_EQ(U32(set, 28), 316u);
  EXPECT_EQ(U32(set, 32), 2u);
  EXPECT_EQ(U32(set, 36), 340u);
  EXPECT_EQ(U32(set, 40), 3u);
  EXPECT_EQ(U32(set, 52), 1000u);
  EXPECT_EQ(U32(set, 52 + 4 * 3), 0xFFFFFFFDu) << "scales are sign-extended words";
  EXPECT_EQ(U32(set, 52 + 4 * 38), 1038u);
  // The 39 scale words fill bytes 52 to 207, so the 16-bit shifts start at 208 and end just before
  // the score shift at 286.
  EXPECT_EQ(U16(set, 208), 10u);
  EXPECT_EQ(U16(set, 208 + 2 * 38), 48u);
  EXPECT_EQ(set[286], 5u);
  EXPECT_EQ(U16(set, 294), 12u);
  // Every byte of the header outside those fields is 0.
  const std::vector<std::pair<uint32_t, uint32_t>> fields = {{0, 4},  {12, 14},  {20, 44},
                                                             {52, 286}, {286, 287}, {294, 296}};
  for (uint32_t i = 0; i < 300; ++i) {
    bool inField = false;
    for (const auto& f : fields) inField = inField || (i >= f.first && i < f.second);
    if (!inField) {
      EXPECT_EQ(set[i], 0u) << "byte " << i;
    }
  }
  // Model 1, state 2, mixture 2.
  EXPECT_EQ(std::vector<uint8_t>(set.begin() + 308, set.begin() + 316),
            (std::vector<uint8_t>{1, 0, 2, 0, 0, 0, 2, 0}));
  // State 2 in little-endian form: no mixtures, 0x01F4 = 500, 0x0258 = 600, first mixture 3.
  EXPECT_EQ(std::vector<uint8_t>(set.begin() + 332, set.begin() + 340),
            (std::vector<uint8_t>{0, 0, 0xF4, 1, 0x58, 2, 3, 0}));
  // Within a 160-byte mixture record the constant takes 4 bytes and the 39 means 78, so the
  // inverse deviations begin at 4 + 78 = 82 and end exactly at 160.
  const uint32_t m2 = 340 + 2 * 160;
  EXPECT_EQ(static_cast<int32_t>(U32(set, m2)), -2999983);
  EXPECT_EQ(static_cast<int16_t>(U16(set, m2 + 4)), -18000);
  EXPECT_EQ(static_cast<int16_t>(U16(set, m2 + 4 + 2 * 38)), -17962);
  EXPECT_EQ(U16(set, m2 + 82), 60200u);
  EXPECT_EQ(U16(set, m2 + 82 + 2 * 38), 60238u);

  const std::vector<uint8_t> tri = WriteTriphoneSection(d);
  // A 20-byte header comes before 51 * 51 * 51 = 132651 entries of two bytes. The word at byte 16
  // holds the offset of the first entry.
  ASSERT_EQ(tri.size(), 20u + 2u * 132651u);
  EXPECT_EQ(U32(tri, 16), 20u);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(tri[i], 0u);
  // The sample covers both ends of the table and both values: index 357 is odd and holds 1, while
  // the last index, 132650, is even and holds 0.
  for (uint32_t i : {0u, 1u, 357u, 132650u}) EXPECT_EQ(U16(tri, 20 + 2 * i), i % 2) << i;

  EXPECT_EQ(WriteScoringSection(d), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(WriteScoringSection(AcousticModelDescription{}), std::vector<uint8_t>(24, 0))
      << "the placeholder: six zero words";
}

// A core on the test allocator; every block must be back at the end.
class AcousticPackage : public ::testing::Test {
 protected:
  // The check is an EXPECT because googletest's fatal assertions return from the function, which a
  // constructor does not allow.
  AcousticPackage() {
    OrvuInitBlock block = host.Block(true, false);
    EXPECT_EQ(YatCoreCreate(&instance, &block), qvORVU_OK);
    core = &instance->core;
  }
  // The core is destroyed before the blocks are counted, so its own memory does not show as
  // outstanding. Tests release their model sets and triphone tables themselves before they end.
  ~AcousticPackage() override {
    YatCoreDestroy(instance);
    EXPECT_EQ(host.memory().OutstandingBlocks(), 0);
  }

  // The whole section through a size query and a read.
  OrvuCode ReadWhole(MemPackage& package, const YatGuid& guid, std::vector<uint8_t>* out) {
    OrvuResource r = package.Resource();
    uint32_t size = 0;
    // With a null data pointer the call reports only the size. The buffer is then sized from that
    // answer, so the order of the two calls matters.
    const OrvuCode query = qvReadResource(core, &r, &guid, nullptr, &size);
    if (query != qvORVU_OK) return query;
    out->assign(size, 0);
    void* data = out->data();
    return qvReadResource(core, &r, &guid, &data, &size);
  }

  // The bytes die when this returns, so tests that go on using the set rely on it not pointing
  // into them.
  OrvuCode Load(const AcousticModelDescription& d, YatModelSet** set) {
    const std::vector<uint8_t> bytes = WriteModelSetSection(d);
    return YatModelSetLoad(core, bytes.data(), static_cast<uint32_t>(bytes.size()), set);
  }

  // The model count is passed in rather than taken from d, because the loader checks entries
  // against it. A test can thus pair a table with whatever set size it needs.
  OrvuCode LoadTable(const AcousticModelDescription& d, uint32_t modelCount, YatTriphoneTable* table) {
    const std::vector<uint8_t> bytes = WriteTriphoneSection(d);
    return YatTriphoneTableLoad(core, bytes.data(), static_cast<uint32_t>(bytes.size()), modelCount, table);
  }

  // The host supplies the memory for the core, so it must outlive the instance. The destructor
  // body runs before members are destroyed, which keeps the host alive for YatCoreDestroy and the
  // block count.
  EvalTestHost host;
  OrvuInstance* instance = nullptr;
  YatCore* core = nullptr;
};

TEST_F(AcousticPackage, RoundTripsThroughTheReaderAndTheLoader) {
  struct Case {
    const char* name;
    AcousticModelDescription description;
  };
  const Case cases[] = {
      {"planted", MakePlantedModel().description},
      {"planted, nModelFlag 1", MakePlantedModel(1).description},
      {"hand-made", HandDescription()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AcousticModelDescription& d = c.description;
    MemPackage package{WriteAcousticPackage(d)};
    std::vector<uint8_t> setBytes, scoring, tri;
    ASSERT_EQ(ReadWhole(package, kModelSetGuid, &setBytes), qvORVU_OK);
    ASSERT_EQ(ReadWhole(package, kScoringGuid, &scoring), qvORVU_OK);
    ASSERT_EQ(ReadWhole(package, kTriphoneGuid, &tri), qvORVU_OK);
    EXPECT_EQ(setBytes, WriteModelSetSection(d));
    // This compares with the field itself, so each case needs non-empty scoring resources. For an
    // empty field the writer puts 24 zero bytes in the section and the two would differ.
    EXPECT_EQ(scoring, d.scoringResources);
    EXPECT_EQ(tri, WriteTriphoneSection(d));

    YatModelSet* set = nullptr;
    ASSERT_EQ(YatModelSetLoad(core, setBytes.data(), static_cast<uint32_t>(setBytes.size()), &set), qvORVU_OK);
    ASSERT_NE(set, nullptr);
    // The loaded set keeps the 300 header bytes unchanged, besides the fields decoded from them
    // and checked below.
    EXPECT_EQ(std::memcmp(set->frontConfig, setBytes.data(), 300), 0);
    EXPECT_EQ(set->modelFlag, d.modelFlag);
    EXPECT_EQ(set->scoreShift, d.scoreShift);
    EXPECT_EQ(set->dimension, d.dimension);
    for (uint32_t i = 0; i < kAcousticDims; ++i) {
      EXPECT_EQ(set->scale[i], d.scales[i]) << i;
      EXPECT_EQ(set->shift[i], d.shifts[i]) << i;
    }
    ASSERT_EQ(set->modelCount, d.models.size());
    ASSERT_EQ(set->stateCount, d.states.size());
    ASSERT_EQ(set->mixtureCount, d.mixtures.size());
    for (uint32_t i = 0; i < set->modelCount; ++i) {
      EXPECT_EQ(set->models[i].stateCount, d.models[i].stateCount) << i;
      for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(set->models[i].state[k], d.models[i].state[k]) << i;
    }
    for (uint32_t i = 0; i < set->stateCount; ++i) {
      EXPECT_EQ(set->states[i].mixtureCount, d.states[i].mixtureCount) << i;
      EXPECT_EQ(set->states[i].selfLoopCost, d.states[i].selfLoopCost) << i;
      EXPECT_EQ(set->states[i].exitCost, d.states[i].exitCost) << i;
      EXPECT_EQ(set->states[i].firstMixture, d.states[i].firstMixture) << i;
    }
    for (uint32_t i = 0; i < set->mixtureCount; ++i) {
      EXPECT_EQ(set->mixtures[i].constant, d.mixtures[i].constant) << i;
      for (uint32_t k = 0; k < kAcousticDims; ++k) {
        EXPECT_EQ(set->mixtures[i].mean[k], d.mixtures[i].mean[k]) << i;
        EXPECT_EQ(set->mixtures[i].invStd[k], d.mixtures[i].invStd[k]) << i;
      }
    }
    YatTriphoneTable table{};
    // The set is loaded first because the table's entries are checked against its model count.
    ASSERT_EQ(YatTriphoneTableLoad(core, tri.data(), static_cast<uint32_t>(tri.size()), set->modelCount, &table),
              qvORVU_OK);
    EXPECT_EQ(std::vector<uint16_t>(table.entries, table.entries + kTriphoneEntries), d.triphones);
    YatTriphoneTableFree(core, &table);
    YatModelSetFree(core, set);
  }
}

// The faults are made in the description and then serialised, so the refusal has to come from the
// loader. The limits are hit at the first bad value where possible: entry 53 in a set of 53
// models, or 32768 models where 32767 are allowed.
TEST_F(AcousticPackage, DescriptionsThatBreakTheLayoutAreRefused) {
  // Each row changes the planted description; the model-set loader (or,
  // for a table entry, the triphone loader) refuses the result.
  struct Case {
    const char* name;
    std::function<void(AcousticModelDescription&)> change;
    bool tableFault;
  };
  const Case cases[] = {
      {"model without states", [](AcousticModelDescription& d) { d.models[0].stateCount = 0; }, false},
      {"model of 4 states", [](AcousticModelDescription& d) { d.models[5].stateCount = 4; }, false},
      {"state id beyond the table",
       [](AcousticModelDescription& d) { d.models[7].state[0] = static_cast<uint16_t>(d.states.size()); }, false},
      {"unused state id not 0", [](AcousticModelDescription& d) { d.models[1].state[2] = 1; }, false},
      {"mixtures beyond the table",
       [](AcousticModelDescription& d) { d.states.back().firstMixture = static_cast<uint16_t>(d.mixtures.size()); },
       false},
      {"no models", [](AcousticModelDescription& d) { d.models.clear(); }, false},
      {"dimension 40", [](AcousticModelDescription& d) { d.dimension = 40; }, false},
      {"dimension 13", [](AcousticModelDescription& d) { d.dimension = 13; }, false},
      {"scoring shift 24", [](AcousticModelDescription& d) { d.scoreShift = 24; }, false},
      {"32768 models",
       [](AcousticModelDescription& d) { d.models.resize(32768, AcousticModel{{0, 0, 0}, 1}); }, false},
      {"triphone entry = model count", [](AcousticModelDescription& d) { d.triphones[4711] = 53; }, true},
      {"triphone table cut", [](AcousticModelDescription& d) { d.triphones.pop_back(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AcousticModelDescription d = MakePlantedModel().description;
    c.change(d);
    YatModelSet placeholder{};
    // The pointer starts out non-null, so finding null afterwards proves that the loader cleared
    // it on failure and did not merely leave it alone.
    YatModelSet* set = &placeholder;
    YatTriphoneTable table{};
    if (c.tableFault) {
      EXPECT_EQ(LoadTable(d, kPlantedModelCount, &table), qvORVU_ERR_RESOURCE);
      EXPECT_EQ(table.entries, nullptr);
    } else {
      EXPECT_EQ(Load(d, &set), qvORVU_ERR_RESOURCE);
      EXPECT_EQ(set, nullptr);
    }
  }
  // The largest set the i16 model numbers allow is taken, with a table
  // entry naming its last model.
  AcousticModelDescription d = MakePlantedModel().description;
  // The added models all reuse state 0, so the model count grows while the state and mixture
  // tables stay as they were.
  d.models.resize(32767, AcousticModel{{0, 0, 0}, 1});
  d.triphones[4711] = 32766;
  YatModelSet* set = nullptr;
  ASSERT_EQ(Load(d, &set), qvORVU_OK);
  EXPECT_EQ(set->modelCount, 32767u);
  YatTriphoneTable table{};
  ASSERT_EQ(LoadTable(d, set->modelCount, &table), qvORVU_OK);
  EXPECT_EQ(table.entries[4711], 32766u);
  YatTriphoneTableFree(core, &table);
  YatModelSetFree(core, set);
}

TEST(PlantedModel, HasTheListedModelsAndPassesItsChecks) {
  const PlantedModel planted = MakePlantedModel();
  const AcousticModelDescription& d = planted.description;
  ASSERT_EQ(d.models.size(), 53u);
  EXPECT_EQ(d.modelFlag, 0u);
  const uint16_t listed[5] = {3, 1, 1, 1, 2};
  for (uint32_t m = 0; m < 53; ++m) {
    // From model 5 on the state counts cycle through 3, 1, 2: model 5 gives 1 + 2 % 3 = 3, model 6
    // gives 1 + 3 % 3 = 1. The first five do not follow the cycle and are listed.
    const uint16_t expected = m < 5 ? listed[m] : static_cast<uint16_t>(1 + (m - 3) % 3);
    EXPECT_EQ(d.models[m].stateCount, expected) << m;
  }
  // The log-addition is exercised: states of 1, 2 and 3 mixtures.
  bool mixtures[4] = {};
  // Counts above 3 share the last slot, which keeps the index inside the array. Slot 0 must stay
  // unset, so a state without mixtures fails the test.
  for (const AcousticState& s : d.states) mixtures[std::min<uint32_t>(s.mixtureCount, 3)] = true;
  EXPECT_TRUE(mixtures[1] && mixtures[2] && mixtures[3]);
  EXPECT_FALSE(mixtures[0]);

  const PlantedModelReport report = CheckPlantedModel(planted);
  // Every broken rule is reported by its own text, so one run shows them all.
  for (const std::string& failure : report.failures) ADD_FAILURE() << failure;
  EXPECT_GE(report.minSeparationSigmas, 8.0);
  EXPECT_LE(report.maxGainNats, 80.0);
  EXPECT_LT(report.gainOverFramesQ13, int64_t{1} << 31);
  EXPECT_LE(report.maxStateCeilingQ13, 0);
  EXPECT_EQ(MakePlantedModel(1).description.modelFlag, 1u);
}

// The triphone rows index the table as (left * 51 + centre) * 51 + right, so (3, 12, 9) is entry
// 8424. Phone 12 alone maps to model 12 + 3 = 15, so 33 is wrong there. In (7, 12, 9) the chosen
// model is 33, so 15 loses the triple.
TEST(PlantedModel, ChecksCatchEachBrokenRule) {
  struct Case {
    const char* name;
    std::function<void(PlantedModel&)> change;
    const char* failure;
  };
  // States: model 0 has 0-2, model 2 (background) has state 4; state 1 has
  // two mixtures (1 and 2).
  const Case cases[] = {
      {"constant of a 2-mixture state above -20728",
       [](PlantedModel& p) { p.description.mixtures[2].constant = -20727; }, "constant above"},
      {"sigma below 1 unit",
       [](PlantedModel& p) {
         // With a score shift of 0, sigma is 2^15 / invStd, and 32768 / 40000 is about 0.82, below
         // the limit of 1.
         p.description.scoreShift = 0;
         p.description.mixtures[0].invStd[0] = 40000;
       },
       "sigma below 1 unit"},
      {"inverse deviation 0", [](PlantedModel& p) { p.description.mixtures[0].invStd[5] = 0; },
       "inverse deviation 0"},
      {"narrow sigma 700", [](PlantedModel& p) { p.description.mixtures[0].invStd[5] = 749; }, "not about 500"},
      {"two means 3 sigma apart",
       [](PlantedModel& p) {
         AcousticMixture& m = p.description.mixtures[p.description.states[3].firstMixture];
         m.mean = p.description.mixtures[0].mean;
         // Narrow states have a sigma of about 500, so with all other dimensions equal 1500 units
         // make 3 sigma.
         m.mean[0] = static_cast<int16_t>(m.mean[0] + 1500);
       },
       "closer than 8 sigma"},
      {"background 100 nats lower",
       [](PlantedModel& p) {
         // In a constant one nat counts as 4 * 8192, so this takes off 3276800. The background is
         // lowered because the limit is on the lead over it; raising another state's constant
         // could break other rules too.
         p.description.mixtures[p.description.states[4].firstMixture].constant -= 4 * 8192 * 100;
       },
       "80 nats"},
      {"mixtures of a state with different means",
       [](PlantedModel& p) {
         // Mixture 2 is the second one of state 1. A difference of a single unit in one dimension
         // must already be caught.
         int16_t& mean = p.description.mixtures[2].mean[7];
         mean = static_cast<int16_t>(mean + 1);
       },
       "different means"},
      {"a model of 0 states", [](PlantedModel& p) { p.description.models[9].stateCount = 0; }, "1-3 states"},
      {"a triphone off its monophone",
       [](PlantedModel& p) { p.description.triphones[(3 * 51 + 12) * 51 + 9] = 33; }, "triphone (3, 12, 9)"},
      {"a chosen triple lost",
       [](PlantedModel& p) { p.description.triphones[(7 * 51 + 12) * 51 + 9] = 15; }, "triphone (7, 12, 9)"},
      {"mixtures outside the table",
       [](PlantedModel& p) { p.description.states[0].mixtureCount = 60000; }, "outside the table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlantedModel planted = MakePlantedModel();
    c.change(planted);
    const PlantedModelReport report = CheckPlantedModel(planted);
    bool found = false;
    // One change can break several rules, so further failures are allowed as long as one of them
    // contains the expected text.
    for (const std::string& failure : report.failures) found = found || failure.find(c.failure) != std::string::npos;
    EXPECT_TRUE(found) << "expected a failure naming \"" << c.failure << "\"";
  }
}

TEST_F(AcousticPackage, PlantedScoresStayWithinTheDecoderLimits) {
  // With the engine's own scorer: no state scores above 0 at its mean,
  // where its shared-mean mixtures peak, and no state is more than 80 nats
  // a frame above the background at its own mean, so 3000 frames of gains
  // stay below 2^31.
  const PlantedModel planted = MakePlantedModel();
  const AcousticModelDescription& d = planted.description;
  YatModelSet* set = nullptr;
  ASSERT_EQ(Load(d, &set), qvORVU_OK);
  const uint32_t background = d.models[2].state[0];
  for (uint32_t s = 0; s < set->stateCount; ++s) {
    const std::vector<int16_t> mean = StateMean(d, s);
    const int32_t own = YatStateScore(set, s, mean.data());
    EXPECT_LE(own, 0) << s;
    if (s == background) continue;
    // The subtraction is done in 64 bits, so a very low background score cannot overflow it.
    const int64_t gain = int64_t{own} - YatStateScore(set, background, mean.data());
    EXPECT_LE(gain, 80 * 8192) << s;
    // At the limit, 80 * 8192 * 3000 = 1966080000, which still fits below 2^31 = 2147483648.
    EXPECT_LT(gain * 3000, int64_t{1} << 31) << s;
  }
  // The rules again, from the loaded set: sigma = 2^(s + 15) / invStd >= 1,
  // constants <= -20728 (m - 1), narrow means 8 sigma apart (the larger
  // sigma of the two states in each dimension).
  const double unit = std::ldexp(1.0, set->scoreShift + 15);
  std::vector<std::vector<double>> sigma(set->stateCount, std::vector<double>(39, 0.0));
  for (uint32_t s = 0; s < set->stateCount; ++s) {
    const YatHmmState& state = set->states[s];
    for (uint32_t m = state.firstMixture; m < state.firstMixture + state.mixtureCount; ++m) {
      // One mixture allows a constant up to 0, two up to -20728 and three up to -41456.
      EXPECT_LE(int64_t{set->mixtures[m].constant}, -20728 * int64_t{state.mixtureCount - 1}) << m;
      for (uint32_t k = 0; k < 39; ++k) {
        ASSERT_GT(set->mixtures[m].invStd[k], 0u);
        sigma[s][k] = std::max(sigma[s][k], unit / set->mixtures[m].invStd[k]);
        EXPECT_GE(sigma[s][k], 1.0);
      }
    }
  }
  for (uint32_t a = 0; a < set->stateCount; ++a) {
    // The test on a in the loop condition skips the whole row when a is the background, which is
    // exempt from the distance rule.
    for (uint32_t b = a + 1; b < set->stateCount && a != background; ++b) {
      if (b == background) continue;
      double squared = 0.0;
      for (uint32_t k = 0; k < 39; ++k) {
        // The first mixture stands for the whole state, since the mixtures of a state share their
        // mean.
        const double u = (set->mixtures[set->states[a].firstMixture].mean[k] -
                          set->mixtures[set->states[b].firstMixture].mean[k]) /
                         std::max(sigma[a][k], sigma[b][k]);
        squared += u * u;
      }
      // The distance is compared as a square: 8 sigma gives 64.
      EXPECT_GE(squared, 64.0) << a << " " << b;
    }
  }
  YatModelSetFree(core, set);
}

TEST_F(AcousticPackage, SampledFramesScoreBestByTheirOwnState) {
  const PlantedModel planted = MakePlantedModel();
  const AcousticModelDescription& d = planted.description;
  YatModelSet* set = nullptr;
  ASSERT_EQ(Load(d, &set), qvORVU_OK);
  // Every state for 4 frames, then a state sequence of a decoder run:
  // silence, model 33 (phone 12 between 7 and 9, a chosen triple), model 15
  // (phone 12 in any other context), the pause.
  std::vector<StateSegment> path;
  for (uint32_t s = 0; s < d.states.size(); ++s) path.push_back({s, 4});
  for (uint32_t model : {0u, 33u, 15u, 2u})
    for (uint32_t s : ModelStates(d, model)) path.push_back({s, 6});
  std::vector<uint32_t> stateOf;
  // Expands the segments to one state id per frame, in path order, so that entry f names the state
  // that frame f was drawn from.
  for (const StateSegment& seg : path) stateOf.insert(stateOf.end(), seg.frames, seg.state);

  PlantedFrameSampler sampler(planted, 20261227);
  const std::optional<std::vector<int16_t>> frames = sampler.Sample(path);
  ASSERT_TRUE(frames.has_value());
  ASSERT_EQ(frames->size(), stateOf.size() * 39);
  for (uint64_t f = 0; f < stateOf.size(); ++f) {
    const int16_t* x = frames->data() + f * 39;
    const int32_t own = YatStateScore(set, stateOf[f], x);
    for (uint32_t t = 0; t < set->stateCount; ++t) {
      if (t == stateOf[f]) continue;
      // The comparison is strict, so a tie with any other state, the background included, counts
      // as a failure.
      ASSERT_LT(YatStateScore(set, t, x), own) << "frame " << f << " of state " << stateOf[f] << " vs " << t;
    }
  }
  // The same seed gives the same frames; another seed others.
  PlantedFrameSampler again(planted, 20261227);
  EXPECT_EQ(again.Sample(path), frames);
  PlantedFrameSampler other(planted, 7);
  EXPECT_NE(other.Sample(path), frames);
  // The state count itself is the first id that does not exist, and the sampler answers with no
  // frames at all.
  EXPECT_FALSE(sampler.Sample({{static_cast<uint32_t>(d.states.size()), 1}}).has_value());
  YatModelSetFree(core, set);
}

TEST_F(AcousticPackage, SamplerRedrawsFramesThatAnotherStateWouldTake) {
  // State 3 moved to 4 sigma from state 0 in one dimension: about 2% of
  // the frames of either fall nearer the other, and the sampler must draw
  // those again, so that the engine's scorer still picks the own state.
  PlantedModel planted = MakePlantedModel();
  AcousticModelDescription& d = planted.description;
  AcousticMixture& moved = d.mixtures[d.states[3].firstMixture];
  moved.mean = d.mixtures[0].mean;
  // With a sigma of 500, 2000 units are 4 sigma. The halfway point lies 2 sigma from each mean,
  // and a normal draw passes it about 2.3% of the time. The edit comes before both Load and the
  // sampler, so scorer and sampler see the same moved mean.
  moved.mean[0] = static_cast<int16_t>(moved.mean[0] + 2000);
  YatModelSet* set = nullptr;
  ASSERT_EQ(Load(d, &set), qvORVU_OK);
  PlantedFrameSampler sampler(planted, 5);
  const std::optional<std::vector<int16_t>> frames = sampler.Sample({{0, 300}, {3, 300}});
  ASSERT_TRUE(frames.has_value());
  EXPECT_GT(sampler.Redraws(), 0u);
  for (uint32_t f = 0; f < 600; ++f) {
    const int16_t* x = frames->data() + f * 39;
    const uint32_t own = f < 300 ? 0 : 3;
    // 3 - own swaps 0 and 3, so each frame is compared only with the state it could be mistaken
    // for.
    ASSERT_GT(YatStateScore(set, own, x), YatStateScore(set, 3 - own, x)) << f;
  }
  YatModelSetFree(core, set);
}

TEST(PlantedFrameSampler, DrawsAroundTheMeanWithTheStatesSigma) {
  // A one-mixture narrow state (state 3, model 1): 400 frames. Every value
  // lies within 3.5 sigma (+ rounding) of the mean; the pooled sample mean
  // and deviation over 39 x 400 values match those of a normal truncated at
  // 3.5 sigma (mean 0, deviation 0.9977 sigma) within 5 standard errors.
  const PlantedModel planted = MakePlantedModel();
  const AcousticModelDescription& d = planted.description;
  const AcousticState& state = d.states[3];
  ASSERT_EQ(state.mixtureCount, 1u);
  const AcousticMixture& m = d.mixtures[state.firstMixture];
  PlantedFrameSampler sampler(planted, 99);
  const uint32_t n = 400;
  const std::optional<std::vector<int16_t>> frames = sampler.Sample({{3, n}});
  ASSERT_TRUE(frames.has_value());
  double sum = 0.0, squares = 0.0;
  for (uint32_t f = 0; f < n; ++f) {
    for (uint32_t k = 0; k < 39; ++k) {
      // 524288 is 2^19, the value of 2^(s + 15) for a score shift of 4.
      const double sigma = 524288.0 / m.invStd[k];
      const double u = ((*frames)[f * 39 + k] - m.mean[k]) / sigma;
      // Rounding a value to an integer moves it by at most half a unit, which is 0.5 / sigma on
      // this scale.
      ASSERT_LE(std::fabs(u), 3.5 + 0.5 / sigma);
      sum += u;
      squares += u * u;
    }
  }
  const double count = 39.0 * n;
  EXPECT_NEAR(sum / count, 0.0, 5.0 / std::sqrt(count));
  // The squares are taken about the model's mean, not the sample's. With 15600 values the mean may
  // be off by about 0.040 and the deviation by about 0.028.
  EXPECT_NEAR(std::sqrt(squares / count), 0.9977, 5.0 * 0.9977 / std::sqrt(2.0 * count));
}

TEST_F(AcousticPackage, ChosenTriplesAreFoundThroughTheTable) {
  const PlantedModel planted = MakePlantedModel();
  YatTriphoneTable table{};
  ASSERT_EQ(LoadTable(planted.description, kPlantedModelCount, &table), qvORVU_OK);
  auto lookup = [&table](uint16_t centre, uint16_t left, uint16_t right) {
    // No expected model is -99, so a lookup that leaves its output unset is noticed.
    int16_t model = -99;
    EXPECT_EQ(YatTriphoneIndex(centre, left, right, &table, &model), qvORVU_OK);
    return model;
  };
  for (const PlantedTriple& t : kPlantedTriples) {
    EXPECT_EQ(lookup(t.centre, t.left, t.right), t.model) << t.centre;
    // If a chosen model equalled the monophone, the lookup above could not show that the triple
    // was found.
    EXPECT_NE(t.model, t.centre + 3);
    // One context changed: the centre's monophone again.
    EXPECT_EQ(lookup(t.centre, t.left, static_cast<uint16_t>((t.right + 1) % 50)), t.centre + 3) << t.centre;
    // The modulus keeps the changed context within 0 to 49, so it never becomes 50, the pause,
    // which would read as silence.
    EXPECT_EQ(lookup(t.centre, static_cast<uint16_t>((t.left + 1) % 50), t.right), t.centre + 3) << t.centre;
  }
  // A pause context reads as silence: (50, 20, 50) finds the triple (0, 20, 0).
  EXPECT_EQ(lookup(20, 50, 50), 8);
  // Only the right context differs from the lookup above. Since 1 is not read as silence, no
  // triple matches and phone 20 falls back to 20 + 3 = 23.
  EXPECT_EQ(lookup(20, 50, 1), 23);
  // Every speech phone in a spread of contexts: its monophone unless the
  // contexts (a pause read as silence) make a chosen triple.
  for (uint16_t centre = 2; centre <= 49; ++centre) {
    for (uint16_t left : {0, 1, 7, 13, 25, 49, 50}) {
      for (uint16_t right : {0, 1, 9, 17, 48, 50}) {
        int32_t expected = centre + 3;
        for (const PlantedTriple& t : kPlantedTriples)
          if (t.centre == centre && t.left == (left == 50 ? 0 : left) && t.right == (right == 50 ? 0 : right))
            expected = t.model;
        EXPECT_EQ(lookup(centre, left, right), expected) << left << " " << centre << " " << right;
      }
    }
  }
  // The special codes, whatever the contexts.
  const std::pair<uint16_t, int16_t> specials[] = {{0, 0}, {1, 1}, {50, 2}, {51, -1}, {52, 4}};
  // Code 51 gives -1, yet the lookup still returns qvORVU_OK, so the caller has to look at the
  // model number as well as the result code.
  for (const auto& [code, model] : specials) EXPECT_EQ(lookup(code, 7, 9), model) << code;
  YatTriphoneTableFree(core, &table);
}

}  // namespace
