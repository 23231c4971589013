// Tilesets on the graphics floor: the textures and page entries of tilesets
// made in memory, and the CBackground members that make and free them
// (room/background.h declares them).
//
// Main thread only.
#pragma once

// Installs the step through which a cleared tileset lets its bitmap, texture
// and owned page entry go (start-up).
void TilesetTextures_Install();
void TilesetTextures_Uninstall();

// Once the graphics device exists: every existing tileset gets its texture
// and then its page entry. Tilesets of the data file have no bitmap and keep
// the page entry they point at.
void Tileset_InitTextures();
