// Program-wide tunables shared by collision and simulation: plain values the program may change at run time.
#pragma once

// Each diagonal moment of inertia is raised to at least the largest one divided by this (0 or less: no
// floor).
extern float SimMinInertiaRatio;
