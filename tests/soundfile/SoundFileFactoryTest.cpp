// The factories: classes chosen by extension and type, the existence tests,
// the layout tests for WAV, refusals with and without messages, and the
// temporary WAV names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "SoundTestSupport.h"
#include "base/LogFacade.h"
#include "base/PathUtil.h"
#include "soundfile/Mp3FileIO.h"
#include "soundfile/SoundFileFactory.h"
#include "soundfile/SpeexFileIO.h"
#include "soundfile/WaveFileIO.h"
#include "soundfile/WovFileIO.h"

namespace Corvane::SoundUtility::Testing {
namespace {

// Supplies WAV images in three layouts and a folder to put them in. Mono and stereo at 16 kHz are
// the ones the factory accepts; the 44.1 kHz one is refused when conversion is off.
class FactoryTest : public ::testing::Test {
 protected:
  // Gives the path even when the write failed; the failure is recorded, but the test goes on.
  std::string Put(const std::string& name, const Bytes& bytes) {
    const std::string path = dir.File(name);
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    return path;
  }
  static Bytes MonoWav() { return MakeWavImage(WavFields{}, NoisePcm(1600)); }
  static Bytes StereoWav() {
    WavFields f;
    f.channels = 2;
    return MakeWavImage(f, StereoRampPcm(800));
  }
  static Bytes Wav44k() {
    WavFields f;
    f.sampleRate = 44100;
    return MakeWavImage(f, NoisePcm(4410));
  }
  TempDir dir;
};

TEST_F(FactoryTest, ReadersByExtensionAndLayout) {
  // All zeros, and still a reader is made: creating one for .spx does not depend on valid records.
  // The same holds for the .wov content in a later test.
  const Bytes spx(74 * 5, 0);
  struct Case {
    const char* name;
    Bytes content;
    bool made;
    int channels;
    bool isWave;
  };
  const Case cases[] = {
      {"upper.WAV", MonoWav(), true, 1, true},
      {"mixed.Wav", MonoWav(), true, 1, true},
      {"stereo.wav", StereoWav(), true, 2, true},
      {"rate44k.wav", Wav44k(), false, 0, false},
      {"short.wav", Bytes(20, 0), false, 0, false},
      {"stream.spx", spx, true, 1, false},
      {"stream.SPX", spx, true, 1, false},
      {"song.mp3", Bytes(100, 0), false, 0, false},
      {"notes.txt", MonoWav(), false, 0, false},
      {"noextension", MonoWav(), false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Put(c.name, c.content);
    // The factory takes the path by non-const reference and may change it, so a copy is passed and
    // compared with the original afterwards.
    std::string inout = path;
    auto file = CreateSoundFileIO(0, inout, false);
    EXPECT_EQ(inout, path);
    ASSERT_EQ(file != nullptr, c.made);
    // The refused cases end here, as there is no object to look at.
    if (!file) continue;
    EXPECT_EQ(file->_channels, c.channels);
    EXPECT_EQ(file->Mode(), 0);
    EXPECT_EQ(file->FileName(), path);
    EXPECT_EQ(dynamic_cast<WaveFileIO*>(file.get()) != nullptr, c.isWave);
    // Of the cases that give an object, each one that is not a WAV must be a Speex reader.
    EXPECT_EQ(dynamic_cast<SpeexFileIO*>(file.get()) != nullptr, !c.isWave);
    EXPECT_TRUE(file->IsBinary());  // made closed
  }
}

// The conversions themselves run the outside encoder; they are tested with
// it in tests/encoding.
TEST_F(FactoryTest, WithoutConversionUnreadableSourcesGiveNothingAndKeepThePath) {
  struct Case {
    const char* name;
    Bytes content;
  };
  const Case cases[] = {{"rate44k.wav", Wav44k()}, {"song.mp3", Bytes(100, 0)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Put(c.name, c.content);
    std::string inout = path;
    // Made inside the loop, so each case is judged by its own log lines only.
    LogCapture log;
    EXPECT_EQ(CreateSoundFileIO(0, inout, false), nullptr);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(inout, path);
  }
}

TEST_F(FactoryTest, WritersNeedTheFolderOnly) {
  struct Case {
    std::string path;
    bool made;
    bool isWave;
  };
  const Case cases[] = {
      {dir.File("new.wav"), true, true},
      {dir.File("new.SPX"), true, false},
      {dir.File("missing/new.wav"), false, false},
      {dir.File("missing/new.spx"), false, false},
      {dir.File("new.txt"), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string inout = c.path;
    // Mode 1 asks for a writer. No source exists yet, so the extension and the folder alone
    // decide, even with the last argument set to true.
    auto file = CreateSoundFileIO(1, inout, true);
    ASSERT_EQ(file != nullptr, c.made);
    EXPECT_FALSE(FileExistsOnDisk(c.path));  // only Open creates the file
    if (file) {
      EXPECT_EQ(file->Mode(), 1);
      EXPECT_EQ(dynamic_cast<WaveFileIO*>(file.get()) != nullptr, c.isWave);
    }
  }
}

TEST_F(FactoryTest, RefusalsWithoutAMessage) {
  // One capture spans all the calls below, so a single log line from any of them fails the test at
  // the end.
  LogCapture log;
  std::string missing = dir.File("missing.wav");
  EXPECT_EQ(CreateSoundFileIO(0, missing, true), nullptr);
  std::string good = Put("good.wav", MonoWav());
  // The file is a readable WAV, so the mode is the only reason left for the refusal; modes other
  // than 0 and 1 give null.
  EXPECT_EQ(CreateSoundFileIO(2, good, false), nullptr);
  EXPECT_EQ(CreateSoundFileIO(-1, good, false), nullptr);
  // The folder exists but is no file, so existing is not enough to be read.
  std::string folder = dir.Path();
  EXPECT_EQ(CreateSoundFileIO(0, folder, false), nullptr);
  std::string empty;
  EXPECT_EQ(CreateSoundFileIO(0, empty, false), nullptr);
  EXPECT_EQ(CreateSoundFileIO(1, empty, false), nullptr);
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(FactoryTest, WovFilesAndTheMp3Writer) {
  struct Case {
    int mode;
    const char* name;
    bool isWov;
  };
  const Case cases[] = {{0, "a.wov", true}, {1, "b.WOV", true}, {1, "c.mp3", false}};
  // Only the reading case needs a file in place; the two writers are made without one.
  const std::string wov = Put("a.wov", Bytes(200, 0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string inout = dir.File(c.name);
    LogCapture log;
    auto file = CreateSoundFileIO(c.mode, inout, false);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Mode(), c.mode);
    EXPECT_EQ(dynamic_cast<WovFileIO*>(file.get()) != nullptr, c.isWov);
    EXPECT_EQ(dynamic_cast<Mp3FileIO*>(file.get()) != nullptr, !c.isWov);
    EXPECT_TRUE(log.Lines().empty());
  }
}

TEST_F(FactoryTest, RelativePathsAreTakenFromTheExecutablesFolder) {
  std::string inout = "relative-test-file.wav";
  auto file = CreateSoundFileIO(1, inout, false);
  ASSERT_NE(file, nullptr);
  // The folder and the name are joined without a separator, so GetModuleDirectory has to end its
  // result with one.
  EXPECT_EQ(file->FileName(), Base::GetModuleDirectory(nullptr) + "relative-test-file.wav");
  // The object holds the full path, while the caller's string keeps the relative one. Open is
  // never called, so nothing is written to the executable's folder.
  EXPECT_EQ(inout, "relative-test-file.wav");
}

TEST_F(FactoryTest, ImagesByType) {
  const Bytes mono = MonoWav();
  const Bytes stereo = StereoWav();
  const Bytes spx(74 * 5, 0);
  struct Case {
    const char* type;
    const Bytes* data;
    bool made;
    int channels;
    const char* message;  // expected log line, or null for none
  };
  const Case cases[] = {
      {".wav", &mono, true, 1, nullptr},
      {".WAV", &stereo, true, 2, nullptr},
      {".Spx", &spx, true, 1, nullptr},
      {".mp3", &mono, false, 0, "Error type :.mp3"},
      {".TXT", &mono, false, 0, "Error type :.txt"},
      {"", &mono, false, 0, "Error type :"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    LogCapture log;
    // The type stands in for a file extension and is matched without regard to case, since an
    // image has no name to take it from.
    auto file = CreateBinarySoundFileIO(0, c.type, c.data->data(), static_cast<int>(c.data->size()));
    ASSERT_EQ(file != nullptr, c.made);
    if (file) {
      EXPECT_EQ(file->_channels, c.channels);
      // An object made from memory has no file name, and its data size is that of the whole image,
      // head included.
      EXPECT_TRUE(file->FileName().empty());
      EXPECT_EQ(file->DataSize(), c.data->size());
      EXPECT_TRUE(log.Lines().empty());
    } else {
      // Every refused case has a message, so Count never gets a null here. The type is logged in
      // lower case: .TXT appears as .txt.
      EXPECT_EQ(log.Count(c.message), 1);
    }
  }
}

TEST_F(FactoryTest, ImageRefusals) {
  const Bytes mono = MonoWav();
  WavFields f;
  f.sampleRate = 8000;
  const Bytes rate8k = MakeWavImage(f, NoisePcm(100));
  {
    LogCapture log;
    // An image can only be read; mode 1 is refused although the type and the data are good.
    EXPECT_EQ(CreateBinarySoundFileIO(1, ".wav", mono.data(), static_cast<int>(mono.size())), nullptr);
    EXPECT_EQ(log.Count("not support"), 1);
  }
  {
    // Both layout tests say it once.
    LogCapture log;
    // 44 bytes are just the head of this image, with no sample behind it.
    EXPECT_EQ(CreateBinarySoundFileIO(0, ".wav", mono.data(), 44), nullptr);
    EXPECT_EQ(log.Count("WaveFileIO::ParseHead binary data is too short!"), 2);
  }
  {
    LogCapture log;
    // This head is well formed and only its rate differs, so the refusal is silent, unlike the one
    // for data that is too short.
    EXPECT_EQ(CreateBinarySoundFileIO(0, ".wav", rate8k.data(), static_cast<int>(rate8k.size())), nullptr);
    EXPECT_TRUE(log.Lines().empty());
  }
  // Regression: sizes of 0 or below reached the allocation.
  for (int size : {0, -1, -100000}) {
    SCOPED_TRACE(size);
    LogCapture log;
    // The pointer is good, so the size alone causes the refusal.
    EXPECT_EQ(CreateBinarySoundFileIO(0, ".spx", mono.data(), size), nullptr);
    EXPECT_EQ(CreateBinarySoundFileIO(0, ".wav", mono.data(), size), nullptr);
    // Two calls and two lines: each refusal is logged once.
    EXPECT_EQ(log.Lines().size(), 2u);
  }
  {
    LogCapture log;
    EXPECT_EQ(CreateBinarySoundFileIO(0, ".spx", nullptr, 100), nullptr);
    EXPECT_EQ(CreateBinarySoundFileIO(0, ".WOV", nullptr, 100), nullptr);
    // A null pointer with a plausible size is refused for both types, again with one line each.
    EXPECT_EQ(log.Lines().size(), 2u);
    // The type in capitals gives a WOV reader; its content is checked only
    // by its ReadHead.
    auto wov = CreateBinarySoundFileIO(0, ".WOV", mono.data(), static_cast<int>(mono.size()));
    EXPECT_NE(dynamic_cast<WovFileIO*>(wov.get()), nullptr);
  }
}

TEST_F(FactoryTest, ImagesAreCopies) {
  Bytes mono = MonoWav();
  auto file = CreateBinarySoundFileIO(0, ".wav", mono.data(), static_cast<int>(mono.size()));
  ASSERT_NE(file, nullptr);
  // Saves the samples behind the 44-byte head before the source is wiped.
  const Bytes original(mono.begin() + 44, mono.end());
  // If the object still pointed at the caller's memory, it would now find zeros in place of the
  // head and the samples.
  std::fill(mono.begin(), mono.end(), 0);
  ASSERT_TRUE(file->Open());
  int tenths = 0;
  ASSERT_TRUE(file->ReadHead(&tenths));
  Bytes buffer(original.size());
  int len = static_cast<int>(buffer.size());
  // One call must fetch all the samples. The buffer already has the full size, so a short read
  // would leave zeros at its end and fail the comparison.
  ASSERT_TRUE(file->ReadData(buffer.data(), &len));
  EXPECT_EQ(buffer, original);
  EXPECT_TRUE(file->Close());
}

TEST(FactoryText, GetFileExtension) {
  struct Case {
    const char* path;
    const char* extension;
  };
  // The extension runs from the last dot of the last path part and keeps its case. A dot in a
  // folder's name does not count, a name that starts with its only dot is all extension, and a
  // closing dot gives just ".". A backslash is an ordinary character, so "a\b.c\file" gives
  // ".c\file".
  const Case cases[] = {
      {"/a/b/file.WAV", ".WAV"},   {"/a/b.c/file", ""},          {"/a/b/file", ""},
      {"file.tmp.wav", ".wav"},    {"/a/.wav", ".wav"},          {"", ""},
      {"/a/b.d/", ""},             {"name.", "."},               {"a\\b.c\\file", ".c\\file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetFileExtension(c.path), c.extension) << c.path;
  }
}

TEST(FactoryText, LoweringTouchesOnlyAsciiLetters) {
  // The signs @ [ ` { are the direct neighbours of A, Z, a and z in ASCII, so a range test that is
  // off by one would show. The last four bytes are two UTF-8 letters, whose bytes must stay as
  // they are.
  const std::string mixed = "A.Wav-Z@[`{\xC3\x80\xC3\x9F";
  const std::string lowered = "a.wav-z@[`{\xC3\x80\xC3\x9F";
  EXPECT_EQ(ToLowerAscii(mixed), lowered);
  std::string text = mixed;
  // The result is a reference to the argument itself, not to a copy.
  EXPECT_EQ(&ToLowerInPlace(text), &text);
  EXPECT_EQ(text, lowered);
}

TEST(FactoryTemp, TempWavPathsAreReservedAndPrivate) {
  // Both paths are asked for before either file is deleted, so they must differ.
  const std::string a = MakeTempWavPath();
  const std::string b = MakeTempWavPath();
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  for (const std::string& path : {a, b}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(path.substr(path.size() - 8), ".tmp.wav");
    EXPECT_EQ(Base::GetBaseName(path).substr(0, 3), "tmw");
    // The name stays reserved: the file exists, empty, until its owner
    // deletes it.
    EXPECT_EQ(FileSizeOnDisk(path), 0);
    struct stat st {};
    ASSERT_EQ(::stat(Base::GetDirectoryOfPath(path).c_str(), &st), 0);
    // The folder is open to its owner only, so other users cannot list it or put files into it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  // Both names lie in one shared folder, so an owner may delete its own file but must not remove
  // the folder while others use it.
  EXPECT_EQ(Base::GetDirectoryOfPath(a), Base::GetDirectoryOfPath(b));
  std::remove(a.c_str());
  std::remove(b.c_str());
}

}  // namespace
}  // namespace Corvane::SoundUtility::Testing
