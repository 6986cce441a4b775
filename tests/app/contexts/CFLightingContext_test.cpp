// Lighting contexts: lights switched with the current context, the ambient transition, removal.
#include "app/contexts/CFLightingContext.h"

#include "actor/qActorLights.h"
#include "app/support/Ease.h"

namespace
{
bool LightOn(const ContextLight* l)
{
    return l && l->light && (l->light->flags & QA_LF_ENABLED) != 0;
}
} // namespace

TEST(CFLightingContext, LightsFollowTheCurrentContext)
{
    qActorResetLights();
    CFLightingContext* a = new CFLightingContext();
    CFLightingContext* b = new CFLightingContext();
    ContextLight* lamp = a->AddLight(nullptr, CONTEXT_LIGHT_ENABLED, 0);
    ContextLight* spare = a->AddLight(nullptr, 0, 0);
    ASSERT_NE(lamp->light, nullptr);
    EXPECT_FALSE(LightOn(lamp)); // not current yet
    a->Apply();
    EXPECT_EQ(CurrentLightingContext, a);
    EXPECT_TRUE(LightOn(lamp));
    EXPECT_FALSE(LightOn(spare));
    a->SetLightEnabled(spare, 1);
    EXPECT_TRUE(LightOn(spare));
    b->Apply(); // the previous current one is switched off
    EXPECT_EQ(CurrentLightingContext, b);
    EXPECT_EQ(a->current, 0);
    EXPECT_FALSE(LightOn(lamp));
    a->Apply();
    a->DisableAllLights();
    EXPECT_FALSE(LightOn(lamp));
    EXPECT_EQ(a->enabledLights.next, &a->enabledLights);
    // A shared light: two references, gone with the last.
    lamp->refCount++;
    a->RemoveLight(lamp);
    EXPECT_EQ(lamp->owner, nullptr);
    EXPECT_EQ(a->ReleaseLight(lamp), 1);
    delete lamp;
    b->Release();
    a->Release();
    EXPECT_EQ(CurrentLightingContext, nullptr);
}

TEST(CFLightingContext, AmbientTransitionInSteps)
{
    CFLightingContext c;
    EXPECT_EQ(c.ambient[0], 100.0f);
    c.SetAmbient(0.0f, 50.0f, 120.0f, EASE_LINEAR, 10.0f);
    c.Update(5.0f);
    EXPECT_FLOAT_EQ(c.ambient[0], 50.0f);
    EXPECT_FLOAT_EQ(c.ambient[1], 75.0f);
    c.Update(5.0f);
    EXPECT_EQ(c.ambient[2], 120.0f);
    EXPECT_EQ(c.ambientCurve, EASE_NONE);
    c.Apply();
    c.SetAmbient(1.0f, 2.0f, 3.0f, EASE_AT_ONCE, 10.0f);
    c.Apply(); // already current: only the ambient colour is refreshed
    EXPECT_EQ(c.ambient[2], 3.0f);
    c.Deactivate();
}
