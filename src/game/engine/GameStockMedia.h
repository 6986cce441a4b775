// Installs the running game's render and sound services for the stock actions.
#pragma once

// After the stock world seam is installed; the services live for the whole run.
void InstallGameStockMedia();
