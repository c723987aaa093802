/*
 * avuKit: sound utility library for language-learning hosts.
 *
 * Load the library as "avuKit.so". Every export has C linkage and returns
 * 0 for success and 1 for failure unless its description says otherwise.
 *
 * Texts: every text argument is UTF-16 (char16_t), NUL-terminated, unless
 * the function name ends in "A" for 8-bit paths (UTF-8).
 *
 * Configuration: the library reads "avuKit.cfg" beside itself, or the
 * sections "avuKit_logger" and "avuKit_cfg" of the host's own configuration
 * file (the host executable's path with ".cfg"), and writes "avuKit.log"
 * beside itself unless configured otherwise.
 */
#ifndef AVUKIT_H
#define AVUKIT_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define AVU_EXPORT __attribute__((visibility("default")))
#else
#define AVU_EXPORT
#endif

/*
 * Decisions for Linux
 * -------------------
 * - Wide texts are UTF-16 code units (char16_t), at the exports and in the
 *   event callback. Every length handed back counts UTF-16 units: a
 *   character outside the Basic Multilingual Plane (a surrogate pair)
 *   counts 2. No text handed back carries a terminating NUL.
 * - 8-bit paths ("A" exports) are UTF-8.
 * - Callback addresses given as the values of "notify", "datastream",
 *   "wlog_msg" and "log_msg" are unsigned 64-bit decimal numbers (the
 *   function's address as uintptr_t, e.g. "94245166532976"), and "notify"
 *   and "datastream" are read back in the same form. Every function address
 *   on x86-64 Linux lies above 2^31, so a 32-bit reading would clear every
 *   callback. The empty text, "0", a text without digits and a number beyond
 *   64 bits clear the callback. Every other number of the parameter keywords
 *   is read as a 32-bit signed decimal.
 * - avuGetVAD has no capacity argument: the host's result buffer must hold
 *   at least AVU_GETVAD_CAPACITY UTF-16 units. A segment list longer than
 *   that answers 1 and writes nothing.
 * - Handles are opaque values, never reused within a process, and they are
 *   checked: a null handle, one that avuCreateInstance never
 *   gave, or one already destroyed, makes every handle export answer 1
 *   (avuDestoryInstance then does nothing and answers 0). Null length,
 *   timeLength and text pointers and negative sizes answer 1. No exception
 *   ever leaves an export; an allocation failure answers 1.
 * - Calling back from inside a callback is allowed: avuStop from an event
 *   callback requests the stop and returns without waiting for the calling
 *   thread; avuDestoryInstance from one of the instance's own callbacks
 *   asks the instance's activity and device monitor to stop and returns 0
 *   at once; the calling thread releases the instance when it ends, after
 *   its callback has returned (a run still sends its end event first).
 *
 * Units: positions and lengths are tenths of a second ("time_ds"); one unit
 * is 3200 bytes of 16 kHz, 16-bit, mono PCM.
 */

/* The least room, in UTF-16 units, that avuGetVAD's result buffer must have. */
#define AVU_GETVAD_CAPACITY 32768

/*
 * The host's event callback. `text` is NUL-terminated UTF-16 and valid only
 * during the call. The callback may be called from several threads at once:
 * the worker thread of an action, the device monitor's thread (with a null
 * `user`), the recording device's thread, and the host's own thread during
 * avuPlayData.
 */
typedef void (*AvuNotifyCallback)(int code, const char16_t* text, void* user);

/* The host's data-stream callback: one chunk of audio, `len` bytes, valid
   only during the call; raw 16 kHz 16-bit PCM or Speex records, as
   "datastreamtype" says. */
typedef void (*AvuDataStreamCallback)(const char* data, int len, void* user);

/* Event codes of AvuNotifyCallback. */
enum {
  AVU_EVENT_NONE = 0x4200,               /* never sent */
  AVU_EVENT_ENERGY = 0x4202,             /* energy of a mono chunk, decimal */
  AVU_EVENT_WAVEFORM = 0x4204,           /* waveform points, "|"-separated */
  AVU_EVENT_PLAY_POS = 0x4206,           /* play position 0..1, or "2"/"-2" */
  AVU_EVENT_PLAY_BEGIN = 0x4212,         /* {"time_len":N} */
  AVU_EVENT_PLAY_END = 0x4214,           /* the player's end text */
  AVU_EVENT_RECORD_BEGIN = 0x4216,       /* empty */
  AVU_EVENT_RECORD_END = 0x4218,         /* the recorder's end text */
  AVU_EVENT_SCAN_BEGIN = 0x421a,         /* {"time_len":N} */
  AVU_EVENT_SCAN_END = 0x421c,           /* the scanner's end text */
  AVU_EVENT_CHECK_BEGIN = 0x4224,        /* empty */
  AVU_EVENT_CHECK_END = 0x4226,          /* the audio checker's end text */
  AVU_EVENT_REC_DEVICE_REMOVED = 0x4228, /* device name */
  AVU_EVENT_REC_DEVICE_ADDED = 0x4230,   /* device name */
  AVU_EVENT_PLAY_DEVICE_REMOVED = 0x4232,/* device name */
  AVU_EVENT_PLAY_DEVICE_ADDED = 0x4234,  /* device name */
  AVU_EVENT_NO_REC_DEVICE = 0x4236,
  AVU_EVENT_REC_DEVICE_FAIL = 0x4238,
  AVU_EVENT_NO_PLAY_DEVICE = 0x4240,
  AVU_EVENT_PLAY_DEVICE_FAIL = 0x4242,
  AVU_EVENT_DEVICE_SERVICE = 0x4244,
  AVU_EVENT_STEREO_ENERGY = 0x4246,      /* left$right */
  AVU_EVENT_STEREO_WAVEFORM = 0x4248,    /* "$"-separated */
  AVU_EVENT_SPEECH_TOO_LONG = 0x4250,
  AVU_EVENT_SILENCE_TOO_LONG = 0x4252,
  AVU_EVENT_PAUSED = 0x4254,             /* {"time_len":N} */
  AVU_EVENT_CONTINUED = 0x4256,          /* {"time_len":N} */
  AVU_EVENT_LEVEL_TONE_FAIL = 0x4258     /* empty */
};

