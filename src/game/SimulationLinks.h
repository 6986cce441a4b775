// The simulation services of the running game and their links to sectors and scripts.
#pragma once

// Installs the null simulation services (until the dynamics layer installs its own), the simulation
// behaviours' world look-up for the sectors' link, and the scripts' ray-test link.
void InstallSimulationLinks();
