// The online menu element on a fixture world: its references bound from the node data, and a list slot
// drawn as copies of the template, at most sixteen, one line height apart.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "app/ConfigStore.h"
#include "framework/online/CFWorldNodeOnlineMenu.h"
#include "kernel/qkNameHash.h"
#include "registry/ParamKinds.h"
#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"
#include "registry/WorldSystem.h"
#include "support/WorldFileBuilder.h"
#include "world/BehaviourBlock.h"
#include "world/CFBehaviour.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"
#include "world/WorldNodePools.h"

namespace
{
// Element data: the controller, template and frame references.
class FakeElementData : public CFEntityClass
{
  public:
    // Exposes exactly three node-reference params, indices 0 to 2, named 0x100 plus the index and
    // each pointing at its own refs entry; any index from 3 up returns 0, which ends the
    // enumeration.
    int GetParamByIndex(uint32_t index, ReflectedParam* out) override
    {
        if (index >= 3)
            return 0;
        *out = ReflectedParam{};
        out->nameHash = 0x100 + index;
        out->kindHash = ParamKindHash::Node;
        out->value = &refs[index];
        out->count = 1;
        // The low bits hold sizeof(NodeReference) and the bits from 16 up hold 8.
        out->sizeAlign = uint32_t(sizeof(NodeReference)) | 8u << 16;
        return 1;
    }
    // Index order matters: the test puts the controller in entry 0, the template in 1 and the
    // frame in 2, and expects Initialise to bind them in that order.
    NodeReference refs[3] = {};
};

class OnlineMenuListTest : public ::testing::Test
{
  protected:
    // The online node classes are registered before the world exists, so the
    // "CFWorldNodeOnlineMenu" class named in Load can be resolved when the file is read; the
    // fixture's state is installed as the session, and the one it replaces is kept for TearDown.
    void SetUp() override
    {
        ConfigStore::Create();
        ResetWorldNodeHooks();
        WorldNodePoolsInit(200, 8, 0, 1, 0);
        CreateBehaviourFactoryTable(16);
        RegisterOnlineNodeClasses();
        world = new CFMode_World();
        snprintf(world->worldName, sizeof world->worldName, "%s", "online_list");
        world->loadBudgetMs = 0.0f;
        state = OnlineState{};
        previous = qOnlineUseSession(nullptr, &state);
    }
    // Undoes SetUp in reverse: the previous session goes back first, and pending deletes run while
    // the world still exists.
    void TearDown() override
    {
        qOnlineUseSession(previous, nullptr);
        world->ProcessPendingDeletes();
        // A drawable node of this bare world keeps its node-class behaviour past the world (no draw
        // list takes it back here): the element is taken off its node first.
        if (CFWorldNode* n = Node("Element4"))
            if (CFBehaviour* b = BehaviourBlock::GetByKind(n, BK_REF_POINT))
                n->RemoveBehaviour(b, false, true);
        delete world;
        CreateBehaviourFactoryTable(0);
        WorldNodePoolsShutdown();
        ResetWorldNodeHooks();
        ConfigStore::Destroy();
    }
    // Builds a three-node world in which only Element4 carries the online menu class and is
    // drawable; Template and Frame are plain nodes that the element's references point at.
    void Load()
    {
        WorldNodeDataDesc element;
        element.nodeClass = "CFWorldNodeOnlineMenu";
        element.drawable = 1;
        WorldNodeDataDesc plain;
        WorldFileBuilder b;
        b.Header().Settings({}).SectorHead({});
        b.Int(1).Int(3);
        b.TypedNode("plainnode", "Element4", element, 0);
        b.TypedNode("plainnode", "Template", plain, 0);
        b.TypedNode("plainnode", "Frame", plain, 0);
        b.End();
        data = b.Binary();
        ASSERT_EQ(world->OpenWorldFile(data.data(), data.size(), 0), 1);
        ASSERT_EQ(world->ReadWorldChunks(), 1);
    }
    CFWorldNode* Node(const char* name) { return world->FindNode(qkNameHash(name), nullptr, nullptr, 0); }

