// Universal controllers: one framework controller for each universal-controller child of the controller
// properties that carries a controller behaviour, and their connection by device kind.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/ClassFactory.h"
#include "app/contexts/CFController.h"
#include "behaviours/CFBehaviourController.h"
#include "framework/controller/CController.h"
#include "framework/controller/ControllerManager.h"
#include "framework/controller/ControllerSet.h"
#include "framework/menu/MenuTestWorld.h"

namespace
{
// Checks that ControllerManager::Setup on a properties node builds the universal controller list.
// Only Framework_UniversalController children that carry a CFBehaviourController produce entries.
// Each entry holds the child's data value and a new controller sourced from that behaviour's first
// controller. PadDeviceChanged posts then set or clear the connected flag by device kind, and
// resetting the manager clears the global list. kUniversalData is the parameter key whose slot in
// a child's entity class receives the data value.
constexpr uint32_t kUniversalData = 0x4C6F08B9u;

class UniversalControllers : public menutest::MenuWorld
{
  protected:
    void SetUp() override
    {
        MenuWorld::SetUp();
        // The factory table and controller classes exist only between SetUp and TearDown, after
        // the world is up and before it goes.
        CreateRefCountedFactoryTable(64);
        RegisterControllerClasses();
        sector = AddSector(owner, "controllers", false, false);
        properties = AddNode(sector, nullptr, "properties", qkNameHash("Framework_Controller_Properties"));
    }
    void TearDown() override
    {
        // The manager goes first. Each behaviour is then taken off any node that is still valid
        // before it is freed, so no node keeps a pointer to a deleted behaviour.
        manager.reset();
        for (auto& b : behaviours)
            if (b->node && b->node->IsValid())
                b->node->RemoveBehaviour(b.get(), false, false);
        behaviours.clear();
        DestroyFactoryTables();
        MenuWorld::TearDown();
    }
    // A child of the properties: of that data type (null: none), with a controller behaviour or not.
    CFController* AddChild(const char* type, bool withBehaviour, int32_t data = 0)
    {
        CFBehaviourController* b = nullptr;
        if (withBehaviour)
        {
            behaviours.push_back(std::make_unique<CFBehaviourController>(nullptr));
            b = behaviours.back().get();
            // The behaviour's slot 0 controller is the pointer the manager's entry is expected to
            // use as its source.
            b->controllers[0] = new CFController();
        }
        CFWorldNode* n = AddNode(sector, properties, type, type ? qkNameHash(type) : 0, b);
        // The value is copied in only when the node has an entity class with a kUniversalData
        // slot, so a child with a null type gets none.
        if (type && n->EntityClass())
            if (void* at = FrameworkDataParam(n->EntityClass(), kUniversalData))
                std::memcpy(at, &data, sizeof data);
        return b ? b->controllers[0] : nullptr;
    }

    Sector* sector = nullptr;
    CFWorldNode* properties = nullptr;
    std::vector<std::unique_ptr<CFBehaviourController>> behaviours;
    std::unique_ptr<ControllerManager> manager;
};
} // namespace

TEST_F(UniversalControllers, OneForEachUniversalChildWithAControllerBehaviour)
{
    CFController* first = AddChild("Framework_UniversalController", true, 0);
    AddChild("Framework_UniversalController", false);   // no behaviour: none
    AddChild("Framework_Controller_Properties", true); // another data type: none
    CFController* second = AddChild("Framework_UniversalController", true, 28);
    // The manager is built only after all children exist, so Setup sees the whole set.
    manager = std::make_unique<ControllerManager>(false, 0);
    manager->Setup(properties);
    PoolVector<UniversalControllerEntry>& universal = manager->controllerSet->universal;
    ASSERT_EQ(universal.Count(), 2u);
    EXPECT_EQ(GetUniversalControllers(), &universal);
    struct Expected
    {
        int32_t data;
        CFController* source;
        int32_t deviceKind;
    } expected[] = {{0, first, 28}, {28, second, 1}};
    for (uint32_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(universal[i].data, expected[i].data) << i;
        ASSERT_NE(universal[i].controller, nullptr);
        EXPECT_EQ(universal[i].controller->source, expected[i].source) << i;
        EXPECT_EQ(universal[i].controller->deviceKind, expected[i].deviceKind) << i;
        EXPECT_EQ(universal[i].controller->pad, -1) << i;
    }

    // A device change of kind 28 reaches the first only: connected when removed is 1, else not.
    for (int32_t removed : {1, 0})
    {
        PadDeviceChanged change;
        change.deviceType = 28;
        change.removed = removed;
        ControllerChannel->Post(&change, 1);
        // The first entry's flag tracks removed exactly as posted, while the second stays clear on
        // both posts.
        EXPECT_EQ(universal[0].controller->flags & CONTROLLER_CONNECTED, removed ? CONTROLLER_CONNECTED : 0);
        EXPECT_EQ(universal[1].controller->flags & CONTROLLER_CONNECTED, 0);
    }
    // Destroying the manager also withdraws the global list.
    manager.reset();
    EXPECT_EQ(GetUniversalControllers(), nullptr);
}
