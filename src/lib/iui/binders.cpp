// The library's global scripts: one binder for each function, which stores
// the function in the global of the same name at start-up and does nothing
// else.
#include "lib/iui/iui.h"

#define LINK_GLOBAL_SCRIPT(asset) IUI_BINDER(asset)
#include "lib/iui/links.def"
