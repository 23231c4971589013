// Sequences and animation curves in a run: their chunks after the walk, the
// asset look-ups, preparation after the rooms and the tables' end.
#pragma once

// ACRV, then SEQN (track curves take the slots after the chunk's curves),
// then the rooms' sequence layers, then the sprites' own sequences; a
// malformed chunk fails the load naming it.
bool SequenceWiring_LoadChunks();
// The look-ups of sequences and animation curves by name and index, the game
// speed sequences advance by, and the room elements' sequence instances.
void SequenceWiring_Install();
