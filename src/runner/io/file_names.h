// File names taken apart, and the file search that file_find_first runs.
//
// Both separators count: '/' and '\'. Names are UTF-8; the splitting looks
// only at ASCII separators, dots and colons, so characters are never cut.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The text after the last separator, or the whole name.
std::string File_GetName(const char* path);
// From the last '.' of the whole path to its end, dot included; empty when
// there is none (so a dot in a folder's name counts).
std::string File_GetExtension(const char* path);
// A drive's letter and colon at the start ("C:"), else empty.
std::string File_GetDrive(const char* path);
// The text before the last separator (with it when keepSeparator); empty for
// a bare name.
std::string File_GetDirectory(const char* path, bool keepSeparator);
// The path up to its last '.' followed by ext; for a path without a dot,
// path "." ext when ext is not empty and has no leading dot, else path ext.
std::string File_ChangeExtension(const char* path, const char* ext);
// The process's current folder.
std::string File_GetCurrentDirectory();

// Whether a name matches a mask: '*' any run, '?' one character, letters in
// either case; "*.*" matches every name.
bool FileFind_Match(const char* mask, const char* name);
// Appends to names (skipping "." and "..", and names already there) the
// entries the mask finds in the save area and then in the game's folder: a
// folder when the attribute mask has the directory bit (16), any other entry
// when the mask is 0 or 16, or shares a bit of read-only, hidden, system and
// archive with the entry's attributes.
void FileFind_Collect(const char* mask, uint32_t attributes, std::vector<std::string>* names);
