// The reference-point behaviour and its registration.
#include "behaviours/CFBehaviourRefPoint.h"

#include "world/BehaviourKinds.h"

CFBehaviourRefPoint::CFBehaviourRefPoint(CFWorldNode* node) : CFBehaviour(node, BK_REF_POINT) {}

ClassFactoryEntry* RegisterRefPointBehaviourClass()
{
    return RegisterBehaviourClass("CFBehaviourRefPoint", uint32_t(sizeof(CFBehaviourRefPoint)),
                                  uint32_t(alignof(CFBehaviourRefPoint)), 1,
                                  CreateBehaviourOf<CFBehaviourRefPoint>);
}
