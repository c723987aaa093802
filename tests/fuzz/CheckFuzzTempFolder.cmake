# A fuzz target run as the fuzz tests run it leaves nothing in the
# temporary folder of the caller, also when libFuzzer ends it with _Exit:
# here through its out-of-memory exit, which a limit of 1 MB brings about
# within a second. The target makes its input file in the library's
# private temporary folder as soon as it starts.
#
#   cmake -DRUNNER=<RunFuzzer.cmake> -DTMP=<its folder> -DOUTER=<folder>
#         -DFUZZER=<fuzz target> -P CheckFuzzTempFolder.cmake
# The input that "ran out of memory" goes into a folder of its own.
set(artifacts "${OUTER}-artifacts")
file(REMOVE_RECURSE "${OUTER}" "${artifacts}")
file(MAKE_DIRECTORY "${OUTER}" "${artifacts}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "TMPDIR=${OUTER}"
          ${CMAKE_COMMAND} "-DTMP=${TMP}" -P "${RUNNER}"
          "${FUZZER}" -seed=1 -runs=100000000 -rss_limit_mb=1 "-artifact_prefix=${artifacts}/"
  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
file(GLOB left "${OUTER}/*")
file(REMOVE_RECURSE "${OUTER}" "${artifacts}")
if(result EQUAL 0)
  message(FATAL_ERROR "the fuzz target was to end through libFuzzer's out-of-memory exit, but exited with 0")
endif()
if(left)
  message(FATAL_ERROR "left in the caller's temporary folder: ${left}")
endif()
if(EXISTS "${TMP}")
  message(FATAL_ERROR "the fuzz target's own temporary folder is still there: ${TMP}")
endif()
