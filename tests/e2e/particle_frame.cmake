# One frame of a room whose asset layer holds a particle element of a
# particle system asset, drawn end to end and compared with a checked-in
# golden image (golden/particle_frame.png, 64 x 64): the asset's burst
# emitters burst as the room starts, emitter 0 of the system from the asset's
# last emitter, one additive particle among normal ones, and an embedded
# "pt_shape_*" image in place of a built-in shape
# (data/particle_frame.wadkit says what is where).
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_golden_frame(particle_frame)
