// The actor on a stick.
#include "game/minigames/shared/StickActor.h"

#include <new>

#include "game/play/AnswerBox.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/core/GameMaths.h"
#include "game/play/PropInterface.h"
#include "kernel/qmMatrix34.h"

namespace
{
// The stick's node list: 0 the prop itself, 1 "PROP00", 2 "PROP01".
constexpr int32_t kStickFirstPropNode = 1;

// A plain 4x4 product of a times b, built in a temporary so that out may be the same matrix as
// either input.
void StickActorMultiply(Matrix44& out, const Matrix44& a, const Matrix44& b)
{
    Matrix44 r;
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j)
        {
            float s = 0.0f;
            for (int32_t k = 0; k < 4; ++k)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    out = r;
}
} // namespace

void StickActorTransform(Matrix44* out, const Vec3& translation, float rollDegrees, float turnDegrees)
{
    Matrix44 roll;
    Matrix44 turn;
    AxisRotationDegrees(roll, 2, rollDegrees);
    AxisRotationDegrees(turn, 1, turnDegrees);
    // With row vectors the roll comes first and then the turn; after that the fourth row is
    // overwritten with the translation and a 1.
    StickActorMultiply(*out, roll, turn);
    out->m[3][0] = translation.x;
    out->m[3][1] = translation.y;
    out->m[3][2] = translation.z;
    out->m[3][3] = 1.0f;
}

Vec3 StickLanePoint(int32_t slot, float across, float height)
{
    Vec3 p = {0.0f, 0.0f, 0.0f};
    if (AnswerSlotBoard* board = AnswerSlotBoard::Instance())
        board->GetPlacement(&p, slot, 1.0f - across, height, 0.0f);
    // If the board left any component unset, the whole point falls back to the origin rather than
    // being partly set.
    if (IsUnsetFloat(p.x) || IsUnsetFloat(p.y) || IsUnsetFloat(p.z))
        p = {0.0f, 0.0f, 0.0f};
    return p;
}

void KeepStickActor(OwningArray<SceneOverlay>& actors, StickActor* actor, PropInterface* model)
{
    // The list takes the actor; when the actor is null, the model is deleted here because no actor
    // was made to carry it.
    if (actor)
        actors.PushBack(actor);
    else
        delete model;
}

bool UpdateStickActors(OwningArray<SceneOverlay>& actors, float dt, int32_t goneState)
{
    bool allGone = true;
    for (uint32_t i = 0; i < actors.Size(); ++i)
    {
        // The static cast holds only while the list has no overlay of another kind.
        StickActor* actor = static_cast<StickActor*>(actors.At(i));
        actor->Update(dt);
        // Every actor is still updated after one is found not gone, because the flag only gathers
        // the results; an empty list gives true.
        allGone = allGone && actor->GetState() == goneState;
    }
    return allGone;
}

StickActor::StickActor(int32_t index, float stateStartTime, int32_t themeValue, const char* stickModel,
                       ScreenViewInterface* scene, AnswerPropFactory* factory)
    : m_stateStartTime(stateStartTime), m_index(index),
      m_stick(new (std::nothrow) StickProp(themeValue, stickModel, scene, factory))
{
}

StickActor::~StickActor() = default;

void StickActor::ApplyStickTransform(float xOffset)
{
    if (!m_stick)
        return;
    Matrix44 m;
    const Vec3 at = {m_position.x + xOffset, m_position.y, m_position.z};
    StickActorTransform(&m, at, m_roll, m_turn);
    m_stick->SetTransform(m);
}

void StickActor::DrawStickUpTo(int32_t lastShownState)
{
    // In states past lastShownState the stick is neither placed nor shown on this call.
    if (m_state > lastShownState || !m_stick)
        return;
    ApplyStickTransform(0.0f);
    m_stick->Show();
}

bool StickActor::AttachToStick(PropInterface* model)
{
    return m_stick && model && m_stick->AttachToNode(model, kStickFirstPropNode);
}
