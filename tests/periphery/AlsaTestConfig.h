// The ALSA configuration of the periphery's ALSA tests: alsa-lib's stock
// configuration, the audio tests' configuration with the project's test
// plugins (whose default control keeps its values in a state file), and a
// file of this binary's own that a test rewrites to add and remove devices.
// Set once, before any thread of the test runs.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace avutest {

inline bool WriteWhole(const std::string& path, const std::string& text) {
  // A new file put in place by rename: alsa-lib notices the new inode even
  // when the size and the second of the change time stay the same.
  const std::string temp = path + ".new";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const bool closed = std::fclose(f) == 0;
  return written && closed && std::rename(temp.c_str(), path.c_str()) == 0;
}

class AlsaTestConfig : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(WriteWhole(AVU_PERIPHERY_DEVICES_CONF, "# devices of the periphery tests\n"));
    const std::string path = std::string("/usr/share/alsa/alsa.conf:") + AVU_ALSA_TEST_CONF + ":" +
                             AVU_PERIPHERY_DEVICES_CONF;
    setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
  }
};

}  // namespace avutest
