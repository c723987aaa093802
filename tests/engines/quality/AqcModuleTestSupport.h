// Small shared pieces of the audio-quality module and model tests: the
// leak check after a group of loads, svm-predict run on a text model, and
// the open/close of one module record as the chain does it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engines/quality/AqcModule.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AVU_HAS_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define AVU_HAS_LSAN 1
#endif
#ifdef AVU_HAS_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace Corvane::Engines::Testing {

// Nothing the loads made is still on the heap (only with the sanitizer).
inline void ExpectNoLeaks(const char* where) {
#ifdef AVU_HAS_LSAN
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << where;
#else
  (void)where;
#endif
}

// What the svm-predict program `program` prints for `vectors` (libsvm nodes
// 1 to n, label 0) against the text model; `dir` is made for the files and
// removed afterwards.
inline std::vector<double> SvmPredictOutside(const std::string& program, const std::filesystem::path& dir,
                                             const std::string& modelText,
                                             const std::vector<std::vector<double>>& vectors) {
  std::filesystem::create_directories(dir);
  const std::string modelPath = (dir / "model.txt").string();
  const std::string dataPath = (dir / "data.txt").string();
  const std::string outPath = (dir / "out.txt").string();
  std::ofstream(modelPath) << modelText;
  {
    std::ofstream data(dataPath);
    for (const std::vector<double>& x : vectors) {
      data << "0";
      char text[64];
      for (uint64_t d = 0; d < x.size(); ++d) {
        std::snprintf(text, sizeof(text), " %d:%.17g", static_cast<int>(d + 1), x[d]);
        data << text;
      }
      data << "\n";
    }
  }
  const std::string command = program + " -q \"" + dataPath + "\" \"" + modelPath + "\" \"" + outPath + "\"";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<double> predictions;
  std::ifstream out(outPath);
  for (double value = 0; out >> value;) predictions.push_back(value);
  std::filesystem::remove_all(dir);
  return predictions;
}

// Release (expected to answer 0) and Destroy of an open module; `header`
// becomes null. Nothing happens when it is null already.
inline void CloseModule(AqcModule*& header) {
  if (header == nullptr) return;
  EXPECT_EQ(header->release(header), 0);
  header->destroy(header);
  header = nullptr;
}

// Registrar and Init into `header`; the registrar failing answers 7, a
// failed Init releases and destroys the module, as the chain does.
inline int32_t OpenModule(AqcModule*& header, AqcRegistrar registrar, AqcContext* context) {
  header = registrar(context);
  if (header == nullptr) return 7;
  const int32_t answer = header->init(header);
  if (answer != 0) CloseModule(header);
  return answer;
}

}  // namespace Corvane::Engines::Testing
