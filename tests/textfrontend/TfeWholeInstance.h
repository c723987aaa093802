// A fixture for tests that drive a whole front-end made with its real
// creation: a dictionary of the main section with the GBK code tables
// (generated from iconv once per suite), and a front-end over it whose
// router has one given processing module (or its own module list), with a
// test listener heard first and the text-analysis context at hand.
#pragma once
#include <gtest/gtest.h>

#include <optional>

#include "evaluation/EvalTestHost.h"  // MemPackage
#include "textfrontend/TfeCodes.h"
#include "textfrontend/TfeEvents.h"
#include "textfrontend/TfeInstanceInternal.h"
#include "textfrontend/TfeTestSupport.h"
#include "textfrontend/TfeTextAnalysis.h"
#include "tools/dictkit/DictKit.h"
#include "tools/dictkit/TfeCodeTables.h"

namespace Corvane::TextFrontEnd::Testing {

class TfeWholeInstanceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { tables = new std::optional<Tools::TfeCodeTables>(Tools::GenerateTfeCodeTables()); }
  static void TearDownTestSuite() {
    delete tables;
    tables = nullptr;
  }

  void TearDown() override {
    if (instance != nullptr) {
      EXPECT_EQ(TfeDestroy(instance), kTfeOk);
    }
  }

  // Builds the dictionary, then creates the front-end over it as Create does.
  void MakeWholeInstance(TfeProcessingModule* module, TfeListenerFn watch, void* context) {
    ASSERT_TRUE(tables->has_value()) << "the C library's iconv lacks GBK";
    Tools::DictKit kit;
    kit.MainSection();
    Tools::AddTfeCodeTables(kit, **tables);
    package.bytes = kit.Build();
    resource = package.Resource();
    Create(module, watch, context);
  }

  // Creates the front-end over the dictionary built: `module` is the
  // router's only processing module (nullptr: the front-end's own list).
  // `watch` is added ahead of the module listeners and, counted with them,
  // is given back by destroy.
  void Create(TfeProcessingModule* module, TfeListenerFn watch, void* context) {
    TfeProcessingModule* modules[1] = {module};
    TfeCreateSeams seams{};
    seams.modules = modules;
    seams.moduleCount = 1;
    ASSERT_EQ(TfeCreateWith(&instance, block.data(), &resource, module != nullptr ? &seams : nullptr), kTfeOk);
    analysis = static_cast<TfeTextAnalysisModule*>(instance->textAnalysis.context);
    ASSERT_NE(analysis, nullptr);
    TfeAddListener(instance->pEnv, &instance->pListeners, watch, context);
    ++instance->nModuleListeners;
  }

  static inline std::optional<Tools::TfeCodeTables>* tables = nullptr;
  TfeBlock block;
  Evaluation::Testing::MemPackage package;
  SoundUtility::OrvuResource resource{};
  TfeInstance* instance = nullptr;
  TfeTextAnalysisModule* analysis = nullptr;
};

}  // namespace Corvane::TextFrontEnd::Testing
