// The ALSA tests of the periphery run with their own ALSA configuration.
#include <gtest/gtest.h>

#include "AlsaTestConfig.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new avutest::AlsaTestConfig);
  return RUN_ALL_TESTS();
}
