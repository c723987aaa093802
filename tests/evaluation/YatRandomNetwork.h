// Seeded random search problems for the decoder and its reference: a
// network of 5-30 nodes (a chain from the entry node to the exit node, with
// forward skips, backward arcs that repeat a stretch, nodes without a model
// and negative arc costs), a model set of 1-3 state models plus a
// one-state background model, and a state-score matrix of distinct values,
// all below 0, that a test hook gives the decoder in place of acoustic
// scores.
//
// The network is laid out byte by byte as a complete compiled grammar (the
// layout of tests/evaluation/YatGrmHandGrammar.h): one sentence, words of
// 1-3 phone records, one phone record per node with a model (the node's
// unit), one unit record per word. Backward arcs leave nodes with a model
// only, so the nodes without a model form no cycle.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "evaluation/YatRefDecoder.h"
#include "tools/acoustic/AcousticPackageWriter.h"

namespace Corvane::Evaluation::Testing {

struct RandomCaseOptions {
  uint32_t minNodes = 5;
  uint32_t maxNodes = 30;
  uint32_t minFrames = 6;
  uint32_t maxFrames = 60;
  // Every model has this many states when not 0.
  uint32_t fixedStates = 0;
};

struct RandomCase {
  RefNetwork net;
  RefScores scores;
  // Phone records (by unit) grouped into words: first record and count.
  std::vector<std::pair<uint16_t, uint16_t>> words;
  // The model set as the decoder loads it, and the background model's id.
  Tools::AcousticModelDescription models;
  uint16_t backgroundModel = 0;
  // The compiled grammar of `net`.
  std::vector<uint8_t> grammar;
};

// A deterministic draw in [lo, hi] (not std::uniform_int_distribution,
// whose results differ between standard libraries).
int64_t RandomIn(std::mt19937_64& random, int64_t lo, int64_t hi);

RandomCase MakeRandomCase(uint64_t seed, const RandomCaseOptions& options = {});

// The compiled grammar of `net` with the case's phone and word tables.
std::vector<uint8_t> LayOutGrammar(const RandomCase& c, const RefNetwork& net);

// The same problem with node i renumbered as newNumber[i] (a permutation)
// and the arcs of every source shuffled by `seed`.
RefNetwork Renumber(const RefNetwork& net, const std::vector<uint32_t>& newNumber, uint64_t seed);

}  // namespace Corvane::Evaluation::Testing
