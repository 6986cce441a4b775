// Resource and curve references in parameter values, with the resource manager behind them.
#include <gtest/gtest.h>

#include "registry/ActionRegistry.h"
#include "registry/ParamKindOperations.h"
#include "registry/ParamServices.h"
#include "registry/ParamValues.h"
#include "runtime/resourcesystem/CFCustomResource.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "world/CFEntityClass.h"
#include "world/ParamValueOps.h"

namespace
{

class ManagedResourceRefs : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The services and hooks are reset before the world's value operations and resource hooks
        // are installed, so each test starts from the same tables.
        ResetParamServices();
        ResetParamResourceHooks();
        WorldInstallParamValueOps();
        WorldInstallResourceParamHooks();
        InitActionRegistries();
        RegisterTypedResourceFactories();
        RegisterStockActions();
        SetStockFactoryCallbacks(nullptr, 0);
        // The manager is created last, after the factories it may use to make resources are
        // registered.
        manager = ResourceManager::CreateWith(64, 8);
    }
    void TearDown() override
    {
        // TearDown undoes SetUp in the reverse order.
        ResourceManager::Destroy();
        ShutdownActionRegistries();
        ResetParamResourceHooks();
        ResetParamServices();
    }
    // A reference to a resource of type 40 made by the default create function.
    ReflectedParam View(ResourceRef* r, uint32_t flags)
    {
        ReflectedParam p{};
        p.value = r;
        p.count = 1;
        p.flags = flags;
        p.bitMask = ~0u;
        FillParamKind(&p, PK_RESOURCE);
        p.extra = descriptor;
        return p;
    }
    uint32_t descriptor[3] = {40, 0, 0};
    ResourceManager* manager = nullptr;
};

} // namespace

TEST_F(ManagedResourceRefs, ReferencesShareOneRegisteredResourceUntilTheLastLetsGo)
{
    constexpr uint32_t kPackage = 0x7A11;
    // With these flags, activation acquires the resource, looks for an existing one before making
    // it, and keeps the pointer until a release frees it.
    const uint32_t flags = PARAM_RES_ACQUIRE | PARAM_RES_FIND_FIRST | PARAM_RES_KEEP_UNLESS_FREED;
    ResourceRef first{0xAB, kPackage, nullptr};
    ResourceRef second{0xAB, kPackage, nullptr};
    // No resource with name 0xAB and type 40 exists yet, so activation makes one with the default
    // create function.
    ActivateParamValue(View(&first, flags), nullptr, nullptr, nullptr);
    auto* made = static_cast<CFResource*>(first.resource);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_type, 40);
    EXPECT_EQ(made->m_package, kPackage); // given its package and registered there
    EXPECT_EQ(manager->FindResource(0xAB, 40, RES_FIND_VARIANT), made);

    // The same name, package and type are found in the manager, which raises the reference count
    // to 2.
    ActivateParamValue(View(&second, flags), nullptr, nullptr, nullptr);
    EXPECT_EQ(second.resource, made); // found, not made again
    EXPECT_EQ(made->m_refs, 2);

    // Kept while another reference holds it; cleared once the last release frees it.
    DeactivateParamValue(View(&second, flags));
    EXPECT_EQ(second.resource, made);
    EXPECT_EQ(made->m_refs, 1);
    // This was the last reference, so the release frees the resource. The pointer is cleared and
    // the manager no longer finds it.
    DeactivateParamValue(View(&first, flags));
    EXPECT_EQ(first.resource, nullptr);
    EXPECT_EQ(manager->FindResource(0xAB, 40, RES_FIND_VARIANT), nullptr);
}

TEST_F(ManagedResourceRefs, CurvesAreFoundInTheManagerAndReleasedThere)
{
    auto* curve = new CFResource(RES_NO_PACKAGE, 0xC0, kCurveResourceType);
    ASSERT_EQ(manager->Register(curve, false, false), curve);
    // The test takes a reference on top of the one the resource already has, so the count is 2
    // before any activation.
    curve->AddRef(); // the test's own reference
    CurveRef known{0xC0, {}};
    CurveRef missing{0xC1, {}};
    ReflectedParam p{};
    p.count = 1;
    p.bitMask = ~0u;
    FillParamKind(&p, PK_CURVE);
    p.value = &known;
    ActivateParamValue(p, nullptr, nullptr, nullptr);
    EXPECT_EQ(known.curve, curve);
    // Activation finds the curve by name 0xC0 and adds one, so the count goes from 2 to 3.
    EXPECT_EQ(curve->m_refs, 3);
    DeactivateParamValue(p);
    EXPECT_EQ(curve->m_refs, 2);
    EXPECT_EQ(known.curve, curve); // still held elsewhere
    p.value = &missing;
    ActivateParamValue(p, nullptr, nullptr, nullptr);
    // The name 0xC1 is not registered, and the curve stays null.
    EXPECT_EQ(missing.curve, nullptr); // no curve resource to make one from
    // These two releases drop the test's reference and the one the resource started with.
    curve->Release();
    curve->Release();
}

TEST(ResourceRelease, AnswersTheReferencesLeft)
{
    auto* r = new CFCustomResource(RES_NO_PACKAGE, 0x51, 40);
    r->AddRef();
    r->AddRef();
    // Construction gives one reference and two AddRefs make three, so each release returns what is
    // left: 2, 1, then 0.
    EXPECT_EQ(r->Release(), 2u);
    EXPECT_EQ(r->Release(), 1u);
    EXPECT_EQ(r->Release(), 0u);
}
