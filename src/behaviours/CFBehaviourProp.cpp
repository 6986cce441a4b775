// The prop behaviour's construction.
#include "behaviours/CFBehaviourProp.h"

CFBehaviourProp::CFBehaviourProp(CFWorldNode* owner) : CFBehaviour(owner, 28) {}
