// Menu data rows: event slots, typed values, node references and the menu defaults.
#include "framework/menu/MenuData.h"

#include <cstring>
#include <initializer_list>

#include "framework/data/FrameworkDataTypes.h"
#include "framework/utils/ActionRings.h"
#include "registry/ParamServices.h"
#include "registry/ParamValues.h"
#include "world/CFWorldNode.h"

// Each row holds three parameter hashes in the order {keepOwn, list, mergeMode}. The page rows
// follow the order listed in the header, and MenuDefaults::Find and MergeMenuSlots read every
// table through this layout.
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

// Four rows, the count Find assumes for every table other than the page, item and handle tables.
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

const MenuEventSlot kMenuItemSlots[kMenuItemSlotCount] = {
    {0x7978FC53u, 0xBDCEE932u, 0x02478781u}, {0xE5839866u, 0x1D181F23u, 0x11079CE0u},
    {0x44309B77u, 0xBCAB1C32u, 0xB0B49FF1u}, {0xF8574EDEu, 0x73E85A07u, 0x6304CFF8u},
    {0x59E44DCFu, 0xD25B5916u, 0xC2B7CCE9u}, {0xFC95B764u, 0x50D5ED27u, 0x826889A3u},
    {0x8A3921EEu, 0x26797BADu, 0xF4C41F29u}, {0x351276A8u, 0x36948A9Au, 0xAD8A30FFu},
    {0xF43B11CDu, 0x70429FA7u, 0xD53F6B20u}, {0x444853ADu, 0xAE5AE2A4u, 0xAD64548Cu},
    {0x2E9E99F0u, 0xC48C28F9u, 0xC7B29ED1u}, {0x22A958DDu, 0xE61F4DBCu, 0x5996230Fu},
    {0xC722559Bu, 0x4C9D4142u, 0xD5C7109Au}, {0xADF49FC6u, 0x264B8B1Fu, 0xBF11DAC7u},
    {0xC3F011D3u, 0xFEB9AE62u, 0xD2C63C2Bu}, {0xD84F275Cu, 0xD3A0DA82u, 0x7CD63307u},
    {0xA02B5599u, 0x649D40F8u, 0xDB142E4Bu}, {0xF97A0238u, 0xE9656DD8u, 0x1C7EC1F1u},
    {0x8D02D509u, 0x86ED28D7u, 0x299BC152u}, {0x36589CD2u, 0x3DB7610Cu, 0x92C18889u},
    {0x5CA7431Cu, 0xA43CC459u, 0xA823479Au}, {0x9609E897u, 0x6E9B1138u, 0x9223A2BEu},
    {0xA305C4CBu, 0x0F459E88u, 0x1BA18554u}, {0x42847104u, 0xA90385DEu, 0xE61DBB10u},
    {0x6E9913F6u, 0xF6C23D6Eu, 0x44521770u},
};

const MenuEventSlot kMenuComponentSlots[4] = {
    {0x36DC1E5Cu, 0xBD630A85u, 0xBA9CC3A3u},
    {0xF1BF0AF7u, 0x1A38FE2Du, 0x5526C0E3u},
    {0xC4987774u, 0xAE986588u, 0x5C94042Bu},
    {0x76AE34DCu, 0x2F0DB3EBu, 0x2868AF61u},
};

// Nine rows; Find hardcodes this count for the handle table, so the two must change together.
const MenuEventSlot kMenuHandleSlots[9] = {
    {0x5C9298B1u, 0x1EA840C3u, 0x8E456876u}, {0x4C4EE5C0u, 0x8E30ACC5u, 0xC03C4FE4u},
    {0x5555337Du, 0x972B7A78u, 0xD9279959u}, {0xCEC97138u, 0x38CEE60Eu, 0xC03BEDD2u},
    {0x3E2C8980u, 0x7C1651F2u, 0xECFB7947u}, {0xFD0B0E38u, 0x76B41AE1u, 0xCCCF40EFu},
    {0xAAFFC54Du, 0xA979397Fu, 0x09326D73u}, {0x47A0FE3Eu, 0xC3D97054u, 0x34EEC4ADu},
    {0x2E0E0D18u, 0xA5B119C1u, 0x1FCA43CFu},
};

