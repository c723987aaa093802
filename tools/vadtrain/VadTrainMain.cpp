// vadtrain SOURCE_ROOT OUT_IMAGE: trains the voice-activity model on the
// training recordings of the source tree and writes its image.
#include <cstdio>
#include <fstream>

#include "tools/vadimage/VadImageWriter.h"
#include "tools/vadtrain/VadTrainRecipe.h"

// Exit codes: 2 for a wrong argument count, 1 for failed training or a failed write, 0 once the
// image is on disk.
int main(int argc, char** argv) {
  using namespace Corvane::Tools;
  if (argc != 3) {
    std::fprintf(stderr, "usage: vadtrain SOURCE_ROOT OUT_IMAGE\n");
    return 2;
  }
  VadImageSpec spec;
  VadTrainMixture nonSpeech;
  VadTrainMixture speech;
  VadTrainSummary summary;
  if (!VadTrainBuildSpec(argv[1], VadTrainShippedSettings(), &spec, &nonSpeech, &speech, &summary)) {
    std::fprintf(stderr, "vadtrain: training failed (a recording unreadable or the front-end refused)\n");
    return 1;
  }
  // The image is complete in memory before the output is opened with truncation, so failed
  // training leaves an existing image file as it was.
  const std::vector<uint8_t> image = WriteVadImage(spec);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  out.close();
  // Tested after close(), which flushes the buffer: this one check covers a failed open, write or
  // flush.
  if (!out) {
    std::fprintf(stderr, "vadtrain: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("vadtrain: %u recordings x %u copies, %llu speech and %llu non-speech vectors, %zu bytes\n",
              summary.recordings, summary.copiesPerRecording,
              static_cast<unsigned long long>(summary.speechVectors),
              static_cast<unsigned long long>(summary.nonSpeechVectors), image.size());
  return 0;
}
