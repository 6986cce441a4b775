// The five level phases.
#include "game/flow/LevelPhases.h"

#include "framework/events/EventChannel.h"
#include "framework/events/FrameworkChannels.h"
#include "game/core/GameEventIds.h"
#include "game/engine/GameFrameworkEvents.h"
#include "game/flow/GameSession.h"
#include "game/core/GameState.h"
#include "game/play/GameComponent.h"
#include "game/play/GameEventQueue.h"
#include "game/play/SectorHost.h"

namespace
{
bool WasRaised(GameEventQueue* events, const SequenceId& id)
{
    return events && events->Previous().Contains(id);
}

GameSession* Session()
{
    return GameSession::Instance();
}
} // namespace

void IntroPhase::Enter()
{
    if (!m_events.Get())
        return;
    // The invalid id is ignored by the queue: nothing is raised on the first question.
    m_events->Raise(GameState::Instance()->GetQuestionCounter() != 0 ? GameEvent_StageToManCamera
                                                                      : kInvalidSequenceId);
}

int32_t IntroPhase::Update(float)
{
    if (WasRaised(m_events.Get(), GameEvent_StartMiniGame))
        return 1;
    // The level's target page, whose "Go" starts the game, is asked for every frame until the menus show
    // it (the game is held while they do): also after a page left without "Go".
    if (const int32_t page = LevelIntroPageId(GameState::Instance()->GetPlayMode()))
        PostIfChannel(GameChannel, MakeGameLevelPageRequest(page));
    return 0;
}

void LevelLoadPhase::Enter()
{
    if (SectorHost* host = GetSectorHost())
        host->AcquireGameSector(GameState::Instance()->GetCurrentGameId());
}

int32_t LevelLoadPhase::Update(float)
{
    return WasRaised(m_events.Get(), GameEvent_LevelReady) ? 1 : 0;
}

void MiniGamePhase::Enter()
{
    GameSession* session = Session();
    m_component.Set(session ? session->GetMiniGame(-1) : nullptr);
    if (m_component.Get())
        m_component->Activate();
}

void MiniGamePhase::Exit()
{
    if (!m_component.Get())
        return;
    m_component->Shutdown();
    m_component.Release();
}

void MiniGamePhase::Reset()
{
    if (m_component.Get())
        m_component->Reset();
    if (m_events.Get() && !m_events->IsRaised(GameEvent_MiniGameRunning))
        m_events->Raise(GameEvent_MiniGameRunning);
}

void MiniGamePhase::Stop()
{
    if (m_component.Get())
        m_component->Stop();
}

void MiniGamePhase::HandleInput()
{
    if (m_component.Get())
        m_component->HandleInput();
}

int32_t MiniGamePhase::Update(float dt)
{
    return m_component.Get() ? m_component->Update(dt) : 1;
}

void MiniGamePhase::Draw()
{
    if (m_component.Get())
        m_component->Draw();
}

void GameEndPhase::Enter()
{
    if (m_events.Get() && GameState::Instance()->GetActivePlayerIndex() == 0)
        m_events->Raise(GameEvent_GameEnded);
}

// The fixed phase is never switched to by a flow; it still checks for an empty session, so a stray
// switch cannot call through null.
void FixedGamePhase::Enter()
{
    GameSession* session = Session();
    m_component = session ? session->FindMiniGame(1) : nullptr;
    if (m_component)
        m_component->Activate();
}

void FixedGamePhase::Exit()
{
    if (m_component)
        m_component->Shutdown();
    m_component = nullptr;
}

void FixedGamePhase::Reset()
{
    if (m_component)
        m_component->Reset();
}

void FixedGamePhase::Stop()
{
    if (m_component)
        m_component->Stop();
}

void FixedGamePhase::HandleInput()
{
    if (m_component)
        m_component->HandleInput();
}

int32_t FixedGamePhase::Update(float dt)
{
    return m_component ? m_component->Update(dt) : 0;
}

void FixedGamePhase::Draw()
{
    if (m_component)
        m_component->Draw();
}
