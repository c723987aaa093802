// The voice-activity model image: the writer's images read back into the
// native model, images laid out unlike the writer's, every malformed variant
// refused, the memory bookkeeping of load and release under allocation
// failures, and the analytic model classifying frames around the c0 level
// solved for in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engines/EngineTestHost.h"
#include "engines/features/FeatureFrontEnd.h"
#include "engines/runtime/EngineRuntime.h"
#include "engines/vad/VadMixture.h"
#include "engines/vad/VadModelImage.h"
#include "tools/vadimage/VadImageWriter.h"

namespace Corvane::Engines {
namespace {

using Testing::EngineTestHost;
using Tools::VadImageFault;
using Tools::VadImageGaussian;
using Tools::VadImageSpec;
using Tools::VadImageState;

// A voice-activity runtime on a counting allocator: marked, so the model's
// front-end shares it.
class VadModelImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _block = _host.Block();
    int32_t own = 0;
    ASSERT_EQ(RtCreateOrShare(&_runtime, &own, &_block, kRtMinPoolVoiceActivity), 0);
    ASSERT_EQ(own, -1);
    _baseBlocks = _host.OutstandingBlocks();
  }
  void TearDown() override {
    RtDestroy(_runtime);
    EXPECT_EQ(_host.OutstandingBlocks(), 0);
    EXPECT_FALSE(_host.UnknownFree());
  }

  int32_t Load(const std::vector<uint8_t>& image, VadModelRecord** out) {
    *out = nullptr;
    return VadModelLoad(out, _runtime, image.data(), static_cast<uint32_t>(image.size()));
  }
  // Blocks the loads and releases left beside the runtime's own.
  int64_t Leftover() const { return _host.OutstandingBlocks() - _baseBlocks; }

  EngineTestHost _host;
  EngineInitParam _block{};
  EngineRuntime* _runtime = nullptr;
  int64_t _baseBlocks = 0;
};

// Little-endian fields of an image, written and read by offsets taken from
// the format note.
uint32_t Get32(const std::vector<uint8_t>& image, uint64_t at) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < 4; ++i) value |= uint32_t{image.at(at + i)} << (8 * i);
  return value;
}
void Put32(std::vector<uint8_t>& image, uint64_t at, uint32_t value) {
  for (uint32_t i = 0; i < 4; ++i) image.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}
void Put16(std::vector<uint8_t>& image, uint64_t at, int32_t value) {
  const auto bits = static_cast<uint16_t>(value);
  image.at(at) = static_cast<uint8_t>(bits & 0xFF);
  image.at(at + 1) = static_cast<uint8_t>(bits >> 8);
}
uint32_t ModelAt(const std::vector<uint8_t>& image) { return Get32(image, 12); }
uint32_t ModelWord(const std::vector<uint8_t>& image, uint32_t word) {
  return Get32(image, ModelAt(image) + 4 * uint64_t{word});
}
void PutModelWord(std::vector<uint8_t>& image, uint32_t word, uint32_t value) {
  Put32(image, ModelAt(image) + 4 * uint64_t{word}, value);
}

VadImageGaussian MakeGaussian(int32_t seed) {
  VadImageGaussian g;
  g.constant = -1000 * seed - 7;
  for (int32_t d = 0; d < 16; ++d) {
    g.mean[d] = static_cast<int16_t>(seed * 977 - d * 1311);
    g.precision[d] = static_cast<int16_t>((seed * 131 + d * 2047) % 32768 - 16000);
  }
  return g;
}

