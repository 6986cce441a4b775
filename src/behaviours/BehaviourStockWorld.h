// The behaviour layer's answers to the stock handlers' world calls: contexts, node references,
// condition expressions and action lists.
#pragma once

class StockWorldServices;

// The services object (lives for the process).
StockWorldServices* GetBehaviourStockWorld();
// Installs it as the stock seam's world interface.
void BehavioursInstallStockWorld();
