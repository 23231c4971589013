// The recording-device fixtures live in one header now.
#pragma once
#include "gfx/gfx_fixture.h"
