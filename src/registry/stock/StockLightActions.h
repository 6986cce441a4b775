// The light actions' seam: the lighting layer hands in how a node's light data is found, since the
// registry sees neither behaviours nor entity classes.
#pragma once

#include <cstdint>

class CFReflectable;
class CFWorldNode;

// What the float actions may write: only point and spot lights keep radius or range, falloff and the
// third value right after the conventional light's data.
enum StockLightDataKind : uint8_t
{
    kStockLightOther = 0,
    kStockLightPoint = 1,
    kStockLightSpot = 2,
};

struct StockLightData
{
    CFReflectable* data; // null: the node has no light
    StockLightDataKind kind;
};

// The light data of the node's first behaviour whose entity class is, or derives from, "ec_stock_Light".
using StockLightDataFn = StockLightData (*)(CFWorldNode* node);
// Null: every light action does nothing.
void SetStockLightDataSource(StockLightDataFn source);

// The float actions' targets: the first, second and third own parameter of each kind.
uint32_t StockLightParamKey(StockLightDataKind kind, uint32_t which);
// Writes a colour's red, green and blue (alpha kept); false without such a parameter.
bool StockWriteLightColour(const StockLightData& light, const uint8_t colour[4]);
// Writes one float to the kind's which-th own parameter; false on any other kind or without it.
bool StockWriteLightFloat(const StockLightData& light, uint32_t which, float value);
