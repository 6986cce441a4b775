// The game camera.
#include "game/play/GameCamera.h"

namespace
{
// Null until SetGameCamera is called; this file stores the pointer and never deletes it.
CFCamera* g_gameCamera = nullptr;
}

void SetGameCamera(CFCamera* camera)
{
    g_gameCamera = camera;
}

CFCamera* GetGameCamera()
{
    return g_gameCamera;
}
