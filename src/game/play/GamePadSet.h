// The game's pad set: four pad records, each an input map of 18 channels (16 buttons, the pointer's x
// and y) read into button bits and a pointer position once a frame. Main thread only.
#pragma once

#include <cstdint>

struct InputChannel;
struct InputMap;

constexpr int32_t kGamePadChannelCount = 18;
constexpr int32_t kGamePadPointerChannel = 16;
constexpr int32_t kGamePadCount = 4;
constexpr int32_t kGamePadNoPointer = int32_t(0x80000000u); // raw pointer before the first update

class GamePadRecord
{
  public:
    // Makes the map and its channels, each bound to its one key or button, and binds the map to the pad.
    explicit GamePadRecord(uint32_t pad);
    ~GamePadRecord();
    GamePadRecord(const GamePadRecord&) = delete;
    GamePadRecord& operator=(const GamePadRecord&) = delete;

    // Button i is set while channel i reads full scale; the pointer from channels 16 and 17.
    void Update();

    uint32_t GetBits() const { return m_bits; }
    float GetPointerX() const { return m_pointer[0]; }
    float GetPointerY() const { return m_pointer[1]; }
    int32_t GetRawPointerX() const { return m_raw[0]; }
    int32_t GetRawPointerY() const { return m_raw[1]; }
    uint32_t GetPad() const { return m_pad; }
    InputChannel* GetChannel(int32_t i) const { return m_channels[i]; }

  private:
    uint32_t m_pad;
    InputMap* m_map = nullptr;
    InputChannel* m_channels[kGamePadChannelCount] = {};
    uint32_t m_bits = 0;
    float m_pointer[2] = {};
    int32_t m_raw[2] = {kGamePadNoPointer, kGamePadNoPointer};
    int32_t m_firstPointerChannel = kGamePadPointerChannel;
};

// The channel names in creation order (index = bit number for the 16 buttons).
const char* GamePadChannelName(int32_t channel);

class GamePadSet
{
  public:
    // Made on first use; lives for the run (DestroyGamePadSet lets tests start over).
    static GamePadSet* Instance();

    // Updates every record; record 0 becomes current when none is.
    void Update();

    GamePadRecord* GetCurrent() const { return m_current; }
    GamePadRecord* GetRecord(int32_t pad) const;
    // The current record's values; 0 bits and a zero pointer without one.
    uint32_t GetBits() const;
    float GetPointerX() const;
    float GetPointerY() const;
    int32_t GetRawPointerX() const;
    int32_t GetRawPointerY() const;

    ~GamePadSet();

  private:
    GamePadSet();
    GamePadRecord* m_records[kGamePadCount] = {};
    GamePadRecord* m_current = nullptr;
};

// Deletes the pad set and its maps; the next Instance makes a new one.
void DestroyGamePadSet();
