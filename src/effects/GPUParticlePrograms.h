// Our programs for the GPU particle passes, found by the name hashes the particle classes give their
// shader references when no packaged shader of that name is loaded. Main thread only.
#pragma once

#include <cstdint>

struct ShaderRecord;

// The program of a pass name, built on first use on the open display; null for a name we have no
// program for, without a display, or when it did not build (logged once).
ShaderRecord* GPUParticleProgram(uint32_t nameHash);
// Users of the programs: the last release frees them (the display may close after it).
void GPUParticleProgramsAddUser();
void GPUParticleProgramsReleaseUser();
