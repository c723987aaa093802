# The file operations behind the file exports: the channel join, the range
# operations, the staged destinations and the owner of temporary files.
# AvuFileImpl.cpp itself is added by api/CMakeLists.txt.
target_sources(avukit_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DelFileOnDestroy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PcmCopy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RangeOps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SoundChannelfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StagedFile.cpp
)
