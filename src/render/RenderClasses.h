// Registration of the renderer's classes in the running game: the viewport manager, the prop renderer
// class and the prop renderables' factory table.
#pragma once

// After the behaviour classes (their table must exist). False when something could not be registered.
bool RegisterRenderClasses();
// The four overlay renderer classes and the overlay renderable's factory entry.
bool RegisterOverlayRendererClasses();
