// Planted alignments: a read text compiled by the grammar layer over the
// committed CMU subset, with the planted model's triphone table, decoded
// over frames that PlantedFrameSampler draws from the states of a chosen
// path through the compiled network. Each frame scores best by the state it
// came from, so the alignment is known: the decoder must give back exactly
// the planted segments (frames, phone and phone record of each), with the
// settings of the read-sentence mode (beam 200 nats, maxActive 200).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "YatGrmCompileKit.h"
#include "evaluation/EvalCoreInstance.h"
#include "evaluation/decoder/YatDecoder.h"
#include "evaluation/decoder/YatModelSet.h"
#include "evaluation/grammar/YatGrmValidate.h"
#include "evaluation/network/YatNetwork.h"
#include "tools/acoustic/PlantedFrameSampler.h"
#include "tools/acoustic/PlantedModel.h"
#include "tools/cmulex/CmuImport.h"

using namespace Corvane::Evaluation;
using Corvane::Tools::PlantedFrameSampler;
using Corvane::Tools::PlantedModel;
using Corvane::Tools::StateSegment;

namespace {

constexpr uint16_t kSilence = 0;
constexpr uint16_t kPause = 50;

uint32_t Get16(const uint8_t* b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t Get32(const uint8_t* b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The compiled network read back field by field.
struct Network {
  YatNetHeader header;
  std::vector<YatNetNode> nodes;
  std::vector<YatNetArc> arcs;
  // Per word: its phone records (the node units), in order.
  std::vector<std::vector<uint16_t>> wordUnits;
};

bool ReadNetwork(const std::vector<uint8_t>& g, const YatGrmView& view, Network* out) {
  const uint8_t* net = g.data() + view.networkOffset;
  if (!YatNetReadHeader(net, view.networkSize, &out->header)) return false;
  out->nodes.resize(out->header.nodeCount);
  for (uint32_t i = 0; i < out->header.nodeCount; ++i)
    if (!YatNetReadNode(net, view.networkSize, i, &out->nodes[i])) return false;
  out->arcs.resize(out->header.arcCount);
  for (uint32_t j = 0; j < out->header.arcCount; ++j)
    if (!YatNetReadArc(net, view.networkSize, out->header.nodeCount, j, &out->arcs[j])) return false;
  // Phone records: u16 word index at +4 (area offset and size at 348 of
  // the table head).
  const size_t table = view.tableOffset;
  const size_t phones = table + Get32(g.data(), table + 348);
  out->wordUnits.assign(view.wordCount, {});
  for (uint32_t p = 0; p < view.phoneCount; ++p) {
    const uint32_t word = Get16(g.data(), phones + 28 * p + 4);
    if (word >= view.wordCount) return false;
    out->wordUnits[word].push_back(static_cast<uint16_t>(p));
  }
  return true;
}

// What the path meets next: a phone record, or a silence or pause node.
struct Want {
  bool isUnit;
  uint16_t value;  // unit, or phone code
};

// A path from the entry to the exit whose nodes with a model are exactly
// `wants`, in order (depth first over (node, position), each pair once).
bool FindPath(const Network& n, const std::vector<Want>& wants, std::vector<uint32_t>* path) {
  std::set<std::pair<uint32_t, size_t>> seen;
  struct Frame {
    uint32_t node;
    size_t pos;
    uint32_t nextArc;
  };
  std::vector<Frame> stack{{n.header.entryNode, 0, n.nodes[n.header.entryNode].firstArc}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    const YatNetNode& node = n.nodes[top.node];
    if (top.node == n.header.exitNode && top.pos == wants.size()) {
      for (const Frame& f : stack)
        if (n.nodes[f.node].model >= 0) path->push_back(f.node);
      return true;
    }
    if (top.nextArc >= node.firstArc + node.arcCount) {
      stack.pop_back();
      continue;
    }
    const uint32_t target = n.arcs[top.nextArc++].target;
    const YatNetNode& t = n.nodes[target];
    size_t pos = top.pos;
    if (t.model >= 0) {
      if (pos == wants.size()) continue;
      const Want& w = wants[pos];
      const bool match = w.isUnit ? t.unit == w.value && t.phone != kSilence && t.phone != kPause
                                  : t.phone == w.value;
      if (!match) continue;
      ++pos;
    }
    if (!seen.insert({target, pos}).second) continue;
    stack.push_back(Frame{target, pos, t.firstArc});
  }
  return false;
}

struct Planted {
  std::vector<int16_t> frames;
  std::vector<YatAlignEntry> segments;  // start, end, phone, unit (no score)
  uint32_t frameCount = 0;
};

// Frames for the path's nodes: each state of the node's model for 2-6
// frames (drawn), or, for a node listed in `foreign`, that many frames of
// `foreignState` instead.
bool Plant(const PlantedModel& model, const Network& n, const std::vector<uint32_t>& path, uint64_t seed,
           const std::map<size_t, uint32_t>& foreign, Planted* out) {
  std::mt19937_64 random(seed);
  std::vector<StateSegment> states;
  uint32_t frame = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    const YatNetNode& node = n.nodes[path[i]];
    const uint32_t start = frame;
    const auto f = foreign.find(i);
    if (f != foreign.end()) {
      states.push_back(StateSegment{f->second, 12});
      frame += 12;
    } else {
      for (uint32_t s : Corvane::Tools::ModelStates(model.description, static_cast<uint32_t>(node.model))) {
        const uint32_t d = 2 + static_cast<uint32_t>(random() % 5);
        states.push_back(StateSegment{s, d});
        frame += d;
      }
    }
    YatAlignEntry e{};
    e.start = static_cast<uint16_t>(start);
    e.end = static_cast<uint16_t>(frame);
    e.phone = node.phone;
    e.unit = node.unit;
    out->segments.push_back(e);
  }
  PlantedFrameSampler sampler(model, seed + 1);
  const auto frames = sampler.Sample(states);
  if (!frames) return false;
  out->frames = *frames;
  out->frameCount = frame;
  return true;
}

struct Outcome {
  OrvuCode code = 0;
  std::vector<YatAlignEntry> segments;
};

Outcome Decode(Testing::EvalCoreInstance& inst, const YatModelSet* set, const std::vector<uint8_t>& grammar,
               const Planted& p, int32_t fallback) {
  Outcome o;
  YatDecoder d{};
  EXPECT_EQ(YatDecCreate(&d, inst.core()), qvORVU_OK);
  YatDecodeParams s{};
  s.kind = kYatDecodeAlign;
  s.maxActive = 200;
  s.maxFrames = p.frameCount;
  s.beam = kYatBeamDefault;
  s.fallback = fallback;
  s.models = set;
  o.code = YatDecFtrBegin(&d, grammar.data(), static_cast<uint32_t>(grammar.size()), &s);
  for (uint32_t f = 0; f < p.frameCount && o.code == qvORVU_OK; ++f)
    o.code = YatDecFtrAppend(p.frames.data() + static_cast<size_t>(f) * kYatFeatureDims, &d);
  if (o.code == qvORVU_OK) o.code = YatDecFtrEnd(&d);
  if (o.code == qvORVU_OK) o.segments.assign(d.result, d.result + d.resultCount);
  YatDecDestroy(&d);
  return o;
}

std::string Show(const std::vector<YatAlignEntry>& v) {
  std::string s;
  for (const YatAlignEntry& e : v)
    s += " (" + std::to_string(e.start) + "-" + std::to_string(e.end) + " p" + std::to_string(e.phone) + " u" +
         std::to_string(e.unit) + ")";
  return s;
}

class PlantedAlignment : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<uint8_t> package;
    Corvane::Tools::CmuPackageReport report;
    std::string error, warning;
    ASSERT_TRUE(Corvane::Tools::CmuBuildPackageFromFiles(AVU_CMU_SUBSET, AVU_LTS_TREES, &package, &report, &error,
                                                         &warning))
        << error;
    YatGrmKit::Compiler c(package);
    ASSERT_TRUE(c.ok);
    c.table.entries = model.description.triphones.data();
    c.table.modelCount = Corvane::Tools::kPlantedModelCount;
    const std::string text = "Every morning my grandmother takes a long walk.";
    ASSERT_EQ(c.Compile(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size())).end,
              qvORVU_OK);
    grammar.assign(c.layer.heldGrammar, c.layer.heldGrammar + c.layer.heldGrammarBytes);
    YatGrmView view;
    ASSERT_EQ(YatGrmValidate(grammar.data(), static_cast<uint32_t>(grammar.size()),
                             YatGrmLimits{Corvane::Tools::kPlantedModelCount}, &view),
              qvORVU_OK);
    ASSERT_TRUE(ReadNetwork(grammar, view, &net));
    ASSERT_EQ(net.wordUnits.size(), 8u);
    const std::vector<uint8_t> section = Corvane::Tools::WriteModelSetSection(model.description);
    ASSERT_EQ(YatModelSetLoad(inst.core(), section.data(), static_cast<uint32_t>(section.size()), &set), qvORVU_OK);
  }
  void TearDown() override { YatModelSetFree(inst.core(), set); }

  // The phone records of the words, in the order given.
  std::vector<Want> Words(const std::vector<uint32_t>& words) const {
    std::vector<Want> w;
    for (uint32_t k : words)
      for (uint16_t u : net.wordUnits[k]) w.push_back(Want{true, u});
    return w;
  }

  PlantedModel model = Corvane::Tools::MakePlantedModel();
  Testing::EvalCoreInstance inst;
  std::vector<uint8_t> grammar;
  Network net;
  YatModelSet* set = nullptr;
};

