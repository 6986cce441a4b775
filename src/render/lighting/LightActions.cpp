// The light actions' look-up of a node's light data.
#include "render/lighting/LightActions.h"

#include "kernel/qkNameHash.h"
#include "world/CFBehaviour.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"

namespace tarsktech::lighting
{
namespace
{
bool LightClassIs(CFEntityClass* ec, uint32_t hash)
{
    // True for the exact class or for any class whose IsA reports the hash.
    return ec->classHash == hash || ec->IsA(hash);
}
} // namespace

StockLightData LightDataOfNode(CFWorldNode* node)
{
    // Hashed once, on the first call.
    static const uint32_t kLight = qkNameHash("ec_stock_Light");
    static const uint32_t kPoint = qkNameHash("ec_stock_Point_Light");
    static const uint32_t kSpot = qkNameHash("ec_stock_Spot_Light");
    // A missing node, or one without data, gives a null class and kind other.
    if (!node || !node->data)
        return {nullptr, kStockLightOther};
    CFBehaviour* light = node->FindBehaviourByClass(kLight, 0, nullptr);
    CFEntityClass* ec = light ? light->GetEntityClass(1) : nullptr;
    if (!ec)
        return {nullptr, kStockLightOther};
    // Point is tested first, so a class matching both point and spot counts as point; any other
    // light class is kind other but keeps its class.
    const StockLightDataKind kind = LightClassIs(ec, kPoint)
                                        ? kStockLightPoint
                                        : (LightClassIs(ec, kSpot) ? kStockLightSpot : kStockLightOther);
    return {ec, kind};
}

void InstallLightActionSource()
{
    SetStockLightDataSource(LightDataOfNode);
}
} // namespace tarsktech::lighting
