// The paper conversion, checked against the iconv program: the expected
// bytes of every converted paper are what `iconv -f UTF-8 -t GB18030` (or
// GBK, where both agree) makes of the paper with its byte-order mark
// removed and its space separators written as ASCII spaces.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/PaperText.h"
#include "tests/RunProcess.h"
#include "tests/TempDir.h"

namespace {

using Corvane::Platform::IsValidUtf8;
using Corvane::Platform::PaperTextForEngine;

// The iconv program's output for `bytes`; false when it refused them.
bool IconvProgram(const std::string& bytes, const std::string& to, std::string* out) {
  TempDir dir;
  const std::string path = dir.path() + "/in.txt";
  {
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const ProcessResult r = RunProcess({"/usr/bin/iconv", "-f", "UTF-8", "-t", to, path});
  *out = r.output;
  return r.exitCode == 0;
}

TEST(PaperTextTest, UnicodePapersBecomeWhatTheIconvProgramMakesOfTheirCleanedForm) {
  const struct {
    const char* what;
    std::string paper;
    std::string cleaned;  // BOM removed, separators as ASCII spaces
    const char* to;
  } cases[] = {
      {"ASCII", "The cat sat on the mat.", "The cat sat on the mat.", "GB18030"},
      {"leading byte-order mark", "\xEF\xBB\xBFThe cat sat.", "The cat sat.", "GB18030"},
      {"no-break space", "The\xC2\xA0" "cat", "The cat", "GB18030"},
      {"ogham space", "a\xE1\x9A\x80" "b", "a b", "GB18030"},
      {"en quad to hair space",
       "a\xE2\x80\x80" "b\xE2\x80\x81" "c\xE2\x80\x82" "d\xE2\x80\x83" "e\xE2\x80\x84" "f\xE2\x80\x85" "g\xE2\x80\x86"
       "h\xE2\x80\x87" "i\xE2\x80\x88" "j\xE2\x80\x89" "k\xE2\x80\x8A" "l",
       "a b c d e f g h i j k l", "GB18030"},
      {"narrow no-break, medium mathematical, ideographic", "a\xE2\x80\xAF" "b\xE2\x81\x9F" "c\xE3\x80\x80" "d",
       "a b c d", "GB18030"},
      {"curly quotes and an em dash", "\xE2\x80\x9CHello,\xE2\x80\x9D she said \xE2\x80\x94 twice.",
       "\xE2\x80\x9CHello,\xE2\x80\x9D she said \xE2\x80\x94 twice.", "GBK"},
      {"zero-width space is no separator", "a\xE2\x80\x8B" "b", "a\xE2\x80\x8B" "b", "GB18030"},
      {"a mark inside the text stays", "a\xEF\xBB\xBF" "b", "a\xEF\xBB\xBF" "b", "GB18030"},
      {"Chinese", "\xE4\xBD\xA0\xE5\xA5\xBD", "\xE4\xBD\xA0\xE5\xA5\xBD", "GBK"},
      {"beyond the basic plane", "ok \xF0\x9F\x98\x80", "ok \xF0\x9F\x98\x80", "GB18030"},
      {"only a mark", "\xEF\xBB\xBF", "", "GB18030"},
      {"empty", "", "", "GB18030"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected;
    ASSERT_TRUE(IconvProgram(c.cleaned, c.to, &expected));
    const auto result = PaperTextForEngine(c.paper);
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(result.converted);
    EXPECT_EQ(result.text, expected);
  }
}

TEST(PaperTextTest, PapersThatAreNotUtf8PassUnchanged) {
  const struct {
    const char* what;
    std::string paper;
  } cases[] = {
      // "“Hello” — 你好" as the iconv program writes it in GBK.
      {"GBK", ""},
      {"overlong slash", "a\xC0\xAF" "b"},
      {"surrogate", "a\xED\xA0\x80" "b"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"cut short", "ab\xE2\x80"},
      {"stray continuation", "\x80" "abc"},
      {"Latin-1 no-break space", "The\xA0" "cat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string paper = c.paper;
    if (paper.empty()) {
      ASSERT_TRUE(IconvProgram("\xE2\x80\x9CHello\xE2\x80\x9D \xE2\x80\x94 \xE4\xBD\xA0\xE5\xA5\xBD", "GBK", &paper));
    }
    EXPECT_FALSE(IsValidUtf8(paper));
    // The iconv program refuses them as UTF-8 as well.
    std::string ignored;
    EXPECT_FALSE(IconvProgram(paper, "GB18030", &ignored));
    const auto result = PaperTextForEngine(paper);
    ASSERT_TRUE(result.ok);
    EXPECT_FALSE(result.converted);
    EXPECT_EQ(result.text, paper);
  }
}

// glibc's GB18030 has no form for a few private-use characters; the
// failure names the byte of the paper where the character begins, counted
// before the mark and the separators were taken out.
TEST(PaperTextTest, ARefusedCharacterGivesItsOffsetInThePaper) {
  const struct {
    std::string paper;
    size_t offset;
  } cases[] = {
      {"\xEE\x9E\x8D", 0},
      {"ab \xEE\x9E\x8D", 3},
      {"\xEF\xBB\xBF" "a\xC2\xA0" "b\xE3\x80\x80" "\xEE\xA0\x96 c", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    std::string ignored;
    EXPECT_FALSE(IconvProgram(c.paper, "GB18030", &ignored));
    const auto result = PaperTextForEngine(c.paper);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failOffset, c.offset);
  }
}

}  // namespace
