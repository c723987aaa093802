// Helpers of the decoder tests that lay out search states by hand: the
// grammar's table part for a text given as sentences of words (each word by
// its phone count), written byte by byte at the documented offsets, path
// records set field by field, and a capture of the engine's log lines.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "api/EngineBlocks.h"
#include "evaluation/YatGrmHandGrammar.h"
#include "evaluation/core/YatCore.h"
#include "evaluation/core/YatLog.h"
#include "evaluation/decoder/YatAlignEntry.h"
#include "evaluation/decoder/YatPathStore.h"

namespace Corvane::Evaluation {

// Alignment entries compared and printed field by field (found by
// argument-dependent lookup from the assertions).
inline bool operator==(const YatAlignEntry& a, const YatAlignEntry& b) {
  return a.start == b.start && a.end == b.end && a.score == b.score && a.phone == b.phone && a.unit == b.unit;
}
inline std::ostream& operator<<(std::ostream& o, const YatAlignEntry& e) {
  return o << "{" << e.start << "," << e.end << "," << e.score << "," << e.phone << "," << e.unit << "}";
}

}  // namespace Corvane::Evaluation

namespace Corvane::Evaluation::Testing {

struct Sentence {
  // Phones of each word.
  std::vector<uint32_t> words;
  uint16_t label;
};

// A table part: sentence records (first word, word count, label), word
// records (first phone, phone count, sentence, position), phone records
// (word, position, 10 at offset 8), laid out at the documented offsets after
// the 364-byte head.
inline std::vector<uint8_t> TablePart(const std::vector<Sentence>& text) {
  using YatGrmHand::Put16;
  using YatGrmHand::Put32;
  std::vector<uint32_t> sentFirst, sentCount, sentLabel, wordFirst, wordCount, wordSent, wordPos, phoneWord, phonePos;
  for (size_t s = 0; s < text.size(); ++s) {
    sentFirst.push_back(static_cast<uint32_t>(wordFirst.size()));
    sentCount.push_back(static_cast<uint32_t>(text[s].words.size()));
    sentLabel.push_back(text[s].label);
    for (size_t w = 0; w < text[s].words.size(); ++w) {
      wordFirst.push_back(static_cast<uint32_t>(phoneWord.size()));
      wordCount.push_back(text[s].words[w]);
      wordSent.push_back(static_cast<uint32_t>(s));
      wordPos.push_back(static_cast<uint32_t>(w));
      for (uint32_t p = 0; p < text[s].words[w]; ++p) {
        phoneWord.push_back(static_cast<uint32_t>(wordFirst.size() - 1));
        phonePos.push_back(p);
      }
    }
  }
  const size_t sentAt = 364, wordAt = sentAt + 20 * sentFirst.size(), phoneAt = wordAt + 24 * wordFirst.size();
  const size_t total = phoneAt + 28 * phoneWord.size();
  std::vector<uint8_t> b(total, 0);
  Put32(b, 0, static_cast<uint32_t>(total));
  Put32(b, 324, static_cast<uint32_t>(sentAt));
  Put32(b, 328, static_cast<uint32_t>(20 * sentFirst.size()));
  Put32(b, 332, static_cast<uint32_t>(wordAt));
  Put32(b, 336, static_cast<uint32_t>(24 * wordFirst.size()));
  Put32(b, 348, static_cast<uint32_t>(phoneAt));
  Put32(b, 352, static_cast<uint32_t>(28 * phoneWord.size()));
  for (size_t i = 0; i < sentFirst.size(); ++i) {
    Put16(b, sentAt + 20 * i, sentFirst[i]);
    Put16(b, sentAt + 20 * i + 2, sentCount[i]);
    Put16(b, sentAt + 20 * i + 6, sentLabel[i]);
  }
  for (size_t i = 0; i < wordFirst.size(); ++i) {
    Put16(b, wordAt + 24 * i, wordFirst[i]);
    Put16(b, wordAt + 24 * i + 2, wordCount[i]);
    Put16(b, wordAt + 24 * i + 4, wordSent[i]);
    Put16(b, wordAt + 24 * i + 6, wordPos[i]);
  }
  for (size_t i = 0; i < phoneWord.size(); ++i) {
    Put16(b, phoneAt + 28 * i + 4, phoneWord[i]);
    Put16(b, phoneAt + 28 * i + 6, phonePos[i]);
    Put16(b, phoneAt + 28 * i + 8, 10);
  }
  return b;
}

// The same for sentences given by their words' phone counts alone (label 0).
inline std::vector<uint8_t> TablePart(const std::vector<std::vector<uint32_t>>& text) {
  std::vector<Sentence> sentences;
  for (const std::vector<uint32_t>& words : text) sentences.push_back(Sentence{words, 0});
  return TablePart(sentences);
}

// A record from `paths` (failing the test when none is left) holding the
// given fields, chained to `previous`.
inline YatPathRecord* PathRecord(YatPathStore* paths, uint32_t node, uint16_t frame, int32_t score, int32_t penaltySum,
                                 YatPathRecord* previous) {
  YatPathRecord* r = YatPathAlloc(paths);
  EXPECT_NE(r, nullptr);
  r->node = node;
  r->frame = frame;
  r->score = score;
  r->penaltySum = penaltySum;
  r->previous = previous;
  return r;
}

// Swaps the instance's notify callback for one that records the log lines
// (kYatNoticeLogLine) while the capture lives; one capture at a time.
class LogCapture {
 public:
  explicit LogCapture(YatCore* core) : core_(core), saved_(core->block.pfnNotify) {
    target_ = &lines;
    core->block.pfnNotify = &Record;
  }
  ~LogCapture() {
    core_->block.pfnNotify = saved_;
    target_ = nullptr;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // How many recorded lines equal `line`.
  size_t Count(const std::string& line) const {
    size_t n = 0;
    for (const std::string& l : lines)
      if (l == line) ++n;
    return n;
  }

  std::vector<std::string> lines;

 private:
  static int32_t Record(void*, void*, uint32_t code, uint32_t, void* data) {
    if (code == kYatNoticeLogLine && target_ != nullptr && data != nullptr) {
      const YatLogRecord* r = static_cast<const YatLogRecord*>(data);
      target_->emplace_back(r->text, r->length);
    }
    return 0;
  }

  static inline std::vector<std::string>* target_ = nullptr;
  YatCore* core_;
  SoundUtility::OrvuNotifyFn saved_;
};

}  // namespace Corvane::Evaluation::Testing
