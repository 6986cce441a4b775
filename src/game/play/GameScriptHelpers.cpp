// The menu and node helpers of the game's script functions.
#include "game/core/PlayModes.h"
#include "game/play/GameScriptHelpers.h"

#include <set>
#include <string>

#include "behaviours/ActionList.h"
#include "behaviours/NodeLogicBehaviours.h"
#include "behaviours/overlay/BehaviourOverlay.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "display/qdMaterial.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuItem.h"
#include "framework/mode/FrameworkModuleHooks.h"
#include "game/core/GameNames.h"
#include "game/core/GameState.h"
#include "kernel/services/qkLog.h"
#include "kernel/qkNameHash.h"
#include "kernel/qkStringTable.h"
#include "kernel/services/qkResourceTable.h"
#include "kernel/services/qkStringTableResource.h"
#include "registry/stock/StockWorld.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "world/BehaviourBlock.h"
#include "world/BehaviourKinds.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

using tarsktech::framework::menu::MenuItem;
using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourStringOverlay;
using tarsktech::overlay::BehaviourTextureOverlay;

namespace
{

// Resource type of the string-table lookups in GetFrameworkString.
constexpr int kScriptStringTableType = 4; // string-table resources
// Search mode passed to every CFMode_World::FindNodeByName call here.
constexpr int32_t kSearchByName = 1;

// The page chosen by the last UpdateLobbyPageId; GetLobbyPageId answers this, and 2 before the
// first update.
int32_t gLobbyPageId = 2;
// Stays null until SetIqExamPageGameSource; while null, the IQ test's title game is -1.
int32_t (*gIqExamPageGame)() = nullptr;

// One log line per missing name: page data that names a node twice each frame must not flood the log.
void NoteMissing(const char* what, const char* name, const char* where)
{
    // Holds the key of every line already logged, for the whole run; the key joins kind, name and
    // place, with a null name or place counted as empty.
    static std::set<std::string> logged;
    const std::string key = std::string(what) + ":" + (name ? name : "") + "@" + (where ? where : "");
    // insert's second is false for a key already present, so a repeat ends here without logging.
    if (!logged.insert(key).second)
        return;
    qkLog("GameScript: no %s '%s' in %s\n", what, name ? name : "", where ? where : "the world");
}

CFWorldNode* SectorNode(Sector* sector, const char* name)
{
    // A null sector or name skips the search, but the miss is still logged once, with the name
    // shown empty.
    CFWorldNode* node = sector && name ? sector->FindNodeByName(name) : nullptr;
    if (!node)
        NoteMissing("node", name, sector ? sector->name : nullptr);
    return node;
}

CFWorldNode* ModeNode(CFMode_World* mode, const char* name)
{
    // No place is given, so the log line reads "in the world".
    CFWorldNode* node = mode && name ? mode->FindNodeByName(name, kSearchByName) : nullptr;
    if (!node)
        NoteMissing("node", name, nullptr);
    return node;
}

BehaviourStringOverlay* TextItem(CFWorldNode* node)
{
    BehaviourOverlay* overlay = GetNodeMenuOverlay(node);
    // The IsA check guards the cast: an overlay of another class gives null.
    if (overlay && overlay->IsA(BehaviourStringOverlay::ClassNameHash()))
        return static_cast<BehaviourStringOverlay*>(overlay);
    // A null node was already logged by the lookup that failed, so only an existing node without a
    // text item is noted. Its key has no name or place, so this line appears once per run
    // whichever node lacks one.
    if (node)
        NoteMissing("text item", nullptr, nullptr);
    return nullptr;
}

} // namespace

BehaviourOverlay* GetNodeMenuOverlay(CFWorldNode* node)
{
    // An invalid node is treated like a missing one.
    if (!node || !node->IsValid())
        return nullptr;
    // A behaviour of the overlay kind that is not a BehaviourOverlay also gives null instead of a
    // bad cast.
    CFBehaviour* b = BehaviourBlock::GetByKind(node, BK_OVERLAY);
    return b && b->IsA(BehaviourOverlay::ClassNameHash()) ? static_cast<BehaviourOverlay*>(b) : nullptr;
}

BehaviourOverlay* FindSectorMenuOverlay(Sector* sector, const char* nodeName)
{
    return GetNodeMenuOverlay(SectorNode(sector, nodeName));
}

