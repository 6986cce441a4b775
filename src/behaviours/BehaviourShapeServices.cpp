// The spline and prop answers of the stock handlers' seam.
#include "behaviours/BehaviourShapeServices.h"

#include "actor/qActorAnimate.h"
#include "behaviours/CFBehaviourProp.h"
#include "behaviours/CFBehaviourSpline.h"
#include "registry/stock/StockWorld.h"
#include "runtime/resourcesystem/CFActorResource.h"

namespace
{
// The step ahead that gives a tangent, in the units of the spline's x.

CFBehaviourSpline* AsSpline(CFBehaviour* b)
{
    return b && b->IsA(CFBehaviourSpline::ClassNameHash()) ? static_cast<CFBehaviourSpline*>(b) : nullptr;
}

CFBehaviourProp* AsProp(CFBehaviour* b)
{
    return b && b->IsA(CFBehaviourProp::ClassNameHash()) ? static_cast<CFBehaviourProp*>(b) : nullptr;
}

class SplineServices final : public StockSplineServices
{
  public:
    // The spline's own modes: 0 seconds, 1 segment thousandths, 2 thousandths of the whole time.
    void Evaluate(CFBehaviour* b, Vec4* position, float t, uint32_t mode, uint32_t loopMode,
                  Vec4* tangent) override
    {
        const CFBehaviourSpline* spline = AsSpline(b);
        if (spline && position)
            spline->Evaluate(position, nullptr, t, int32_t(mode), int32_t(loopMode), true, nullptr, tangent, false,
                             false);
    }
    float Length(CFBehaviour* b) override
    {
        const CFBehaviourSpline* spline = AsSpline(b);
        return spline ? spline->TotalLength() : 0.0f;
    }
    float DurationSeconds(CFBehaviour* b) override
    {
        const CFBehaviourSpline* spline = AsSpline(b);
        return spline ? spline->TotalTime() : 0.0f;
    }
};

class PropServices final : public StockPropServices
{
  public:
    // Animating: the actor's model instance exists and its current animation slot is in use.
    bool IsAnimating(CFBehaviour* b) override
    {
        const CFBehaviourProp* prop = AsProp(b);
        ActorInstance* instance = prop && prop->actor ? prop->actor->Instance() : nullptr;
        return instance && qActorGetSlotAnim(instance, nullptr) != 0;
    }
    // Props here play through their actor, which keeps no transition conditions.
    const char* TransitionConditionText(CFBehaviour*) override { return nullptr; }
};

SplineServices sSplineServices;
PropServices sPropServices;
} // namespace

void BehavioursInstallShapeServices()
{
    StockWorld w{};
    w.splines = &sSplineServices;
    w.props = &sPropServices;
    InstallStockWorld(w);
}
