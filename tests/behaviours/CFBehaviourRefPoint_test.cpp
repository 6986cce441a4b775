// Reference points: kind 31, a class of their own above the base, found on a node by kind.
#include <gtest/gtest.h>

#include "behaviours/CFBehaviourRefPoint.h"
#include "behaviours/NodeLogicBehaviours.h"
#include "kernel/qkNameHash.h"
#include "world/BehaviourBlock.h"
#include "world/BehaviourKinds.h"
#include "world/SectorTestWorld.h"

namespace
{
class RefPointBehaviourTest : public SectorWorld
{
};
} // namespace

TEST_F(RefPointBehaviourTest, IsItselfAndABehaviourOnly)
{
    CFBehaviourRefPoint point(nullptr);
    EXPECT_EQ(point.kind, BK_REF_POINT);
    const struct
    {
        const char* name;
        bool is;
    } cases[] = {{"CFBehaviourRefPoint", true},
                 {"CFBehaviour", true},
                 {"CFBehaviourTextHolderRefPoint", false},
                 {"CFBehaviourDataTable", false}};
    for (const auto& c : cases)
        EXPECT_EQ(point.IsA(qkNameHash(c.name)), c.is) << c.name;
}

TEST_F(RefPointBehaviourTest, GetByKindFindsTheFirstOfAKindAlongTheChain)
{
    CFWorldNode* node = MakeNode("Points");
    node->LinkAsSibling(SectorAt(1), nullptr);
    // Five plain behaviours fill the first block, so the reference point sits in the second.
    CFBehaviour* plain[5];
    for (CFBehaviour*& b : plain)
    {
        b = new CFBehaviour(node, BK_USER);
        node->AddBehaviour(b);
    }
    auto* point = new CFBehaviourRefPoint(node);
    node->AddBehaviour(point);
    EXPECT_EQ(BehaviourBlock::GetByKind(node, BK_REF_POINT), point);
    EXPECT_EQ(BehaviourBlock::GetByKind(node, BK_USER), plain[0]);
    EXPECT_EQ(BehaviourBlock::GetByKind(node, BK_DATA_TABLE), nullptr);
    EXPECT_EQ(BehaviourBlock::GetByKind(static_cast<CFWorldNode*>(nullptr), BK_REF_POINT), nullptr);
    DestroyNodeBehaviours(node);
}
