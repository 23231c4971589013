# Every program of the project (the game, tests, benchmarks) replaces the global
# allocation operators with the memory manager's. The replacement has to be
# linked into each executable itself, not buried in a static library, so it is
# added here as a source of every executable.
set(KORVANE_OPERATORS_SOURCE ${PROJECT_SOURCE_DIR}/src/runner/base/memory_operators.cpp)

# The floors (cmake/floors.txt), lowest first: KORVANE_FLOORS lists their
# names and KORVANE_FLOOR_<name> their folders under src/.
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/floors.txt KORVANE_FLOOR_LINES REGEX "^[a-z]")
set(KORVANE_FLOORS "")
foreach(line ${KORVANE_FLOOR_LINES})
  string(REGEX REPLACE "[ \t]+" ";" words "${line}")
  list(POP_FRONT words floor)
  list(APPEND KORVANE_FLOORS ${floor})
  set(KORVANE_FLOOR_${floor} ${words})
endforeach()

# A floor's include root: a folder of the build holding links to that floor's
# folders only. A library that sees its own root and those of the floors below
# (through what it links) cannot find a header of a floor above it.
function(korvane_floor_root floor out)
  set(root ${PROJECT_BINARY_DIR}/floors/${floor})
  foreach(dir ${KORVANE_FLOOR_${floor}})
    get_filename_component(parent ${root}/${dir} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT IS_SYMLINK ${root}/${dir})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${dir} ${root}/${dir} SYMBOLIC)
    endif()
  endforeach()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# The library of a floor from every .cpp of its folders (the allocation
# operators left out), on the include root of that floor, linked to `below`.
function(korvane_add_floor floor below)
  set(sources "")
  foreach(dir ${KORVANE_FLOOR_${floor}})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  list(REMOVE_ITEM sources ${KORVANE_OPERATORS_SOURCE})
  korvane_floor_root(${floor} root)
  add_library(korvane_${floor} STATIC ${sources})
  target_include_directories(korvane_${floor} PUBLIC ${root})
  if(below)
    target_link_libraries(korvane_${floor} PUBLIC ${below})
  endif()
endfunction()

function(korvane_add_executable name)
  add_executable(${name} ${ARGN} ${KORVANE_OPERATORS_SOURCE})
  if(KORVANE_SYSTEM_ALLOC)
    target_compile_definitions(${name} PRIVATE KORVANE_SYSTEM_ALLOC=1)
  endif()
endfunction()

# One test executable per area keeps links fast; ctest sees every test case.
# Every test source starts from one precompiled header, built once with the
# test support library (tests/support/precompiled.h: gtest and the standard
# headers, which cost most of a test file's compile time).
option(KORVANE_PRECOMPILED_TEST_HEADERS "Compile the tests on a precompiled header" ON)
function(korvane_add_test name)
  korvane_add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE korvane korvane_test_support GTest::gtest)
  if(KORVANE_PRECOMPILED_TEST_HEADERS)
    target_precompile_headers(${name} REUSE_FROM korvane_test_support)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

function(korvane_add_bench name)
  korvane_add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE korvane benchmark::benchmark)
endfunction()

# A target holding compiled KVL code written with kvl (the game, the fixture
# runner's compiled functions, the benchmarks of compiled forms) is built with
# a larger budget for jump threading. A kvl statement is a chain of inline fast
# paths, each joined by its slow path before the next begins (a grid cell's
# read, the addition, the cell's store): after a join the next test runs on
# values that came either way, kept in memory when a slow call lies on one of
# them. Threaded, the fast path gets its own copy of the blocks after the join
# and every later test on it folds: g[# x, y] = g[# x, y] + 1 through a cursor
# is 12 instructions a cell instead of 29, through a row 9 instead of 24. GCC's
# default (15 statements copied) is too small for one such statement, and the
# gain is not monotonic in the budget (40 and 50 stop short of it, 60 reaches
# it); a statement with two operations (g[# x, y] * 2 - 1) needs 100 (28 -> 13
# instructions). Tests of the kvl layer keep the default: with it GCC 12 warns
# falsely about std::string's copies in test code (-Wrestrict).
function(korvane_compiled_code target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE --param=max-jump-thread-duplication-stmts=100)
  endif()
endfunction()
