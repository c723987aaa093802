// Letter-to-sound models for the rule tests: tree sections assembled byte by
// byte, packed into a dictionary-kit package and opened as the models of an
// English lexicon handle, and a chunk work record cleared for adding words.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "evaluation/EvalTestHost.h"
#include "textfrontend/TfeCodes.h"
#include "textfrontend/TfeInstance.h"
#include "textfrontend/TfeInstanceInternal.h"
#include "textfrontend/TfeTestSupport.h"
#include "textfrontend/english/TfeEnglishGuids.h"
#include "textfrontend/english/TfeEnglishLexicon.h"
#include "textfrontend/english/TfeLetterTables.h"
#include "textfrontend/english/TfePronWork.h"
#include "tools/dictkit/DictKit.h"

namespace Corvane::TextFrontEnd::Testing {

using Bytes = std::vector<uint8_t>;

// One model section: u32 has-answers, u32 F, F x u32 arities, then the tree
// bytes. Jump targets are section offsets, so Here() counts the header.
class TreeBytes {
 public:
  TreeBytes(bool answers, std::vector<uint32_t> arities) : answers_(answers), arities_(std::move(arities)) {}

  uint32_t Here() const { return static_cast<uint32_t>(8 + 4 * arities_.size() + nodes_.size()); }
  bool answers() const { return answers_; }

  TreeBytes& Raw(std::initializer_list<uint8_t> bytes) {
    nodes_.insert(nodes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // A leaf target of class `cls`: one byte without answers, two with.
  TreeBytes& LeafTarget(uint8_t cls, uint8_t answer = 0) {
    nodes_.push_back(static_cast<uint8_t>(0xC0 | cls));
    if (answers_) nodes_.push_back(answer);
    return *this;
  }
  // A leaf target of type 0xE0 (the form the numeric and the inline leaves
  // tell apart).
  TreeBytes& LeafTargetE0(uint8_t cls, uint8_t answer = 0) {
    nodes_.push_back(static_cast<uint8_t>(0xE0 | cls));
    if (answers_) nodes_.push_back(answer);
    return *this;
  }
  TreeBytes& JumpTarget(uint32_t offset) {
    nodes_.push_back(static_cast<uint8_t>(offset >> 8));
    nodes_.push_back(static_cast<uint8_t>(offset));
    return *this;
  }
  // A leaf node of class `cls`.
  TreeBytes& Leaf(uint8_t cls, uint8_t answer = 0) {
    nodes_.push_back(static_cast<uint8_t>(0xE0 | cls));
    if (answers_) nodes_.push_back(answer);
    return *this;
  }
  // The bitset of ceil(arity / 8) bytes holding `values`.
  TreeBytes& Set(uint32_t arity, std::initializer_list<uint32_t> values) {
    Bytes set((arity + 7) / 8, 0);
    for (uint32_t v : values) set[v >> 3] = static_cast<uint8_t>(set[v >> 3] | (1u << (v & 7)));
    nodes_.insert(nodes_.end(), set.begin(), set.end());
    return *this;
  }

  Bytes Section() const {
    Bytes s;
    auto u32 = [&s](uint32_t v) {
      for (int32_t i = 0; i < 4; ++i) s.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    u32(answers_ ? 1 : 0);
    u32(static_cast<uint32_t>(arities_.size()));
    for (uint32_t a : arities_) u32(a);
    s.insert(s.end(), nodes_.begin(), nodes_.end());
    return s;
  }

 private:
  bool answers_;
  std::vector<uint32_t> arities_;
  Bytes nodes_;
};

// Arities of the 12 letter features: letters 0-26 (27 values), the output
// bytes numeric.
inline std::vector<uint32_t> LetterArities() { return {27, 27, 27, 27, 27, 27, 27, 27, 0, 0, 0, 0}; }

// A front-end instance over a package with the given model sections, and
// the English lexicon handle that TfeEnglishLexiconOpen opens over it (no
// lexicon sections: only the models).
class LtsHarness {
 public:
  explicit LtsHarness(const std::vector<std::pair<Evaluation::YatGuid, Bytes>>& sections) {
    Tools::DictKit kit;
    kit.MainSection();
    for (const auto& s : sections) kit.Section(s.first, s.second);
    package_.bytes = kit.Build();
    resource_ = package_.Resource();
    code_ = TfeCreate(&instance_, block_.data(), &resource_);
    EXPECT_EQ(code_, kTfeOk);
    if (instance_ == nullptr) return;
    env = instance_->pEnv;
    open_ = TfeEnglishLexiconOpen(env, &lexicon, instance_->pPackages);
    EXPECT_TRUE(open_);
  }
  ~LtsHarness() {
    if (instance_ == nullptr) return;
    if (open_) TfeEnglishLexiconClose(env, &lexicon);
    TfeDestroy(instance_);
  }
  LtsHarness(const LtsHarness&) = delete;
  LtsHarness& operator=(const LtsHarness&) = delete;

  TfeEnglishLexicon lexicon{};
  ResEnv* env = nullptr;

 private:
  TfeBlock block_;
  Evaluation::Testing::MemPackage package_;
  SoundUtility::OrvuResource resource_{};
  TfeInstance* instance_ = nullptr;
  uint16_t code_ = 0;
  bool open_ = false;
};

// A work record on the heap (it is large), cleared as a chunk starts, over
// `line`.
inline std::unique_ptr<TfePronWork> NewWork(const std::string& line, uint8_t mode = kTfePronModeAuto) {
  auto work = std::make_unique<TfePronWork>();
  std::memset(work.get(), 0, sizeof(TfePronWork));
  work->line = reinterpret_cast<const uint8_t*>(line.data());
  work->lineBytes = static_cast<uint32_t>(line.size());
  work->mode = mode;
  TfePronClearChunk(work.get());
  return work;
}
// The line must outlive the work record.
std::unique_ptr<TfePronWork> NewWork(std::string&& line, uint8_t mode = kTfePronModeAuto) = delete;

}  // namespace Corvane::TextFrontEnd::Testing
