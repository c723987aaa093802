// The instance's components with players and recorders on the fake audio
// system of ActionTestSupport.h, for the action tests that run a whole
// instance.
#pragma once

#include <memory>

#include "ActionTestSupport.h"
#include "api/AvuKitComponents.h"
#include "workers/PlayerImpl.h"
#include "workers/RecorderImpl.h"

namespace ActionTest {

class FakeDeviceComponents : public Corvane::SoundUtility::AvuKitComponents {
 public:
  explicit FakeDeviceComponents(const FakeDevices& devices) : _devices(devices) {}
  std::unique_ptr<Corvane::SoundUtility::PlayerImpl> CreatePlayer() override {
    return std::make_unique<Corvane::SoundUtility::PlayerImpl>(_devices.Choice());
  }
  std::unique_ptr<Corvane::SoundUtility::RecorderImpl> CreateRecorder() override {
    return std::make_unique<Corvane::SoundUtility::RecorderImpl>(_devices.Choice());
  }

 private:
  const FakeDevices& _devices;
};

}  // namespace ActionTest
