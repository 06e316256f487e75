# vx_module(<name> SOURCES ... [DEPS ...])
# One static library per agent module, named vx_<name>, with src/ on the include path so that
# headers are included as "module/file.hpp".
function(vx_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(vx_${name} STATIC ${ARG_SOURCES})
  target_include_directories(vx_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(vx_${name} PUBLIC ${ARG_DEPS})
endfunction()

# vx_unit_test(<name> SOURCES ... [DEPS ...])
# A gtest binary registered with ctest, one test per gtest case.
function(vx_unit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} vx_testing GTest::gmock GTest::gtest_main)
  # TIMEOUT is a hang guard (every async test fails itself after its own deadline): a test that
  # builds a gateway sandbox per case took three minutes on a busy two-core machine.
  # The label names the binary, so that a preset can run the cases of chosen binaries.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "VX_GATEWAY_DIR=${PROJECT_SOURCE_DIR}/tests/gateway"
                                  TIMEOUT 900 LABELS ${name})
endfunction()
