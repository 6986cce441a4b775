// The game's input in its own button bits, and its service.
#include "game/play/GameInput.h"

#include <cstring>
#include <new>

#include "game/play/ButtonState.h"
#include "game/play/GameFrameListener.h"
#include "game/play/GamePadSet.h"

namespace
{
// Null until Instance first runs, and again after DestroyGameInputService.
GameInputService* g_inputService = nullptr;

// A game bit counts as held while any of its channel bits is held. Pressing START (channel 5)
// therefore sets both kGameButtonSelect and kGameButtonStart, giving 0xC000.
struct GameBitSource
{
    uint32_t gameBit;
    uint32_t channelBits; // pad-record bits (bit i = channel i)
};

// Channels 0 A, 1 B, 4 SELECT_OR_BACK, 5 START, 6-9 the arrows, 10 and 13 the shoulders.
const GameBitSource kGameBitSources[] = {
    {kGameButtonUp, 1u << 6},
    {kGameButtonDown, 1u << 7},
    {kGameButtonLeft, 1u << 8},
    {kGameButtonRight, 1u << 9},
    {kGameButtonSelect, (1u << 0) | (1u << 10) | (1u << 13) | (1u << 4) | (1u << 5)},
    {kGameButtonStart, 1u << 5},
    {kGameButtonBack, 1u << 1},
};
} // namespace

GameInput::GameInput()
{
    // Zeroing every record means the first Update sees no previous buttons, so anything already
    // held then reports as pressed.
    std::memset(m_records, 0, sizeof(m_records));
}

// Edges come from comparing with the previous update. With previous 0x400 and held 0x4400, pressed
// is 0x4000 and released is 0. Without PadButtons, held becomes 0, so whatever was held before
// reports as released.
void GameInput::Update()
{
    ControllerRecord& record = m_records[0];
    record.previous = record.held;
    record.held = 0;
    if (PadButtons* buttons = PadButtons::Instance())
    {
        for (const GameBitSource& source : kGameBitSources)
            if (buttons->State().AnyHeldOf(source.channelBits))
                record.held |= source.gameBit;
    }
    record.pressed = record.held & ~record.previous;
    record.released = record.previous & ~record.held;
}

// The controller index is ignored; the value comes from the pad set's current record, or 0 without
// a pad set.
float GameInput::GetPointerX(int32_t) const
{
    GamePadSet* set = GamePadSet::Instance();
    return set ? set->GetPointerX() : 0.0f;
}

float GameInput::GetPointerY(int32_t) const
{
    GamePadSet* set = GamePadSet::Instance();
    return set ? set->GetPointerY() : 0.0f;
}

void GameInput::GetPointer(float* out, int32_t controller) const
{
    out[0] = GetPointerX(controller);
    out[1] = GetPointerY(controller);
}

const ControllerRecord* GameInput::GetRecord(int32_t controller) const
{
    // Any index in range returns a record, but records 1 to 7 stay all zero.
    return controller >= 0 && controller < kGameControllerCount ? &m_records[controller] : nullptr;
}

GameInputService* GameInputService::Instance()
{
    // With nothrow, a failed allocation leaves this returning null and the next call tries again.
    if (!g_inputService)
        g_inputService = new (std::nothrow) GameInputService();
    return g_inputService;
}

// The input updates even with no listener, so edges stay in step. With dt of 0, only Draw runs.
void GameInputService::Update(float dt)
{
    m_input.Update();
    if (!m_listener)
        return;
    if (dt != 0.0f)
    {
        m_listener->HandleInput(&m_input);
        m_listener->Update(dt);
    }
    m_listener->Draw();
}

GameInput* GetGameInput()
{
    GameInputService* service = GameInputService::Instance();
    return service ? &service->Input() : nullptr;
}

void DestroyGameInputService()
{
    delete g_inputService;
    g_inputService = nullptr;
}
