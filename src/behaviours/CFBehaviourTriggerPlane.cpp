// The trigger plane's construction and stored form.
#include "behaviours/CFBehaviourTriggerPlane.h"

#include "kernel/services/qkLog.h"
#include "world/CFWorldNode.h"
#include "world/TokenStream.h"

CFBehaviourTriggerPlane::CFBehaviourTriggerPlane(CFWorldNode* nodeIn) : CFBehaviour(nodeIn, BK_TRIGGER)
{
    SetPhaseFlags(0x1, 0x1, nodeIn && nodeIn->data);
}

void CFBehaviourTriggerPlane::Load(TokenStream* s)
{
    width = s->ReadFloat();
    height = s->ReadFloat();
    axis = s->ReadInt();
    if (axis < 0 || axis > 2)
    {
        qkLog("CFBehaviourTriggerPlane: axis %d is not 0, 1 or 2, 0 is used\n", int(axis));
        axis = 0;
    }
}
