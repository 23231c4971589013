// What sprite_get_info tells of a sprite's own sequence: its speed and speed
// type, its broadcast messages and the frame timing of its first track.
#pragma once

// Installs the reader sprite_get_info calls (start-up).
void SpriteSequenceInfo_Install();
