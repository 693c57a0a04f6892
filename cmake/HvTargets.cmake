# hv_test(NAME SOURCES...): a GoogleTest binary linked with the core library and the
# test support code, registered with ctest. Tests find the shared fixtures through
# HV_FIXTURES_DIR (such tests skip when the folder is absent, and fail when
# HV_REQUIRE_FIXTURES is set). Its main (tests/main) fails on a skip that is not on the
# allowed list and exits with 77, which ctest shows as "Skipped", for one that is.
# Paths of the build machine compiled into tests. Wine shows the build machine's root
# as drive Z:, so a cross-built test finds them there.
if(CMAKE_CROSSCOMPILING AND WIN32)
  set(HV_BUILD_HOST_DRIVE "Z:")
else()
  set(HV_BUILD_HOST_DRIVE "")
endif()
set(HV_FIXTURES_DIR "${HV_BUILD_HOST_DRIVE}${CMAKE_SOURCE_DIR}/../shared/fixtures")
function(hv_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE hv_test_main hv_test_support GTest::gtest)
  target_compile_definitions(${name} PRIVATE HV_FIXTURES_DIR="${HV_FIXTURES_DIR}" HV_SOURCE_DIR="${HV_BUILD_HOST_DRIVE}${CMAKE_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

# The ctest timeout of the binaries that read damaged and hostile input, where a hang is
# the fault: far above what they take (a second or two, under Wine or the sanitizers
# several), far below the scripts' default.
set(HV_HANG_TIMEOUT 60)

# hv_benchmark(NAME SOURCES...): a Google Benchmark binary, never run by ctest.
function(hv_benchmark name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE hv_core benchmark::benchmark)
endfunction()

# hv_fuzzer(NAME SOURCES...): a libFuzzer target with ASan and UBSan (clang only).
function(hv_fuzzer name)
  add_executable(${name} ${ARGN})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE hv_core)
endfunction()
