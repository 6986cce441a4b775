// The behaviour layer's side of the node layer's seam: the concrete classes world data makes.
#pragma once

// Installs the state-machine reader, the attach mark and the sprite-batch hooks into the node layer.
// Safe to call again (start-up, main thread).
void BehavioursInstallWorldSeam();
