# One frame of a room whose asset layer shows a sequence of text tracks, drawn
# end to end and compared with a checked-in golden image
# (golden/sequence_text_frame.png, 64 x 16): each track's string is drawn in
# a font of the data file where its position track puts it, one about its
# top left and one about its middle as measured in the font
# (data/sequence_text_frame.wadkit says what is where).
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_golden_frame(sequence_text_frame)
