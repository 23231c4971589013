# One frame of a room whose asset layer shows two sequences, drawn end to end
# and compared with a checked-in golden image (golden/sequence_origin_frame.png,
# 48 x 16): a sequence's origin shifts what it draws, and a graphic track over
# a four-frame sprite wraps its frame position into the sprite's frames both
# ways (data/sequence_origin_frame.wadkit says what is where).
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_golden_frame(sequence_origin_frame)
