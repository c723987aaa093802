// The settings of one decoding stream: the record that a session's start
// fills and the decoder copies at the start of every stream.
#pragma once

#include <cstdint>

namespace Corvane::Evaluation {

struct YatModelSet;

// What the decoder is asked to do.
enum YatDecodeKind : uint16_t {
  // Forced alignment of a read text (read sentence, follow sentence, read
  // word, spelling).
  kYatDecodeAlign = 0,
  // Passage reading with reading-position tracking.
  kYatDecodeTrack = 1,
  // Passage reading with tracking and resynchronisation.
  kYatDecodeResync = 2,
  // Command or common recognition: a list of the best distinct sentences.
  kYatDecodeCommand = 3,
  // Fuzzy recognition.
  kYatDecodeFuzzy = 4,
};

// The pruning beam of most modes (200 nats) and of fuzzy and common
// recognition (500 nats), Q13.
constexpr int32_t kYatBeamDefault = 1638400;
constexpr int32_t kYatBeamWide = 4096000;

struct YatDecodeParams {
  // A YatDecodeKind.
  uint16_t kind;
  // Active-node limit of the histogram pruning; 0 switches it off.
  uint16_t maxActive;
  // Result list size of kinds 3 and 4.
  uint16_t resultSlots;
  uint16_t spare;
  // Longest input in frames; a frame beyond it ends the stream.
  uint32_t maxFrames;
  // Pruning beam, Q13 nats, positive.
  int32_t beam;
  // 0 or 1: the resynchronisation rule of kind 2.
  uint16_t grammarOption;
  // Q13 share of valid phones that the end-of-utterance test needs.
  uint16_t endRatio;
  // The session's feature store, kYatFeatureBytes a frame (read by the
  // modes, not by the decoder).
  const int16_t* features;
  // Non-zero: the end-of-utterance test runs every frame.
  uint32_t endCheck;
  // 0: the end test looks for the grammar's last phone; otherwise for the
  // last phone of the sentence of the last traced segment.
  uint32_t endTarget;
  // Non-zero: without a token at the exit node the end takes the best
  // partial path.
  int32_t fallback;
  // The acoustic model set.
  const YatModelSet* models;
};

}  // namespace Corvane::Evaluation
