// Installs the running game's effect and tracking-camera services for the stock actions.
#pragma once

// After the stock world seam and the pool hooks are installed; the services live for the whole run.
void InstallGameStockEffects();
