// What a capture device delivered, as its capture function saw it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "AudioTestSupport.h"

namespace AudioTest {

class CaptureCollector {
 public:
  struct Delivery {
    int32_t size;
    bool hasData;
    std::vector<uint8_t> data;
    Clock::time_point at;
  };

  // The capture function; the context is the collector.
  static int32_t Capture(const char* data, int32_t size, void* context) {
    auto* self = static_cast<CaptureCollector*>(context);
    Delivery d{size, data != nullptr, {}, Clock::now()};
    if (data != nullptr && size > 0) d.data.assign(data, data + size);
    {
      std::lock_guard<std::mutex> lock(self->_mutex);
      self->_deliveries.push_back(std::move(d));
      if (self->_stopReturned) ++self->_late;
    }
    self->_changed.notify_all();
    if (self->onDelivery) self->onDelivery(size);
    return 1;
  }

  // Waits until `count` deliveries have come, at most `seconds`.
  bool WaitFor(size_t count, double seconds) {
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, std::chrono::duration<double>(seconds),
                             [&] { return _deliveries.size() >= count; });
  }
  std::vector<Delivery> Deliveries() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _deliveries;
  }
  size_t Count() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _deliveries.size();
  }
  // Marks the moment Stop returned: a delivery after it is counted late.
  void StopReturned() {
    std::lock_guard<std::mutex> lock(_mutex);
    _stopReturned = true;
  }
  int Late() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _late;
  }
  // The sound of the full blocks, in order.
  std::vector<uint8_t> FullBlocks() const {
    std::vector<uint8_t> all;
    for (const Delivery& d : Deliveries()) {
      if (d.size == 3200) all.insert(all.end(), d.data.begin(), d.data.end());
    }
    return all;
  }

  // Called on the capture thread after each delivery is recorded.
  std::function<void(int32_t size)> onDelivery;

 private:
  mutable std::mutex _mutex;
  std::condition_variable _changed;
  std::vector<Delivery> _deliveries;
  bool _stopReturned = false;
  int _late = 0;
};

}  // namespace AudioTest
