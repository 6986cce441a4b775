// A token that a mini-game moves about on a stick of its own: the stick prop, where the token is and
// where it heads, its index among the game's tokens, and one value the game gives it. The games supply
// how it moves and draws.
#pragma once

#include <cstdint>

#include "game/core/OwnedPtr.h"
#include "kernel/qmTypes.h"

class AnswerBox;
class AnswerPropFactory;
class ScreenViewInterface;

class StickToken
{
  public:
    // The stick prop is made now from the stick id, the view and the node name; a null factory is the
    // world's. Starts below the screen (0, -500, 0), still.
    StickToken(int32_t index, float value, const int32_t& stickId, const char* nodeName, ScreenViewInterface* view,
               AnswerPropFactory* factory = nullptr);
    virtual ~StickToken() = default;
    StickToken(const StickToken&) = delete;
    StickToken& operator=(const StickToken&) = delete;

    virtual void Update(float dt) = 0;
    virtual void Draw() = 0;

    int32_t GetIndex() const { return m_index; }
    AnswerBox* GetStick() const { return m_stick.Get(); }

  protected:
    int32_t m_state = 0;
    float m_value;
    float m_time = 0.0f;
    Vec3 m_position = {0.0f, -500.0f, 0.0f};
    Vec3 m_target = {0.0f, 0.0f, 0.0f};
    int32_t m_index;
    OwningPtr<AnswerBox> m_stick;
};
