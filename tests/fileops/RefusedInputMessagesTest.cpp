// Every input that the file operations refuse leaves exactly one ERR line,
// and that line names the file and says why; a person who sees only the
// result 1 cannot tell a 44.1 kHz WAV file from a damaged one. Lines about a
// destination name the destination the caller gave, never the staged file
// written beside it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <iterator>
#include <vector>

#include "FileOpsTestSupport.h"
#include "api/LogCapture.h"
#include "soundfile/AvuFileImpl.h"
#include "soundfile/ByteSource.h"

namespace Corvane::SoundUtility::Testing {
namespace {

AvuFileImpl& Files() { return AvuFileImpl::Instance(); }

void PutTag(Bytes* out, const char* tag) { out->insert(out->end(), tag, tag + 4); }
void Put32(Bytes* out, uint32_t v) {
  uint8_t b[4];
  StoreLE32(b, v);
  out->insert(out->end(), b, b + 4);
}
void Put16(Bytes* out, uint16_t v) {
  uint8_t b[2];
  StoreLE16(b, v);
  out->insert(out->end(), b, b + 2);
}

// The PCM format chunk of 16 kHz 16-bit mono, with `extra` bytes after its
// 16 (an 18-byte chunk carries a cbSize of 0).
Bytes FormatChunk(uint32_t extra) {
  Bytes c;
  PutTag(&c, "fmt ");
  Put32(&c, 16 + extra);
  Put16(&c, 1);
  Put16(&c, 1);
  Put32(&c, 16000);
  Put32(&c, 32000);
  Put16(&c, 2);
  Put16(&c, 16);
  c.insert(c.end(), extra, 0);
  return c;
}

// A RIFF file of the chunks given, then a "data" chunk with the PCM.
Bytes RiffWith(const std::vector<Bytes>& chunks, const Bytes& pcm) {
  Bytes body;
  PutTag(&body, "WAVE");
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  PutTag(&body, "data");
  Put32(&body, static_cast<uint32_t>(pcm.size()));
  body.insert(body.end(), pcm.begin(), pcm.end());
  Bytes file;
  PutTag(&file, "RIFF");
  Put32(&file, static_cast<uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

Bytes ListChunk() {
  Bytes c;
  PutTag(&c, "LIST");
  Put32(&c, 12);
  PutTag(&c, "INFO");
  PutTag(&c, "ISFT");
  Put32(&c, 0);
  return c;
}

Bytes WavOf(uint32_t rate, uint16_t bits, uint16_t formatTag = 1) {
  WavFields f;
  f.sampleRate = rate;
  f.bits = bits;
  f.formatTag = formatTag;
  return MakeWavImage(f, TonePcm(8000, 440));
}

struct Input {
  const char* name;  // the file name, which the line must hold
  std::function<Bytes()> content;
  const char* reason;  // a part of the reason the line must hold
};

const Input kRefusedInputs[] = {
    {"cd-44k.wav", [] { return WavOf(44100, 16); }, "44100 Hz"},
    {"eight-bit.wav", [] { return WavOf(16000, 8); }, "8 bits"},
    {"deep-24.wav", [] { return WavOf(16000, 24); }, "24 bits"},
    {"float-32.wav", [] { return WavOf(16000, 32, 3); }, "32 bits"},
    {"fmt18.wav", [] { return RiffWith({FormatChunk(2)}, TonePcm(8000, 440)); }, "18 bytes"},
    {"list-first.wav", [] { return RiffWith({ListChunk(), FormatChunk(0)}, TonePcm(8000, 440)); }, "\"LIST\""},
    {"song.mp3", [] { return Bytes{0xFF, 0xF3, 0x48, 0xC4, 0, 0, 0, 0, 0, 0, 0, 0}; }, "MP3"},
    {"voice.ogg", [] { return Bytes{'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0}; }, "\".ogg\""},
};

// The ERR lines (of either hook) of a capture.
std::vector<std::string> ErrLines(avutest::LogCapture& log) {
  std::vector<std::string> errors;
  for (const std::string& line : log.Take()) {
    if (line.rfind("W2 ", 0) == 0 || line.rfind("N2 ", 0) == 0) errors.push_back(line);
  }
  return errors;
}

void ExpectOneLineNaming(avutest::LogCapture& log, const std::string& name, const std::string& reason) {
  const std::vector<std::string> errors = ErrLines(log);
  ASSERT_EQ(errors.size(), 1u) << "ERR lines: " << ::testing::PrintToString(errors);
  EXPECT_NE(errors[0].find(name), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find(reason), std::string::npos) << errors[0];
}

struct Call {
  const char* name;
  std::function<int(const TempDir&, const std::string& src)> run;
};

const Call kNoConversionCalls[] = {
    {"Convertfile", [](const TempDir& d, const std::string& src) { return Files().Convertfile(src, d.File("out.spx")); }},
    {"GetFileDetail",
     [](const TempDir&, const std::string& src) {
       int tenths = -7;
       return Files().GetFileDetail(Wide(src), &tenths);
     }},
};

// The operations that may convert their source first; "a.wav" is the other
// source of a merge.
const Call kConvertingCalls[] = {
    {"SliceFile", [](const TempDir& d, const std::string& src) { return Files().SliceFile(src, d.File("o.wav"), 0, 5); }},
    {"DeleteFile",
     [](const TempDir& d, const std::string& src) { return Files().DeleteFile(src, d.File("o.wav"), 0, 5); }},
    {"MergeFile first",
     [](const TempDir& d, const std::string& src) { return Files().MergeFile(src, d.File("a.wav"), d.File("o.wav")); }},
    {"MergeFile second",
     [](const TempDir& d, const std::string& src) { return Files().MergeFile(d.File("a.wav"), src, d.File("o.wav")); }},
};

TEST(RefusedInputs, ConvertAndDetailsLeaveOneLineNamingTheFileAndTheReason) {
  for (const Call& call : kNoConversionCalls) {
    for (const Input& input : kRefusedInputs) {
      SCOPED_TRACE(std::string(call.name) + " of " + input.name);
      TempDir dir;
      ASSERT_TRUE(WriteFileBytes(dir.File(input.name), input.content()));
      avutest::LogCapture log;
      EXPECT_EQ(call.run(dir, dir.File(input.name)), 1);
      ExpectOneLineNaming(log, input.name, input.reason);
      EXPECT_FALSE(FileExistsOnDisk(dir.File("out.spx")));
      EXPECT_TRUE(HiddenFiles(dir.Path()).empty());
    }
  }
}

// An Ogg file is refused even where a conversion is allowed: the outside
// encoder reads only WAV and MP3.
TEST(RefusedInputs, AnOggSourceOfTheOperationsThatMayConvertHasOneLine) {
  for (const Call& call : kConvertingCalls) {
    SCOPED_TRACE(call.name);
    TempDir dir;
    WriteMonoWav(dir.File("a.wav"), TonePcm(16000, 440));
    ASSERT_TRUE(WriteFileBytes(dir.File("voice.ogg"), Bytes{'O', 'g', 'g', 'S', 0, 2, 0, 0}));
    avutest::LogCapture log;
    EXPECT_EQ(call.run(dir, dir.File("voice.ogg")), 1);
    ExpectOneLineNaming(log, "voice.ogg", "\".ogg\"");
    EXPECT_FALSE(FileExistsOnDisk(dir.File("o.wav")));
    EXPECT_TRUE(HiddenFiles(dir.Path()).empty());
  }
}

// A source that is not there is refused with one line naming it, by every
// operation that reads a file.
TEST(RefusedInputs, AMissingSourceHasOneLineNamingIt) {
  std::vector<Call> calls(std::begin(kNoConversionCalls), std::end(kNoConversionCalls));
  calls.insert(calls.end(), std::begin(kConvertingCalls), std::end(kConvertingCalls));
  for (const Call& call : calls) {
    SCOPED_TRACE(call.name);
    TempDir dir;
    WriteMonoWav(dir.File("a.wav"), TonePcm(16000, 440));
    avutest::LogCapture log;
    EXPECT_EQ(call.run(dir, dir.File("absent.wav")), 1);
    const std::vector<std::string> errors = ErrLines(log);
    ASSERT_EQ(errors.size(), 1u) << "ERR lines: " << ::testing::PrintToString(errors);
    EXPECT_NE(errors[0].find("absent.wav"), std::string::npos) << errors[0];
    EXPECT_FALSE(FileExistsOnDisk(dir.File("o.wav")));
    EXPECT_FALSE(FileExistsOnDisk(dir.File("out.spx")));
  }
}

// Regression: the staged file beside the destination ("…/.x.spx.jXo4DJ.spx")
// was named instead of the destination.
TEST(RefusedDestinations, LinesNameTheDestinationNotTheStagedFile) {
  struct Row {
    const char* name;
    const char* tool;  // needed for the line to be the one about the destination
    std::function<int(const TempDir&)> run;
    const char* destination;
  };
  const Row rows[] = {
      {"normalise to .spx", "lame",
       [](const TempDir& d) { return Files().Normalizefile(d.File("x.wav"), d.File("x.spx")); }, "x.spx"},
      {"normalise wide to .wov", "lame",
       [](const TempDir& d) { return Files().Normalizefile(Wide(d.File("x.wav")), Wide(d.File("y.wov"))); },
       "y.wov"},
      {"slice to .ogg", nullptr, [](const TempDir& d) { return Files().SliceFile(d.File("x.wav"), d.File("z.ogg"), 0, 5); },
       "z.ogg"},
      {"convert to .ogg", nullptr, [](const TempDir& d) { return Files().Convertfile(d.File("x.wav"), d.File("z.ogg")); },
       "z.ogg"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.tool != nullptr && !HaveTool(row.tool)) {
      std::printf("skipped \"%s\": %s is not installed\n", row.name, row.tool);
      continue;
    }
    TempDir dir;
    WriteMonoWav(dir.File("x.wav"), TonePcm(16000, 440));
    avutest::LogCapture log;
    EXPECT_EQ(row.run(dir), 1);
    const std::vector<std::string> errors = ErrLines(log);
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    EXPECT_NE(errors[0].find(dir.File(row.destination)), std::string::npos) << errors[0];
    EXPECT_EQ(errors[0].find("/." + std::string(row.destination)), std::string::npos) << errors[0];
    EXPECT_FALSE(FileExistsOnDisk(dir.File(row.destination)));
    EXPECT_TRUE(HiddenFiles(dir.Path()).empty());
  }
}

}  // namespace
}  // namespace Corvane::SoundUtility::Testing
