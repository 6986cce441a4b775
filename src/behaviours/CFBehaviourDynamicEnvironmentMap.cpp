// The dynamic environment map's six face cameras.
#include "behaviours/CFBehaviourDynamicEnvironmentMap.h"

#include <new>

#include "app/contexts/CFCamera.h"
#include "app/support/Ease.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

namespace
{
constexpr uint32_t EnvPhaseBits = 0x8 | 0x20;

const float kEnvFaces[6][2][3] = {
    {{-1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}},  {{0, -1, 0}, {0, 0, -1}},
    {{0, 1, 0}, {0, 0, 1}},  {{0, 0, -1}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 0}},
};
} // namespace

void CFBehaviourDynamicEnvironmentMap::FaceAxes(int32_t face, Vec4* forward, Vec4* up)
{
    const auto& f = kEnvFaces[face < 0 || face > 5 ? 0 : face];
    *forward = {f[0][0], f[0][1], f[0][2], 0};
    *up = {f[1][0], f[1][1], f[1][2], 0};
}

CFBehaviourDynamicEnvironmentMap::CFBehaviourDynamicEnvironmentMap(CFWorldNode* owner)
    : CFBehaviour(owner, BK_DYNAMIC_ENVIRONMENT_MAP)
{
    SetPhaseFlags(EnvPhaseBits, EnvPhaseBits);
    if (node && node->IsValid())
        node->FeatureFlags() = (node->FeatureFlags() | NODE_IN_VIEW) & ~uint32_t(NODE_VIEW_TESTED);
    for (int32_t i = 0; i < 6; ++i)
    {
        CFCamera* c = new (std::nothrow) CFCamera();
        if (!c)
            continue;
        c->SetFieldOfView(90.0f, 90.0f, EASE_AT_ONCE, 0.0f);
        Vec4 forward, up;
        FaceAxes(i, &forward, &up);
        Transform t;
        t.LookAt(forward, &up);
        CameraPose& pose = c->ownPose;
        pose.rotation = t.rotation;
        const Quaternion& q = pose.rotation;
        if (q.x != 0.0f || q.y != 0.0f || q.z != 0.0f)
            pose.flags |= TRANSFORM_ROTATED;
        pose.flags |= TRANSFORM_CHANGED;
        c->SetTransform(&pose);
        cameras[i] = c;
    }
}

CFBehaviourDynamicEnvironmentMap::~CFBehaviourDynamicEnvironmentMap()
{
    for (CFCamera*& c : cameras)
        if (c)
        {
            c->Release();
            c = nullptr;
        }
}

bool RegisterDynamicEnvironmentMapClass()
{
    return RegisterBehaviourClass("CFBehaviourDynamicEnvironmentMap",
                                  uint32_t(sizeof(CFBehaviourDynamicEnvironmentMap)),
                                  uint32_t(alignof(CFBehaviourDynamicEnvironmentMap)), 1,
                                  CreateBehaviourOf<CFBehaviourDynamicEnvironmentMap>) != nullptr;
}
