# hv_test(NAME SOURCES...): a GoogleTest binary linked with the core library and the
# test support code, registered with ctest. Tests find the shared fixtures through
# HV_FIXTURES_DIR (empty when the folder is absent; such tests skip).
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
  target_link_libraries(${name} PRIVATE hv_test_support GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE HV_FIXTURES_DIR="${HV_FIXTURES_DIR}" HV_SOURCE_DIR="${HV_BUILD_HOST_DRIVE}${CMAKE_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
endfunction()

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
