// The game main object's hooks as the application calls them.
#pragma once

struct GameHooks;

// The korvo hooks: set-up, configuration, registration, start, stop and shut-down.
const GameHooks* GetKorvoGameHooks();
