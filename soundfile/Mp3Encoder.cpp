#include "soundfile/Mp3Encoder.h"

#include <cstdarg>
#include <cstring>
#include <new>
#include <string_view>

namespace Corvane::SoundUtility {

namespace {

// The library's message, debug and error hooks. Nothing reads the texts of
// the encoder, so they are dropped rather than printed into the host's
// console.
void DiscardReport(const char* /*format*/, va_list /*args*/) {}

constexpr int kDefaultInputRateHz = 16000;
// The sample count the library gets before the first buffer: one 100 ms
// chunk, as the recorder hands them over.
constexpr unsigned long kInitialSampleCount = 1600;
// "Not known" for the library's sample count.
constexpr unsigned long kUnknownSampleCount = 0xFFFFFFFFul;

constexpr char kUsageText[] =
    "usage: %s [options]\n"
    "  -h               higher quality (quality 2)\n"
    "  -x               swap the two bytes of every input sample\n"
    "  -s <kHz>         sample rate of the input (default 16)\n"
    "  --flush          flush the output file after every write\n"
    "  --noreplaygain   no ReplayGain analysis\n";

constexpr char kRatesText[] =
    "MPEG-1   layer III sample frequencies (kHz):  32  48  44.1\n"
    "bitrates (kbps): 32 40 48 56 64 80 96 112 128 160 192 224 256 320\n"
    "\n"
    "MPEG-2   layer III sample frequencies (kHz):  16  24  22.05\n"
    "bitrates (kbps):  8 16 24 32 40 48 56 64 80 96 112 128 144 160\n"
    "\n"
    "MPEG-2.5 layer III sample frequencies (kHz):   8  12  11.025\n"
    "bitrates (kbps):  8 16 24 32 40 48 56 64\n";

// A sample rate as the frontend takes it: a decimal number, in kHz when it
// is at most 192, else in Hz. Parsed by hand so that the process locale
// (its decimal separator) plays no part. 0 for a text that is no number.
int ParseSampleRate(std::string_view text) {
  if (text.empty()) return 0;
  double value = 0.0;
  double scale = 0.0;  // 0 before the point, then 0.1, 0.01, ...
  bool anyDigit = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      anyDigit = true;
      if (scale == 0.0) {
        value = value * 10.0 + (c - '0');
        if (value > 1.0e7) return 0;
      } else {
        value += (c - '0') * scale;
        scale /= 10.0;
      }
    } else if (c == '.' && scale == 0.0) {
      scale = 0.1;
    } else {
      return 0;
    }
  }
  if (!anyDigit) return 0;
  const double hz = value <= 192.0 ? value * 1000.0 : value;
  return static_cast<int>(hz + 0.5);
}

bool WriteAll(FILE* out, const unsigned char* bytes, size_t count) {
  if (count == 0) return true;
  return std::fwrite(bytes, 1, count, out) == count;
}

}  // namespace

Mp3Encoder::Mp3Encoder(lame_global_flags* handle) : _handle(handle) {}

Mp3Encoder::~Mp3Encoder() = default;

bool Mp3Encoder::EnsureBuffers() {
  if (_output) return true;
  _output.reset(new (std::nothrow) unsigned char[kMp3OutputBufferBytes]);
  return _output != nullptr;
}

int Mp3Encoder::ParseArgs(int argc, const char* const* argv) {
  _byteSwap = false;
  _inputRateHz = 0;
  _flushEveryWrite = false;
  _noReplayGain = false;
  id3tag_init(_handle);

  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg == nullptr) continue;
    const std::string_view token(arg);
    if (token.size() > 2 && token.substr(0, 2) == "--") {
      const std::string_view name = token.substr(2);
      if (name == "flush") {
        _flushEveryWrite = true;
      } else if (name == "noreplaygain") {
        _noReplayGain = true;
      } else {
        return -1;
      }
      continue;
    }
    if (token.size() < 2 || token[0] != '-') continue;  // no file names here
    // A group of short options; one that takes a value takes the rest of
    // the group, or else the next argument.
    for (size_t k = 1; k < token.size(); ++k) {
      const char option = token[k];
      if (option == 'h') {
        lame_set_quality(_handle, 2);
      } else if (option == 'x') {
        _byteSwap = true;
      } else if (option == 's') {
        std::string_view value = token.substr(k + 1);
        if (value.empty()) {
          if (i + 1 >= argc || argv[i + 1] == nullptr) return -1;
          value = argv[++i];
        }
        _inputRateHz = ParseSampleRate(value);
        if (_inputRateHz <= 0) return -1;
        break;
      } else {
        return -1;
      }
    }
  }

  if (!_noReplayGain) lame_set_findReplayGain(_handle, 1);
  // The input set-up fixes the count at 1; this is the frontend's default
  // for the mode chosen.
  lame_set_num_channels(_handle, lame_get_mode(_handle) == MONO ? 1 : 2);
  if (lame_get_free_format(_handle)) {
    const int kbps = lame_get_brate(_handle);
    if (kbps < 8 || kbps > 640) return -1;
  }
  return 0;
}

bool Mp3Encoder::InitInput() {
  lame_set_num_samples(_handle, kUnknownSampleCount);
  if (lame_set_num_channels(_handle, 1) != 0) return false;
  lame_set_in_samplerate(_handle, _inputRateHz > 0 ? _inputRateHz : kDefaultInputRateHz);
  lame_set_num_samples(_handle, kInitialSampleCount);
  _samplesRead = 0;
  return true;
}

