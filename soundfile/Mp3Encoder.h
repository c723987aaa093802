// The MP3 encoding driver: the encoding loop of the encoder library's
// command-line frontend, cut into four calls and reading its PCM from the
// caller's memory instead of an input file.
//
//   lame_encoder_initial      sets the encoder up from an option vector
//   lame_encoder_runing       encodes one buffer of PCM, writes the frames
//   lame_encoder_runing_last  flushes the encoder and completes the file
//   lame_encoder_end          releases the driver's buffers
//
// The input is always 16-bit little-endian signed mono PCM handed over in
// memory, at 16000 Hz unless "-s" says otherwise; every other setting is
// the library's default. The writer (Mp3FileIO) passes the one option "-h".
//
// All the driver's state belongs to one Mp3Encoder object per encoder
// handle, so two encoders on two threads never touch each other's options,
// counters or buffers. One Mp3Encoder is used by one thread at a time.
//
// Calling order for one file: lame_init, construct the Mp3Encoder on the
// handle, lame_encoder_initial; per buffer of len bytes:
// lame_encoder_set_samples_read with 0, lame_set_num_samples with len / 2,
// lame_encoder_runing; at the end lame_encoder_runing_last, lame_encoder_end,
// then lame_close on the handle. The output file is opened for binary
// writing by the caller and must allow seeking back to its start.
#pragma once

#include <lame/lame.h>

#include <cstdint>
#include <cstdio>
#include <memory>

namespace Corvane::SoundUtility {

// The largest output the library may hand back for one call (16384 + 128 *
// 1024 bytes); every encoded frame, the flush and the tag frame go through
// a buffer of this size.
constexpr int kMp3OutputBufferBytes = 147456;
// Samples the library takes per call at most: one MPEG-1 frame.
constexpr int kMp3MaxFrameSamples = 1152;

class Mp3Encoder {
 public:
  // `handle` is made by lame_init and stays owned by the caller, who closes
  // it with lame_close after lame_encoder_end; it must outlive this object.
  explicit Mp3Encoder(lame_global_flags* handle);
  ~Mp3Encoder();
  Mp3Encoder(const Mp3Encoder&) = delete;
  Mp3Encoder& operator=(const Mp3Encoder&) = delete;

  lame_global_flags* Handle() const { return _handle; }

 private:
  friend int lame_encoder_initial(Mp3Encoder* encoder, int argc, const char* const* argv);
  friend int lame_encoder_runing(Mp3Encoder* encoder, const uint8_t* pcm, FILE* out);
  friend int lame_encoder_runing_last(Mp3Encoder* encoder, FILE* out);
  friend void lame_encoder_end(Mp3Encoder* encoder);
  friend int lame_encoder_set_samples_read(Mp3Encoder* encoder, unsigned int count);
  friend unsigned int lame_encoder_get_samples_read(const Mp3Encoder* encoder);

  // The option parser: 0, or -1 for an option the driver does not know.
  int ParseArgs(int argc, const char* const* argv);
  // The input set-up: true when the library took the channel count.
  bool InitInput();
  // Takes the next frame of samples from `pcm` into the channel arrays and
  // advances the samples-read counter; answers how many were taken.
  int ReadSamples(const uint8_t* pcm);
  // Makes the output buffer when it is not there (after lame_encoder_end).
  bool EnsureBuffers();

  lame_global_flags* _handle;

  // Option state, set by the option parser.
  bool _byteSwap = false;          // "-x": the input's bytes are swapped
  int _inputRateHz = 0;            // "-s": 0 when not given
  bool _flushEveryWrite = false;   // "--flush"
  bool _noReplayGain = false;      // "--noreplaygain"

  // Samples taken from the caller's current buffer.
  uint32_t _samplesRead = 0;

  // Channel arrays in the library's 32-bit form (sample * 65536); the
  // right one stays zero for mono input.
  int _left[kMp3MaxFrameSamples] = {};
  int _right[kMp3MaxFrameSamples] = {};
  std::unique_ptr<unsigned char[]> _output;
};

// Installs the driver's printers (which discard every text), parses the
// options from argv[1] on (argv[0] is the program-name slot) and sets the
// encoder up. 0 on success; 1 with no option or an option the driver does
// not know; -1 when the input cannot be set up; the library's negative code
// when it refuses its parameters. Options: "-h" (quality 2), "-x" (swap the
// input's bytes), "-s <kHz>" (input rate, default 16), "--flush" (flush the
// file after every write), "--noreplaygain"; other arguments are ignored.
int lame_encoder_initial(Mp3Encoder* encoder, int argc, const char* const* argv);

// Encodes the samples of `pcm` that the library's sample count
// (lame_set_num_samples) names, less those the counter says were taken, one
// frame at a time, and writes each frame's bytes to `out`. 0 on success, 1
// when the library reports an error or `out` takes fewer bytes than given.
int lame_encoder_runing(Mp3Encoder* encoder, const uint8_t* pcm, FILE* out);

// Flushes the encoder, writes the last frames and, when the library has
// them, the ID3 version 1 tag and the tag frame over the first frame. 0 on
// success, 1 when the flush fails or `out` takes fewer bytes than given; a
// tag frame that cannot be written is no error.
int lame_encoder_runing_last(Mp3Encoder* encoder, FILE* out);

// Releases the driver's buffers; the next buffer makes them again.
void lame_encoder_end(Mp3Encoder* encoder);

// The samples-read counter of the encoder: set answers 0, or -1 for a null
// encoder; get answers the count, 0 for a null encoder.
int lame_encoder_set_samples_read(Mp3Encoder* encoder, unsigned int count);
unsigned int lame_encoder_get_samples_read(const Mp3Encoder* encoder);

}  // namespace Corvane::SoundUtility
