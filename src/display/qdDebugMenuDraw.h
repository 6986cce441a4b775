// The display side of the debug-variables menu: the 2D drawing states set up around a switched-on menu.
#pragma once

// Installs the menu's frame drawer with the kernel (display start-up or tests).
void qdInstallDebugMenuDrawer();
void qkDebugMenuBegin2D();
void qkDebugMenuEnd2D();
