// Binding one parameter to a world and node, chosen by the parameter's kind.
#pragma once

#include "registry/ReflectedParam.h"

class CFMode_World;
class CFWorldNode;

// detach: 0 when binding; nonzero for a detach or re-bind pass, which leaves node references,
// action lists and condition expressions alone.
void BindParamByKind(const ReflectedParam& param, CFMode_World* world, CFWorldNode* node, int detach);
