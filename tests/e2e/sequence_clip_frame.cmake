# One frame of a sequence's clip mask, drawn end to end and compared with a
# checked-in golden image (golden/sequence_clip_frame.png, 16 x 16): the
# subject shows only inside the mask (data/sequence_clip_frame.wadkit says
# what is where).
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_golden_frame(sequence_clip_frame)
