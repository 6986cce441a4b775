// Sectors' level-of-detail lists: which nodes they hold as nodes come, go and move between sectors.
#include <gtest/gtest.h>

#include <algorithm>

#include "world/SectorTestWorld.h"

namespace
{
class DetailLists : public SectorWorld
{
  protected:
    CFWorldNode* WithLevels(const char* name, int levels)
    {
        CFWorldNode* n = MakeNode(name, NODE_RENDER0, levels >= 0);
        if (levels >= 0)
            n->GetDrawRecord(false)->lodCount = uint8_t(levels);
        return n;
    }
    static bool Listed(Sector* s, CFWorldNode* n)
    {
        const auto& v = s->DetailNodes();
        return std::find(v.begin(), v.end(), n) != v.end();
    }
};
} // namespace

TEST_F(DetailLists, ANodeJoinsOnlyWithSeveralLevelsInAWorldThatAsks)
{
    struct Case
    {
        bool worldAsks;
        int levels; // -1: no draw record
        bool listed;
    };
    const Case cases[] = {
        {true, -1, false}, {true, 0, false}, {true, 1, false}, {true, 2, true},
        {true, 255, true}, {false, 2, false}, {false, 3, false},
    };
    for (const Case& c : cases)
    {
        world->worldFlags = c.worldAsks ? (world->worldFlags | WORLD_DETAIL_LISTS)
                                        : (world->worldFlags & ~uint32_t(WORLD_DETAIL_LISTS));
        CFWorldNode* n = WithLevels("n", c.levels);
        n->LinkAsSibling(root, nullptr);
        EXPECT_EQ(Listed(root, n), c.listed) << c.worldAsks << " " << c.levels;
        n->Unlink();
        EXPECT_FALSE(Listed(root, n)) << "left with its sector";
        EXPECT_TRUE(root->DetailNodes().empty());
        n->Release();
    }
}

TEST_F(DetailLists, ListsFollowTheNodeAndNeverKeepOneThatLeft)
{
    world->worldFlags |= WORLD_DETAIL_LISTS;
    Sector* other = SectorAt(1);
    ASSERT_NE(other, nullptr);
    CFWorldNode* parent = WithLevels("parent", 2);
    CFWorldNode* child = WithLevels("child", 3);
    parent->LinkAsSibling(root, nullptr);
    child->LinkAsChild(root, parent);
    EXPECT_EQ(root->DetailNodes(), (std::vector<CFWorldNode*>{parent, child}));

    // Into another sector: out of the first, into the second, once.
    child->SetSector(other);
    EXPECT_FALSE(Listed(root, child));
    EXPECT_EQ(other->DetailNodes(), std::vector<CFWorldNode*>{child});
    child->SetSector(other);
    EXPECT_EQ(other->DetailNodes().size(), 1u) << "filed again, listed once";

    // Levels dropped or the world's flag cleared while listed: leaving still takes the node out.
    child->GetDrawRecord(false)->lodCount = 1;
    child->RemoveFromSector();
    EXPECT_TRUE(other->DetailNodes().empty());
    world->worldFlags &= ~uint32_t(WORLD_DETAIL_LISTS);
    parent->RemoveFromSector();
    EXPECT_TRUE(root->DetailNodes().empty());

    // A node released while listed leaves the list with its slot.
    world->worldFlags |= WORLD_DETAIL_LISTS;
    CFWorldNode* gone = WithLevels("gone", 2);
    gone->LinkAsSibling(other, nullptr);
    ASSERT_TRUE(Listed(other, gone));
    gone->Release();
    EXPECT_TRUE(other->DetailNodes().empty());
    child->Release(); // first: the parent's release would take its children with it
    parent->Release();
}
