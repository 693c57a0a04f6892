# The include check of the layers (cmake/HvCheckIncludes.cmake) over a small tree of two
# folders, high above low: each of low's ways of reaching up is named with its line, and
# what each folder may include passes.
#   cmake -DHV_CHECKER=cmake/HvCheckIncludes.cmake -DHV_TREE=tests/layers/tree/src -P ...
function(check folder allowed)
  execute_process(COMMAND ${CMAKE_COMMAND} -DHV_SOURCE_ROOT=${HV_TREE} -DHV_FOLDER=${folder}
                          -DHV_ALLOWED=${allowed} -P ${HV_CHECKER}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(status ${status} PARENT_SCOPE)
  set(output "${out}${err}" PARENT_SCOPE)
endfunction()

set(failures "")
check(high high,low)
if(NOT status EQUAL 0)
  string(APPEND failures "high including low was refused:\n${output}\n")
endif()

check(low low)
if(status EQUAL 0)
  string(APPEND failures "low including high passed\n")
endif()
foreach(expected
    "src/low/upward.cpp:3: error: includes high/high.h, a header of src/high"
    "src/low/escape.h:2: error: includes ../high/high.h, a header of src/high"
    "src/low: 2 include")
  string(FIND "${output}" "${expected}" at)
  if(at EQUAL -1)
    string(APPEND failures "missing \"${expected}\" in:\n${output}\n")
  endif()
endforeach()
if(output MATCHES "allowed.cpp")
  string(APPEND failures "an allowed include was reported:\n${output}\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
