// Textures for skeletal sprites' atlas pages: the page index of a data-file
// page entry, image files decoded into texture pages, and their release.
#pragma once

// Installs the services into the sprite floor's skeletal code (start-up).
void SkeletonTextures_Install();
