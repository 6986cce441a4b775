// The game screen: the largest 16:9 play area that fits the display, the screen view every prop is
// drawn through, and the game's frame rate and frame time. One exists from its first use until
// DestroyGameScreen.
#pragma once

#include <cstdint>

#include "game/core/OwnedPtr.h"
#include "game/play/ScreenViewInterface.h"

class GameScreenInterface
{
  public:
    virtual ~GameScreenInterface() = default;
    virtual void Initialise() = 0;
    // Null when the view could not be made.
    virtual ScreenViewInterface* GetView() = 0;
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    virtual float GetAspect() const = 0;
    virtual int32_t GetFrameRate() const = 0;
    // Seconds of the engine's current frame.
    virtual float GetFrameTime() const = 0;
    // The view's Refresh, then its DrawProps.
    virtual void DrawView() = 0;
};

// The 16:9 rectangle of a display: narrower displays keep their width, others their height; the
// single-precision 16/9 is divided and multiplied in double and truncated, so a pixel can be lost.
struct PlayArea
{
    int32_t x, y, width, height;
};
PlayArea ComputePlayArea(int32_t displayWidth, int32_t displayHeight);

constexpr float kGameScreenAspect = 1.7777778f;

class GameScreen : public virtual GameScreenInterface
{
  public:
    // The display's current mode decides the play area.
    GameScreen();
    ~GameScreen() override = default;

    void Initialise() override {}
    ScreenViewInterface* GetView() override { return m_view.Get(); }
    int32_t GetWidth() const override { return m_width; }
    int32_t GetHeight() const override { return m_height; }
    float GetAspect() const override { return m_aspect; }
    int32_t GetFrameRate() const override { return 60; }
    float GetFrameTime() const override;
    void DrawView() override;

    int32_t GetColourBits() const { return m_colourBits; }
    int32_t GetDepthBits() const { return m_depthBits; }

  private:
    VirtualBaseOwningPtr<ScreenViewInterface> m_view;
    int32_t m_width = 0, m_height = 0;
    int32_t m_colourBits = 0, m_depthBits = 0;
    float m_aspect = kGameScreenAspect;
};

// Made on first use (null only when it could not be allocated).
GameScreenInterface* GetGameScreen();
// Deletes the game screen; the next GetGameScreen makes a new one.
void DestroyGameScreen();
