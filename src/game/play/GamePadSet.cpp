// The game's pad set and its records.
#include "game/play/GamePadSet.h"

#include <new>

#include "display/qdDisplayState.h"
#include "input/qiInput.h"
#include "input/qiInputCodes.h"

namespace
{
// One channel of the pad map: its label, kind and the key or button bound to it.
struct PadChannelBinding
{
    // The label given to qiCreateChannel.
    const char* name;
    // The channel kind: button or axis.
    int32_t kind;
    // The key, button or cursor code bound to the channel.
    uint32_t code;
};

// Digital channels first, the pointer after; the names are labels, the bound key decides.
const PadChannelBinding kPadChannels[kGamePadChannelCount] = {
    {"A", QI_CHANNEL_BUTTON, QI_MOUSE_LEFT},
    {"B", QI_CHANNEL_BUTTON, QI_KEY_A + 1},
    {"X", QI_CHANNEL_BUTTON, QI_KEY_A + 23},
    {"Y", QI_CHANNEL_BUTTON, QI_KEY_A + 24},
    {"SELECT_OR_BACK", QI_CHANNEL_BUTTON, QI_KEY_SPACE},
    {"START", QI_CHANNEL_BUTTON, QI_KEY_ENTER},
    {"DPAD_UP", QI_CHANNEL_BUTTON, QI_KEY_UP},
    {"DPAD_DOWN", QI_CHANNEL_BUTTON, QI_KEY_DOWN},
    {"DPAD_RIGHT", QI_CHANNEL_BUTTON, QI_KEY_LEFT},
    {"DPAD_LEFT", QI_CHANNEL_BUTTON, QI_KEY_RIGHT},
    {"L1_SHOULDER", QI_CHANNEL_BUTTON, QI_KEY_LSHIFT},
    {"L2_TRIGGER", QI_CHANNEL_BUTTON, QI_KEY_LCTRL},
    {"L3_THUMBSTICK_CLICK", QI_CHANNEL_BUTTON, QI_KEY_LALT},
    {"R1_SHOULDER", QI_CHANNEL_BUTTON, QI_KEY_RSHIFT},
    {"R2_TRIGGER", QI_CHANNEL_BUTTON, QI_KEY_RCTRL},
    {"R3_THUMBSTICK_CLICK", QI_CHANNEL_BUTTON, QI_KEY_RALT},
    {"POINTER_X", QI_CHANNEL_AXIS, QI_CURSOR_X},
    {"POINTER_Y", QI_CHANNEL_AXIS, QI_CURSOR_Y},
};

// Made lazily by Instance and cleared by DestroyGamePadSet.
GamePadSet* g_padSet = nullptr;

// A zero display size gives 0 instead of dividing by zero. A raw value of 640 on a 1280-wide
// display gives 0.5.
float Normalise(int32_t raw, uint16_t size)
{
    return size ? float(raw) / float(size) : 0.0f;
}
} // namespace

// Null outside 0..17.
const char* GamePadChannelName(int32_t channel)
{
    return channel >= 0 && channel < kGamePadChannelCount ? kPadChannels[channel].name : nullptr;
}

// If the map cannot be made, every channel stays null and Update leaves the bits at 0. A channel
// that fails stays null and is skipped.
GamePadRecord::GamePadRecord(uint32_t pad) : m_pad(pad)
{
    m_map = qiCreateMap(kGamePadChannelCount);
    if (!m_map)
        return;
    for (int32_t i = 0; i < kGamePadChannelCount; ++i)
    {
        const PadChannelBinding& binding = kPadChannels[i];
        m_channels[i] = qiCreateChannel(m_map, binding.name, binding.kind, 0, QI_FULL_SCALE, 0, 0, 1);
        if (m_channels[i])
            qiBindInput(m_channels[i], binding.code, 0);
    }
    qiSetMapPad(m_map, pad);
}

GamePadRecord::~GamePadRecord()
{
    if (m_map)
        qiDestroyMap(m_map);
}

// A button counts only when its value equals QI_FULL_SCALE exactly; partial values leave the bit
// clear. Channels 0..15 map to bits 0..15.
void GamePadRecord::Update()
{
    uint32_t bits = 0;
    for (int32_t i = 0; i < m_firstPointerChannel; ++i)
        if (m_channels[i] && m_channels[i]->value == QI_FULL_SCALE)
            bits |= 1u << i;
    m_bits = bits;
    // A missing axis channel keeps its previous raw value, which is kGamePadNoPointer before any
    // read.
    for (int32_t axis = 0; axis < 2; ++axis)
        if (InputChannel* c = m_channels[m_firstPointerChannel + axis])
            m_raw[axis] = c->value;
    m_pointer[0] = Normalise(m_raw[0], qdDisplay.width);
    m_pointer[1] = Normalise(m_raw[1], qdDisplay.height);
}

// With nothrow, a failed allocation returns null, so callers check the result.
GamePadSet* GamePadSet::Instance()
{
    if (!g_padSet)
        g_padSet = new (std::nothrow) GamePadSet();
    return g_padSet;
}

// A record whose allocation fails stays null; Update and the getters allow for that.
GamePadSet::GamePadSet()
{
    for (int32_t i = 0; i < kGamePadCount; ++i)
        m_records[i] = new (std::nothrow) GamePadRecord(uint32_t(i));
}

GamePadSet::~GamePadSet()
{
    for (GamePadRecord*& record : m_records)
    {
        delete record;
        record = nullptr;
    }
}

// The current record is chosen on the first update. If record 0 is null, the choice is retried on
// every update.
void GamePadSet::Update()
{
    for (GamePadRecord* record : m_records)
        if (record)
            record->Update();
    if (!m_current)
        m_current = m_records[0];
}

// Null outside 0..3 or for a record that was not made.
GamePadRecord* GamePadSet::GetRecord(int32_t pad) const
{
    return pad >= 0 && pad < kGamePadCount ? m_records[pad] : nullptr;
}

uint32_t GamePadSet::GetBits() const
{
    return m_current ? m_current->GetBits() : 0;
}

float GamePadSet::GetPointerX() const
{
    return m_current ? m_current->GetPointerX() : 0.0f;
}

float GamePadSet::GetPointerY() const
{
    return m_current ? m_current->GetPointerY() : 0.0f;
}

// Without a current record this gives kGamePadNoPointer, not 0.
int32_t GamePadSet::GetRawPointerX() const
{
    return m_current ? m_current->GetRawPointerX() : kGamePadNoPointer;
}

int32_t GamePadSet::GetRawPointerY() const
{
    return m_current ? m_current->GetRawPointerY() : kGamePadNoPointer;
}

// Deleting the set deletes each record, and each record destroys its own map.
void DestroyGamePadSet()
{
    delete g_padSet;
    g_padSet = nullptr;
}
