// Installs the running game's body services for the stock actions: joints, bodies, systems and their
// controllers, the material table and node motion.
#pragma once

// After the stock world seam is installed; the services live for the whole run.
void InstallGameStockBodies();
