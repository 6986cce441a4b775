// Camera records of the actor runtime: an eye source and a target (or orientation) that place the display's
// camera from vectors, actor nodes or callbacks. Main thread.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct NodeInstance;

// Source types.
enum : uint32_t
{
    QA_CAM_VECTOR = 0,    // vector and fourth value
    QA_CAM_VECTOR_AT = 1, // address of a vector, fourth value
    QA_CAM_NODE = 2,      // matrix, node and node-space point (scaled by the node's scale), fourth value
    QA_CAM_CALLBACK = 7,  // callback writing the point and the fourth value
};

using QaCameraCallback = void (*)(Vec4* point, float* fourth, uint32_t user);

struct CameraSource
{
    Vec4 vector{};                    // type 0; modes 3 and 5 keep the quaternion or the angles here
    const Vec4* vectorAt = nullptr;   // type 1; modes 4 and 6 point at the quaternion or angles
    const Matrix44* matrix = nullptr; // type 2
    const NodeInstance* node = nullptr;
    QaCameraCallback callback = nullptr; // type 7
    uint32_t user = 0;
    float fourth = 0.0f;
    uint32_t type = 0; // the eye's source type; for the second half the camera mode
};

struct CameraRecord
{
    CameraSource eye;
    CameraSource target; // modes 0, 1, 2, 7: the target source; 3 to 6: orientation data
    uint32_t flags = 0;  // 0x1 allocated by the module
    float fovH = 0.0f, fovV = 0.0f;
    float nearDistance = 0.0f, farDistance = 0.0f;
    CameraRecord* next = nullptr;
    CameraRecord* previous = nullptr;
};

// Links a record into the module's list (null: the module allocates one). Null when allocation fails.
CameraRecord* qActorCreateCamera(CameraRecord* record);
// Makes a record current; answers the previous one.
CameraRecord* qActorSetCamera(CameraRecord* record);
// Places the display's camera from the current record: 1, or 0 when there is none.
int qActorApplyCamera();
// One record, or every record for null.
void qActorDestroyCamera(CameraRecord* record);

// Packs four colour bytes into a display colour word (0xAARRGGBB).
void qColourFromBytes(uint32_t* record, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
