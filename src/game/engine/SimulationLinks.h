// The simulation services of the running game and their links to sectors and scripts.
#pragma once

// Installs the simulation services over the dynamics layer, the simulation behaviours' world look-up for
// the sectors' link, and the scripts' ray-test link.
void InstallSimulationLinks();