TEST_F(PlantedAlignment, GivesBackThePlantedSegments) {
  const Want silence{false, kSilence};
  const Want pause{false, kPause};
  struct Case {
    const char* what;
    std::vector<Want> wants;
    // Path positions whose frames come from the dummy model's state
    // (a model no node uses): unrelated speech.
    std::vector<size_t> unrelated;
  };
  auto cat = [](std::vector<Want> a, const std::vector<Want>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<Want> all = Words({0, 1, 2, 3, 4, 5, 6, 7});
  const std::vector<Want> firstFour = Words({0, 1, 2, 3});
  const Case cases[] = {
      {"the text as written", all, {}},
      {"leading and trailing silence absorbed", cat(cat({silence}, all), {silence}), {}},
      {"a word left out is skipped", Words({0, 1, 2, 4, 5, 6, 7}), {}},
      {"a repeated word takes the backward arc", Words({0, 1, 1, 2, 3, 4, 5, 6, 7}), {}},
      {"the word before read again", Words({0, 1, 2, 3, 2, 3, 4, 5, 6, 7}), {}},
      {"unrelated speech goes to the pause", cat(cat(firstFour, {pause}), Words({4, 5, 6, 7})), {firstFour.size()}},
  };
  const uint32_t dummyState =
      Corvane::Tools::ModelStates(model.description, Corvane::Tools::kPlantedDummyModel).front();
  uint64_t seed = 11;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> path;
    ASSERT_TRUE(FindPath(net, c.wants, &path));
    std::map<size_t, uint32_t> foreign;
    for (size_t i : c.unrelated) foreign[i] = dummyState;
    Planted p;
    ASSERT_TRUE(Plant(model, net, path, ++seed, foreign, &p));
    const Outcome o = Decode(inst, set, grammar, p, 0);
    ASSERT_EQ(o.code, qvORVU_OK);
    ASSERT_EQ(o.segments.size(), p.segments.size()) << "want" << Show(p.segments) << "\ngot " << Show(o.segments);
    for (size_t i = 0; i < p.segments.size(); ++i) {
      EXPECT_EQ(o.segments[i].start, p.segments[i].start) << i;
      EXPECT_EQ(o.segments[i].end, p.segments[i].end) << i;
      EXPECT_EQ(o.segments[i].phone, p.segments[i].phone) << i;
      EXPECT_EQ(o.segments[i].unit, p.segments[i].unit) << i;
    }
  }
}

