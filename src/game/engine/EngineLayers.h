// The engine layers above the application core, as the application drives them.
#pragma once

struct EngineLayerHooks;

const EngineLayerHooks* GetEngineLayerHooks();
