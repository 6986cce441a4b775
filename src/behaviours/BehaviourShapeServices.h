// The stock handlers' questions about splines and props, answered by this layer's spline and prop.
#pragma once

// Installs them into the stock handlers' seam (start-up, main thread).
void BehavioursInstallShapeServices();