    CFMode_World* world = nullptr;
    std::vector<uint8_t> data;
    OnlineState state{};
    OnlineSession* previous = nullptr;
};

TEST_F(OnlineMenuListTest, TwentyItemsShowSixteenCopiesALineApart)
{
    ASSERT_NO_FATAL_FAILURE(Load());
    CFWorldNode* elementNode = Node("Element4");
    CFWorldNode* templateNode = Node("Template");
    CFWorldNode* frameNode = Node("Frame");
    ASSERT_NE(elementNode, nullptr);
    ASSERT_NE(templateNode, nullptr);
    ASSERT_NE(frameNode, nullptr);
    auto* element = static_cast<CFWorldNodeOnlineMenu*>(BehaviourBlock::GetByKind(elementNode, BK_REF_POINT));
    ASSERT_NE(element, nullptr);
    ASSERT_TRUE(element->IsA(CFWorldNodeOnlineMenu::ClassNameHash()));

    // The data block is attached to the node only for the Initialise call and is then put back and
    // released, so the node keeps whatever entity class it had before.
    auto* dataBlock = static_cast<FakeElementData*>(CreateEntityClassOf<FakeElementData>(nullptr, 16, 0));
    ASSERT_NE(dataBlock, nullptr);
    // A zero name hash with kNoNodeHandle leaves the controller unresolved, which the null
    // controller check below expects.
    dataBlock->refs[0] = {0, 0, kNoNodeHandle, 0, nullptr}; // no controller
    dataBlock->refs[1] = {qkNameHash("Template"), 0, templateNode->Handle(), 0, nullptr};
    dataBlock->refs[2] = {qkNameHash("Frame"), 0, frameNode->Handle(), 0, nullptr};
    CFEntityClass* saved = elementNode->EntityClass();
    elementNode->EntityClass() = dataBlock;
    // Initialise(4) binds display slot 4 of the installed state and marks it bound.
    element->Initialise(4);
    elementNode->EntityClass() = saved;
    dataBlock->Release();

    EXPECT_EQ(element->slot, &state.displaySlots[4]);
    EXPECT_EQ(state.displaySlots[4].bound, 1);
    EXPECT_EQ(element->templateNode, templateNode->Handle());
    EXPECT_EQ(element->frameNode, frameNode->Handle());
    EXPECT_EQ(element->controller, nullptr);

    // Twenty items are more than the clone cap, so Show should stop at ONLINE_MENU_CLONES copies.
    const char16_t* items[20];
    for (const char16_t*& item : items)
        item = u"item";
    OnlineDisplaySlot& slot = state.displaySlots[4];
    slot.flags = ONLINE_SLOT_LIST;
    slot.items = items;
    slot.count = 20;
    element->Show();
    ASSERT_EQ(element->cloneCount, ONLINE_MENU_CLONES);
    // Every copy is expected to carry the replica name made from "Template" with the "CopyOf%s"
    // pattern.
    const uint32_t copyName = CFWorldNode::ReplicaNameHash(qkNameHash("Template"), "CopyOf%s", -1);
    const float y0 = templateNode->TransformToWrite()->position.y;
    for (int32_t i = 0; i < element->cloneCount; ++i)
    {
        uint32_t handle = element->clones[i];
        ASSERT_TRUE(CFWorldNode::IsValid(handle)) << i;
        // The handle's low byte and the byte above it form the node link that the copy is looked
        // up by.
        CFWorldNode* copy = CFWorldNode::FromLink(NodeLink{uint8_t(handle & 0xFF), uint8_t((handle >> 8) & 0xFF)});
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->NameHash(), copyName) << i;
        // Copy i sits i line heights below the template's y, e.g. copy 2 at y0 plus twice
        // lineHeight.
        EXPECT_FLOAT_EQ(copy->TransformToWrite()->position.y, y0 + element->lineHeight * float(i)) << i;
    }
    // Hide drops every copy and clears the shown flag.
    element->Hide();
    EXPECT_EQ(element->cloneCount, 0);
    EXPECT_FALSE(element->shown);
}

TEST_F(OnlineMenuListTest, UnresolvedReferencesLeaveTheElementWithoutATemplate)
{
    ASSERT_NO_FATAL_FAILURE(Load());
    auto* element =
        static_cast<CFWorldNodeOnlineMenu*>(BehaviourBlock::GetByKind(Node("Element4"), BK_REF_POINT));
    ASSERT_NE(element, nullptr);
    // With no node data nothing resolves, so the template handle stays 0xFFFF and Show makes no
    // copies even though the slot has 3 items.
    element->Initialise(4); // the node has no data
    EXPECT_EQ(element->templateNode, 0xFFFFu);
    state.displaySlots[4].count = 3;
    element->Show();
    EXPECT_EQ(element->cloneCount, 0);
}
} // namespace
