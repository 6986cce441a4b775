// The big mark that tells how a question went: a tick, a cross or a time-out mark drops onto the
// answer-slot board, bounces, wobbles, rises away and then reports done; a cue plays as it lands. The
// marks are the single marker's three props, carried by the single stick of the answer object table.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"

class SoundPlayer;

// Where on the answer-slot board a row's placement lies (the board's own placement in play).
class ResultMarkerPlacement
{
  public:
    virtual ~ResultMarkerPlacement() = default;
    virtual void GetPlacement(Vec3* out, int32_t row, float across, float depth, float lift) = 0;
};

constexpr int32_t kResultTick = 0;
constexpr int32_t kResultCross = 1;
constexpr int32_t kResultTimeOut = 2;

// Landing cues.
constexpr int32_t kCueAnswerCorrect = 50;
constexpr int32_t kCueAnswerIncorrect = 52;
constexpr int32_t kCueAnswerOutOfTime = 53;

class ResultMarker
{
  public:
    // The current profile's marker, placed on that profile's answer-slot board, made on first use;
    // null for a profile outside 0..3.
    static ResultMarker* Instance();

    // Neither is owned; a null sound player means the game's.
    ResultMarker(ResultMarkerPlacement* placement, SoundPlayer* sound = nullptr);
    virtual ~ResultMarker() = default;

    virtual void OnControllerInit() {}
    virtual void OnControllerShutdown() {}
    virtual void Reset();
    virtual void OnSceneShutdown() {}
    virtual void OnSceneReset() {}
    virtual void OnSceneStop() {}
    virtual void Update(float dt);
    // The single stick at the mark's place while running, hidden otherwise.
    virtual void Draw();
    // Marks other than tick, cross and time-out show the tick; the two floats are not used.
    virtual void Show(int32_t mark, float, float);
    virtual bool IsDone() const { return !m_active; }

    // Row n + 2, tick depth t + 1.
    void SetPlacement(int32_t n, float t);
    void ResetPlacement();

    bool IsActive() const { return m_active != 0; }
    int32_t GetPhase() const { return m_phase; }
    int32_t GetMark() const { return m_mark; }
    int32_t GetRow() const { return m_row; }
    float GetDepth() const { return m_depth; }
    const Matrix44& GetTransform() const { return m_transform; }

  private:
    float TargetFraction() const { return m_mark == kResultTick ? m_depth : 1.0f; }
    Vec3 Placement(float fraction);
    void PlaceBetween(const Vec3& from, const Vec3& to, float amount);

    uint8_t m_active = 0;
    uint8_t m_started = 0;
    int32_t m_phase = 3;
    int32_t m_mark = kResultTick;
    float m_time = 0.0f;
    float m_bounce = 1.0f;
    float m_speed = 0.0f;
    float m_amount = 0.0f;
    int32_t m_row = 2;
    float m_depth = 1.0f;
    Matrix44 m_transform;
    int32_t m_soundState = 0;
    ResultMarkerPlacement* m_placement;
    SoundPlayer* m_sound;
};

// Deletes every profile's marker; the next Instance makes a new one.
void DestroyResultMarkers();
