// The collision-event poster over the script events: own node as source, the other node as target.
#include "game/engine/CollisionEventLink.h"

#include "behaviours/BehaviourCollisionEvent.h"
#include "scripting/lua/ScriptEvents.h"
#include "world/CFEntityClass.h"

namespace
{
void CelPost(CFEntityClass* event, ActionContext* context, CFWorldNode* own, CFWorldNode* other)
{
    PostScriptEvent(event->classHash, event, context, own, other);
}
} // namespace

void InstallCollisionEventPoster()
{
    SetCollisionEventPoster(CelPost);
}
