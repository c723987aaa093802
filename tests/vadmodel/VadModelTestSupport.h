// Runs of the voice-activity engine with the shipped model over whole
// recordings, for the segment-accuracy and feature-equality tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane::Engines::Testing {

// The configuration text of the recorder and the file segmenter: the
// four-threshold detector with the model, 16 kHz, 200-ms margins.
extern const char* const kSegmenterText;

// The committed model image (resource/AccousticModel_16k.bin of the source
// tree); empty when it cannot be read.
std::vector<uint8_t> ShippedModelImage();

// A recording's truth: its phrases' first and last 10-ms speech frames.
struct Phrase {
  int32_t first;
  int32_t last;
  std::string text;
};
struct Recording {
  std::string name;
  std::vector<int16_t> samples;
  std::vector<Phrase> phrases;
};
// Every recording of tests/data/vad (NAME.wav with NAME.txt), in name order.
std::vector<Recording> AccuracyRecordings();

struct Segment {
  int32_t first;  // frames
  int32_t last;
};

// What one model decision classified: the 13-value frames the front-end
// delivered and the stream frame of the first.
struct Decision {
  int32_t firstStreamFrame;
  int32_t fedFrames;
  std::vector<int16_t> features;
};

struct VadRun {
  int32_t error = 0;          // first non-zero engine code, 0 for none
  std::vector<Segment> segments;
  std::vector<Decision> decisions;
  int32_t statusCount = 0;    // frames with a status at the end
};

// Feeds `samples` in chunks of `chunkBytes` as the file segmenter does (the
// first with status 0, the last with status 2, a recording of one chunk as
// one status-0 chunk), reads the frame statuses after every write and turns
// their runs of 1 into segments (a segment open at the end closes at the
// last frame), drains both output streams, and keeps every model decision.
VadRun RunVad(const std::vector<uint8_t>& image, const char* text, const std::vector<int16_t>& samples,
              uint32_t chunkBytes);

}  // namespace Corvane::Engines::Testing
