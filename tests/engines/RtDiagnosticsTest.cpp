// The engines' diagnostic lines reach a sink that a test sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/runtime/RtDiagnostics.h"

namespace Corvane::Engines {
namespace {

// Puts a capturing function in place as the diagnostic sink, checks the lines it receives, then
// sets null and checks that the text goes to standard output. The sink is a plain function without
// state of its own, so the lines live in a static that the test clears first.
std::vector<std::string>& Captured() {
  static std::vector<std::string> lines;
  return lines;
}

void Capture(const char* text) { Captured().push_back(text); }

TEST(RtDiagnostics, SinkReceivesTheTextsAndNullRestoresTheStandardOutput) {
  Captured().clear();
  const RtDiagnosticSink previous = RtSetDiagnosticSink(&Capture);
  EXPECT_EQ(previous, nullptr);
  RtPrintDiagnostic("wav head is not common \n");
  // A null text must not reach the sink, so one line is expected below.
  RtPrintDiagnostic(nullptr);
  EXPECT_EQ(RtSetDiagnosticSink(nullptr), &Capture);
  EXPECT_EQ(Captured(), (std::vector<std::string>{"wav head is not common \n"}));
  testing::internal::CaptureStdout();
  RtPrintDiagnostic("the layers is exceed\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "the layers is exceed\n");
}

}  // namespace
}  // namespace Corvane::Engines
