# Every program of the project (the game, tests, benchmarks) replaces the global
# allocation operators with the memory manager's. The replacement has to be
# linked into each executable itself, not buried in a static library, so it is
# added here as a source of every executable.
set(KORVANE_OPERATORS_SOURCE ${PROJECT_SOURCE_DIR}/src/runner/core/memory_operators.cpp)

function(korvane_add_executable name)
  add_executable(${name} ${ARGN} ${KORVANE_OPERATORS_SOURCE})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  if(KORVANE_SYSTEM_ALLOC)
    target_compile_definitions(${name} PRIVATE KORVANE_SYSTEM_ALLOC=1)
  endif()
endfunction()

# One test executable per area keeps links fast; ctest sees every test case.
function(korvane_add_test name)
  korvane_add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE korvane korvane_test_support GTest::gtest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

function(korvane_add_bench name)
  korvane_add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE korvane benchmark::benchmark)
endfunction()
