/*
 * Reads the committed model image and recordings and drives the voice-activity engine over a whole
 * recording, gathering what the accuracy and equality tests compare. RunVad writes one chunk at a
 * time and after each write copies a new model decision, reads the newly settled frame statuses
 * and empties the output streams. The first non-zero code stops the feeding and is kept in the
 * result, while destroy and uninitialize still run. The status position and any open segment carry
 * over from one write to the next.
 */
#include "VadModelTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "EngineTestHost.h"
#include "engines/vad/VadEngineInternal.h"
#include "engines/vad/VoiceActivity.h"
#include "tools/vadtrain/VadTrainCorpus.h"

namespace Corvane::Engines::Testing {

// VadSegmentAccuracyTest swaps the value four_threshold_model in this text for four_threshold to
// run the detector alone, so that spelling must stay findable here.
const char* const kSegmenterText =
    "vad_type = four_threshold_model,vad_sample_rate = sample_rate_16k,vad_bos_margine = 200,"
    "vad_eos_margine = 200,vad_min_silence_len = 50,vad_min_speech_len = 100,vad_gmm_win_size = 500,"
    "vad_response_time_out = -1,vad_silence_wait = -1,vad_speech_memory_size = 10000,"
    "vad_silence_memory_size = 10000,vad_sensitivity = 0";

std::vector<uint8_t> ShippedModelImage() {
  std::ifstream in(std::string(AVU_SOURCE_DIR) + "/resource/AccousticModel_16k.bin", std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<Recording> AccuracyRecordings() {
  const std::filesystem::path dir = std::filesystem::path(AVU_SOURCE_DIR) / "tests" / "data" / "vad";
  std::vector<std::filesystem::path> wavs;
  std::error_code error;
  // With the error code passed, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    if (entry.path().extension() == ".wav") wavs.push_back(entry.path());
  }
  // Directory iteration has no specified order; the fixture test compares the names with a sorted
  // list.
  std::sort(wavs.begin(), wavs.end());
  std::vector<Recording> out;
  for (const auto& wav : wavs) {
    Recording r;
    r.name = wav.stem().string();
    Tools::VadTrainReadWav(wav.string(), &r.samples);
    std::filesystem::path txt = wav;
    txt.replace_extension(".txt");
    std::ifstream in(txt);
    std::string line;
    while (std::getline(in, line)) {
      // The prefix is 8 characters long: "phrase: 12 85 hello" gives first 12, last 85 and the
      // text with its leading space. Other lines are ignored.
      if (line.rfind("phrase: ", 0) != 0) continue;
      std::istringstream fields(line.substr(8));
      Phrase p{-1, -1, ""};
      fields >> p.first >> p.last;
      std::getline(fields, p.text);
      r.phrases.push_back(p);
    }
    out.push_back(r);
  }
  return out;
}

namespace {

// The segment bookkeeping of the file segmenter over the status history.
struct StatusReader {
  // The next frame to ask for; it moves on only when a status was read, so a later call resumes at
  // the undecided frame.
  int32_t next = 0;
  int16_t previous = 0;
  // First frame of the run of 1s in progress, -1 when there is none.
  int32_t open = -1;
  bool ended = false;

  // Statuses 0, 1, 1, 0 open a segment at frame 1 and, at frame 3, store {1, 2}. Once the engine
  // reports no more statuses, further calls do nothing.
  int32_t Read(VadInstance* instance, std::vector<Segment>* segments) {
    while (!ended) {
      int16_t status = 0;
      const int32_t result = scVADGetStatus(instance, next, &status);
      if (result == kVadNoMoreStatus) {
        if (previous == 1 && open >= 0) segments->push_back({open, next - 1});
        ended = true;
        break;
      }
      if (result == kRtBadArgument) return 0;  // not decided yet
      if (result != 0) return result;
      if (status != previous) {
        if (status == 1) {
          open = next;
        } else if (open >= 0) {
          segments->push_back({open, next - 1});
          open = -1;
        }
      }
      previous = status;
      ++next;
    }
    return 0;
  }
};

// Reads each stream once and discards the data; the caller's buffer is overwritten by the second
// read.
int32_t Drain(VadInstance* instance, std::vector<uint8_t>* buffer) {
  for (int16_t stream : {kVadStreamNonSpeech, kVadStreamSpeech}) {
    VadReadDesc desc{buffer->data(), 0, 0, 0};
    const int32_t result = scVADReadData(instance, &desc, static_cast<int32_t>(buffer->size()), stream);
    if (result != 0) return result;
  }
  return 0;
}

}  // namespace

VadRun RunVad(const std::vector<uint8_t>& image, const char* text, const std::vector<int16_t>& samples,
              uint32_t chunkBytes) {
  VadRun run;
  EngineTestHost host;
  EngineInitParam block = host.Block();
  VadGlobal* global = nullptr;
  run.error = scVADInitialize(&global, &block, image.data(), static_cast<uint32_t>(image.size()), text);
  if (run.error != 0) return run;
  VadInstance* instance = nullptr;
  run.error = scVADCreateInstance(global, &instance);
  if (run.error == 0) run.error = scVADStart(instance);
  std::vector<uint8_t> readBuffer(115200);
  StatusReader reader;
  int32_t decisions = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
  const size_t total = samples.size() * 2;
  size_t at = 0;
  while (run.error == 0 && at < total) {
    const size_t size = std::min<size_t>(chunkBytes, total - at);
    const bool last = at + size == total;
    // With 1024-byte chunks, 2500 bytes go out as 1024, 1024 and 452, marked first, 1 and last.
    const int32_t status = at == 0 ? kVadChunkFirst : (last ? kVadChunkLast : 1);
    const VadAudioData chunk{bytes + at, static_cast<int32_t>(size), 0, status};
    VadWriteResult result{};
    run.error = scVADWriteData(instance, &chunk, &result);
    at += size;
    VadModelDecisionView view{};
    // The view shows only the latest decision, so a changed count marks a new one, and a jump of
    // more than one means a decision went uncopied: error -1.
    if (run.error == 0 && VadLastModelDecision(instance, &view) == 0 && view.decisionCount != decisions) {
      // A decision takes 40 frames at least, or ends the stream: one a write.
      if (view.decisionCount != decisions + 1) run.error = -1;
      decisions = view.decisionCount;
      Decision d{view.firstStreamFrame, view.fedFrames,
                 std::vector<int16_t>(view.features, view.features + 13 * view.deliveredFrames)};
      run.decisions.push_back(d);
    }
    if (run.error == 0) run.error = reader.Read(instance, &run.segments);
    if (run.error == 0) run.error = Drain(instance, &readBuffer);
  }
  run.statusCount = reader.next;
  if (instance != nullptr) {
    const int32_t destroyed = scVADDestroyInstance(global, instance);
    if (run.error == 0) run.error = destroyed;
  }
  const int32_t released = scVADUnInitialize(global);
  if (run.error == 0) run.error = released;
  // Checked after uninitialize, when the engine should hold no host memory; -2 is set only if
  // nothing failed earlier.
  if (run.error == 0 && host.OutstandingBlocks() != 0) run.error = -2;
  return run;
}

}  // namespace Corvane::Engines::Testing
