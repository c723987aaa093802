// Writes the tone-phone fixture: the acoustic package estimated from the
// front-end's features of the training readings, the kit dictionary, and a
// report of the model's checks.
//   avu_tonephone_gen <output directory>
// Exit status 1 when a step fails or a check of the model does not hold.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/tonephone/ToneModelEstimator.h"
#include "tools/tonephone/TonePhoneLexicon.h"

namespace {

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: avu_tonephone_gen <output directory>\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::string error;
  std::vector<uint8_t> dictionary;
  if (!Corvane::Tools::BuildToneDictionary(&dictionary, &error)) {
    std::fprintf(stderr, "dictionary: %s\n", error.c_str());
    return 1;
  }
  Corvane::Tools::AcousticModelDescription model;
  Corvane::Tools::ToneModelReport report;
  if (!Corvane::Tools::EstimateToneModel(&model, &report, &error)) {
    std::fprintf(stderr, "model: %s\n", error.c_str());
    return 1;
  }
  const std::string text = report.Text();
  std::fputs(text.c_str(), stdout);
  if (!WriteFile(dir + "/tonephone-acoustic.pkg", Corvane::Tools::WriteAcousticPackage(model)) ||
      !WriteFile(dir + "/tonephone-dictionary.pkg", dictionary) ||
      !WriteFile(dir + "/tonephone-report.txt", std::vector<uint8_t>(text.begin(), text.end()))) {
    std::fprintf(stderr, "cannot write into %s\n", dir.c_str());
    return 1;
  }
  return report.Passed() ? 0 : 1;
}
