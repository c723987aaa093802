// What the library finds beside itself: the outside check_audio.so in its
// folder, and the headset's settings in its configuration or the host's.
// This binary points the module paths at test folders itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "TempDir.h"
#include "api/LogCapture.h"
#include "audio/CheckAudioLoader.h"
#include "audio/LevelToneSettings.h"
#include "base/ModulePaths.h"

using namespace Corvane::SoundUtility;

namespace {

Corvane::Base::ModulePaths& Paths() {
  Corvane::Base::ModulePaths& paths = Corvane::Base::GetModulePaths();
  paths.Init(nullptr, "avuKit");
  return paths;
}

void WriteText(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

TEST(CheckAudioInstance, IsLoadedFromTheLibrarysFolder) {
  Paths().module_dir = FAKE_CHECK_AUDIO_DIR;
  CheckAudioLoader& loader = CheckAudioLoader::Instance();
  EXPECT_EQ(loader.Path(), std::string(FAKE_CHECK_AUDIO_DIR) + "check_audio.so");
  CheckAudioLoader::CheckAudioProcessFn check = loader.Function();
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(&loader, &CheckAudioLoader::Instance());
  float a = 0;
  float b = 0;
  float c = 0;
  const std::vector<uint8_t> data(224000, 0);
  EXPECT_EQ(check(data.data(), 224000, &a, &b, &c, 7.0), 0);
}

std::string Section(const std::string& name, const std::string& requestBytes) {
  return "[" + name + "]\nexponent=" + std::string(256, '1') + "\nmodulus=" + std::string(256, '3') +
         "\nrequest_bytes=" + requestBytes + "\nreply_mask=00112233\n";
}

TEST(LevelToneSettingsLoad, FromTheHostsFileFirstThenTheLibrarys) {
  avutest::LogCapture logs;
  TempDir host;
  TempDir library;
  Corvane::Base::ModulePaths& paths = Paths();
  const std::string savedExe = paths.exe_path;
  const std::string savedModule = paths.module_path;
  paths.exe_path = host.path() + "/hostprog";
  paths.module_path = library.path() + "/avuKit.so";

  EXPECT_FALSE(LevelToneSettings::Load().has_value());

  WriteText(library.path() + "/avuKit.cfg", Section("level_tone", "0102"));
  auto fromLibrary = LevelToneSettings::Load();
  ASSERT_TRUE(fromLibrary.has_value());
  EXPECT_EQ(fromLibrary->requestBytes[0], 0x01);
  EXPECT_EQ(fromLibrary->replyMask, (std::vector<uint8_t>{0x00, 0x11, 0x22, 0x33}));

  // The host's file is asked first, under the library's name.
  WriteText(host.path() + "/hostprog.cfg", Section("level_tone", "0909") + Section("avuKit_level_tone", "0a0b"));
  auto fromHost = LevelToneSettings::Load();
  ASSERT_TRUE(fromHost.has_value());
  EXPECT_EQ(fromHost->requestBytes[0], 0x0a);
  EXPECT_EQ(fromHost->requestBytes[1], 0x0b);

  // A section with a bad key gives no settings, not a fallback.
  WriteText(host.path() + "/hostprog.cfg", "[avuKit_level_tone]\nexponent=12\n");
  EXPECT_FALSE(LevelToneSettings::Load().has_value());

  paths.exe_path = savedExe;
  paths.module_path = savedModule;
}

}  // namespace
