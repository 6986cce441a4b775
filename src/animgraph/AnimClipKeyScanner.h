// The clip kind's key scanner: the action keys a playing clip node crossed in a step become clip event
// entries of the run context's lists.
#pragma once

#include <cstdint>

struct AnimRunContext;

// The action class and event name of a key's action text "<class> <event name>": the class's name hash
// (0 for empty text) and the name after the class and its blanks (empty when none).
uint32_t ClipKeyAction(const char* text, const char** eventName);
// Every clip node of the clip-sampler pass that advanced since its last scan adds the action keys (kind 1)
// its clip crossed, in clip order, while the list holds fewer than 32.
void CollectClipKeys(AnimRunContext& run, float step);
