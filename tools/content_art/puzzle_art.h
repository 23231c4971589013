// The puzzle levels' art (puzzle_art.cpp): the gallows, the tree and its
// panel's pieces, the music player and its buttons and the world map on one
// page, and the song room's four melodies and the random player's three
// tracks as small WAV files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int kPuzzleWidth = 1200, kPuzzleHeight = 1024;

// Sprite slots of this art past the game's fixed ones: the tree, the music
// player, the play and stop buttons, the world map, the song room's poster.
constexpr int kTreeSprite = 78, kMp3Sprite = 79, kPlaySprite = 80, kStopSprite = 81, kMapSprite = 82;
constexpr int kPosterSprite = 83, kLastPuzzleSprite = 83;

// How many page entries this art writes (one a frame).
int PuzzleEntryCount();
// Draws the page; the map's labels from the face (false when it cannot be
// read).
bool DrawPuzzleArt(const char* face, std::vector<uint8_t>& px);
// The page entries on texture page `page`, in the order the sprite lines
// name them.
std::string PuzzleEntries(int page);
// The sprite line of a slot this art fills ("" for any other slot), its
// frames from the first of the entries above.
std::string PuzzleSprite(int slot, int firstEntry);
// Writes the songs (content_song_<sound>.wav for sounds 7, 8, 12 and 21) and
// the random player's tracks (27 to 29) into the folder, and the description
// lines of their data (content_songs.wadkit).
bool WritePuzzleSounds(const std::string& dir);
// Writes the game's music (content_music_<sound>.wav: the loops 0, 1, 2, 4
// and 6, the closing piece 3) and the goal flags' tone (17) into the folder,
// each with a description file of its one data block
// (content_music_<sound>.wadkit), which the data description includes in
// that sound's data place.
bool WriteMusicSounds(const std::string& dir);
