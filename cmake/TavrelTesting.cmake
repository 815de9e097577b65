# tavrel_test(<name> LABEL <unit|process|gui|e2e> [PROCESSORS n] [TIMEOUT s] SOURCES ... [LIBS ...])
#
# PROCESSORS reserves that many of ctest's job slots for each case: for cases
# that run real programs against real time (a sensor search), so that a
# machine with few cores runs them without competing tests. TIMEOUT, in
# seconds, is each case's own limit, for cases whose length legitimately
# grows on a busy machine past the run's limit.
#
# One GoogleTest executable; every test case becomes its own ctest test with
# the given label, so cases run in parallel and each starts from a clean process.
#
# With TAVREL_E2E off (the sanitizer builds, which never run them) the
# end-to-end programs are neither built nor registered.
include(GoogleTest)
find_package(GTest REQUIRED)
option(TAVREL_E2E "Build and register the end-to-end tests" ON)

function(tavrel_test name)
  cmake_parse_arguments(T "" "LABEL;PROCESSORS;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL MATCHES "^(unit|process|gui|e2e)$")
    message(FATAL_ERROR "tavrel_test(${name}): LABEL must be unit, process, gui or e2e")
  endif()
  set(skip OFF)
  if(T_LABEL STREQUAL "e2e" AND NOT TAVREL_E2E)
    set(skip ON)
  endif()
  if(skip)
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
  else()
    add_executable(${name} ${T_SOURCES})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
  target_link_libraries(${name} PRIVATE ${T_LIBS} tavrel_testsupport)
  # Qt tests run offscreen; tests of the real programs under Xvfb do not.
  set(props LABELS ${T_LABEL})
  if(T_PROCESSORS)
    list(APPEND props PROCESSORS ${T_PROCESSORS})
  endif()
  if(T_TIMEOUT)
    list(APPEND props TIMEOUT ${T_TIMEOUT})
  endif()
  if(T_LABEL STREQUAL "gui")
    list(APPEND props ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  endif()
  if(NOT skip)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
  endif()
endfunction()
