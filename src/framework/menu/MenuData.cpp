// Menu data rows: event slots, typed values, node references and the menu defaults.
#include "framework/menu/MenuData.h"

#include <cstring>
#include <initializer_list>

#include "framework/data/FrameworkDataTypes.h"
#include "framework/utils/ActionRings.h"
#include "registry/ParamServices.h"
#include "registry/ParamValues.h"
#include "world/CFWorldNode.h"

const MenuEventSlot kMenuPageSlots[kMenuPageSlotCount] = {
    {0x15A233CBu, 0x91DBBDA1u, 0x35D9FDF2u}, {0xD452F429u, 0xE91B4B98u, 0xAB288B7Au},
    {0xB1C6819Du, 0x3A799544u, 0x4A6AB70Au}, {0x8DA8A339u, 0x0617B7E0u, 0x20BC7D57u},
    {0xC7A8348Bu, 0xADA82677u, 0xF526A5F4u}, {0x39A9D09Au, 0x53A9C266u, 0x7A3AF700u},
    {0x70AEA010u, 0x73285C22u, 0xC0E85440u}, {0x0C979EE2u, 0x87288A3Bu, 0x3B2F47E1u},
    {0xC6AEE0A1u, 0x0218F5C0u, 0xEC08D3C6u}, {0x3129ACBAu, 0xB55022D0u, 0xA7745D93u},
    {0x909AAFABu, 0x14E321C1u, 0x06C75E82u}, {0xE8FDB925u, 0x6342ADFCu, 0x5C45FAF9u},
    {0x494EBA34u, 0xC2F1AEEDu, 0xFDF6F9E8u}, {0xC96D8AC8u, 0x652DD08Bu, 0x077FC0C2u},
    {0xBFC11C42u, 0x13814601u, 0x71D35648u}, {0x00C12B59u, 0x0347D76Bu, 0xA30C8367u},
    {0xCFF1BB36u, 0x4B88355Cu, 0xBCBF81A5u}, {0x6926C5C2u, 0xE299D11Bu, 0xEF10224Eu},
    {0x70365B50u, 0x8D65A9DFu, 0x355B7A0Cu}, {0xFAE7D56Au, 0x7E9E5B00u, 0x639570E6u},
    {0x3C6B3797u, 0xB7D4234Eu, 0xBA5DD01Bu}, {0xA1E2A84Bu, 0x4A655C91u, 0x057B625Fu},
    {0xAE093E0Cu, 0x458ECAD6u, 0x0A90F418u}, {0x6BF54CA1u, 0x77EF5B02u, 0xF88B0F33u},
    {0xBD492341u, 0xB07C5F0Bu, 0xC6A81793u},
};

const MenuEventSlot kMenuSectorSlots[4] = {
    {0x4087EE77u, 0xBDD41CF8u, 0xFA06F65Du},
    {0x752F5BC7u, 0xF156D5ADu, 0xAE5F9C9Fu},
    {0x7AC4CD80u, 0xFEBD43EAu, 0x7D866622u},
    {0x83EDD37Cu, 0xBB2D92C0u, 0x3B4992E3u},
};

const MenuEventSlot kMenuHighLightSlots[4] = {
    {0x6FF1432Au, 0xCF8EF4CDu, 0xD75502B5u},
    {0xCE2CB8D3u, 0x243E09DAu, 0x5F094EBFu},
    {0xDAC4806Fu, 0x30D63166u, 0x4BE17603u},
    {0x08A5D7B0u, 0xE2B766B9u, 0x998021DCu},
};

CFAction** MenuActionSlot(CFEntityClass* data, uint32_t listHash)
{
    return static_cast<CFAction**>(FrameworkDataParam(data, listHash));
}

CFAction* MenuActionList(CFEntityClass* data, uint32_t listHash)
{
    CFAction** slot = MenuActionSlot(data, listHash);
    return slot ? *slot : nullptr;
}

int32_t MenuDataInt(CFEntityClass* data, uint32_t hash, int32_t fallback)
{
    return FrameworkDataValue<int32_t>(data, hash, fallback);
}

bool MenuDataBool(CFEntityClass* data, uint32_t hash, bool fallback)
{
    return FrameworkDataValue<uint8_t>(data, hash, fallback ? 1 : 0) != 0;
}

float MenuDataFloat(CFEntityClass* data, uint32_t hash, float fallback)
{
    return FrameworkDataValue<float>(data, hash, fallback);
}

CFWorldNode* MenuDataNode(CFEntityClass* data, uint32_t hash, CFWorldNode* context)
{
    auto* reference = static_cast<NodeReference*>(FrameworkDataParam(data, hash));
    if (!reference)
        return nullptr;
    uint32_t handle = reference->handle;
    if (handle != kNoNodeHandle && CFWorldNode::IsValid(handle))
        if (CFWorldNode* node = CFWorldNode::FromLink({uint8_t(handle & 0xFF), uint8_t(handle >> 8)}))
            if (node->serial == uint16_t(handle >> 16) || (handle >> 16) == 0)
                return node;
    if (!reference->nameHash)
        return nullptr;
    const ParamServices& services = GetParamServices();
    if (services.findNode && context && context->IsValid())
        return services.findNode(context->World(), reference->nameHash, context);
    return nullptr;
}

CFAction* MenuDefaults::Find(uint32_t listHash) const
{
    if (!row)
        return nullptr;
    for (const MenuEventSlot* table : {kMenuPageSlots, kMenuSectorSlots, kMenuHighLightSlots})
    {
        const uint32_t count = table == kMenuPageSlots ? kMenuPageSlotCount : 4;
        for (uint32_t i = 0; i < count; ++i)
            if (table[i].list == listHash)
                return MenuDataBool(row, table[i].keepOwn, false) ? MenuActionList(row, listHash) : nullptr;
    }
    return nullptr;
}

void MergeMenuSlots(CFEntityClass* data, const MenuEventSlot* slots, uint32_t count, const MenuDefaults* defaults,
                    CFWorldNode* node, const AllocDesc* desc)
{
    if (!data)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        CFAction** slot = MenuActionSlot(data, slots[i].list);
        if (!slot)
            continue;
        CFAction* fallback = defaults ? defaults->Find(slots[i].list) : nullptr;
        MergeDefaultActions(MenuDataBool(data, slots[i].keepOwn, false), MenuDataInt(data, slots[i].mergeMode, 1),
                            slot, fallback, node, desc);
    }
}
