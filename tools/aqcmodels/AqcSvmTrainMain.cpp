// Trains the shipped SVM model of the audio-quality engine and writes its
// binary image (resource/svmmodel.bin) and, optionally, libsvm's text model
// of it: avu_aqcsvmtrain OUT.bin [OUT.txt].
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/aqcmodels/AqcSvmWriter.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s OUT.bin [OUT.txt]\n", argv[0]);
    return 2;
  }
  const Corvane::Tools::SvmSpec spec = Corvane::Tools::TrainedSvm();
  const std::vector<uint8_t> image = Corvane::Tools::WriteSvmImage(spec);
  std::ofstream binary(argv[1], std::ios::binary | std::ios::trunc);
  binary.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  if (!binary) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  if (argc == 3) {
    std::ofstream text(argv[2], std::ios::trunc);
    text << Corvane::Tools::WriteSvmText(spec);
    if (!text) {
      std::fprintf(stderr, "cannot write %s\n", argv[2]);
      return 1;
    }
  }
  std::printf("%d support vectors, %zu bytes\n", spec.vectorCount, image.size());
  return 0;
}
