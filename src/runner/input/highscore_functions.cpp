#include "runner/input/highscore_functions.h"

#include <cstdio>
#include <string>

#include "runner/code/args.h"
#include "runner/core/refstring.h"
#include "runner/draw/text.h"
#include "runner/io/high_score.h"

void F_HighscoreClear(RValue&, CInstance*, CInstance*, int, RValue*) { HighScore_ClearLoaded(); }

void F_HighscoreAdd(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const char* name = ZZGS(args, 0);
    const int32_t score = ZZGI32(args, 1);
    HighScore_EnsureLoaded();
    HighScore_Add(name, score);
}

void F_HighscoreValue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t place = ZZGI32(args, 0);
    HighScore_EnsureLoaded();
    Builtin_SetReal(result, HighScore_GetValue(place));
}

void F_HighscoreName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t place = ZZGI32(args, 0);
    HighScore_EnsureLoaded();
    RValue_SetStringCopy(&result, HighScore_GetName(place).c_str());
}

void F_DrawHighscore(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t x1 = ZZGI32(args, 0), y1 = ZZGI32(args, 1), x2 = ZZGI32(args, 2), y2 = ZZGI32(args, 3);
    HighScore_EnsureLoaded();
    const int32_t step = (y2 - y1) / kHighScorePlaces;
    for (int32_t place = 1; place <= kHighScorePlaces; ++place) {
        const float y = float(y1 + (place - 1) * step);
        Text_Draw(float(x1), y, HighScore_GetName(place).c_str(), -1, -1);
        char score[16];
        std::snprintf(score, sizeof score, "%d", HighScore_GetValue(place));
        const int32_t width = Text_MeasureStringExt(score, -1, -1, 0.0f);
        Text_Draw(float(x2 - width), y, score, -1, -1);
    }
}
