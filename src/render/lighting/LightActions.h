// Where the light actions find a node's light data: the entity class of its first behaviour whose class
// is, or derives from, "ec_stock_Light".
#pragma once

#include "registry/stock/StockLightActions.h"

namespace tarsktech::lighting
{
StockLightData LightDataOfNode(CFWorldNode* node);
// Hands LightDataOfNode to the light actions.
void InstallLightActionSource();
} // namespace tarsktech::lighting
