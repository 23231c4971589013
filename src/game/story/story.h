// What the story's files share: the script layer's helpers and references.
#pragma once
#include <cmath>
#include <iterator>
#include <string>

#include "game/scripts/scripts.h"
