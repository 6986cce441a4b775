// Camera records.
#include "actor/qActorCamera.h"

#include "actor/qActorNodes.h"
#include "display/qdDisplay.h"
#include "display/qdTransform.h"
#include "kernel/qmQuaternion.h"

#include <new>

namespace
{
// Keeps camera records in a module-wide doubly linked list headed by g_head, with at most one
// current record in g_current. qActorCreateCamera links a record at the head, qActorSetCamera
// picks the current one, and qActorApplyCamera reads the current record to drive the display
// camera. qActorDestroyCamera unlinks records and deletes only those the module allocated (flag
// 0x1), so caller-owned records stay alive after unlinking.
CameraRecord* g_head = nullptr;
CameraRecord* g_current = nullptr;

// A source's point and fourth value.
Vec4 Evaluate(const CameraSource& s, float* fourth)
{
    *fourth = s.fourth;
    // A type-1 source with a null pointer yields the origin with w 1. Type 2 scales the point by
    // the node's scale, then multiplies it as a row vector by the matrix, with row 3 as
    // translation. A callback may overwrite the fourth value as well as the point. Any other type
    // returns the stored vector.
    switch (s.type)
    {
    case QA_CAM_VECTOR_AT:
        return s.vectorAt ? *s.vectorAt : Vec4{0, 0, 0, 1};
    case QA_CAM_NODE:
    {
        Vec4 p = s.vector;
        if (s.node)
            p = {p.x * s.node->scale.x, p.y * s.node->scale.y, p.z * s.node->scale.z, 1.0f};
        if (s.matrix)
        {
            const Matrix44& m = *s.matrix;
            p = {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                 p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                 p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2], 1.0f};
        }
        return p;
    }
    case QA_CAM_CALLBACK:
    {
        Vec4 p{0, 0, 0, 1};
        if (s.callback)
            s.callback(&p, fourth, s.user);
        return p;
    }
    default:
        return s.vector;
    }
}
} // namespace

CameraRecord* qActorCreateCamera(CameraRecord* record)
{
    CameraRecord* r = record;
    if (!r)
    {
        r = new (std::nothrow) CameraRecord();
        if (!r)
            return nullptr;
        // Marks module ownership so that qActorDestroyCamera deletes this record; records passed
        // in by the caller never get the flag here.
        r->flags |= 0x1;
    }
    r->previous = nullptr;
    r->next = g_head;
    if (g_head)
        g_head->previous = r;
    g_head = r;
    return r;
}

CameraRecord* qActorSetCamera(CameraRecord* record)
{
    CameraRecord* previous = g_current;
    g_current = record;
    return previous;
}

int qActorApplyCamera()
{
    const CameraRecord* c = g_current;
    if (!c)
        return 0;
    const uint32_t mode = c->target.type;
    float fourth = 0.0f;
    // Modes 3 to 6 place the eye, then orient: 3 and 4 treat the data as a quaternion, 5 and 6 as
    // angles. Modes 4 and 6 read through vectorAt and fall back to vector when it is null.
    if (mode >= 3 && mode <= 6)
    {
        const Vec4 eye = Evaluate(c->eye, &fourth);
        qdSetCameraPosition(eye.x, eye.y, eye.z);
        const Vec4 data =
            (mode == 4 || mode == 6) && c->target.vectorAt ? *c->target.vectorAt : c->target.vector;
        if (mode == 3 || mode == 4)
        {
            Matrix44 m;
            qmQuatToMatrix(m, Quaternion{data.x, data.y, data.z, data.w});
            qdSetCameraRotation(m);
        }
        else
            qdSetCameraAngles(data.x, data.y, data.z, 0);
    }
    else if (mode <= 2 || mode == 7)
    {
        float targetFourth = 0.0f;
        const Vec4 target = Evaluate(c->target, &targetFourth);
        const Vec4 eye = Evaluate(c->eye, &fourth);
        qdSetCameraPosition(eye.x, eye.y, eye.z);
        qdCameraLookAt(Vec3{eye.x, eye.y, eye.z}, Vec3{target.x, target.y, target.z}, targetFourth);
    }
    const TransformState& t = qdDisplay.transforms;
    // A zero fovH or farDistance means leave the display alone; otherwise the display is only
    // called when a value differs from what it already holds.
    if (c->fovH != 0.0f && (c->fovH != t.fovH || c->fovV != t.fovV))
        qdSetFieldOfView(c->fovH, c->fovV);
    if (c->farDistance != 0.0f && (c->nearDistance != t.nearDistance || c->farDistance != t.farDistance))
        qdSetNearFar(c->nearDistance, c->farDistance);
    return 1;
}

void qActorDestroyCamera(CameraRecord* record)
{
    if (!record)
    {
        // Each call unlinks the current head, so the loop ends once the list is empty.
        while (g_head)
            qActorDestroyCamera(g_head);
        g_current = nullptr;
        return;
    }
    // A record with no previous that is not the head is not in the list, so g_head stays
    // unchanged.
    if (record->previous)
        record->previous->next = record->next;
    else if (g_head == record)
        g_head = record->next;
    if (record->next)
        record->next->previous = record->previous;
    record->next = record->previous = nullptr;
    if (g_current == record)
        g_current = nullptr;
    if (record->flags & 0x1)
        delete record;
}

void qColourFromBytes(uint32_t* record, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
    if (record)
        *record = uint32_t(alpha) << 24 | uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
}