// Three classes of 2, 1 and 3 states with 1 to 3 Gaussians each, extreme
// values included.
VadImageSpec RichSpec() {
  VadImageSpec spec;
  spec.frontEndText = Tools::VadAnalyticFrontEndText();
  const std::vector<std::vector<int32_t>> gaussiansPerState = {{2, 1}, {3}, {1, 1, 2}};
  int32_t seed = 1;
  for (const std::vector<int32_t>& states : gaussiansPerState) {
    Tools::VadImageClass c;
    for (int32_t count : states) {
      VadImageState s;
      for (int32_t g = 0; g < count; ++g) s.gaussians.push_back(MakeGaussian(seed++));
      c.states.push_back(s);
    }
    spec.classes.push_back(c);
  }
  spec.classes[2].states[2].gaussians[1].constant = INT32_MIN;
  spec.classes[2].states[2].gaussians[1].mean[15] = INT16_MIN;
  spec.classes[2].states[2].gaussians[1].precision[0] = INT16_MAX;
  return spec;
}

// Each Gaussian of class j, state by state, in the native model and in the
// writer's input must be the same values in the same order.
void ExpectModelIsSpec(const VadMixtureModel& model, const VadImageSpec& spec) {
  ASSERT_EQ(model.classCount, spec.classes.size());
  for (uint32_t j = 0; j < model.classCount; ++j) {
    SCOPED_TRACE(j);
    const VadMixtureClass& c = model.classes[j];
    const std::vector<VadImageState>& states = spec.classes[j].states;
    ASSERT_EQ(c.stateCount, states.size());
    ASSERT_LE(uint64_t{c.firstStatePosition} + c.stateCount, model.stateListLength);
    for (uint32_t p = 0; p < c.stateCount; ++p) {
      const uint32_t stateNumber = model.stateList[c.firstStatePosition + p];
      ASSERT_LT(stateNumber, model.stateCount);
      const VadMixtureState& s = model.states[stateNumber];
      ASSERT_EQ(s.gaussianCount, states[p].gaussians.size());
      ASSERT_LE(uint64_t{s.firstGaussian} + s.gaussianCount, model.gaussianCount);
      for (uint32_t g = 0; g < s.gaussianCount; ++g) {
        const VadGaussian& native = model.gaussians[s.firstGaussian + g];
        const VadImageGaussian& written = states[p].gaussians[g];
        EXPECT_EQ(native.constant, written.constant);
        for (uint32_t d = 0; d < 16; ++d) {
          EXPECT_EQ(native.mean[d], written.mean[d]) << d;
          EXPECT_EQ(native.precision[d], written.precision[d]) << d;
        }
      }
    }
  }
}

TEST_F(VadModelImageTest, AnalyticImageRoundTrip) {
  const Tools::VadAnalyticModel analytic = Tools::VadAnalyticDefaults();
  const VadImageSpec spec = Tools::VadAnalyticSpec(analytic);
  VadModelRecord* record = nullptr;
  ASSERT_EQ(Load(Tools::WriteVadImage(spec), &record), 0);
  ASSERT_NE(record, nullptr);
  const VadMixtureModel& m = record->model;
  ASSERT_EQ(m.classCount, 2u);
  EXPECT_EQ(m.stateCount, 2u);
  EXPECT_EQ(m.gaussianCount, 2u);
  ExpectModelIsSpec(m, spec);
  const VadGaussian& speech = m.gaussians[m.states[m.stateList[m.classes[1].firstStatePosition]].firstGaussian];
  EXPECT_EQ(speech.mean[Tools::kVadAnalyticValue], analytic.mean1);
  EXPECT_EQ(speech.precision[Tools::kVadAnalyticValue], analytic.precision1);
  EXPECT_EQ(speech.constant, analytic.constant1);

  EXPECT_EQ(std::string(record->text), spec.frontEndText);
  EXPECT_EQ(record->owner, _runtime);
  ASSERT_NE(record->frontEnd, nullptr);
  // The front-end runs on the voice-activity runtime and does not own it.
  EXPECT_EQ(record->frontEnd->runtime, _runtime);
  EXPECT_EQ(record->frontEnd->ownRuntime, 0);
  const FtrChainBlock& chain = record->frontEnd->param.chain;
  EXPECT_EQ(chain.sampleRateHz, 16000u);
  EXPECT_EQ(chain.dimension, 13);
  EXPECT_EQ(chain.fixedModel, 1);
  EXPECT_EQ(chain.useCmn, 0);
  EXPECT_EQ(chain.pitchSize, 0);

  EXPECT_EQ(VadModelRelease(record), 0);
  EXPECT_EQ(Leftover(), 0);
  EXPECT_EQ(VadModelRelease(nullptr), 0);
}

