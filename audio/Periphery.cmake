# The periphery of the audio devices: system volumes, device monitor,
# level-tone headset command and automatic gain control, with the engines'
# initialisation blocks and host callbacks and the HID device of the
# platform layer. (CVolumeCtrl, HardwareMonitorImpl and LevelToneDevice are
# listed in this folder's CMakeLists.txt.)
target_sources(avukit_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AgcCore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AgcStrategyGear7.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BaseLoader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BaseLoader4DealyInit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BigUInt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CheckAudioLoader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LevelToneExchange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LevelToneSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MixerRecordVolume.cpp
  ${CMAKE_SOURCE_DIR}/api/EngineHostCallbacks.cpp
  ${CMAKE_SOURCE_DIR}/platform/HidDevice.cpp
)

# The headset's answers are read from its USB device with libusb.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
target_link_libraries(avukit_core PUBLIC PkgConfig::LIBUSB)
