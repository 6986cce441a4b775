// Trigger zones (kind 47): a beam, a box, a plane or a sphere fixed to a node, each answering whether a
// world-space point lies inside it. Main thread only.
#pragma once

#include <cmath>
#include <cstdint>

#include "kernel/qmTypes.h"
#include "world/CFBehaviour.h"

struct ClassFactoryEntry;
class Transform;

enum : int32_t
{
    TRIGGER_BEAM = 0,
    TRIGGER_BOX = 1,
    TRIGGER_PLANE = 2,
    TRIGGER_SPHERE = 3,
};

// The inverse of a node's world transform, rebuilt only when the transform's parts change: zones are
// asked about many points while their nodes rarely move.
struct TriggerInverseCache
{
    uint16_t flags = 0xFFFF;
    alignas(16) unsigned char parts[48] = {}; // the position, rotation and scale the inverse was made from
    Matrix44 inverse = {};

    // The point in the transform's local space (the transform's flags choose the inverse).
    Vec4 ToLocal(const Transform& t, const Vec4& p);
};

class CFBehaviourTrigger : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourTrigger")

  public:
    CFBehaviourTrigger(CFWorldNode* node, int32_t shapeIn) : CFBehaviour(node, BK_TRIGGER), shape(shapeIn) {}
    // Whether the world point lies inside the zone; false without a node transform.
    virtual bool Contains(const Vec4& point) = 0;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;

    int32_t shape;

  protected:
    // The point in the node's local space; false without a node transform.
    bool LocalPoint(const Vec4& p, Vec4* out);
    TriggerInverseCache inverse;
};

class CFBehaviourTriggerBeam : public CFBehaviourTrigger
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourTrigger, "CFBehaviourTriggerBeam")

  public:
    explicit CFBehaviourTriggerBeam(CFWorldNode* node) : CFBehaviourTrigger(node, TRIGGER_BEAM) {}
    // Stored form: end x, y, z, radius (floats).
    void Load(TokenStream* stream) override;
    void ApplyParameters(CFEntityClass* entityClass, void* context) override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    bool Contains(const Vec4& point) override;

    Vec4 end = {0, 0, 0, 1};
    float radius = 0.0f;

  private:
    // The segment's unit direction and length, made again only when end changes.
    Vec4 axisEnd = {NAN, NAN, NAN, NAN};
    Vec4 axisUnit = {0, 0, 0, 0};
    float axisLength = 0.0f;
};

class CFBehaviourTriggerBox : public CFBehaviourTrigger
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourTrigger, "CFBehaviourTriggerBox")

  public:
    explicit CFBehaviourTriggerBox(CFWorldNode* node) : CFBehaviourTrigger(node, TRIGGER_BOX) {}
    // Stored form: min x, y, z, max x, y, z (floats).
    void Load(TokenStream* stream) override;
    void ApplyParameters(CFEntityClass* entityClass, void* context) override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    // Strictly inside on every axis: a point on a face is outside.
    bool Contains(const Vec4& point) override;

    Vec4 boxMin = {0, 0, 0, 1};
    Vec4 boxMax = {0, 0, 0, 1};
};

class CFBehaviourTriggerSphere : public CFBehaviourTrigger
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourTrigger, "CFBehaviourTriggerSphere")

  public:
    explicit CFBehaviourTriggerSphere(CFWorldNode* node) : CFBehaviourTrigger(node, TRIGGER_SPHERE) {}
    // Stored form: radius (float).
    void Load(TokenStream* stream) override;
    void ApplyParameters(CFEntityClass* entityClass, void* context) override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    // out: two Vec4 {min, max}; radius: a float. Answers 1.
    int32_t GetBounds(void* box, void* radiusOut) override;
    bool Contains(const Vec4& point) override;

    float radius = 0.0f;
};

// Up to count 32-bit words of the class's parameters in order, element by element; the number read.
uint32_t TriggerParamWords(CFEntityClass* entityClass, uint32_t* words, uint32_t count);

// Registers the beam, box and sphere (the plane registers with the other classes); false on failure.
bool RegisterTriggerBehaviourClasses();
// Installs the stock services of kind 47 (Contains, plane distance and shape) in the stock seam.
void BehavioursInstallTriggerServices();
