// The game camera whose matrix the screen view copies each update; none until the game sets one.
#pragma once

class CFCamera;

// Not owned; null forgets it.
void SetGameCamera(CFCamera* camera);
CFCamera* GetGameCamera();
