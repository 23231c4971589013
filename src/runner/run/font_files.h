// Where font_add finds its files before the system font folders: the save
// area, then the game's folder. Installed into the draw floor at start-up.
#pragma once
#include <cstdint>

// A file of the save area (the name mapped as every saved file is); a
// memory-manager block with a zero after the contents, or null.
char* FontFiles_ReadSaveFile(const char* name, uint32_t* size);
// A file of the game's folder: a relative name of plain parts only (no "."
// or ".." part), so that nothing outside the folder is reached; null otherwise.
char* FontFiles_ReadBundleFile(const char* name, uint32_t* size);
// font_texture_page_size.
int32_t FontFiles_TexturePageSize();
void FontFiles_SetTexturePageSize(int32_t size);
// The readers, the frame counter the glyph caches stamp their cells with and the
// run-time font operations, handed to the fonts.
void FontFiles_Install();