void SetMenuTextById(uint32_t textId, CFWorldNode* node)
{
    if (BehaviourStringOverlay* text = TextItem(node))
        text->SetTextId(textId, 0);
}

void SetMenuTextByName(const char* textIdName, CFWorldNode* node)
{
    // A null name is hashed as the empty string instead of being passed on.
    SetMenuTextById(qkNameHash(textIdName ? textIdName : ""), node);
}

void SetSectorMenuTextByName(Sector* sector, const char* textIdName, const char* nodeName)
{
    if (CFWorldNode* node = SectorNode(sector, nodeName))
        SetMenuTextByName(textIdName, node);
}

void SetSectorMenuTextById(Sector* sector, uint32_t textId, const char* nodeName)
{
    if (CFWorldNode* node = SectorNode(sector, nodeName))
        SetMenuTextById(textId, node);
}

void SetMenuWideText(const char16_t* text, CFWorldNode* node)
{
    if (BehaviourStringOverlay* item = TextItem(node))
        item->SetText(text ? text : u"");
}

void SetModeMenuNumber(CFMode_World* mode, int32_t number, const char* nodeName)
{
    if (BehaviourStringOverlay* item = TextItem(ModeNode(mode, nodeName)))
        item->SetTextInt(number);
}

void SetMenuTextureRect(CFWorldNode* node, float left, float top, float right, float bottom)
{
    BehaviourOverlay* overlay = GetNodeMenuOverlay(node);
    if (overlay && overlay->IsA(BehaviourTextureOverlay::ClassNameHash()))
        static_cast<BehaviourTextureOverlay*>(overlay)->SetTextureRect(left, top, right, bottom);
}

void SetModeMenuTextureRect(const char* nodeName, float left, float top, float right, float bottom,
                            CFMode_World* mode)
{
    if (CFWorldNode* node = ModeNode(mode, nodeName))
        SetMenuTextureRect(node, left, top, right, bottom);
}

void SetSectorMenuTextureRect(Sector* sector, const char* nodeName, float left, float top, float right,
                              float bottom)
{
    if (CFWorldNode* node = SectorNode(sector, nodeName))
        SetMenuTextureRect(node, left, top, right, bottom);
}

void SetSectorMenuItemLocked(Sector* sector, const char* nodeName, uint8_t locked)
{
    BehaviourOverlay* overlay = GetNodeMenuOverlay(SectorNode(sector, nodeName));
    // Only a MenuItem overlay can be locked, and any nonzero value becomes 1. A node with some
    // other overlay is logged; a node with no overlay at all was already logged by SectorNode.
    if (overlay && overlay->IsA(MenuItem::ClassNameHash()))
        static_cast<MenuItem*>(overlay)->SetLockedState(locked ? 1 : 0);
    else if (overlay)
        NoteMissing("menu item", nodeName, sector ? sector->name : nullptr);
}

void RunNodeActions(CFWorldNode* node)
{
    if (!node || !node->IsValid())
        return;
    // The list is rewound only if the node has one; the run flag is set either way.
    if (CFAction* list = NodeActionList(node))
        ResetActionList(list);
    node->StateFlags() |= kNodeActionListRuns;
}

void RunModeNodeActions(const char* nodeName, CFMode_World* mode)
{
    if (CFWorldNode* node = ModeNode(mode, nodeName))
        RunNodeActions(node);
}

bool IsModeNodeVisible(const char* nodeName, CFMode_World* mode)
{
    // Searches directly instead of through ModeNode, so a missing node just answers false, with no
    // log line.
    CFWorldNode* node = mode && nodeName ? mode->FindNodeByName(nodeName, kSearchByName) : nullptr;
    return node && node->IsValid() && (node->StateFlags() & NODE_STATE_VISIBLE) != 0;
}

void SetMeshFloatByName(MeshInstance* instance, const char* constantName, float value, uint32_t column)
{
    // Checks the instance's set index against the mesh's sets before it is used to index them.
    if (!instance || !instance->mesh || !constantName || instance->set >= instance->mesh->sets.size())
        return;
    const uint32_t hash = qkNameHash(constantName);
    const uint32_t materials = uint32_t(instance->mesh->sets[instance->set].materials.size());
    // Every material of the set is tried; those without the constant are skipped, so one call can
    // set the constant in several materials.
    for (uint32_t m = 0; m < materials; ++m)
        if (const ParameterBinding* b = qdMeshFindMaterialParameter(instance->mesh, instance->set, m, hash))
            qdMeshInstanceSetFloat(instance, m, b, value, column);
}

