// The link from the game input service to the play-mode controller.
#include "game/play/PlayModeControllerLink.h"

#include "game/play/PlayModeControllerInterface.h"

// The singleton is looked up on every call rather than cached, so a controller installed or
// replaced after this link was set up is reached from its next call on.
void PlayModeControllerLink::Init(GameEventQueue* queue, MusicChooser* music)
{
    if (PlayModeControllerInterface* c = GetPlayModeController())
        c->Init(queue, music);
}

void PlayModeControllerLink::HandleInput(GameInput* input)
{
    if (PlayModeControllerInterface* c = GetPlayModeController())
        c->HandleInput(input);
}

void PlayModeControllerLink::Update(float dt)
{
    if (PlayModeControllerInterface* c = GetPlayModeController())
        c->Update(dt);
}

void PlayModeControllerLink::Draw()
{
    if (PlayModeControllerInterface* c = GetPlayModeController())
        c->Draw();
}

// With no controller installed this does nothing, and the link never clears the singleton itself.
void PlayModeControllerLink::Shutdown()
{
    if (PlayModeControllerInterface* c = GetPlayModeController())
        c->Shutdown();
}
