// The actor on a stick.
#include "game/minigames/shared/StickActor.h"

#include <new>

#include "game/play/AnswerBox.h"
#include "game/play/GameMaths.h"
#include "kernel/qmMatrix34.h"

namespace
{
// The stick's node list: 0 the prop itself, 1 "PROP00", 2 "PROP01".
constexpr int32_t kStickFirstPropNode = 1;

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
    StickActorMultiply(*out, roll, turn);
    out->m[3][0] = translation.x;
    out->m[3][1] = translation.y;
    out->m[3][2] = translation.z;
    out->m[3][3] = 1.0f;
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

bool StickActor::AttachToStick(PropInterface* model)
{
    return m_stick && model && m_stick->AttachToNode(model, kStickFirstPropNode);
}
