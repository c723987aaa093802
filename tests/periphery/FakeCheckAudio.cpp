// A stand-in for the outside "check_audio.so": its check answers the code a
// test scripts, and it keeps what it was called with.
#include <cstdint>
#include <cstring>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int32_t gCode = 0;
int gCalls = 0;
int32_t gSize = 0;
double gSeconds = 0;
bool gFloatsWereZero = false;
uint64_t gByteSum = 0;

}  // namespace

FAKE_EXPORT int32_t check_audio_process(const void* data, int32_t size, float* out1, float* out2, float* out3,
                                        double seconds) {
  ++gCalls;
  gSize = size;
  gSeconds = seconds;
  gFloatsWereZero = out1 && out2 && out3 && *out1 == 0.0f && *out2 == 0.0f && *out3 == 0.0f;
  gByteSum = 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (int32_t i = 0; bytes != nullptr && i < size; ++i) gByteSum += bytes[i];
  if (out1) *out1 = 1.5f;
  return gCode;
}

FAKE_EXPORT void fake_check_audio_script(int32_t code) { gCode = code; }

FAKE_EXPORT int fake_check_audio_calls(int32_t* outSize, double* outSeconds, int* outFloatsWereZero,
                                       uint64_t* outByteSum) {
  *outSize = gSize;
  *outSeconds = gSeconds;
  *outFloatsWereZero = gFloatsWereZero ? 1 : 0;
  *outByteSum = gByteSum;
  return gCalls;
}
