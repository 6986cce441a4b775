// Registration of the overlay behaviour classes and installation of the overlay services.
#pragma once

namespace tarsktech::overlay
{
// The stock actions' overlay services (set part, alters, number texts) and the node queries' key test.
void InstallOverlayServices();
// Registers every overlay class in the behaviour factory table (and installs the services).
bool RegisterOverlayBehaviourClasses();
} // namespace tarsktech::overlay
