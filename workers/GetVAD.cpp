/*
 * Runs a whole WAV file through the voice-activity engine on the calling thread and turns its
 * frame statuses into a text list of speech segments. GetVAD loads the model and the wave first
 * and only then opens an EngineRun, so a bad input costs no engine. For each piece it writes the
 * audio, lets SegmentList read the statuses that are ready, and reads both audio streams.
 * SegmentList keeps its frame counter and any open segment between pieces, so a segment may span
 * several of them. The caller's text is set last, after the engine has been released without a
 * failure.
 */
#include "workers/GetVAD.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "base/LogFacade.h"
#include "base/PathUtil.h"
#include "base/TextConvert.h"
#include "engines/vad/VoiceActivity.h"
#include "soundfile/RegularFile.h"
#include "soundfile/WaveFileIO.h"
#include "workers/EngineBlockFill.h"
#include "workers/VadSetup.h"
#include "workers/VadWaveLoader.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LogStream;
using namespace Engines;

namespace {

// At 16 kHz, 16-bit mono this is 512 samples, or 32 ms of sound.
constexpr int32_t kPieceBytes = 1024;

// The whole file, read at once; false when it cannot be opened, is not a
// regular file, or does not come whole.
bool ReadWholeFile(const std::string& path, std::unique_ptr<uint8_t[]>* outBytes, size_t* outSize) {
  std::FILE* file = OpenRegularFileForReading(path);
  if (file == nullptr) return false;
  bool ok = false;
  // Stays -1 when the seek fails, so the one test below covers a failed seek and a failed ftell.
  long end = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) end = std::ftell(file);
  if (end >= 0 && std::fseek(file, 0, SEEK_SET) == 0) {
    const size_t size = static_cast<size_t>(end);
    // An empty file still gets one byte, so the pointer is not null; fread then returns 0, which
    // equals the size, and the read counts as complete.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
    if (!bytes) {
      LogStream(LOG_LVL_ERR) << "New pWavData failed!";
    } else if (std::fread(bytes.get(), 1, size, file) == size) {
      *outBytes = std::move(bytes);
      *outSize = size;
      ok = true;
    }
  }
  std::fclose(file);
  return ok;
}

// The engine's global and instance of one call, released in reverse order
// on every way out; a release that fails is logged and makes the call fail.
class EngineRun {
 public:
  // Covers the early returns of GetVAD. After an explicit Release it finds every member cleared
  // and does nothing.
  ~EngineRun() { Release(); }

  // Each member is set only after its engine call succeeded, so Release undoes just the steps that
  // were reached: when scVADCreateInstance fails, only _global is set and only scVADUnInitialize
  // runs.
  bool Open(const VadModelImage& model) {
    VadGlobal* global = nullptr;
    int32_t ret = scVADInitialize(&global, FillVadInitParam(), model.bytes.get(), model.size, kVadConfigText);
    if (ret != 0) {
      LogStream(LOG_LVL_ERR) << "scVADInitialize failed! nRet = " << static_cast<int64_t>(ret);
      return false;
    }
    _global = global;
    VadInstance* instance = nullptr;
    ret = scVADCreateInstance(_global, &instance);
    if (ret != 0) {
      LogStream(LOG_LVL_ERR) << "scVADCreateInstance failed! nRet = " << static_cast<int64_t>(ret);
      return false;
    }
    _instance = instance;
    ret = scVADStart(_instance);
    if (ret != 0) {
      LogStream(LOG_LVL_ERR) << "scVADStart failed! nRet = " << static_cast<int64_t>(ret);
      return false;
    }
    _started = true;
    return true;
  }

  VadInstance* Instance() const { return _instance; }

  // True when everything made was released without a failure.
  bool Release() {
    // A failed step does not stop the later ones, and each member is cleared whatever its call
    // returned, so no step is tried twice.
    bool ok = true;
    if (_started) {
      const int32_t ret = scVADStop(_instance);
      if (ret != 0) {
        LogStream(LOG_LVL_ERR) << "scVADStop failed! nRet = " << static_cast<int64_t>(ret);
        ok = false;
      }
      _started = false;
    }
    if (_instance != nullptr) {
      const int32_t ret = scVADDestroyInstance(_global, _instance);
      if (ret != 0) {
        LogStream(LOG_LVL_ERR) << "scVADDestroyInstance failed! nRet = " << static_cast<int64_t>(ret);
        ok = false;
      }
      _instance = nullptr;
    }
    if (_global != nullptr) {
      const int32_t ret = scVADUnInitialize(_global);
      if (ret != 0) {
        LogStream(LOG_LVL_ERR) << "scVADUnInitialize failed! nRet = " << static_cast<int64_t>(ret);
        ok = false;
      }
      _global = nullptr;
    }
    return ok;
  }

 private:
  VadGlobal* _global = nullptr;
  VadInstance* _instance = nullptr;
  bool _started = false;
};

// Follows the frame statuses and collects the closed segments.
class SegmentList {
 public:
  explicit SegmentList(const std::function<void(uint32_t, int16_t)>& probe) : _probe(probe) {}

  // Reads every status the engine has decided.
  void Read(VadInstance* instance) {
    // Take advances _frame, so each answer leads to the question for the next frame. A nonzero
    // code leaves _frame as it is, and the next call, after more audio, asks for that same frame
    // again.
    for (;;) {
      int16_t status = 0;
      const int32_t ret = scVADGetStatus(instance, static_cast<int32_t>(_frame), &status);
      if (ret == 0) {
        Take(status);
        continue;
      }
      // The input has ended and every frame was read.
      if (ret == kVadNoMoreStatus && _open) Close(_frame - 1);
      return;
    }
  }

