// Until the menu module that hosts the "Transition Menus" exists, a stand-in runs the transitions of
// the Transition mode's world: it collects them, keeps the request queue and updates them each frame.
#pragma once

#include <cstdint>

class Sector;
class TransitionQueue;

namespace tarsktech::framework::transition
{
class CTransition;
}

// The transitions of a sector (nodes of "Framework_Transition" or a derived class), in node order.
int32_t CollectTransitions(Sector* sector, tarsktech::framework::transition::CTransition** out,
                           int32_t capacity);

// Installs the stand-in on the Transition mode's module hooks.
void InstallTransitionModuleStandIn();
