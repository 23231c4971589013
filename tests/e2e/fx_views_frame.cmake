# One frame of a whole-target filter drawn under two views, compared with a
# checked-in golden image (golden/fx_views_frame.png, 64 x 64): each view's
# pass filters inside its own port, so the frame comes out inverted once
# everywhere (data/fx_views_frame.wadkit says what is where).
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_golden_frame(fx_views_frame)