int Mp3Encoder::ReadSamples(const uint8_t* pcm) {
  int frame = lame_get_framesize(_handle);
  if (frame <= 0) return 0;
  if (frame > kMp3MaxFrameSamples) frame = kMp3MaxFrameSamples;
  const unsigned long total = lame_get_num_samples(_handle);
  const unsigned long done = _samplesRead;
  const unsigned long remaining = total > done ? total - done : 0;
  const int count = remaining < static_cast<unsigned long>(frame) ? static_cast<int>(remaining) : frame;
  if (count == 0) return 0;
  const uint8_t* p = pcm + static_cast<size_t>(done) * 2;
  for (int i = 0; i < count; ++i, p += 2) {
    const unsigned lo = _byteSwap ? p[1] : p[0];
    const unsigned hi = _byteSwap ? p[0] : p[1];
    const int16_t sample = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
    // The library's 32-bit form: the 16-bit sample in the upper half.
    _left[i] = static_cast<int>(sample) * 65536;
    _right[i] = 0;
  }
  _samplesRead += static_cast<uint32_t>(count);
  return count;
}

int lame_encoder_initial(Mp3Encoder* encoder, int argc, const char* const* argv) {
  if (encoder == nullptr || encoder->_handle == nullptr) return 1;
  lame_global_flags* gfp = encoder->_handle;
  lame_set_msgf(gfp, DiscardReport);
  lame_set_debugf(gfp, DiscardReport);
  lame_set_errorf(gfp, DiscardReport);

  if (argc <= 1 || argv == nullptr) {
    const char* program = (argv != nullptr && argc >= 1 && argv[0] != nullptr && argv[0][0] != '\0')
                              ? argv[0]
                              : "mp3encoder";
    std::fprintf(stderr, kUsageText, program);
    return 1;
  }
  if (encoder->ParseArgs(argc, argv) < 0) return 1;
  if (!encoder->InitInput()) return -1;
  // The writer has no tag to put first; only the library's own tag frame
  // is written, at the end.
  lame_set_write_id3tag_automatic(gfp, 0);
  const int code = lame_init_params(gfp);
  if (code == -1) std::fputs(kRatesText, stderr);
  return code;
}

int lame_encoder_runing(Mp3Encoder* encoder, const uint8_t* pcm, FILE* out) {
  if (encoder == nullptr || encoder->_handle == nullptr || out == nullptr) return 1;
  if (!encoder->EnsureBuffers()) return 1;
  if (encoder->_flushEveryWrite) std::fflush(out);
  const unsigned long total = lame_get_num_samples(encoder->_handle);
  if (pcm == nullptr && total > encoder->_samplesRead) return 1;
  for (;;) {
    const int count = pcm == nullptr ? 0 : encoder->ReadSamples(pcm);
    if (count <= 0) return 0;
    const int n = lame_encode_buffer_int(encoder->_handle, encoder->_left, encoder->_right, count,
                                         encoder->_output.get(), kMp3OutputBufferBytes);
    if (n < 0) return 1;
    if (!WriteAll(out, encoder->_output.get(), static_cast<size_t>(n))) return 1;
    if (encoder->_flushEveryWrite) std::fflush(out);
  }
}

int lame_encoder_runing_last(Mp3Encoder* encoder, FILE* out) {
  if (encoder == nullptr || encoder->_handle == nullptr || out == nullptr) return 1;
  if (!encoder->EnsureBuffers()) return 1;
  lame_global_flags* gfp = encoder->_handle;
  unsigned char* buffer = encoder->_output.get();
  if (encoder->_flushEveryWrite) std::fflush(out);

  const int n = lame_encode_flush(gfp, buffer, kMp3OutputBufferBytes);
  if (n < 0) return 1;
  if (!WriteAll(out, buffer, static_cast<size_t>(n))) return 1;
  if (encoder->_flushEveryWrite) std::fflush(out);

  unsigned char id3v1[128];
  const size_t tagBytes = lame_get_id3v1_tag(gfp, id3v1, sizeof id3v1);
  if (tagBytes > 0 && tagBytes <= sizeof id3v1) {
    if (!WriteAll(out, id3v1, tagBytes)) return 1;
    if (encoder->_flushEveryWrite) std::fflush(out);
  }

  // The library reserved the first frame for its tag frame when the tag
  // fits the bit rate; it is written over that frame. A failure here leaves
  // a playable file without the tag and is not an error.
  const size_t frameBytes = lame_get_lametag_frame(gfp, buffer, kMp3OutputBufferBytes);
  if (frameBytes > 0 && frameBytes <= static_cast<size_t>(kMp3OutputBufferBytes)) {
    if (std::fseek(out, 0, SEEK_SET) == 0) {
      WriteAll(out, buffer, frameBytes);
    }
    if (encoder->_flushEveryWrite) std::fflush(out);
  }
  return 0;
}

void lame_encoder_end(Mp3Encoder* encoder) {
  if (encoder == nullptr) return;
  encoder->_output.reset();
  encoder->_samplesRead = 0;
}

int lame_encoder_set_samples_read(Mp3Encoder* encoder, unsigned int count) {
  if (encoder == nullptr || encoder->_handle == nullptr) return -1;
  encoder->_samplesRead = count;
  return 0;
}

unsigned int lame_encoder_get_samples_read(const Mp3Encoder* encoder) {
  if (encoder == nullptr || encoder->_handle == nullptr) return 0;
  return encoder->_samplesRead;
}

}  // namespace Corvane::SoundUtility
