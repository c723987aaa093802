# WOV files, the MP3 writer with its encoding driver, and the runner of the
# outside encoder. The decimal big integer serves the WOV chunk-order code.
target_sources(avukit_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BigInt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WovFileIO.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mp3Encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mp3FileIO.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EncoderRunner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EncoderFileCheck.cpp
  ${CMAKE_SOURCE_DIR}/platform/ChildProcess.cpp
)

# libmp3lame ships no pkg-config file on Debian.
find_library(MP3LAME_LIB mp3lame REQUIRED)
find_path(MP3LAME_INCLUDE_DIR lame/lame.h REQUIRED)
target_include_directories(avukit_core PUBLIC ${MP3LAME_INCLUDE_DIR})
target_link_libraries(avukit_core PUBLIC ${MP3LAME_LIB})
