# lighting_library.cmake with the array copy-on-write option: everything
# prints the same but the camera override that another instance writes,
# which the array it had given the tester no longer is.
set(LIGHTING_VARIANT cow)
include(${CMAKE_CURRENT_LIST_DIR}/lighting_library.cmake)
file(READ ${DATA_DIR}/lighting_library.expected expected)
set(shared "the kept array [ 5,6,7,8 ], the override [ 5,6,7,8 ]")
string(FIND "${expected}" "${shared}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "lighting_library.expected no longer holds the override's line")
endif()
string(REPLACE "${shared}" "the kept array [ 1,2,3,4 ], the override [ 5,6,7,8 ]" expected "${expected}")
lighting_run(lighting_library_cow "${expected}")
