// Reading menu data rows: event slots {keep own, action list, merge mode} by their parameter hashes,
// node references, and the menu's default action lists (MenuDefaults), which a slot finds by the hash
// of its action list.
#pragma once

#include <cstdint>

class CFAction;
class CFEntityClass;
class CFWorldNode;
struct AllocDesc;

struct MenuEventSlot
{
    uint32_t keepOwn;
    uint32_t list;
    uint32_t mergeMode;
};

// "Framework_MenuPage": load, deactivate, enter, exit, return, covered, leave forward, leave back, the
// button lists, menu started, menu stopped and the two lists the page only cancels.
constexpr uint32_t kMenuPageSlotCount = 25;
extern const MenuEventSlot kMenuPageSlots[kMenuPageSlotCount];
// "Framework_Menu_Sector": load, start, stop and the fourth list.
extern const MenuEventSlot kMenuSectorSlots[4];
// "Framework_Menu_HighLight": arrive, move, hide, show.
extern const MenuEventSlot kMenuHighLightSlots[4];

// "Framework_MenuItem": the 25 lists in data order (list n is slot n - 1).
constexpr uint32_t kMenuItemSlotCount = 25;
extern const MenuEventSlot kMenuItemSlots[kMenuItemSlotCount];
// "Framework_MenuComponent": enter, exit, alternate enter, alternate exit.
extern const MenuEventSlot kMenuComponentSlots[4];
// "Framework_MenuComponent_Handle": aware, unaware, hover, unhover, released, item shown, hidden,
// locked, unlocked.
extern const MenuEventSlot kMenuHandleSlots[9];

// The data types the menu core reads.
constexpr uint32_t kMenuPropertiesType = 0x91324875u;  // "Framework_Menu_Properties"
constexpr uint32_t kMenuSectorType = 0xE4A512ABu;      // "Framework_Menu_Sector"
constexpr uint32_t kMenuPageType = 0x2D3D174Bu;        // "Framework_MenuPage"
constexpr uint32_t kMenuOnlinePageType = 0xB7499929u;  // "Framework_MenuPage_OnlinePage"
constexpr uint32_t kMenuFlowType = 0x01126852u;        // "Framework_Menu_MenuFlow"
constexpr uint32_t kMenuFlowEntryType = 0x74F8170Cu;   // "Framework_Menu_MenuFlow_Entry"
constexpr uint32_t kMenuHighLightType = 0x980DE43Fu;   // "Framework_Menu_HighLight"
constexpr uint32_t kMenuButtonImageListType = 0xE3CC2FF2u;

// The slot of an action list in the row, or null.
CFAction** MenuActionSlot(CFEntityClass* data, uint32_t listHash);
CFAction* MenuActionList(CFEntityClass* data, uint32_t listHash);
int32_t MenuDataInt(CFEntityClass* data, uint32_t hash, int32_t fallback);
bool MenuDataBool(CFEntityClass* data, uint32_t hash, bool fallback);
float MenuDataFloat(CFEntityClass* data, uint32_t hash, float fallback);
// The node a node-reference parameter names: its bound handle when live, else by name hash in the
// context node's world. Null when neither finds one.
CFWorldNode* MenuDataNode(CFEntityClass* data, uint32_t hash, CFWorldNode* context);

// The defaults of a "Framework_MenuDefaultActions" row: a list counts only when its slot's keep flag
// (the present flag) is set.
class MenuDefaults
{
  public:
    void Clear() { row = nullptr; }
    void Initialise(CFEntityClass* defaultsRow) { row = defaultsRow; }
    // The default list for an element slot's list hash, or null.
    CFAction* Find(uint32_t listHash) const;

    CFEntityClass* row = nullptr;
};

// Merges every slot of the table in the element's row with the defaults (MergeDefaultActions),
// copies bound to the node and made with the descriptor.
void MergeMenuSlots(CFEntityClass* data, const MenuEventSlot* slots, uint32_t count, const MenuDefaults* defaults,
                    CFWorldNode* node, const AllocDesc* desc);
