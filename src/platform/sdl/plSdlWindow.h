// The SDL window behind the application window, for other host-layer backends.
#pragma once

struct SDL_Window;

// The main window, created with SDL_WINDOW_OPENGL and OpenGL 3.3 core attributes,
// or null when there is none (before creation, after destruction, or no display).
// Main thread only.
SDL_Window* plSdlGetWindow();
