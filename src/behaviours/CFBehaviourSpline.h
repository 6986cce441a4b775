// The spline behaviour: turns its node into a path of knots joined by straight or cubic Bezier segments,
// in the node's local space, evaluated by time, by segment parameter or by fraction of the whole, with a
// roll along the way.
#pragma once

#include "world/CFBehaviour.h"
#include "kernel/qmTypes.h"

#include <cstdint>

struct SplineKnot
{
    float x, y, z;
};

// How a segment is given: knot indices, the control points (curved) or the vector (straight), length
// and speed (units per second; its duration is length / speed), and its roll in degrees.
struct SplineSegmentDesc
{
    bool curved;
    int32_t start, end;
    Vec4 a; // straight: the vector from start to end; curved: the first control point
    Vec4 b; // curved: the second control point
    float length;
    float speed;
    float roll = 0.0f;
};

enum : int32_t
{
    SPLINE_X_TIME = 0,      // x in seconds
    SPLINE_X_PARAMETER = 1, // x / 1000 = segment index + fraction
    SPLINE_X_PER_MILLE = 2, // x / 1000 of the whole duration
    SPLINE_LOOP_PINGPONG = 0,
    SPLINE_LOOP_CLAMP = 1,
    SPLINE_LOOP_WRAP = 2,
};

constexpr int32_t kSplineWeightSteps = 200;
// The cubic Bernstein weight w (0 to 3) at t = step / 200; magnitudes below 1e-15 are 0.
float SplineWeight(int32_t w, int32_t step);

class CFBehaviourSpline : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourSpline")

  public:
    explicit CFBehaviourSpline(CFWorldNode* node);
    ~CFBehaviourSpline() override;

    // The spline record: knots and segments with their classes, then the path; a damaged record stops
    // the world with load state 2 and one log line.
    void Load(TokenStream* stream) override;
    // Stage 0: the closed flag, the kept inverse and the rolls.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    void OnTransformChanged() override { RefreshMatrices(); }
    // The local box around the knots and control points.
    int32_t GetBounds(void* box, void* radius) override;

    // Replaces the path; false (with a log line, the path left empty) when a segment names a knot
    // outside the array or has no positive duration.
    bool SetPath(const SplineKnot* knots, int32_t knotCount, const SplineSegmentDesc* segments,
                 int32_t segmentCount);

    // The point at x (xMode, loopMode as above; another loop mode leaves x unbounded), in world space
    // unless local. exact: the cubic formula rather than the weight table. outRoll in radians, outParam
    // the fraction within the segment, outTangent the step 0.003 further along the way travelled (back
    // on a ping-pong's return unless tangentOption). Answers the segment used, or -1 (writing nothing)
    // without segments or for an unknown xMode. Every out pointer may be null.
    int32_t Evaluate(Vec4* outPos, float* outRoll, float x, int32_t xMode, int32_t loopMode, bool exact,
                     float* outParam, Vec4* outTangent, bool tangentOption, bool local) const;
    int32_t Evaluate(Vec4* outPos, float x, int32_t xMode, int32_t loopMode, bool local = false) const
    {
        return Evaluate(outPos, nullptr, x, xMode, loopMode, true, nullptr, nullptr, false, local);
    }
    // The world point at path parameter p (segment index + fraction), p clamped to [0, segmentCount].
    void EvaluateAtParameter(float p, Vec4* out, bool table) const;
    // The path parameter nearest to point (flat: x and z only), or -1 without segments, outside the
    // bounds grown by the maximum distance, or farther than it. maxDistSq <= 0 means no maximum.
    float FindNearestParameter(Vec4* outPoint, const Vec4& point, bool flat, float* inOutMaxDistSq,
                               int32_t precision, float startParam) const;
    // The nearest knot's index (0 with fewer than two) and its world position.
    int32_t FindNearestKnot(Vec4* outPoint, const Vec4& point, bool flat, float* outDistSq) const;
    // Whether the point lies in the node's box grown by margin, in the node's space.
    bool IsNearBounds(const Vec4& point, float margin) const;

    virtual void ComputeRolls();
    virtual void GetKnotPosition(int32_t index, Vec4* out) const;
    virtual void GetSegmentStart(int32_t index, Vec4* out) const;
    virtual void GetSegmentEnd(int32_t index, Vec4* out) const;
    virtual void GetSegmentEnds(int32_t index, Vec4 out[2]) const;
    virtual void GetControlPoint(int32_t index, int32_t which, Vec4* out) const;
    virtual void GetControlPoints(int32_t index, Vec4 out[2]) const;
    // The node's matrix and its inverse from its transform (identity without one).
    void RefreshMatrices();

    float TotalTime() const { return totalTime; }
    float TotalLength() const { return totalLength; }
    int32_t SegmentCount() const { return segmentCount; }
    int32_t KnotCount() const { return knotCount; }
    bool closed = false;
    float headerValue = 0.0f;
    Matrix44 worldMatrix = {};
    Matrix44 worldInverse = {};
    CFEntityClass** itemClasses = nullptr; // the knots' then the segments' classes
    uint32_t* itemNames = nullptr;
    int32_t itemClassCount = 0;

    struct Segment
    {
        bool curved;
        int32_t start, end;
        Vec4 a, b;
        float length;
        float rollMiddle, rollStart, rollFirst, rollSecond, rollEnd; // degrees
        float speed;
        float duration;
    };
    const Segment* SegmentAt(int32_t i) const { return i >= 0 && i < segmentCount ? &segments[i] : nullptr; }
    Segment* SegmentAt(int32_t i) { return i >= 0 && i < segmentCount ? &segments[i] : nullptr; }

  private:
    Vec4 PointOn(const Segment& s, float o, bool exact) const;
    float RollOn(const Segment& s, float o) const;
    Vec4 ToWorld(const Vec4& local) const;
    // Segment and fraction for x; false for an unknown mode. backwards: a ping-pong on its return.
    bool Locate(float x, int32_t xMode, int32_t loopMode, int32_t* u, float* o, bool* backwards) const;
    void Clear();
    void FreeItemClasses();
    void LoadStop(TokenStream* stream, const char* reason);

    SplineKnot* knots = nullptr;
    int32_t knotCount = 0;
    Segment* segments = nullptr;
    int32_t segmentCount = 0;
    float totalTime = 0.0f;   // sum of the segments' durations
    float totalLength = 0.0f; // sum of the segments' lengths
};
