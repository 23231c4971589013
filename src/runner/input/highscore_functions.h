// The script side of the high-score table (io/high_score.h): adding,
// clearing, reading and drawing it. The table's file is read at most once a
// run, the first time one of these needs the table; highscore_clear marks it
// read without reading it.
#pragma once
#include "runner/code/builtins.h"

void F_HighscoreClear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_HighscoreAdd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_HighscoreValue(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_HighscoreName(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Names left-aligned at x1, scores ending at x2, one row every (y2 - y1) / 10
// pixels from y1, in the current font, colour and alignment.
void F_DrawHighscore(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
