# Runs one fuzz target with a temporary folder of its own and removes that
# folder afterwards, whichever way the target ended. libFuzzer ends a run
# that found a fault, ran out of memory or was interrupted with _Exit,
# which skips the target's own clean-up (and the library's removal of its
# private temporary folder); what the target made there goes with the
# folder.
#
#   cmake -DTMP=<folder> -P RunFuzzer.cmake <fuzz target> <its arguments>...
#
# The result is the target's: the script fails when the target did not
# exit with 0.
if(NOT TMP)
  message(FATAL_ERROR "RunFuzzer.cmake needs -DTMP=<folder>")
endif()

# The command is what follows this script's own path.
set(command)
set(afterScript FALSE)
set(sawP FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  set(arg "${CMAKE_ARGV${i}}")
  if(afterScript)
    list(APPEND command "${arg}")
  elseif(sawP)
    set(afterScript TRUE)
  elseif(arg STREQUAL "-P")
    set(sawP TRUE)
  endif()
endforeach()
if(NOT command)
  message(FATAL_ERROR "RunFuzzer.cmake needs the fuzz target to run")
endif()

file(REMOVE_RECURSE "${TMP}")
file(MAKE_DIRECTORY "${TMP}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "TMPDIR=${TMP}" ${command} RESULT_VARIABLE result)
file(REMOVE_RECURSE "${TMP}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the fuzz target ended with ${result}")
endif()
