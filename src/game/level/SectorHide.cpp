/*
 * Hides a sector's content by disabling every root node in the circular sibling ring that starts
 * at the sector's root node. The by-name lookup tries the game level's world first and then the
 * game mode's. When neither has the sector, the name is logged and nothing changes.
 */
#include "game/level/SectorHide.h"

#include "framework/mode/FrameworkModes.h"
#include "kernel/services/qkLog.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

namespace
{
constexpr uint32_t kSectorHideLogChannel = 255;
constexpr int32_t kMostRootNodes = 1000;
} // namespace

void HideSectorNodes(Sector* sector)
{
    CFWorldNode* first = sector ? sector->RootNode() : nullptr;
    if (!first)
        return;
    // The ring is copied first: hiding a node may not reorder it under the walk.
    CFWorldNode* roots[kMostRootNodes];
    int32_t count = 0;
    // The walk ends on a null link, on returning to the first node, or at 1000 nodes; nodes beyond
    // that stay as they were.
    for (CFWorldNode* n = first; n && count < kMostRootNodes;)
    {
        roots[count++] = n;
        n = CFWorldNode::FromLink(n->NextSibling());
        if (n == first)
            break;
    }
    for (int32_t i = 0; i < count; ++i)
        roots[i]->SetEnabledAndVisible(false, false, true, false);
}

void HideSectorByName(const char* name)
{
    using namespace tarsktech::framework::mode;
    Sector* sector = nullptr;
    if (GameLevel* level = GameLevel::Instance())
        sector = level->FindSectorByName(name);
    if (!sector)
        if (Game* game = Game::Instance())
            sector = game->FindSectorByName(name);
    if (!sector)
    {
        // A null name is logged as empty.
        qkLogPrint(QK_LOG_PLAIN, 0, kSectorHideLogChannel, "couldnt find sector %s\n", name ? name : "");
        return;
    }
    HideSectorNodes(sector);
}
