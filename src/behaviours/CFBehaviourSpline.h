// The spline behaviour: turns its node into a path of knots joined by straight or cubic Bezier segments,
// in the node's local space, evaluated by time, by segment parameter or by fraction of the whole.
#pragma once

#include "world/CFBehaviour.h"
#include "kernel/qmTypes.h"

#include <cstdint>

struct SplineKnot
{
    float x, y, z;
};

// How a segment is given: knot indices, the control points (curved) or the vector (straight), length
// and speed (units per second; its duration is length / speed).
struct SplineSegmentDesc
{
    bool curved;
    int32_t start, end;
    Vec4 a; // straight: the vector from start to end; curved: the first control point
    Vec4 b; // curved: the second control point
    float length;
    float speed;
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

class CFBehaviourSpline : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourSpline")

  public:
    explicit CFBehaviourSpline(CFWorldNode* node);
    ~CFBehaviourSpline() override;

    // The spline record: knots and segments with their classes, then the path; a damaged record stops
    // the world with load state 2 and one log line.
    void Load(TokenStream* stream) override;

    // Replaces the path; false (with a log line, the path left empty) when a segment names a knot
    // outside the array or has no positive duration.
    bool SetPath(const SplineKnot* knots, int32_t knotCount, const SplineSegmentDesc* segments,
                 int32_t segmentCount);

    // The point at x (xMode, loopMode as above; another loop mode leaves x unbounded), moved into
    // world space by the node's transform unless local. Answers the segment used, or -1 (writing
    // nothing) without segments or for an unknown xMode.
    int32_t Evaluate(Vec4* outPos, float x, int32_t xMode, int32_t loopMode, bool local = false) const;

    float TotalTime() const { return totalTime; }
    // What the record keeps beside the path.
    float recordValue = 0.0f;
    float recordTotal = 0.0f; // the sum of length / divisor over the segments
    Matrix44 localMatrix = {};
    Matrix44 inverseMatrix = {};
    CFEntityClass** itemClasses = nullptr; // the knots' then the segments' classes
    uint32_t* itemNames = nullptr;
    int32_t itemClassCount = 0;

    float TotalLength() const { return totalLength; }
    int32_t SegmentCount() const { return segmentCount; }

  private:
    struct Segment
    {
        bool curved;
        int32_t start, end;
        Vec4 a, b;
        float duration;
    };
    Vec4 PointOn(const Segment& s, float o) const;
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
