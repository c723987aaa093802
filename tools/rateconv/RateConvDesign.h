// The design of the rate converter's coefficient tables
// (evaluation/frontend/YatRateConvTables.cpp): Kaiser-windowed sincs, one
// per table, quantised to the table's Q format with every branch summing
// exactly to its target, and the text of the committed tables file.
//
// A table is a prototype low-pass of 50 x L taps at L times the input rate
// (L = 1 for the decimators). Its cut-off (the -6 dB point) lies midway
// between the passband edge and the stopband edge, the stopband edge being
// the output rate less the passband edge. The Kaiser window's beta comes
// from the attenuation that 50 x L taps reach over that transition band
// (Kaiser's formula A = 2.285 (N - 1) dw + 8); each table must still meet
// its required attenuation after quantisation, which Check() verifies.
//
// Branch b of a rational table is the one the converter uses after taking
// steps[b - 1] inputs; simulating the converter's schedule over L outputs
// gives each branch's fractional delay, the delays being 24.5 + (m - (L -
// 1) / 2) / L input samples for m = 0..L-1. Branches whose delays mirror
// each other around 24.5 are exact reverses of each other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane::Tools {

constexpr uint32_t kRateConvTaps = 50;

struct RateConvTableRow {
  const char* symbol;      // array name in the tables file
  const char* title;       // comment line over the array
  uint32_t inRateHz;
  uint32_t branches;       // L; 1 for a decimator
  uint32_t decimation;     // M for a decimator; 11 for the rational kind
  uint32_t qBits;          // Q format of the taps
  int32_t sumTarget;       // every branch's sum (1 << qBits, or 32754 for table A)
  double passHz;           // passband edge
  double requiredDb;       // required stopband attenuation
  std::vector<uint8_t> steps;  // rational kind: inputs after branch b
  uint32_t initialPhase;
  uint32_t initialSkip;

  double OutRateHz() const { return double(inRateHz) * branches / decimation; }
  double StopHz() const { return OutRateHz() - passHz; }
  double PrototypeRateHz() const { return double(inRateHz) * branches; }
};

// The seven tables, in the order of the tables file.
std::vector<RateConvTableRow> RateConvTableRows();

// Delay in input samples of each branch (branch order), from the schedule.
std::vector<double> RateConvBranchDelays(const RateConvTableRow& row);

// The Kaiser beta used for the row.
double RateConvKaiserBeta(const RateConvTableRow& row);

// The quantised table: branches x 50 taps, branch b at [b * 50].
std::vector<int16_t> RateConvDesignTable(const RateConvTableRow& row);

// The response in double of a quantised table, interleaving the branches
// by delay into the prototype: |H(f)| for f in Hz at the prototype rate,
// normalised so that a branch summing to 2^qBits has gain 1.
double RateConvResponse(const RateConvTableRow& row, const std::vector<int16_t>& taps, double hz);

struct RateConvCheck {
  double passMaxDb = 0.0;   // largest passband gain (dB)
  double passMinDb = 0.0;   // smallest passband gain (dB)
  double stopMaxDb = 0.0;   // largest stopband gain (dB, negative)
  bool sumsExact = false;   // every branch sums to sumTarget
  bool mirrored = false;    // symmetric / mirror-image branch pairs
  bool accumulatorSafe = false;  // sum |h| * 32768 < 2^31 in every branch
  bool Meets(const RateConvTableRow& row) const {
    return passMaxDb <= 0.2 && passMinDb >= -0.2 && stopMaxDb <= -row.requiredDb && sumsExact && mirrored &&
           accumulatorSafe;
  }
};
// Measures a table on a dense grid (passband 0..passHz, stopband
// StopHz()..PrototypeRateHz() / 2).
RateConvCheck RateConvMeasure(const RateConvTableRow& row, const std::vector<int16_t>& taps);

// The whole text of evaluation/frontend/YatRateConvTables.cpp.
std::string RateConvTablesSource();

}  // namespace Corvane::Tools
