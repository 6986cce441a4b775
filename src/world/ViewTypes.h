// The view records a behaviour's own visibility test is handed; the renderer owns them.
#pragma once

class CFView;          // a camera's view: planes and projection
struct ViewportRecord; // the viewport being drawn, or null
