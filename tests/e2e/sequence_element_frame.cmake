# One frame of a room whose asset layer shows a sequence, drawn end to end and
# compared with a checked-in golden image (golden/sequence_element_frame.png,
# 80 x 16): a graphic track's sprite stands where its position track puts it
# at the head, a hidden track draws nothing, and an instance the sequence
# made is drawn by its instance track
# (data/sequence_element_frame.wadkit says what is where).
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_golden_frame(sequence_element_frame)