  std::string Text() const {
    if (_text.empty()) return "[[-1,-1]]";
    return "[" + _text + "]";
  }

 private:
  // Only a change of status opens or closes a segment. With the statuses 0, 1, 1, 0 the segment
  // opens at frame 1 and is closed at frame 3 with frame 2 as its end, the last speech frame.
  void Take(int16_t status) {
    if (_probe) _probe(_frame, status);
    if (status != _previous) {
      if (status == 1) {
        _open = true;
        _start = _frame;
      } else if (_open) {
        Close(_frame - 1);
      }
    }
    _previous = status;
    _frame += 1;
  }

  // Clearing _open keeps the same segment from being written again when the input ends.
  void Close(uint32_t end) {
    if (!_text.empty()) _text += ",";
    _text += "[" + VadFrameTimeText(_start) + "," + VadFrameTimeText(end) + "]";
    _open = false;
  }

  // A reference, not a copy: the function must outlive this object.
  const std::function<void(uint32_t, int16_t)>& _probe;
  uint32_t _frame = 0;
  // Starting at 0 makes speech in frame 0 count as a change, so it opens a segment.
  int16_t _previous = 0;
  bool _open = false;
  uint32_t _start = 0;
  std::string _text;
};

}  // namespace

// The empty probe is a temporary that lives until the call returns, longer than the SegmentList
// that refers to it.
int GetVAD(const std::u16string& path, std::u16string* outText) { return GetVAD(path, outText, {}); }

int GetVAD(const std::u16string& path, std::u16string* outText,
           const std::function<void(uint32_t frame, int16_t status)>& probe) {
  if (outText == nullptr) return 1;
  std::unique_ptr<uint8_t[]> readBuffer(new (std::nothrow) uint8_t[kVadReadBufferBytes]);
  if (!readBuffer) {
    LogStream(LOG_LVL_ERR) << "New pReadBuffer failed!";
    return 1;
  }
  const std::string modelPath = VadModelPath();
  if (!Base::FileExists(modelPath)) {
    LogStream(LOG_LVL_ERR) << "VadImpl::AccousticModel_16k.bin Not Existed! file=" << modelPath;
    return 1;
  }
  VadModelImage model;
  if (LoadVadModelFile(modelPath, &model) != VadModelLoad::kLoaded) {
    LogStream(LOG_LVL_ERR) << "Loading Model failed!";
    return 1;
  }
  const std::string wavePath = Base::MakeAbsolutePath(Base::WStringToString(path));
  if (!IsMonoWav16k(wavePath)) {
    LogStream(LOG_LVL_ERR) << "Not 16k16bitMonoWave!";
    return 1;
  }
  std::unique_ptr<uint8_t[]> image;
  size_t imageSize = 0;
  VadWaveSamples samples;
  if (!ReadWholeFile(wavePath, &image, &imageSize) || !LocateVadWaveSamples(image.get(), imageSize, &samples)) {
    LogStream(LOG_LVL_ERR) << "No Wav file!";
    return 1;
  }

  VadReadDesc readDesc{};
  readDesc.buffer = readBuffer.get();
  readDesc.bytes = kVadReadBufferBytes;
  // Declared after the model, the file image and the read buffer, so on an early return it is
  // destroyed first and the engine is released while that memory still exists.
  EngineRun run;
  if (!run.Open(model)) return 1;

  SegmentList segments(probe);
  const uint8_t* data = image.get() + samples.offset;
  const size_t total = samples.bytes;
  // With 2500 bytes of samples the pieces start at 0, 1024 and 2048 and hold 1024, 1024 and 452
  // bytes. With no samples the loop does not run, and the text is "[[-1,-1]]".
  for (size_t at = 0; at < total; at += kPieceBytes) {
    VadAudioData piece{};
    piece.data = data + at;
    piece.bytes = static_cast<int32_t>(std::min<size_t>(kPieceBytes, total - at));
    // The >= also catches a total that is an exact multiple: with 2048 bytes the piece at 1024 is
    // the last, and no empty piece follows.
    const bool last = at + kPieceBytes >= total;
    piece.status = at == 0 ? kVadChunkFirst : (last ? kVadChunkLast : 1);
    VadWriteResult written{};
    int32_t ret = scVADWriteData(run.Instance(), &piece, &written);
    if (ret != 0) {
      LogStream(LOG_LVL_ERR) << "scVADWriteData failed! nRet = " << static_cast<int64_t>(ret);
      return 1;
    }
    segments.Read(run.Instance());
    // The audio read here is not used; only a failing code matters, and it ends the call.
    for (int16_t stream : {kVadStreamNonSpeech, kVadStreamSpeech}) {
      ret = scVADReadData(run.Instance(), &readDesc, kVadReadBufferBytes, stream);
      if (ret != 0) {
        LogStream(LOG_LVL_ERR) << "scVADReadData failed! nRet = " << static_cast<int64_t>(ret);
        return 1;
      }
    }
  }
  const std::string text = segments.Text();
  // Released here rather than left to the destructor, which could not report a failure; *outText
  // is still untouched at this point.
  if (!run.Release()) return 1;
  *outText = Base::StringToWString(text);
  return 0;
}

}  // namespace Corvane::SoundUtility
