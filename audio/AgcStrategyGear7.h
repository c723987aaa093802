// The seven-gear strategy of the automatic gain control (gears in
// AgcGearTable.h). It starts at the top gear (or at the gear nearest to the
// current volume), moves down when a second of audio is too loud and up
// when it is far too quiet, and keeps a history of its verdicts for the
// settling step. One run on one thread.
#pragma once

#include <vector>

#include "audio/AgcStrategy.h"

namespace Corvane::SoundUtility {

class AgcStrategyGear7 : public AgcStrategy {
 public:
  struct HistoryEntry {
    int32_t gear;
    int32_t verdict;
  };

  AgcStrategyGear7() = default;
  ~AgcStrategyGear7() override = default;

  void Begin(GearRow* row, bool fromCurrent) override;
  void Adjust(GearRow* row, int32_t verdict) override;
  void Settle(GearRow* row) override;
  int32_t Decide(int32_t verdict, int32_t* outSuitable) override;
  int32_t Analyse(const uint8_t* samples, size_t byteCount) override;

  int32_t Gear() const { return _gear; }
  const std::vector<HistoryEntry>& History() const { return _history; }

  // The gear nearest to `volume` (ties go to the higher gear); the top gear
  // for a volume outside gear 0's volume to 65535.
  static int32_t NearestGear(int32_t volume);

 private:
  int32_t _gear = kTopGear;
  std::vector<HistoryEntry> _history;
};

}  // namespace Corvane::SoundUtility
