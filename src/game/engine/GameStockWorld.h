// Installs the running game's world-logic and animation-graph services for the stock actions.
#pragma once

// After the behaviour layer's stock world is installed: its services answer every other world call.
void InstallGameStockWorld();