TEST_F(VadModelImageTest, RicherModelKeepsEveryIndexChain) {
  const VadImageSpec spec = RichSpec();
  VadModelRecord* record = nullptr;
  ASSERT_EQ(Load(Tools::WriteVadImage(spec), &record), 0);
  EXPECT_EQ(record->model.stateCount, 6u);
  EXPECT_EQ(record->model.gaussianCount, 10u);
  ExpectModelIsSpec(record->model, spec);
  EXPECT_EQ(VadModelRelease(record), 0);
  EXPECT_EQ(Leftover(), 0);
}

// The loader reads the tables where the header says, in any order and at
// any byte offset: an image written here, not by the writer, with the
// tables in reverse order at odd offsets, a shared count-table entry and a
// state list that names the states out of order.
TEST_F(VadModelImageTest, TablesInAnyOrderAndAlignment) {
  const std::string text = "ftr_type = mfcc,ftr_sourcerate = 625,ftr_lohifreq = 0~8000";
  const uint32_t textAt = 21;
  const uint32_t modelAt = textAt + static_cast<uint32_t>(text.size()) + 3;
  // Model: header 1136 bytes; Gaussians (3) at 1137, states (3) at 1137 +
  // 288 + 1, state list (3) after them + 1, count table (2), class table
  // (2), class count last.
  const uint32_t gaussiansAt = 1137;
  const uint32_t statesAt = gaussiansAt + 3 * 96 + 1;
  const uint32_t listAt = statesAt + 3 * 8 + 1;
  const uint32_t countsAt = listAt + 3 * 2 + 3;
  const uint32_t classesAt = countsAt + 2 * 4 + 1;
  const uint32_t classCountAt = classesAt + 2 * 16 + 1;
  const uint32_t modelSize = classCountAt + 2;
  std::vector<uint8_t> image(modelAt + modelSize + 5, 0xEE);
  Put32(image, 0, 0xDEADBEEF);  // not read
  Put32(image, 4, textAt);
  Put32(image, 8, static_cast<uint32_t>(text.size()));
  Put32(image, 12, modelAt);
  Put32(image, 16, modelSize);
  std::memcpy(image.data() + textAt, text.data(), text.size());
  for (uint32_t w = 0; w < 284; ++w) PutModelWord(image, w, 0);
  const uint32_t offsets[6] = {classCountAt, classesAt, countsAt, listAt, statesAt, gaussiansAt};
  for (uint32_t w = 0; w < 6; ++w) PutModelWord(image, w, offsets[w]);
  const uint32_t counts[6] = {2, 2, 3, 3, 3, 1};  // K, entries, list, states, Gaussians, version
  for (uint32_t w = 0; w < 6; ++w) PutModelWord(image, 22 + w, counts[w]);
  const uint64_t m = modelAt;
  Put16(image, m + classCountAt, 2);
  // Class 0: one state from list position 2 (entry 1 = 1 state); class 1:
  // two states from position 0 (entry 0 = 2 states).
  Put16(image, m + classesAt + 0, 2);
  Put16(image, m + classesAt + 8, 1);
  Put16(image, m + classesAt + 16, 0);
  Put16(image, m + classesAt + 24, 0);
  Put16(image, m + countsAt + 0, 2);
  Put16(image, m + countsAt + 4, 1);
  const int32_t list[3] = {2, 0, 1};
  for (uint32_t p = 0; p < 3; ++p) Put16(image, m + listAt + 2 * p, list[p]);
  // State s: Gaussian count, first Gaussian.
  const int32_t states[3][2] = {{1, 2}, {0, 3}, {2, 0}};
  for (uint32_t s = 0; s < 3; ++s) {
    Put16(image, m + statesAt + 8 * s, states[s][0]);
    Put16(image, m + statesAt + 8 * s + 4, states[s][1]);
  }
  for (uint32_t g = 0; g < 3; ++g) {
    const uint64_t at = m + gaussiansAt + 96 * g;
    Put32(image, at, static_cast<uint32_t>(-5000 - static_cast<int32_t>(g)));
    for (uint32_t d = 0; d < 16; ++d) {
      Put16(image, at + 16 + 2 * d, static_cast<int32_t>(100 * g + d));
      Put16(image, at + 48 + 2 * d, -static_cast<int32_t>(200 * g + d));
    }
  }

  VadModelRecord* record = nullptr;
  ASSERT_EQ(Load(image, &record), 0);
  const VadMixtureModel& model = record->model;
  ASSERT_EQ(model.classCount, 2u);
  EXPECT_EQ(model.classes[0].firstStatePosition, 2u);
  EXPECT_EQ(model.classes[0].stateCount, 1u);
  EXPECT_EQ(model.classes[1].firstStatePosition, 0u);
  EXPECT_EQ(model.classes[1].stateCount, 2u);
  ASSERT_EQ(model.stateListLength, 3u);
  for (uint32_t p = 0; p < 3; ++p) EXPECT_EQ(model.stateList[p], list[p]);
  ASSERT_EQ(model.stateCount, 3u);
  for (uint32_t s = 0; s < 3; ++s) {
    EXPECT_EQ(model.states[s].gaussianCount, static_cast<uint32_t>(states[s][0]));
    EXPECT_EQ(model.states[s].firstGaussian, static_cast<uint32_t>(states[s][1]));
  }
  ASSERT_EQ(model.gaussianCount, 3u);
  for (uint32_t g = 0; g < 3; ++g) {
    EXPECT_EQ(model.gaussians[g].constant, -5000 - static_cast<int32_t>(g));
    EXPECT_EQ(model.gaussians[g].mean[15], static_cast<int16_t>(100 * g + 15));
    EXPECT_EQ(model.gaussians[g].precision[15], static_cast<int16_t>(-(200 * static_cast<int32_t>(g) + 15)));
  }
  EXPECT_EQ(std::string(record->text), text);
  EXPECT_EQ(VadModelRelease(record), 0);
  EXPECT_EQ(Leftover(), 0);
}