// Returns the address of the list's storage in the row, so MergeMenuSlots can let a merge replace
// the list in place. Null when the row lacks the parameter.
CFAction** MenuActionSlot(CFEntityClass* data, uint32_t listHash)
{
    return static_cast<CFAction**>(FrameworkDataParam(data, listHash));
}

// Null both when the row lacks the parameter and when the stored list pointer is null.
CFAction* MenuActionList(CFEntityClass* data, uint32_t listHash)
{
    CFAction** slot = MenuActionSlot(data, listHash);
    return slot ? *slot : nullptr;
}

// Each of these reads returns its fallback when the row lacks the parameter.
int32_t MenuDataInt(CFEntityClass* data, uint32_t hash, int32_t fallback)
{
    return FrameworkDataValue<int32_t>(data, hash, fallback);
}

// The flag is stored as one byte; any nonzero byte reads as true.
bool MenuDataBool(CFEntityClass* data, uint32_t hash, bool fallback)
{
    return FrameworkDataValue<uint8_t>(data, hash, fallback ? 1 : 0) != 0;
}

float MenuDataFloat(CFEntityClass* data, uint32_t hash, float fallback)
{
    return FrameworkDataValue<float>(data, hash, fallback);
}

// A handle is tried only when it is not 0, not kNoNodeHandle and its low byte is not 0xFF. Its low
// byte and next byte form the link, and bits 16 and up must equal the low byte of the node's
// serial. Example: handle 0x00420305 looks up link {0x05, 0x03} and accepts that node only if its
// serial ends in 0x42. A stale or unbound handle falls through to the name lookup.
CFWorldNode* MenuDataNode(CFEntityClass* data, uint32_t hash, CFWorldNode* context)
{
    auto* reference = static_cast<NodeReference*>(FrameworkDataParam(data, hash));
    if (!reference)
        return nullptr;
    // The handle keeps only eight bits of the serial: those are compared, the node checks the rest.
    // A zero handle is the unbound default.
    const uint32_t handle = reference->handle;
    if (handle != 0 && handle != kNoNodeHandle && (handle & 0xFF) != 0xFF)
        if (CFWorldNode* node = CFWorldNode::FromLink({uint8_t(handle & 0xFF), uint8_t(handle >> 8)}))
            if (node->IsValid() && (node->serial & 0xFF) == (handle >> 16))
                return node;
    // A zero name hash leaves nothing to search by.
    if (!reference->nameHash)
        return nullptr;
    const ParamServices& services = GetParamServices();
    // The name search needs both the lookup service and a valid context node, whose world is
    // searched.
    if (services.findNode && context && context->IsValid())
        return services.findNode(context->World(), reference->nameHash, context);
    return nullptr;
}

// Scans the six slot tables in turn, and the first row whose list hash matches decides the result.
// If that row's keep flag is clear in the defaults row, null is returned without looking at later
// tables. With no row set, nothing is found.
CFAction* MenuDefaults::Find(uint32_t listHash) const
{
    if (!row)
        return nullptr;
    for (const MenuEventSlot* table :
         {kMenuPageSlots, kMenuSectorSlots, kMenuHighLightSlots, kMenuItemSlots, kMenuComponentSlots, kMenuHandleSlots})
    {
        // These counts must match the array sizes: 25 for the page and item tables, 9 for handles,
        // 4 for the rest.
        const uint32_t count = table == kMenuPageSlots     ? kMenuPageSlotCount
                               : table == kMenuItemSlots   ? kMenuItemSlotCount
                               : table == kMenuHandleSlots ? 9
                                                           : 4;
        for (uint32_t i = 0; i < count; ++i)
            if (table[i].list == listHash)
                return MenuDataBool(row, table[i].keepOwn, false) ? MenuActionList(row, listHash) : nullptr;
    }
    return nullptr;
}

// For every slot present in the element's row, the row's keep flag (default false) and merge mode
// (default 1) go to MergeDefaultActions together with the default list for that slot's hash. Slots
// missing from the row are skipped, the fallback is null when there are no defaults, and a null
// row does nothing.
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
