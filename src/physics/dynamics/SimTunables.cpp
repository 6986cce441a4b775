// Program-wide tunables shared by collision and simulation, with their defaults.
#include "physics/dynamics/SimTunables.h"

float SimMinInertiaRatio = 500.0f;
