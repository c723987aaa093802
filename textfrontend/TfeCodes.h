// The 16-bit result codes of the text front-end.
#pragma once
#include <cstdint>

namespace Corvane::TextFrontEnd {

constexpr uint16_t kTfeOk = 0;
// TfeStart or TfeNext could not start or run the text.
constexpr uint16_t kTfeNotRun = 0x20;
// TfeNext: no more text.
constexpr uint16_t kTfeEndOfText = 0x80;
// TfeSetParam: a value that the parameter names but does not take.
constexpr uint16_t kTfeValueNotTaken = 0x8000;
constexpr uint16_t kTfeNotSupported = 0x8001;
constexpr uint16_t kTfeNotInstance = 0x8002;
constexpr uint16_t kTfeBadArgument = 0x8003;
constexpr uint16_t kTfeBusy = 0x8005;
constexpr uint16_t kTfeUnknownParam = 0x8006;
constexpr uint16_t kTfeBadValue = 0x8007;
constexpr uint16_t kTfeDictionaryUnusable = 0x8008;
constexpr uint16_t kTfeFailed = 0x8009;
constexpr uint16_t kTfeNotVersion4 = 0x800A;
// The build identifier did not match; with a single identifier built in
// this cannot happen.
constexpr uint16_t kTfeBuildMismatch = 0x800B;

}  // namespace Corvane::TextFrontEnd
