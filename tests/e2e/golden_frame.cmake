# One frame of a room drawn end to end and compared with a checked-in golden
# image (golden/golden_frame.png, 64 x 64): a background colour, a tilemap with
# mirrored, flipped and turned cells, two sprite-drawn instances and wrapped
# text clipped to its frame (data/golden_frame.wadkit says what is where).
# "-screenshot" saves the frame last presented (common.cmake compares it).
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_golden_frame(golden_frame)
