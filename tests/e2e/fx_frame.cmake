# One frame of layer filters drawn end to end and compared with a checked-in
# golden image (golden/fx_frame.png, 64 x 64): a filter kind of the data
# file's FEDS chunk with its GLSL shader, once on an instance layer for that
# layer alone (composited with premultiplied alpha) and once as an effect
# layer over everything below it, with a layer above left as drawn
# (data/fx_frame.wadkit says what is where).
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_golden_frame(fx_frame)
