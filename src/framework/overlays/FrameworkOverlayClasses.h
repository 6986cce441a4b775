// Registration of the framework's overlay behaviours (framework registration step "overlays").
#pragma once

// The state reporter, the player overlay and the two populator nodes.
void RegisterFrameworkOverlayClasses();
