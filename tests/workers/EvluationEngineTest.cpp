// The evaluation wrapper on the real engine with the packages the build puts
// beside the test programs (bin/resource: the acoustic package and the CMU
// dictionary package): papers in their several forms compile to the grammar
// of their plain form, and two wrappers scoring at once score as one after
// the other does.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/PathUtil.h"
#include "tests/RunProcess.h"
#include "tests/TempDir.h"
#include "workers/EvluationImpl.h"

namespace {

using Corvane::Evaluation::OrvuScore;
using Corvane::SoundUtility::EvluationImpl;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool PackagesPresent() {
  const std::string folder = Corvane::Base::GetModuleDirectory(nullptr);
  return Corvane::Base::FileExists(folder + "resource/qvORVU31_Model.qrf") &&
         Corvane::Base::FileExists(folder + "resource/qvORVU_TxtFE_EE.qrf");
}

// The grammar one wrapper compiles from `paper` (the file's bytes), and the
// bytes the engine was given.
struct Compiled {
  uint32_t code = 1;
  std::string grammar;
  std::string given;
};

Compiled Compile(const std::string& paper) {
  TempDir dir;
  const std::string path = dir.path() + "/paper.txt";
  WriteFile(path, paper);
  EvluationImpl wrapper;
  Compiled out;
  out.code = wrapper.doStart(path);
  out.given = wrapper.PaperForEngine();
  if (out.code == 0) out.grammar.assign(static_cast<const char*>(wrapper.Grammar()), wrapper.GrammarSize());
  wrapper.Destroy();
  return out;
}

// The bytes the iconv program makes of `utf8` in `charset`.
std::string Iconv(const std::string& utf8, const char* charset) {
  TempDir dir;
  const std::string path = dir.path() + "/in.txt";
  WriteFile(path, utf8);
  const ProcessResult r = RunProcess({"/usr/bin/iconv", "-f", "UTF-8", "-t", charset, path});
  EXPECT_EQ(r.exitCode, 0);
  return r.output;
}

TEST(EvluationEngineTest, PapersCompileToTheGrammarOfTheirPlainForm) {
  ASSERT_TRUE(PackagesPresent());
  const std::string plain = "The old farmer carried fresh bread to the market.";
  const std::string quoted = "\xE2\x80\x9CThe old farmer\xE2\x80\x9D carried fresh bread \xE2\x80\x94 to the market.";
  const std::string quotes = "\xE2\x80\x98The old farmer\xE2\x80\x99 carried \xE2\x80\x9C" "fresh bread\xE2\x80\x9D to the market.";
  const std::string dash = "The old farmer carried fresh bread \xE2\x80\x94 to the market.";
  const struct {
    const char* what;
    std::string paper;
    std::string reference;  // a paper whose grammar it must give
    bool passedUnchanged;
  } cases[] = {
      {"with a byte-order mark", "\xEF\xBB\xBF" + plain, plain, false},
      {"no-break spaces between words",
       "The\xC2\xA0old\xC2\xA0" "farmer carried\xE3\x80\x80" "fresh bread to the\xE2\x80\xAFmarket.", plain, false},
      // The engine reads the code page: the GBK bytes of the iconv program,
      // whatever the engine then makes of them.
      {"curly quotes and an em dash", quoted, Iconv(quoted, "GBK"), false},
      {"curly quotes", quotes, Iconv(quotes, "GBK"), false},
      {"an em dash", dash, Iconv(dash, "GBK"), false},
      {"a GBK paper", Iconv(quoted, "GBK"), Iconv(quoted, "GBK"), true},
  };
  const Compiled other = Compile("A quiet dog slept by the warm fire.");
  ASSERT_EQ(other.code, 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Compiled paper = Compile(c.paper);
    const Compiled reference = Compile(c.reference);
    // The same outcome: the same code and, compiled, the same grammar.
    EXPECT_EQ(paper.code, reference.code);
    EXPECT_EQ(paper.given, reference.given);
    if (reference.code == 0) {
      ASSERT_FALSE(paper.grammar.empty());
      EXPECT_EQ(paper.grammar, reference.grammar);
      EXPECT_NE(paper.grammar, other.grammar);
    }
    if (c.passedUnchanged) {
      EXPECT_EQ(paper.given, c.paper);
    }
  }
}

// The 256-byte limit of the engine's grammar counts the converted bytes:
// 60 words with ideographic spaces (300 bytes of UTF-8) become 180 bytes.
TEST(EvluationEngineTest, TheLengthLimitCountsConvertedBytes) {
  ASSERT_TRUE(PackagesPresent());
  std::string spaced, plain;
  for (int i = 0; i < 60; ++i) spaced += "go\xE3\x80\x80";
  for (int i = 0; i < 100; ++i) plain += "go ";
  ASSERT_EQ(spaced.size(), 300u);
  const Compiled paper = Compile(spaced);
  EXPECT_EQ(paper.code, 0u);
  EXPECT_EQ(paper.given.size(), 180u);
  // As many plain bytes are more than the engine takes.
  EXPECT_NE(Compile(plain).code, 0u);
}

// The samples of a 16 kHz mono WAV reading (its data chunk).
std::string ReadingPcm(const std::string& wav) {
  const std::string bytes = ReadWhole(wav);
  const size_t at = bytes.find("data");
  if (at == std::string::npos || at + 8 > bytes.size()) return {};
  return bytes.substr(at + 8);
}

struct Scored {
  uint32_t code = 1;
  OrvuScore score{};
};

// Scores the reading in 3200-byte chunks as an owner feeds them.
void ScoreReading(EvluationImpl* wrapper, const std::string& pcm, Scored* out) {
  out->code = wrapper->Start();
  if (out->code != 0) return;
  std::vector<char> chunk(3200);
  for (size_t at = 0; at < pcm.size(); at += chunk.size()) {
    const size_t n = std::min(chunk.size(), pcm.size() - at);
    std::memcpy(chunk.data(), pcm.data() + at, n);
    char* data = chunk.data();
    int len = static_cast<int>(n);
    out->code = wrapper->doWorking(&data, &len);
    if (out->code != 0) return;
  }
  out->code = wrapper->End(&out->score);
}

// Two instances share nothing: scoring at once on two threads gives what
// each gives alone, bit for bit (also under ThreadSanitizer).
TEST(EvluationEngineTest, TwoWrappersScoringAtOnceMatchOneAfterTheOther) {
  ASSERT_TRUE(PackagesPresent());
  const std::string pcm = ReadingPcm(AVU_HELDOUT_DATA_DIR "/correct-short.wav");
  ASSERT_GT(pcm.size(), 32000u);
  // The sentence is the line "text: ..." of the reading's description.
  const std::string about = "\n" + ReadWhole(AVU_HELDOUT_DATA_DIR "/correct-short.txt");
  const size_t at = about.find("\ntext: ");
  ASSERT_NE(at, std::string::npos);
  const std::string text = about.substr(at + 7, about.find('\n', at + 1) - at - 7);
  ASSERT_FALSE(text.empty());
  TempDir dir;
  const std::string paper = dir.path() + "/paper.txt";
  WriteFile(paper, text);
  EvluationImpl first, second;
  ASSERT_EQ(first.doStart(paper), 0u);
  ASSERT_EQ(second.doStart(paper), 0u);
  Scored alone;
  ScoreReading(&first, pcm, &alone);
  ASSERT_TRUE(alone.code == 0 || alone.code == EvluationImpl::kRejected) << std::hex << alone.code;
  Scored a, b;
  std::thread ta([&] { ScoreReading(&first, pcm, &a); });
  std::thread tb([&] { ScoreReading(&second, pcm, &b); });
  ta.join();
  tb.join();
  for (const Scored* s : {&a, &b}) {
    EXPECT_EQ(s->code, alone.code);
    EXPECT_EQ(std::memcmp(&s->score, &alone.score, sizeof alone.score), 0);
  }
}

}  // namespace