/* ---- Instances ---------------------------------------------------------- */

/* Makes an instance and stores its handle in *handle; the handle is null
   when the instance could not be made. Always returns 0. */
AVU_EXPORT int avuCreateInstance(void** handle);
/* Stops what the instance is doing and destroys it. *handle keeps its old
   value; do not use it again. Always returns 0. */
AVU_EXPORT int avuDestoryInstance(void** handle);

/* Sets a parameter keyword: 0 done, 1 refused or a key the library does not
   know; keys forwarded to a component answer that component's result. */
AVU_EXPORT int avuSetParam(void* handle, const char16_t* key, const char16_t* value);
/* Reads a parameter keyword. *length is the buffer's capacity in UTF-16
   units on entry and the answer's length on return. "play_param" and
   "scanfile_param" read a request from the buffer (up to its first NUL or
   its capacity). When the answer does not fit, nothing is written, *length
   tells the size needed, and the result is 1. A null buffer is allowed
   with a capacity of 0. */
AVU_EXPORT int avuGetParam(void* handle, const char16_t* key, char16_t* buffer, int* length);

/* 0 when an activity was stopped, 1 when the instance was idle. */
AVU_EXPORT int avuStop(void* handle);
/* 0 for a play or a recording, else 1. */
AVU_EXPORT int avuPause(void* handle);
AVU_EXPORT int avuContinue(void* handle);

/* ---- Actions: each returns as soon as its worker runs. ------------------ */

AVU_EXPORT int avuPlay(void* handle, const char16_t* file, int begin, int end, void* user);
AVU_EXPORT int avuPlayA(void* handle, const char16_t* leftFile, const char16_t* rightFile, int begin,
                        int end, void* user);
/* `type` is ".wav", ".spx" or ".wov". */
AVU_EXPORT int avuPlayBinary(void* handle, const char16_t* type, const char* data, int size, int begin,
                             int end, void* user);
AVU_EXPORT int avuPlayData(void* handle, const char* data, int length, void* user);
AVU_EXPORT int avuRecord(void* handle, const char16_t* file, int maxLength, void* user);
/* The duration of the file is written to *timeLength (0 when it could not
   be opened). */
AVU_EXPORT int avuScanfile(void* handle, const char16_t* file, int* timeLength, void* user);
AVU_EXPORT int avuScanfileA(void* handle, const char16_t* leftFile, const char16_t* rightFile,
                            int* timeLength, void* user);
AVU_EXPORT int avuScanfileBinary(void* handle, const char16_t* type, const char* data, int size,
                                 void* user);
AVU_EXPORT int avuAudiocheck(void* handle, const char16_t* file, int* timeLength, void* user);
/* The speech segments of a WAV file, as text, into `result` (room for at
   least AVU_GETVAD_CAPACITY units, no NUL written). `handle` is not used. */
AVU_EXPORT int avuGetVAD(void* handle, const char16_t* file, char16_t* result);

/* ---- File operations (no instance) -------------------------------------- */

AVU_EXPORT int avuConvertfile(const char16_t* src, const char16_t* dst);
AVU_EXPORT int avuConvertfileA(const char* src, const char* dst);
AVU_EXPORT int avuNormalizefile(const char16_t* src, const char16_t* dst);
AVU_EXPORT int avuNormalizefileA(const char* src, const char* dst);
AVU_EXPORT int avuChannelfile(const char16_t* left, const char16_t* right, const char16_t* dst);
AVU_EXPORT int avuSliceFile(const char16_t* src, const char16_t* dst, float begin, float end);
AVU_EXPORT int avuDeleteFile(const char16_t* src, const char16_t* dst, float begin, float end);
/* The first argument of the three memory operations is not read. Capacities
   (*restLength, *cutLength, *outLength) are in bytes, in and out. */
AVU_EXPORT int avuCutFile(void* unused, const char16_t* type, const char* data, int size, char* restOut,
                          int* restLength, char* cutOut, int* cutLength, float begin, float end);
AVU_EXPORT int avuCopyFile(void* unused, const char16_t* type, const char* data, int size, char* out,
                           int* outLength, float begin, float end);
AVU_EXPORT int avuAppendFile(void* unused, const char16_t* type, const char* dataA, int sizeA, char* out,
                             int* outLength, const char* dataB, int* sizeB, float position);
AVU_EXPORT int avuMergeFile(const char16_t* first, const char16_t* second, const char16_t* dst);
AVU_EXPORT int avuGetFileDetail(const char16_t* file, int* timeLength);

#ifdef __cplusplus
}
#endif

#endif /* AVUKIT_H */
