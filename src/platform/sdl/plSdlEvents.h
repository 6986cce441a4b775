// Hooks that see every raw SDL event the message pump takes, before it is translated.
#pragma once

union SDL_Event;

using plSdlEventHook = void (*)(const SDL_Event* event, void* user);

// Hooks run on the main thread, in the order added. Adding the same pair twice adds it once.
void plSdlAddEventHook(plSdlEventHook hook, void* user);
void plSdlRemoveEventHook(plSdlEventHook hook, void* user);