TEST_F(VadModelImageTest, TextEndsAtItsSizeOrItsFirstZero) {
  struct Case {
    std::string stored;
    std::string text;
  };
  const std::string base = Tools::VadAnalyticFrontEndText();
  const std::vector<Case> cases = {
      {base + std::string(1, '\0'), base},
      {base + std::string(1, '\0') + "ftr_dimsize = 39", base},
      // No pair at all: the front-end's defaults (8 kHz, 13 values).
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 30));
    VadImageSpec spec = Tools::VadAnalyticSpec(Tools::VadAnalyticDefaults());
    spec.frontEndText = c.stored;
    VadModelRecord* record = nullptr;
    ASSERT_EQ(Load(Tools::WriteVadImage(spec), &record), 0);
    EXPECT_EQ(std::string(record->text), c.text);
    EXPECT_EQ(record->frontEnd->param.chain.dimension, 13);
    EXPECT_EQ(VadModelRelease(record), 0);
  }
  EXPECT_EQ(Leftover(), 0);
}

TEST_F(VadModelImageTest, WriterFaultsAreRefused) {
  const struct {
    VadImageFault fault;
    const char* name;
  } faults[] = {
      {VadImageFault::kTruncated, "truncated"},
      {VadImageFault::kTextOutside, "text outside"},
      {VadImageFault::kModelOutside, "model outside"},
      {VadImageFault::kTableOutside, "table outside"},
      {VadImageFault::kOverlappingTables, "overlapping tables"},
      {VadImageFault::kBadStateIndex, "bad state index"},
      {VadImageFault::kBadGaussianIndex, "bad Gaussian index"},
      {VadImageFault::kBadCountIndex, "bad count index"},
      {VadImageFault::kZeroClasses, "K = 0"},
      {VadImageFault::kClassCountMismatch, "class count unlike word 22"},
      {VadImageFault::kCountsUnlikeWords, "Gaussian count beyond the table"},
      {VadImageFault::kLongText, "over-long text"},
      {VadImageFault::kRefusedText, "refused text"},
      {VadImageFault::kText39, "39 dimensions"},
      {VadImageFault::kTextPitch, "pitch"},
      {VadImageFault::kWrongVersion, "version 2"},
  };
  for (const VadImageSpec& spec : {Tools::VadAnalyticSpec(Tools::VadAnalyticDefaults()), RichSpec()}) {
    for (const auto& f : faults) {
      SCOPED_TRACE(f.name);
      VadModelRecord* record = nullptr;
      EXPECT_EQ(Load(Tools::WriteFaultyVadImage(spec, f.fault), &record), 3);
      EXPECT_EQ(record, nullptr);
      VadModelRelease(record);  // a wrongly accepted image, so later cases start clean
      EXPECT_EQ(Leftover(), 0);
    }
  }
}

