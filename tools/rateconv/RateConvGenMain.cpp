// avu_rateconv_gen [OUT]: writes the rate converter's coefficient tables
// (default: print to standard output). Fails with status 1, writing
// nothing, when a table misses its passband ripple, stopband attenuation,
// exact branch sums, mirror pairs or accumulator bound.
#include <cstdio>
#include <string>

#include "tools/rateconv/RateConvDesign.h"

int main(int argc, char** argv) {
  using namespace Corvane::Tools;
  bool ok = true;
  for (const RateConvTableRow& row : RateConvTableRows()) {
    const RateConvCheck check = RateConvMeasure(row, RateConvDesignTable(row));
    std::fprintf(stderr, "%-24s pass %+.3f/%+.3f dB  stop %.1f dB (need %.0f)  %s\n", row.symbol, check.passMinDb,
                 check.passMaxDb, check.stopMaxDb, -row.requiredDb, check.Meets(row) ? "ok" : "FAILS");
    ok = ok && check.Meets(row);
  }
  if (!ok) return 1;
  const std::string text = RateConvTablesSource();
  FILE* out = argc > 1 ? std::fopen(argv[1], "wb") : stdout;
  if (out == nullptr) return 1;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (out != stdout) std::fclose(out);
  return written ? 0 : 1;
}
