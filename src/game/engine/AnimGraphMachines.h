// Where the running game's anim-graph state machine nodes find their behaviour state machines.
#pragma once

// Installs the source: the active world's node named like the graph node, and its state machine behaviour.
void InstallAnimGraphMachineSource();
