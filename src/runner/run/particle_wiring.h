// What the run hands the particle floor: the frame's last update stage, the
// room elements' systems, the frame's delta time and game speed, and the
// reference checks of systems and types. Installed with the run's services.
#pragma once

void ParticleWiring_Install();
void ParticleWiring_Uninstall();
// The data file's particle chunks (PSEM, then PSYS) and the shape images of
// EMBI; false for a malformed chunk.
bool ParticleWiring_LoadChunks();