void PostMenuMoveToPage(int32_t pageId)
{
    MoveToPage move;
    move.pageId = pageId;
    move.user = nullptr;
    move.replace = 0;
    PostIfChannel(MenuChannel, move);
}

std::u16string GetFrameworkString(uint32_t id)
{
    ResourceManager* manager = ResourceManager::Instance();
    if (!manager)
        return std::u16string();
    const uint32_t tableHash = qkNameHash("Korvo_Framework_Strings");
    // Tries the table of the current language first, then falls back to FindResource with no
    // language.
    CFResource* found = manager->FindResourceForLanguage(tableHash, kScriptStringTableType, qkGetLanguage(), 0);
    if (!found)
        found = manager->FindResource(tableHash, kScriptStringTableType, 0);
    auto* table = static_cast<CFStringTableResource*>(found);
    // A table that is unloaded or has no record counts as no table, so the result is empty.
    const StringTable* strings =
        table && table->Loaded() && table->m_record ? qkStringTableOfRecord(table->m_record) : nullptr;
    const StringTableEntry* entry = strings ? qkStringTableFind(strings, id) : nullptr;
    const char16_t* text = entry ? qkStringTableText(entry) : nullptr;
    return text ? std::u16string(text) : std::u16string();
}

const char* GetGameScriptGameName(int32_t gameId)
{
    // Ids outside 0..kGameIdCount-1 give "", which SetMenuTextByName then hashes like any other
    // name.
    return gameId >= 0 && gameId < kGameIdCount ? GetGameName(gameId) : "";
}

void SetIqExamPageGameSource(int32_t (*source)())
{
    gIqExamPageGame = source;
}

int32_t GetGameScriptTitleGame()
{
    GameState* state = GameState::Instance();
    // In IQ test mode, the exam page's source decides the game; every other mode uses the state's
    // current game.
    if (state->GetPlayMode() == kPlayModeIqTest)
        return gIqExamPageGame ? gIqExamPageGame() : -1;
    return state->GetCurrentGameId();
}

void SetGameTitleText(CFWorldNode* node)
{
    SetMenuTextByName(GetGameScriptGameName(GetGameScriptTitleGame()), node);
}

void SetGameHelpText(CFWorldNode* node)
{
    // For example, game 9 gives "NUM_SUMS_HELP_STRING"; an id without a game gives just
    // "_HELP_STRING".
    const std::string id = std::string(GetGameScriptGameName(GameState::Instance()->GetCurrentGameId())) + "_HELP_STRING";
    SetMenuTextByName(id.c_str(), node);
}

void UpdateLobbyPageId()
{
    switch (GameState::Instance()->GetPlayMode())
    {
    case kPlayModeSolo:
    case kPlayModeStartUp:
        gLobbyPageId = 56;
        break;
    case kPlayModeCoach:
        gLobbyPageId = 55;
        break;
    case kPlayModeIqTest:
        gLobbyPageId = 63;
        break;
    default:
        gLobbyPageId = 2;
        break;
    }
    // Each call passes the page to the front end, even when it has not changed.
    NoteFrontEndReturnPage(gLobbyPageId);
}

int32_t GetLobbyPageId()
{
    return gLobbyPageId;
}

void ShowGameDescription()
{
    const int32_t mode = GameState::Instance()->GetPlayMode();
    PostMenuMoveToPage(mode == kPlayModeSolo || mode == kPlayModeStartUp ? 47 : mode == kPlayModeCoach ? 53 : 0);
}

float MaxFloat(float a, float b)
{
    // A tie, or any comparison with NaN, returns b.
    return a > b ? a : b;
}

bool ScriptValueInRange(const char* action, const char* parameter, int64_t value, int64_t lo, int64_t hi)
{
    if (value >= lo && value <= hi)
        return true;
    // The values are cast to long long so that they match %lld wherever int64_t is a different
    // type.
    qkLog("%s: %s %lld is outside %lld..%lld; ignored\n", action, parameter, static_cast<long long>(value),
          static_cast<long long>(lo), static_cast<long long>(hi));
    return false;
}

bool ScriptRealInRange(const char* action, const char* parameter, float value, float lo, float hi)
{
    if (value >= lo && value <= hi) // false for NaN
        return true;
    qkLog("%s: %s %g is outside %g..%g; ignored\n", action, parameter, double(value), double(lo), double(hi));
    return false;
}
