# One frame of an instance whose sprite carries its own sequence, drawn end to
# end and compared with a checked-in golden image (golden/sequence_frame.png,
# 16 x 16): the sprite's frames advance at the sequence's speed, not one a
# game frame (data/sequence_frame.wadkit says what is where).
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_golden_frame(sequence_frame)