// Faults the writer has no variant for, patched into a well-formed image at
// the offsets of the format note.
TEST_F(VadModelImageTest, PatchedFaultsAreRefused) {
  const std::vector<uint8_t> good = Tools::WriteVadImage(RichSpec());
  struct Case {
    const char* name;
    void (*patch)(std::vector<uint8_t>&);
  };
  // Lambdas without captures: the positions are read again from the image.
  const std::vector<Case> cases = {
      {"image shorter than its header", [](std::vector<uint8_t>& i) { i.resize(19); }},
      {"text inside the image header", [](std::vector<uint8_t>& i) { Put32(i, 4, 8); }},
      {"text offset near 2^32", [](std::vector<uint8_t>& i) { Put32(i, 4, 0xFFFFFFF0u); }},
      {"text size near 2^32", [](std::vector<uint8_t>& i) { Put32(i, 8, 0xFFFFFFFFu); }},
      {"model offset near 2^32", [](std::vector<uint8_t>& i) { Put32(i, 12, 0xFFFFFFFCu); }},
      {"model size near 2^32", [](std::vector<uint8_t>& i) { Put32(i, 16, 0xFFFFFFFFu); }},
      {"model smaller than its header", [](std::vector<uint8_t>& i) { Put32(i, 16, 1135); }},
      {"text over the model", [](std::vector<uint8_t>& i) { Put32(i, 8, Get32(i, 8) + 8); }},
      {"reserved word 6", [](std::vector<uint8_t>& i) { PutModelWord(i, 6, 1); }},
      {"reserved word 21", [](std::vector<uint8_t>& i) { PutModelWord(i, 21, 0x80000000u); }},
      {"reserved word 28", [](std::vector<uint8_t>& i) { PutModelWord(i, 28, 1); }},
      {"reserved word 283", [](std::vector<uint8_t>& i) { PutModelWord(i, 283, 7); }},
      {"version 0", [](std::vector<uint8_t>& i) { PutModelWord(i, 27, 0); }},
      {"K beyond 16 bits", [](std::vector<uint8_t>& i) { PutModelWord(i, 22, 0x10003u); }},
      {"K = 32767, its class table beyond the model",
       [](std::vector<uint8_t>& i) {
         PutModelWord(i, 22, 32767);
         Put16(i, ModelAt(i) + ModelWord(i, 0), 32767);
       }},
      {"Gaussians near 2^32", [](std::vector<uint8_t>& i) { PutModelWord(i, 26, 0xFFFFFFFFu); }},
      {"count-table entries beyond the model", [](std::vector<uint8_t>& i) { PutModelWord(i, 23, 0x40000000u); }},
      {"state list three entries longer (over the state table)",
       [](std::vector<uint8_t>& i) { PutModelWord(i, 24, ModelWord(i, 24) + 3); }},
      {"a table inside the header", [](std::vector<uint8_t>& i) { PutModelWord(i, 2, 1000); }},
      {"class count offset at the model's end",
       [](std::vector<uint8_t>& i) { PutModelWord(i, 0, Get32(i, 16) - 1); }},
      {"class count negative", [](std::vector<uint8_t>& i) { Put16(i, ModelAt(i) + ModelWord(i, 0), -3); }},
      {"negative first state-list position",
       [](std::vector<uint8_t>& i) { Put16(i, ModelAt(i) + ModelWord(i, 1), -1); }},
      {"class states past the state list",
       [](std::vector<uint8_t>& i) { Put16(i, ModelAt(i) + ModelWord(i, 1) + 32, 5); }},
      {"negative count-table index",
       [](std::vector<uint8_t>& i) { Put16(i, ModelAt(i) + ModelWord(i, 1) + 8, -1); }},
      {"count entry with more states than the list",
       [](std::vector<uint8_t>& i) { Put16(i, ModelAt(i) + ModelWord(i, 2), 7); }},
      {"negative state number", [](std::vector<uint8_t>& i) { Put16(i, ModelAt(i) + ModelWord(i, 3) + 2, -1); }},
      {"negative Gaussian count", [](std::vector<uint8_t>& i) { Put16(i, ModelAt(i) + ModelWord(i, 4), -1); }},
      {"negative first Gaussian", [](std::vector<uint8_t>& i) { Put16(i, ModelAt(i) + ModelWord(i, 4) + 4, -2); }},
      {"Gaussian count past the table",
       [](std::vector<uint8_t>& i) { Put16(i, ModelAt(i) + ModelWord(i, 4), 12); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> image = good;
    c.patch(image);
    VadModelRecord* record = nullptr;
    EXPECT_EQ(Load(image, &record), 3);
    EXPECT_EQ(record, nullptr);
    VadModelRelease(record);  // a wrongly accepted image, so later cases start clean
    EXPECT_EQ(Leftover(), 0);
  }
}

// Front-end texts that the front-end takes but the confirmation cannot
// use, and texts the front-end refuses (its code, 3).
TEST_F(VadModelImageTest, FrontEndTextMustGiveThirteenFixedValues) {
  const std::string base = Tools::VadAnalyticFrontEndText();
  for (const std::string& text : {base + ",ftr_fixedmodel = 0", base + ",ftr_dimsize = 39",
                                  base + ",ftr_usepitch = fsp", base + ",ftr_lohifreq = 0~4000",
                                  base + ",ftr_unknown = 1", std::string("ftr_dimsize = 13,ftr_type = ") + std::string(300, 'x')}) {
    SCOPED_TRACE(text.substr(text.size() > 40 ? text.size() - 40 : 0));
    VadImageSpec spec = Tools::VadAnalyticSpec(Tools::VadAnalyticDefaults());
    spec.frontEndText = text;
    VadModelRecord* record = nullptr;
    EXPECT_EQ(Load(Tools::WriteVadImage(spec), &record), 3);
    EXPECT_EQ(record, nullptr);
    VadModelRelease(record);  // a wrongly accepted image, so later cases start clean
    EXPECT_EQ(Leftover(), 0);
  }
}

TEST_F(VadModelImageTest, NullArgumentsAreRefused) {
  const std::vector<uint8_t> image = Tools::WriteVadImage(RichSpec());
  VadModelRecord* record = nullptr;
  EXPECT_EQ(VadModelLoad(nullptr, _runtime, image.data(), static_cast<uint32_t>(image.size())), 3);
  EXPECT_EQ(VadModelLoad(&record, nullptr, image.data(), static_cast<uint32_t>(image.size())), 3);
  EXPECT_EQ(VadModelLoad(&record, _runtime, nullptr, 100), 3);
  EXPECT_EQ(VadModelLoad(&record, _runtime, image.data(), 0), 3);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(Leftover(), 0);
}

// Every allocation of a load fails once in turn: 7 (the record or the
// front-end's global), nothing stored and nothing left; past the last
// allocation the load succeeds.
TEST_F(VadModelImageTest, FailAtEveryAllocation) {
  const std::vector<uint8_t> image = Tools::WriteVadImage(RichSpec());
  bool loaded = false;
  for (int64_t k = 1; k <= 20 && !loaded; ++k) {
    SCOPED_TRACE(k);
    _host.FailAllocationAt(_host.AllocationCalls() + k);
    VadModelRecord* record = nullptr;
    const int32_t result = Load(image, &record);
    _host.FailAllocationAt(0);
    if (result == 0) {
      loaded = true;
      EXPECT_GE(k, 3);  // the record and the front-end's global come first
      EXPECT_EQ(VadModelRelease(record), 0);
    } else {
      EXPECT_EQ(result, 7);
      EXPECT_EQ(record, nullptr);
    }
    EXPECT_EQ(Leftover(), 0);
  }
  EXPECT_TRUE(loaded);
}

// The analytic model, classified around the level where the speech class
// starts to win by the threshold. The reference is the model in double
// precision: a Gaussian's score is (C - ((x - m) p / 32768)^2) / 2, without
// the fixed-point roundings.
double AnalyticMargin(const Tools::VadAnalyticModel& m, double c0, double threshold) {
  const double t0 = (c0 - m.mean0) * m.precision0 / 32768.0;
  const double t1 = (c0 - m.mean1) * m.precision1 / 32768.0;
  return (m.constant1 - t1 * t1) / 2.0 - (m.constant0 - t0 * t0) / 2.0 - threshold;
}

// The c0 where the margin changes sign, by bisection over the 16-bit range
// (the margin rises across it for the analytic model).
double SolveLevel(const Tools::VadAnalyticModel& analytic, int32_t threshold) {
  double low = -32768.0;
  double high = 32767.0;
  EXPECT_LT(AnalyticMargin(analytic, low, threshold), 0.0);
  EXPECT_GT(AnalyticMargin(analytic, high, threshold), 0.0);
  for (int32_t i = 0; i < 200; ++i) {
    const double middle = (low + high) / 2.0;
    (AnalyticMargin(analytic, middle, threshold) < 0.0 ? low : high) = middle;
  }
  return high;
}

TEST_F(VadModelImageTest, AnalyticAcceptanceFlipsWhereC0CrossesTheSolvedLevel) {
  const Tools::VadAnalyticModel analytic = Tools::VadAnalyticDefaults();
  VadModelRecord* record = nullptr;
  ASSERT_EQ(Load(Tools::WriteVadImage(Tools::VadAnalyticSpec(analytic)), &record), 0);
  // c0 of the front-end: digital silence near -11250, speech 13000 to
  // 24000; the flip must lie between quiet background and speech.
  for (const int32_t threshold : {0, 4000, 6000, 8000, 900000, -900000}) {
    SCOPED_TRACE(threshold);
    const double level = SolveLevel(analytic, threshold);
    if (threshold >= 0 && threshold <= 8000) {
      EXPECT_GT(level, 6000.0);
      EXPECT_LT(level, 12000.0);
    }
    // Every 16-bit c0, the other values arbitrary (their precisions are 0).
    int32_t firstAccepted = INT32_MAX;
    int32_t lastRejected = INT32_MIN;
    for (int32_t c0 = -32768; c0 <= 32767; ++c0) {
      int16_t x[kVadMixtureDims];
      for (uint32_t d = 0; d < kVadMixtureDims; ++d) x[d] = static_cast<int16_t>((c0 * 7919 + static_cast<int32_t>(d) * 104729) % 30000);
      x[Tools::kVadAnalyticValue] = static_cast<int16_t>(c0);
      if (VadClassifyFrame(record->model, x, threshold)) {
        if (c0 < firstAccepted) firstAccepted = c0;
      } else {
        lastRejected = c0;
      }
    }
    // One flip, within one unit of the solved level: every c0 a unit or
    // more above it is accepted, every c0 a unit or more below rejected.
    EXPECT_EQ(lastRejected + 1, firstAccepted);
    EXPECT_LT(lastRejected, level + 1.0) << "level " << level;
    EXPECT_GT(firstAccepted, level - 1.0) << "level " << level;
  }
  EXPECT_EQ(VadModelRelease(record), 0);
  EXPECT_EQ(Leftover(), 0);
}

// The image's own front-end and model together: a 440 Hz tone at 16 kHz
// whose amplitude rises from 1 to 30000, after digital silence, analysed by
// the record's front-end; each frame is speech exactly when its c0 lies
// above the solved level.
TEST_F(VadModelImageTest, AnalyticImageClassifiesItsOwnFrontEndsFrames) {
  const Tools::VadAnalyticModel analytic = Tools::VadAnalyticDefaults();
  VadModelRecord* record = nullptr;
  ASSERT_EQ(Load(Tools::WriteVadImage(Tools::VadAnalyticSpec(analytic)), &record), 0);
  FtrInstance* instance = nullptr;
  ASSERT_EQ(FtrCreateInstance(record->frontEnd, &instance), 0);
  ASSERT_EQ(FtrStart(instance), 0);

  const int32_t samples = 48000;
  std::vector<int16_t> audio(samples, 0);
  for (int32_t n = 8000; n < samples; ++n) {
    const double amplitude = std::exp(std::log(30000.0) * (n - 8000) / (samples - 8000.0));
    audio[n] = static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * 3.14159265358979 * 440.0 * n / 16000.0)));
  }
  std::vector<int16_t> features;
  const int32_t chunk = 1600;
  for (int32_t at = 0; at < samples; at += chunk) {
    const uint32_t status = at == 0 ? kFtrChunkFirst : at + chunk >= samples ? kFtrChunkLast : kFtrChunkMore;
    const FtrAudioData data{audio.data() + at, static_cast<uint32_t>(chunk * 2), 0, status};
    ASSERT_EQ(FtrAudioWrite(instance, &data), 0);
    std::vector<int16_t> out(13 * 600);
    FtrFeatureBuf buf{out.data(), 0};
    ASSERT_EQ(FtrGetFeature(&buf, static_cast<int32_t>(out.size() * 2), instance), 0);
    features.insert(features.end(), out.begin(), out.begin() + buf.byteCount / 2);
  }
  const uint32_t frames = static_cast<uint32_t>(features.size() / 13);
  ASSERT_GT(frames, 250u);

  const int32_t threshold = 4000;
  const double level = SolveLevel(analytic, threshold);
  int32_t accepted = 0;
  int32_t rejected = 0;
  for (uint32_t f = 0; f < frames; ++f) {
    int16_t x[kVadMixtureDims];
    VadFrameVector(features.data(), frames, f, x);
    const double c0 = x[Tools::kVadAnalyticValue];
    if (std::fabs(c0 - level) <= 1.0) continue;
    const bool speech = VadClassifyFrame(record->model, x, threshold);
    EXPECT_EQ(speech, c0 > level) << "frame " << f << " c0 " << c0;
    (speech ? accepted : rejected) += 1;
  }
  // The sweep crosses the level: both kinds of frames occur in numbers.
  EXPECT_GT(accepted, 50);
  EXPECT_GT(rejected, 50);

  EXPECT_EQ(FtrDestroyInstance(instance, record->frontEnd), 0);
  EXPECT_EQ(VadModelRelease(record), 0);
  EXPECT_EQ(Leftover(), 0);
}

}  // namespace
}  // namespace Corvane::Engines
