#pragma once
// A front-end made over the minimal dictionary with the scripted driver in
// the place of the text analysis and a recording listener, its creation
// events already cleared: the fixture of the parameter and record tests.

#include <gtest/gtest.h>

#include "textfrontend/TfeCodes.h"
#include "textfrontend/TfeTestSupport.h"
#include "tools/dictkit/DictKit.h"

namespace Corvane::TextFrontEnd::Testing {

class ScriptedFrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    package.bytes = Tools::MinimalDictionary();
    resource = package.Resource();
    driver.recorder = &recorder;
    TfeCreateSeams seams{driver.Seam()};
    ASSERT_EQ(TfeCreateWith(&instance, block.data(), &resource, &seams), kTfeOk);
    recorder.heard.clear();
  }

  TfeBlock block;
  Evaluation::Testing::MemPackage package;
  SoundUtility::OrvuResource resource{};
  Recorder recorder;
  ScriptedDriver driver;
  TfeInstance* instance = nullptr;
};

}  // namespace Corvane::TextFrontEnd::Testing