// A reading that stops after four of eight words: the exit is out of reach
// within the beam, so the stream is rejected, and with fallback the result
// is the best partial path: every planted segment but the one still open.
TEST_F(PlantedAlignment, ReadingThatStopsEarly) {
  std::vector<Want> wants = Words({0, 1, 2, 3});
  std::vector<uint32_t> full;
  ASSERT_TRUE(FindPath(net, Words({0, 1, 2, 3, 4, 5, 6, 7}), &full));
  const size_t read = wants.size();
  const std::vector<uint32_t> path(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(read));
  Planted p;
  ASSERT_TRUE(Plant(model, net, path, 99, {}, &p));
  EXPECT_EQ(Decode(inst, set, grammar, p, 0).code, qvORVU_REJECT);
  const Outcome o = Decode(inst, set, grammar, p, -1);
  ASSERT_EQ(o.code, qvORVU_OK);
  ASSERT_EQ(o.segments.size() + 1, p.segments.size()) << "want" << Show(p.segments) << "\ngot " << Show(o.segments);
  for (size_t i = 0; i < o.segments.size(); ++i) {
    EXPECT_EQ(o.segments[i].start, p.segments[i].start) << i;
    EXPECT_EQ(o.segments[i].end, p.segments[i].end) << i;
    EXPECT_EQ(o.segments[i].unit, p.segments[i].unit) << i;
  }
}

}  // namespace
