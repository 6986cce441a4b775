// The planar collision kit: point, segment and circle tests with the translation-and-rotation motion.
#include "physics/collision/qPlanar.h"

#include "kernel/qmVector.h"
#include "physics/collision/qCollideCommon.h"
#include "physics/dynamics/SimTunables.h"

#include <cmath>

namespace
{
using qcollide::kTolerance;
// Absolute tolerance on |(e·d)² − |e|²|d|²|, which is zero exactly when e and d are parallel. For
// example, e=(2,0) and d=(1,0.1) give 4 − 4·1.01 = −0.04, inside 0.1, so the point counts as on
// the segment. The measure grows with the fourth power of length, so the same angle passes less
// easily on long segments.
constexpr float kCollinear = 0.1f;
constexpr int kSubSteps = 15;
// Equals 1/kSubSteps, so sub-step k covers the times k/15 up to (k+1)/15.
constexpr float kSubStep = 0.06666667f;
// The inner tests must report time, point and normal, because callers rescale, carry or merge
// those three fields.
constexpr uint32_t kSubFlags = CollideTime | CollidePoint | CollideNormal;

struct V2
{
    float x, y;
};

// Reads the first two floats, so p needs at least two.
V2 Load(const float* p)
{
    return {p[0], p[1]};
}
V2 operator+(V2 a, V2 b)
{
    return {a.x + b.x, a.y + b.y};
}
V2 operator-(V2 a, V2 b)
{
    return {a.x - b.x, a.y - b.y};
}
V2 operator*(V2 a, float s)
{
    return {a.x * s, a.y * s};
}
V2 Neg(V2 a)
{
    return {-a.x, -a.y};
}
float Dot(V2 a, V2 b)
{
    return a.x * b.x + a.y * b.y;
}
float Length(V2 a)
{
    return std::sqrt(a.x * a.x + a.y * a.y);
}
bool Equal(V2 a, V2 b)
{
    return a.x == b.x && a.y == b.y;
}
// Standard rotation matrix: (1,0) turned by π/2 gives (0,1).
V2 Rotate(V2 p, float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return {p.x * c - p.y * s, p.x * s + p.y * c};
}

// The motion of the first shape, its centre resolved.
struct Motion
{
    // Null when the shape does not translate. A non-null pointer to zeros still makes the motion
    // non-static.
    const float* v;
    // Total turn over the whole motion. Times scale it linearly, so time t has turned w·t.
    float w;
    // The rotation centre: cp when given, otherwise the shape's first point.
    V2 c;
    bool Static() const { return !v && w == 0.0f; }
    bool HasVelocity() const { return v && (v[0] != 0.0f || v[1] != 0.0f); }
    V2 Velocity() const { return v ? Load(v) : V2{0.0f, 0.0f}; }
    // Rotation leaves the centre in place, so only translation moves the reference.
    V2 Reference(float time) const { return time != 0.0f && HasVelocity() ? c + Velocity() * time : c; }
};

Motion MakeMotion(const float* v, float w, const float* c, const float* first)
{
    // With no centre given, the first point of the shape is the centre, so that point does not
    // move under rotation.
    return {v, w, c ? Load(c) : Load(first)};
}

void Store(float* dst, V2 v)
{
    dst[0] = v.x;
    dst[1] = v.y;
}

V2 Normalised(V2 n, uint32_t flags)
{
    // With CollideUnnormalised the raw vector passes through, whatever its length.
    if (flags & CollideUnnormalised)
        return n;
    float in[2] = {n.x, n.y}, out[2];
    qmVec2Normalise(out, in);
    return {out[0], out[1]};
}

// Writes the fields the flags ask for; the normal normalised unless told otherwise.
void Emit(PlanarContact& r, uint32_t flags, V2 point, V2 normal, V2 reference, float time, float depth)
{
    // Fields whose flag is clear are left as they were, so callers may reuse records without
    // clearing them.
    if (flags & CollidePoint)
        Store(r.point, point);
    if (flags & CollideNormal)
        Store(r.normal, Normalised(normal, flags));
    if (flags & CollideReference)
        Store(r.reference, reference);
    if (flags & CollideTime)
        r.time = time;
    if (flags & CollideDepth)
        r.depth = depth;
}

// A contact at the start: bit 0 for a moving test, and the early return it may ask for.
bool StartContact(PlanarContact* out, const Motion& m, uint32_t flags)
{
    // A static pair touching at the start gets no bit. With CollideStopAtStart, a moving pair
    // makes the caller return 1 having written nothing but this bit.
    if (!m.Static())
    {
        out[0].status |= 1;
        if (flags & CollideStopAtStart)
            return true;
    }
    return false;
}

float Clamp1(float t)
{
    // Clamps only from above; negative times pass through.
    return t > 1.0f ? 1.0f : t;
}

// Time of a hit h of a point p moving by v alone.
float TranslationTime(V2 h, V2 p, V2 v)
{
    // Uses x unless v.x is zero, so v must not be (0,0). Example: h=(3,1), p=(1,1), v=(4,0) gives
    // 0.5.
    return v.x != 0.0f ? (h.x - p.x) / v.x : (h.y - p.y) / v.y;
}

// Time-ordered merge of one sub-test record; only hits after the start count.
void Merge(PlanarContact* out, int& count, int capacity, const PlanarContact& hit, uint32_t flags, V2 point,
           V2 normal, float time, const Motion& m, bool clearUnlessFirst)
{
    // The negated test also rejects NaN, not only zero and negative times.
    if (!(time > 0.0f))
        return;
    int at = 0;
    // Stops at the first record that is strictly later, so a hit tied with a kept one goes after
    // it.
    while (at < count && !(out[at].time > time))
        ++at;
    // A hit later than every slot in a full list is dropped.
    if (at >= capacity)
        return;
    // Saved before shifting, because the start bit belongs to whichever record ends up first.
    const uint32_t oldStatus = out[0].status;
    // When the list is full, the last record falls off. For example, with capacity 2 and times
    // {0.2, 0.6}, a hit at 0.4 overwrites 0.6 in slot 1 and the count stays 2.
    const int last = count < capacity ? count : capacity - 1;
    for (int i = last; i > at; --i)
        out[i] = out[i - 1];
    if (count < capacity)
        ++count;
    PlanarContact& r = out[at];
    uint32_t status = hit.status;
    // A new first record keeps the old start bit. Later records keep the sub-test's status unless
    // clearUnlessFirst is set, in which case it is cleared.
    if (at == 0)
        status |= oldStatus;
    else if (clearUnlessFirst)
        status = 0;
    r.status = status;
    // The merge needs the time of every record it keeps.
    r.time = time;
    // Reference is the centre at the hit time. Moving hits always report depth 0.
    Emit(r, flags & ~CollideTime, point, normal, m.Reference(time), time, 0.0f);
    if (flags & CollideTime)
        r.time = time;
}

// A point found in the first shape's start frame, moved to the contact time; a normal turned and reversed.
V2 Carry(V2 p, const Motion& m, float time)
{
    float in[2] = {p.x, p.y}, c[2] = {m.c.x, m.c.y}, out[2];
    // qPlanarMovePoint rotates about the centre first, then translates.
    qPlanarMovePoint(out, c, in, m.v, m.w, time);
    return {out[0], out[1]};
}

V2 TurnBack(V2 n, const Motion& m, float time)
{
    // The sub-test ran with the shapes' roles swapped. Its normal is turned by the angle reached
    // at that time and negated to face the first shape's way.
    return Neg(m.w != 0.0f ? Rotate(n, m.w * time) : n);
}

using TranslationTest = int (*)(const float* a, const float* b, const float* v, float w, const float* c,
                                uint32_t flags, PlanarContact* out, int capacity);

// Rotation with translation: 15 sub-steps of translation, each written into the next free record.
int SubSteps(TranslationTest test, V2 p, const float* shape, const Motion& m, uint32_t flags,
             PlanarContact* out, int capacity)
{
    // d is the point's offset from the rotation centre.
    const V2 d = p - m.c;
    const V2 v = m.Velocity();
    const float turn = m.w * kSubStep;
    V2 rotational = Rotate(d, turn) - d;
    // Exact end position of the whole motion.
    const V2 end = m.c + Rotate(d, m.w) + v;
    int count = 0;
    V2 at = p;
    for (int k = 0; k < kSubSteps && count < capacity; ++k)
    {
        // The last step runs straight to the exact end, so rounding built up over the earlier
        // steps does not shift where the motion finishes.
        const V2 step = k == kSubSteps - 1 ? end - at : rotational + v * kSubStep;
        const float from[2] = {at.x, at.y}, move[2] = {step.x, step.y};
        PlanarContact& r = out[count];
        // Each sub-step is a pure translation from the current position. It writes straight into
        // the next free record, so hits arrive already in time order. A miss leaves its slot to be
        // reused.
        if (test(from, shape, move, 0.0f, nullptr, kSubFlags, &r, 1) > 0)
        {
            // Local time rescaled to the whole motion. For example, k=3 with a local time of 0.5
            // gives 3.5/15 ≈ 0.233.
            const float time = Clamp1(float(k) * kSubStep + r.time * kSubStep);
            r.time = time;
            if (flags & CollideReference)
                Store(r.reference, m.Reference(time));
            if (flags & CollideDepth)
                r.depth = 0.0f;
            // Only the first record keeps the sub-test's status bits.
            if (count > 0)
                r.status = 0;
            ++count;
        }
        at = at + step;
        rotational = Rotate(rotational, turn);
    }
    return count;
}

V2 SegmentPerpendicular(const float* s)
{
    // Returns (dy, −dx) of the segment, not normalised. For (0,0)–(1,0) it gives (0,−1).
    return {s[3] - s[1], s[0] - s[2]};
}

// The angle of hit h about the orbit of d, turned to run clockwise when the test says so.
float OrbitAngle(V2 d, V2 h, float r2)
{
    // Angle between d and h, both of length r, via (h·d)/r². It lies only in [0, π]; the caller
    // decides the side. For example, d=(r,0) and h=(0,r) give π/2.
    return qPlanarSafeAcos(Dot(h, d) / r2);
}
} // namespace

float qPlanarSafeAcos(float x)
{
    // Clamps cosine ratios that rounding pushed past ±1, so acos never sees them and returns 0 or
    // π instead of NaN.
    if (x > 1.0f)
        return 0.0f;
    if (x < -1.0f)
        return QM_PI;
    return std::acos(x);
}

float qPlanarLineDistance(const float* s, const float* p)
{
    // Signed distance along SegmentPerpendicular(s) from the segment's first end. For s=(0,0,1,0)
    // and p=(0,2) it gives −2. A zero-length segment answers 0.
    const float ex = s[2] - s[0], ey = s[3] - s[1];
    const float length = std::sqrt(ex * ex + ey * ey);
    if (length == 0.0f)
        return 0.0f;
    return (ey * (p[0] - s[0]) + (s[0] - s[2]) * (p[1] - s[1])) / length;
}

void qPlanarMovePoint(float* out, const float* c, const float* p, const float* v, float w, float t)
{
    V2 q = Load(p);
    // Rotates first, about c by w·t, and skips rotation when c is null. Example: c=(0,0), p=(1,0),
    // w=π, t=0.5 and v=(1,0) turn to (0,1) and then move to (0.5,1).
    if (w != 0.0f && c && t != 0.0f)
        q = Load(c) + Rotate(q - Load(c), w * t);
    if (t != 0.0f && v && (v[0] != 0.0f || v[1] != 0.0f))
        q = q + Load(v) * t;
    Store(out, q);
}

bool qPlanarSegmentsCross(const float* a, const float* b)
{
    const V2 dA = {a[2] - a[0], a[3] - a[1]};
    const V2 dB = {b[2] - b[0], b[3] - b[1]};
    const V2 e = {b[0] - a[0], b[1] - a[1]};
    // Zero means parallel or collinear segments; these report no crossing, even when they overlap.
    const float den = dA.x * dB.y - dA.y * dB.x;
    if (den == 0.0f)
        return false;
    const float den2 = den * den;
    // Both parameters are multiplied by den instead of divided, so comparing them with [0, den²]
    // tests the range [0,1] whatever den's sign. Touching ends count.
    const float s = den * (dB.y * e.x - dB.x * e.y);
    const float t = den * (dA.y * e.x - dA.x * e.y);
    return s >= 0.0f && s <= den2 && t >= 0.0f && t <= den2;
}

void qPlanarContactsToContacts(ContactRecord* out, const PlanarContact* in, int n)
{
    for (int i = 0; i < n; ++i)
    {
        // Point and normal get z=0 and w=1. extra goes to reserved1.
        out[i].point = {in[i].point[0], in[i].point[1], 0.0f, 1.0f};
        out[i].normal = {in[i].normal[0], in[i].normal[1], 0.0f, 1.0f};
        out[i].time = in[i].time;
        out[i].status = in[i].status;
        out[i].depth = in[i].depth;
        out[i].reserved1 = in[i].extra;
    }
}

int qPlanarPointVsSegment(const float* point, const float* segment, const float* vp, float w, const float* cp,
                          uint32_t flags, PlanarContact* out, int capacity)
{
    const Motion m = MakeMotion(vp, w, cp, point);
    // Status cleared so the start bit and later merges begin from zero.
    out[0].status = 0;
    const V2 P = Load(point), S0 = Load(segment), S1 = Load(segment + 2);
    const V2 e = S1 - S0, d = P - S0;
    // Cheap inclusive bounding-box check before the collinearity test.
    const bool inBox = P.x >= std::fmin(S0.x, S1.x) && P.x <= std::fmax(S0.x, S1.x) &&
                       P.y >= std::fmin(S0.y, S1.y) && P.y <= std::fmax(S0.y, S1.y);
    if (inBox)
    {
        const float ed = Dot(e, d);
        if (std::fabs(ed * ed - Dot(e, e) * Dot(d, d)) <= kCollinear)
        {
            if (StartContact(out, m, flags))
                return 1;
            // The start normal is the segment's left perpendicular (−e.y, e.x), not turned against
            // the motion.
            Emit(out[0], flags, P, {-e.y, e.x}, m.c, 0.0f, 0.0f);
            return 1;
        }
    }
    if (m.Static())
        return 0;
    const V2 N = SegmentPerpendicular(segment);
    // Pure translation: the point's path becomes a segment from P to P+v, tested against the
    // segment.
    if (m.w == 0.0f)
    {
        const V2 v = m.Velocity();
        const float path[4] = {P.x, P.y, P.x + v.x, P.y + v.y};
        // With no flags only the count matters, so the result is forwarded as is.
        if (flags == 0)
            return qPlanarSegmentVsSegment(path, segment, nullptr, 0.0f, nullptr, 0, out, 1);
        PlanarContact hit;
        const int n = qPlanarSegmentVsSegment(path, segment, nullptr, 0.0f, nullptr, CollidePoint, &hit, 1);
        if (n == 0)
            return 0;
        const V2 H = Load(hit.point);
        // The normal is turned to face against the velocity, and the reference moves by the same
        // displacement as the point. Example: segment (0,0)–(0,2) gives N=(2,0); with P=(−1,1) and
        // v=(2,0), the hit is (0,1), the normal becomes −N, and the time is 1/2 = 0.5.
        Emit(out[0], flags, H, Dot(N, v) > 0.0f ? Neg(N) : N, m.c + (H - P), TranslationTime(H, P, v), 0.0f);
        return n;
    }
    // Rotation with translation is handed to SubSteps, with this function as the translation test.
    if (m.v)
        return SubSteps(qPlanarPointVsSegment, P, segment, m, flags, out, capacity);

    // Rotation alone: the orbit of the point against the segment.
    const V2 d0 = P - m.c;
    const float r = Length(d0);
    const float orbit[3] = {m.c.x, m.c.y, r};
    PlanarContact hits[2];
    // The point's orbit about the centre is a circle of radius |P−c|. Its crossings with the
    // segment are the candidate hits.
    const int n = qPlanarSegmentVsCircle(segment, orbit, nullptr, 0.0f, nullptr, CollidePoint, hits, 2);
    if (n == 0)
        return 0;
    const float r2 = r * r;
    V2 h[2] = {};
    float a[2] = {};
    for (int i = 0; i < n; ++i)
    {
        h[i] = Load(hits[i].point) - m.c;
        a[i] = OrbitAngle(d0, h[i], r2);
        // A hit within reach of the turn that lies clockwise of d0 (negative cross product d0×h)
        // is measured as 2π−a, the counter-clockwise sweep needed to reach it.
        if (a[i] * a[i] <= m.w * m.w + kTolerance && (-d0.x * h[i].y + d0.y * h[i].x) > 0.0f)
            a[i] = QM_TWO_PI - a[i];
    }
    // first is the hit reached sooner.
    int first = (n == 2 && a[1] < a[0]) ? 1 : 0;
    float step = -QM_TWO_PI;
    // For clockwise turns the angles shift to negative values, which swaps which hit comes first.
    // step then adds whole turns instead of removing them.
    if (m.w < 0.0f)
    {
        for (int i = 0; i < n; ++i)
            a[i] -= QM_TWO_PI;
        if (n == 2)
            first = 1 - first;
        step = QM_TWO_PI;
    }
    // The nearest hit lies beyond the whole turn, so there is no contact.
    if (std::fabs(a[first]) >= std::fabs(m.w) + kTolerance)
        return 0;
    const int other = 1 - first;
    auto oriented = [&](V2 hv)
    {
        // g is minus the point's rotational velocity. The normal is turned against the motion;
        // when the motion runs along the segment, the side of the line the hit lies on decides.
        const V2 g = {m.w * hv.y, -m.w * hv.x};
        const float ng = Dot(N, g);
        return (ng < -kTolerance || (std::fabs(ng) <= kTolerance && Dot(hv, N) > 0.0f)) ? Neg(N) : N;
    };
    int count = 0;
    for (int k = 0;; ++k)
    {
        // wk is the turn left after k full revolutions. Example: w=5π, a=π/2 gives times 0.1, 0.5
        // and 0.9 for k=0, 1 and 2, and the loop stops because wk=π is under 2π.
        const float wk = m.w + float(k) * step;
        PlanarContact& r1 = out[count];
        if (count > 0)
            r1.status = 0;
        Emit(r1, flags, m.c + h[first], oriented(h[first]), m.c, (a[first] - float(k) * step) / m.w, 0.0f);
        if (++count >= capacity)
            break;
        // The other hit is recorded in this revolution only while the turn left still reaches it.
        if (n == 2 && std::fabs(a[other]) < std::fabs(wk) + kTolerance)
        {
            PlanarContact& r2 = out[count];
            r2.status = 0;
            Emit(r2, flags, m.c + h[other], oriented(h[other]), m.c,
                 Clamp1((a[other] - float(k) * step) / m.w), 0.0f);
            if (++count >= capacity)
                break;
        }
        // Fewer than a full revolution is left, so no later pass can hit again.
        if (std::fabs(wk) < QM_TWO_PI)
            break;
        if (!(std::fabs(a[first]) < std::fabs(wk + step) + kTolerance))
            break;
    }
    return count;
}

int qPlanarPointVsCircle(const float* point, const float* circle, const float* vp, float w, const float* cp,
                         uint32_t flags, PlanarContact* out, int capacity)
{
    const Motion m = MakeMotion(vp, w, cp, point);
    out[0].status = 0;
    const V2 P = Load(point), M = Load(circle);
    const float R = circle[2];
    // D is the point's distance from the circle's centre.
    const float D = Length(P - M);
    const bool inverted = (flags & CollideInverted) != 0;
    // A point on the rim within kTolerance touches at the start, with the normal running from the
    // centre to the point.
    if (std::fabs(D - R) <= kTolerance)
    {
        if (StartContact(out, m, flags))
            return 1;
        Emit(out[0], flags, P, P - M, m.c, 0.0f, 0.0f);
        return 1;
    }
    // With CollideSolid, a point inside the disc (or outside it when inverted) touches at the
    // start with depth |D−R|. A point exactly at the centre uses (1,0).
    if ((flags & CollideSolid) && (D < R) != inverted)
    {
        out[0].status |= 1;
        if (flags & CollideStopAtStart)
            return 1;
        V2 n = Equal(P, M) ? V2{1.0f, 0.0f} : P - M;
        if (inverted)
            n = Neg(n);
        Emit(out[0], flags, P, n, m.c, 0.0f, std::fabs(D - R));
        return 1;
    }
    if (m.Static())
        return 0;
    if (m.w == 0.0f)
    {
        const V2 v = m.Velocity();
        const float path[4] = {P.x, P.y, P.x + v.x, P.y + v.y};
        PlanarContact hits[2];
        // Both crossings of the path with the circle come back unordered.
        int n = qPlanarSegmentVsCircle(path, circle, nullptr, 0.0f, nullptr, CollidePoint, hits, 2);
        V2 H[2];
        for (int i = 0; i < n; ++i)
            H[i] = Load(hits[i].point);
        if (n == 2)
        {
            // The crossings are ordered by distance from P along x, or along y when v.x is zero. A
            // crossing equal to P is dropped, as that contact was handled as a start contact.
            const int axis = v.x != 0.0f ? 0 : 1;
            auto along = [axis](V2 q) { return axis == 0 ? q.x : q.y; };
            if (std::fabs(along(H[1]) - along(P)) < std::fabs(along(H[0]) - along(P)))
                std::swap(H[0], H[1]);
            if (Equal(H[0], P))
            {
                H[0] = H[1];
                n = 1;
            }
        }
        int count = 0;
        for (int i = 0; i < n && count < capacity; ++i)
        {
            PlanarContact& r = out[count];
            if (count > 0)
                r.status = 0;
            const V2 normal = H[i] - M;
            // The normal runs from the circle's centre to the hit and is flipped to face against
            // the velocity. Times are clamped to 1.
            Emit(r, flags, H[i], Dot(normal, v) > 0.0f ? Neg(normal) : normal, m.c + (H[i] - P),
                 Clamp1(TranslationTime(H[i], P, v)), 0.0f);
            ++count;
        }
        return count;
    }
    if (m.v)
        return SubSteps(qPlanarPointVsCircle, P, circle, m, flags, out, capacity);

    const V2 d0 = P - m.c;
    const float r = Length(d0);
    const float orbit[3] = {m.c.x, m.c.y, r};
    PlanarContact hits[2];
    // CollideManifold makes the circle test return both crossings of the orbit with the circle.
    const int n =
        qPlanarCircleVsCircle(orbit, circle, nullptr, 0.0f, nullptr, CollidePoint | CollideManifold, hits, 2);
    if (n == 0)
        return 0;
    const float r2 = r * r;
    V2 h[2] = {};
    float a[2] = {};
    for (int i = 0; i < n; ++i)
    {
        h[i] = Load(hits[i].point) - m.c;
        a[i] = OrbitAngle(d0, h[i], r2);
        // Here every clockwise hit becomes 2π−a, without the reach check used for segments.
        if (d0.x * h[i].y - d0.y * h[i].x < 0.0f)
            a[i] = QM_TWO_PI - a[i];
    }
    int first = (n == 2 && a[1] < a[0]) ? 1 : 0;
    float step = -QM_TWO_PI;
    if (m.w < 0.0f)
    {
        for (int i = 0; i < n; ++i)
            a[i] -= QM_TWO_PI;
        if (n == 2)
            first = 1 - first;
        step = QM_TWO_PI;
    }
    // Unlike the segment case, no tolerance is added to the reach check.
    if (std::fabs(a[first]) >= std::fabs(m.w))
        return 0;
    const int other = 1 - first;
    auto oriented = [&](V2 hv)
    {
        const V2 normal = (m.c + hv) - M;
        // motion is the point's velocity w·(−h.y, h.x) about the centre. The normal from the
        // circle's centre is flipped to face against it.
        const V2 motion = {-m.w * hv.y, m.w * hv.x};
        return Dot(normal, motion) > 0.0f ? Neg(normal) : normal;
    };
    int count = 0;
    for (int k = 0;; ++k)
    {
        const float wk = m.w + float(k) * step;
        PlanarContact& r1 = out[count];
        if (count > 0)
            r1.status = 0;
        Emit(r1, flags, m.c + h[first], oriented(h[first]), m.c, Clamp1((a[first] - float(k) * step) / m.w),
             0.0f);
        if (++count >= capacity)
            break;
        if (n == 2 && std::fabs(a[other]) < std::fabs(wk))
        {
            PlanarContact& r2 = out[count];
            r2.status = 0;
            Emit(r2, flags, m.c + h[other], oriented(h[other]), m.c,
                 Clamp1((a[other] - float(k) * step) / m.w), 0.0f);
            if (++count >= capacity)
                break;
        }
        if (std::fabs(wk) < QM_TWO_PI)
            break;
        if (!(std::fabs(a[first]) < std::fabs(wk + step)))
            break;
    }
    return count;
}

int qPlanarSegmentVsSegment(const float* a, const float* b, const float* vp, float w, const float* cp,
                            uint32_t flags, PlanarContact* out, int capacity)
{
    const Motion m = MakeMotion(vp, w, cp, a);
    out[0].status = 0;
    const V2 A0 = Load(a), A1 = Load(a + 2), B0 = Load(b), B1 = Load(b + 2);
    // The segments already cross at the start.
    if (qPlanarSegmentsCross(a, b))
    {
        if (StartContact(out, m, flags))
            return 1;
        // Point, normal and depth are worked out only when one of them is asked for.
        if (flags & (CollidePoint | CollideNormal | CollideDepth))
        {
            // Distances of A's two ends from B's line. When they lie on opposite sides, the
            // crossing sits d0/(d0+d1) along A; for example, d0=1 and d1=3 put it a quarter of the
            // way.
            const float d0 = std::fabs(qPlanarLineDistance(b, a));
            const float d1 = std::fabs(qPlanarLineDistance(b, a + 2));
            V2 point;
            if (d0 >= kTolerance || d1 >= kTolerance)
                point = A0 + (A1 - A0) * (d0 / (d0 + d1));
            else
            {
                // A lies along B's line: compare along x, or y when B is vertical.
                const int axis = B0.x == B1.x ? 1 : 0;
                auto along = [axis](V2 q) { return axis == 0 ? q.x : q.y; };
                const float lo = std::fmin(along(B0), along(B1)), hi = std::fmax(along(B0), along(B1));
                const float x = along(A0);
                // A0 inside B's span is the contact. Beyond the span, the end of B on A0's side is
                // used.
                if (x >= lo && x <= hi)
                    point = A0;
                else if (x > hi)
                    point = along(B0) >= along(B1) ? B0 : B1;
                else
                    point = along(B0) <= along(B1) ? B0 : B1;
            }
            V2 normal = SegmentPerpendicular(b);
            // B's perpendicular is turned towards A's end farther from B's line. The depth is the
            // nearer end's distance.
            const V2 far = d0 <= d1 ? A1 : A0;
            if (Dot(normal, far - B0) < 0.0f)
                normal = Neg(normal);
            Emit(out[0], flags, point, normal, m.c, 0.0f, std::fmin(d0, d1));
        }
        else
            Emit(out[0], flags, A0, {0.0f, 0.0f}, m.c, 0.0f, 0.0f);
        return 1;
    }
    if (m.Static())
        return 0;

    // Moving case: A's two ends are tested against B under A's motion, and B's two ends against A
    // under the reverse motion about the same centre. This gives the same relative motion seen
    // from A.
    const float c[2] = {m.c.x, m.c.y};
    const V2 v = m.Velocity();
    const float back[2] = {-v.x, -v.y};
    const float* reverse = m.v ? back : nullptr;
    int count = 0;
    for (int i = 0; i < 4; ++i)
    {
        const bool forward = i < 2;
        const float* p = forward ? (i == 0 ? a : a + 2) : (i == 2 ? b : b + 2);
        // An end sitting on the rotation centre is tested without rotation, because turning about
        // itself leaves it in place.
        const float angle = (m.w != 0.0f && Equal(Load(p), m.c)) ? 0.0f : (forward ? m.w : -m.w);
        PlanarContact hit;
        hit.status = 0;
        if (qPlanarPointVsSegment(p, forward ? b : a, forward ? m.v : reverse, angle, c, kSubFlags, &hit,
                                  1) == 0)
            continue;
        if (forward)
            Merge(out, count, capacity, hit, flags, Load(hit.point), Load(hit.normal), hit.time, m, true);
        else
        {
            // Hits from the reversed tests are found in A's start frame. They are carried to the
            // contact time and their normals turned back.
            const float time = Clamp1(hit.time);
            Merge(out, count, capacity, hit, flags, Carry(Load(hit.point), m, time),
                  TurnBack(Load(hit.normal), m, time), time, m, true);
        }
    }
    return count;
}

int qPlanarCircleVsCircle(const float* a, const float* b, const float* vp, float w, const float* cp,
                          uint32_t flags, PlanarContact* out, int capacity)
{
    const Motion m = MakeMotion(vp, w, cp, a);
    out[0].status = 0;
    const V2 ca = Load(a), cb = Load(b);
    const float ra = a[2], rb = b[2];
    const float d = Length(ca - cb);
    // S is the sum and D the difference of the radii. The rims meet exactly when D ≤ d ≤ S.
    const float S = ra + rb, D = std::fabs(ra - rb);
    const bool inverted = (flags & CollideInverted) != 0;
    const V2 defaultNormal = {PlanarDefaultNormal[0], PlanarDefaultNormal[1]};
    if (D <= d && d <= S)
    {
        if (StartContact(out, m, flags))
            return 1;
        if (!(flags & CollideManifold))
        {
            // Coincident centres (equal radii) have no line of centres: the default direction stands in.
            const float along = (inverted && ra > rb) ? -rb : rb;
            // A single contact lies on b's rim along the line of centres. Example: ca=(3,0), ra=2,
            // cb=(0,0), rb=2 give point (2,0), normal (3,0) and depth 1.
            const V2 point = d > 0.0f ? cb + (ca - cb) * (along / d) : cb + defaultNormal * along;
            V2 normal = d == 0.0f ? defaultNormal : (inverted ? Neg(ca - cb) : ca - cb);
            Emit(out[0], flags, point, normal, m.c, 0.0f, inverted ? d - D : S - d);
            return 1;
        }
        if (d == 0.0f)
        {
            Emit(out[0], flags, ca, defaultNormal, m.c, 0.0f, S - d);
            return 1;
        }
        // The tangent cases give one point: outer tangency, a inside b, and b inside a, where the
        // point lies on b's rim away from ca.
        if (d == S)
        {
            Emit(out[0], flags, cb + (ca - cb) * (rb / d), ca - cb, m.c, 0.0f, S - d);
            return 1;
        }
        if (d == rb - ra)
        {
            Emit(out[0], flags, cb + (ca - cb) * (rb / d), cb - ca, m.c, 0.0f, S - d);
            return 1;
        }
        if (d == ra - rb)
        {
            Emit(out[0], flags, cb - (ca - cb) * (rb / d), cb - ca, m.c, 0.0f, S - d);
            return 1;
        }
        // alpha is the angle at cb between ca and each crossing, by the law of cosines. beta is
        // the direction of ca−cb written as (−sin β, cos β). Example: cb=(0,0), rb=2, ca=(0,2),
        // ra=2 give α=π/3 and β=0, so the points are (−√3,1) and (√3,1).
        const float alpha = qPlanarSafeAcos((rb * rb + d * d - ra * ra) / (2.0f * rb * d));
        float beta = qPlanarSafeAcos((ca.y - cb.y) / d);
        if (ca.x - cb.x > 0.0f)
            beta = QM_TWO_PI - beta;
        V2 normal = d <= 0.0f ? defaultNormal : (ca - cb) * (1.0f / d);
        // The normal points inward when a's centre is inside b.
        if (d < rb)
            normal = Neg(normal);
        Emit(out[0], flags, cb + V2{-std::sin(beta + alpha), std::cos(beta + alpha)} * rb, normal, m.c, 0.0f,
             S - d);
        // A capacity of 1 keeps only the first crossing.
        if (capacity < 2)
            return 1;
        out[1].status = 0;
        Emit(out[1], flags, cb + V2{-std::sin(beta - alpha), std::cos(beta - alpha)} * rb, normal, m.c, 0.0f,
             S - d);
        return 2;
    }
    if (flags & CollideSolid)
    {
        bool touching;
        float depth;
        if (!inverted)
        {
            // Not inverted: one circle lies wholly inside the other. Inverted: a lies wholly
            // outside b, and depth is d−D.
            touching = d < rb - ra || d < ra - rb;
            depth = S - d;
        }
        else
        {
            touching = d > S;
            depth = d - D;
        }
        if (touching)
        {
            if (StartContact(out, m, flags))
                return 1;
            V2 normal = d == 0.0f ? defaultNormal : (inverted ? Neg(ca - cb) : ca - cb);
            Emit(out[0], flags, ca, normal, m.c, 0.0f, depth);
            return 1;
        }
    }
    if (m.Static())
        return 0;
    const float c[2] = {m.c.x, m.c.y};
    // The rim point of A facing B (towards b, or away from it inside a ring), from the hit of the centre.
    auto rimPoint = [&](const PlanarContact& r, bool towards)
    {
        const V2 unit = Normalised(Load(r.normal), 0);
        const V2 p = Load(r.point);
        const float sign = (Dot(unit, cb - p) > 0.0f) == towards ? 1.0f : -1.0f;
        return p + unit * (ra * sign);
    };
    if (!inverted)
    {
        // Grows b by ra, so sweeping a's centre as a point against the grown circle finds when the
        // rims touch. CollideNormal is forced so rimPoint has a direction.
        const float grown[3] = {cb.x, cb.y, S};
        const int n = qPlanarPointVsCircle(a, grown, m.v, m.w, c, flags | CollideNormal, out, capacity);
        if (flags & CollidePoint)
            for (int i = 0; i < n; ++i)
                Store(out[i].point, rimPoint(out[i], true));
        return n;
    }
    int count = 0;
    PlanarContact temp[8];
    // Sub-results go through an 8-record buffer, so at most 8 hits are read from each ring.
    const int room = capacity < 8 ? capacity : 8;
    const uint32_t subFlags = flags | CollideNormal | CollideTime;
    if (rb > ra)
    {
        // a inside a larger hollow b: a's centre reaching the ring of radius rb−ra is a's rim
        // touching b's rim from inside.
        const float ring[3] = {cb.x, cb.y, rb - ra};
        const int n = qPlanarPointVsCircle(a, ring, m.v, m.w, c, subFlags, temp, room);
        // A start contact from the ring test is kept as the first record.
        if (n > 0 && (temp[0].status & 1))
        {
            out[0] = temp[0];
            count = 1;
        }
        for (int i = 0; i < n; ++i)
            if (temp[i].time > 0.0f)
            {
                const V2 unit = Normalised(Load(temp[i].normal), 0);
                const V2 p = Load(temp[i].point);
                const float sign = Dot(unit, p - cb) >= 0.0f ? 1.0f : -1.0f; // away from b
                Merge(out, count, capacity, temp[i], flags, p + unit * (ra * sign), Load(temp[i].normal),
                      temp[i].time, m, false);
            }
    }
    if (ra > rb)
    {
        // b smaller than a: a's centre on the ring of radius ra−rb puts b touching a's rim from
        // inside. The point is moved back by ra along the normal.
        const float ring[3] = {cb.x, cb.y, ra - rb};
        const int n = qPlanarPointVsCircle(a, ring, m.v, m.w, c, subFlags, temp, room);
        for (int i = 0; i < n; ++i)
            if (temp[i].time > 0.0f)
            {
                const V2 unit = Normalised(Load(temp[i].normal), 0);
                Merge(out, count, capacity, temp[i], flags, Load(temp[i].point) - unit * ra,
                      Load(temp[i].normal), temp[i].time, m, false);
            }
    }
    return count;
}

int qPlanarSegmentVsCircle(const float* seg, const float* circle, const float* vp, float w, const float* cp,
                           uint32_t flags, PlanarContact* out, int capacity)
{
    const Motion m = MakeMotion(vp, w, cp, seg);
    out[0].status = 0;
    const V2 A0 = Load(seg), A1 = Load(seg + 2), M = Load(circle);
    const float r = circle[2];
    const V2 e = A1 - A0;
    const float L = Length(e);
    // A segment of zero length has no line: its normal and direction stay zero.
    const V2 n = L > 0.0f ? V2{e.y / L, -e.x / L} : V2{0.0f, 0.0f};
    const V2 u = L > 0.0f ? e * (1.0f / L) : V2{0.0f, 0.0f};
    // Signed distance of the centre from the segment's line along n.
    const float s = Dot(M - A0, n);
    const float D0 = Dot(M - A0, M - A0), D1 = Dot(M - A1, M - A1);
    float dist;
    // dist is the distance from the centre to the segment: to an end when the centre projects
    // beyond it, otherwise to the line.
    if (Dot(e, M - A0) < 0.0f)
        dist = std::sqrt(D0);
    else if (Dot(e, M - A1) > 0.0f)
        dist = std::sqrt(D1);
    else
        dist = std::fabs(s);
    const bool inverted = (flags & CollideInverted) != 0;
    // When inverted, depth is measured from the segment's farther end.
    const float depth = inverted ? std::fabs(std::sqrt(std::fmax(D0, D1)) - r) : std::fabs(dist - r);
    // The rim is crossed when the segment comes within r and at least one end lies on or outside
    // the circle. Both ends inside means no crossing.
    if (std::fabs(s) <= r && dist <= r && (r * r <= D0 || r * r <= D1))
    {
        // F is the foot of the perpendicular and h the half chord. Example: A=(−3,0)–(3,0) with
        // circle (0,1) and r=2 gives s=−1, F=(0,0), h=√3, so the points are (±√3,0).
        const V2 F = M - n * s;
        const float h = std::sqrt(r * r - s * s);
        V2 points[2] = {F + u * h, F - u * h};
        const int candidates = h == 0.0f ? 1 : 2;
        // Candidates outside the segment's box, padded by kTolerance, are discarded.
        const float lox = std::fmin(A0.x, A1.x) - kTolerance, hix = std::fmax(A0.x, A1.x) + kTolerance;
        const float loy = std::fmin(A0.y, A1.y) - kTolerance, hiy = std::fmax(A0.y, A1.y) + kTolerance;
        int count = 0;
        for (int i = 0; i < candidates && count < capacity; ++i)
        {
            const V2 p = points[i];
            if (!(p.x >= lox && p.x <= hix && p.y >= loy && p.y <= hiy))
                continue;
            if (count == 0)
            {
                if (StartContact(out, m, flags))
                    return 1;
            }
            else
                out[count].status = 0;
            V2 normal = p - M;
            // Points on the rim are distance r from the centre, so dividing by r gives a unit
            // normal. CollideUnnormalised then stops Emit normalising again.
            if (!(flags & CollideUnnormalised))
                normal = normal * (1.0f / r);
            if (inverted)
                normal = Neg(normal);
            Emit(out[count], flags | CollideUnnormalised, p, normal, m.c, 0.0f, depth);
            ++count;
        }
        return count;
    }
    // With CollideSolid, the test is whether the first end lies inside (or outside, when
    // inverted). The contact is the segment's midpoint.
    if ((flags & CollideSolid) && (D0 < r * r) != inverted)
    {
        if (StartContact(out, m, flags))
            return 1;
        const V2 mid = (A0 + A1) * 0.5f;
        V2 normal = Equal(mid, M) ? V2{PlanarDefaultNormal[0], PlanarDefaultNormal[1]} : mid - M;
        if (inverted && !Equal(mid, M))
            normal = Neg(normal);
        Emit(out[0], flags, mid, normal, m.c, 0.0f, depth);
        return 1;
    }
    if (m.Static())
        return 0;

    const float c[2] = {m.c.x, m.c.y};
    int count = 0;
    // First both ends of the segment are tested against the circle under the motion.
    for (int i = 0; i < 2; ++i)
    {
        const float* p = i == 0 ? seg : seg + 2;
        const float angle = Equal(Load(p), m.c) ? 0.0f : m.w;
        PlanarContact hit;
        hit.status = 0;
        if (qPlanarPointVsCircle(p, circle, m.v, angle, c, kSubFlags, &hit, 1))
            Merge(out, count, capacity, hit, flags, Load(hit.point), Load(hit.normal), hit.time, m, false);
    }
    const V2 v = m.Velocity();
    const float back[2] = {-v.x, -v.y};
    // Then the circle's centre is tested against the segment shifted by ±r along n under the
    // reverse motion. This catches the circle meeting the segment's interior, and the hits are
    // moved back by the shift and carried forward.
    for (int side = 0; side < 2; ++side)
    {
        const V2 push = n * (side == 0 ? r : -r);
        const float pushed[4] = {A0.x + push.x, A0.y + push.y, A1.x + push.x, A1.y + push.y};
        PlanarContact hit;
        hit.status = 0;
        if (qPlanarPointVsSegment(circle, pushed, m.v ? back : nullptr, -m.w, c, kSubFlags, &hit, 1) == 0)
            continue;
        const V2 onA = Load(hit.point) - push;
        Merge(out, count, capacity, hit, flags, Carry(onA, m, hit.time),
              TurnBack(Load(hit.normal), m, hit.time), hit.time, m, false);
    }
    return count;
}

int qPlanarCircleVsSegment(const float* circle, const float* seg, const float* vp, float w, const float* cp,
                           uint32_t flags, PlanarContact* out, int capacity)
{
    const Motion m = MakeMotion(vp, w, cp, circle);
    out[0].status = 0;
    const V2 M = Load(circle), B0 = Load(seg), B1 = Load(seg + 2);
    const float r = circle[2];
    const V2 e = B1 - B0;
    const bool inverted = (flags & CollideInverted) != 0;
    const float c[2] = {m.c.x, m.c.y};
    if (flags & CollideManifold)
    {
        // Manifold: the crossing points come from a static segment-circle test, and their normals
        // are then replaced.
        const int n = qPlanarSegmentVsCircle(seg, circle, nullptr, 0.0f, nullptr, flags, out, capacity);
        if (n > 0)
        {
            if (StartContact(out, m, flags))
                return 1;
            V2 normal;
            // The normal runs from the nearer end when the centre lies beyond it, otherwise along
            // the perpendicular facing the centre.
            if (Dot(M - B0, e) < 0.0f)
                normal = M - B0;
            else if (Dot(M - B1, e) > 0.0f)
                normal = M - B1;
            else
            {
                normal = {e.y, -e.x};
                if (Dot(normal, M - B0) < 0.0f)
                    normal = Neg(normal);
            }
            if (inverted)
                normal = Neg(normal);
            for (int i = 0; i < n; ++i)
            {
                if (flags & CollideNormal)
                    Store(out[i].normal, Normalised(normal, flags));
                if (flags & CollideReference)
                    Store(out[i].reference, m.c);
                if (flags & CollideTime)
                    out[i].time = 0.0f;
            }
            return n;
        }
    }
    else
    {
        const float length = Length(e);
        if (length > 0.0f)
        {
            const V2 u = e * (1.0f / length);
            const V2 p = {u.y, -u.x};
            // s is the centre's signed offset across the segment and t its position along it. Only
            // centres within r of the segment's slab or its end caps go further.
            const float s = Dot(M - B0, p), t = Dot(M - B0, u);
            if (std::fabs(s) <= r && -r <= t && t <= length + r)
            {
                bool hit = true;
                V2 point, normal;
                float depth;
                if (t < 0.0f || t > length)
                {
                    const V2 end = t < 0.0f ? B0 : B1;
                    const float de = Length(M - end);
                    // Beyond the ends, the contact needs the end within r.
                    hit = de <= r;
                    // A centre exactly on the end has no direction: the default one stands in.
                    normal = de > 0.0f ? (M - end) * (1.0f / de)
                                       : V2{PlanarDefaultNormal[0], PlanarDefaultNormal[1]};
                    if (inverted)
                        normal = Neg(normal);
                    point = end;
                    depth = r - de;
                }
                else
                {
                    // The normal faces the centre's side, flipped when inverted. Example: segment
                    // (0,0)–(4,0) with circle (1,−0.5) and r=1 gives s=0.5, point (1,0), normal
                    // (0,−1) and depth 0.5.
                    normal = ((s < 0.0f) != inverted) ? Neg(p) : p;
                    point = M - p * s;
                    depth = r - std::fabs(s);
                }
                if (hit)
                {
                    if (StartContact(out, m, flags))
                        return 1;
                    Emit(out[0], flags, point, normal, m.c, 0.0f, depth);
                    return 1;
                }
            }
        }
    }
    if (m.Static())
        return 0;
    const V2 v = m.Velocity();
    const float back[2] = {-v.x, -v.y};
    PlanarContact temp[8];
    const int room = capacity < 8 ? capacity : 8;
    // The segment is swept against the circle under the reverse motion, then each hit is carried
    // to the circle's frame at its time.
    const int n = qPlanarSegmentVsCircle(seg, circle, m.v ? back : nullptr, -m.w, c, kSubFlags, temp, room);
    for (int i = 0; i < n; ++i)
    {
        const float time = temp[i].time;
        // Only the first record takes the sub-test's status; later ones are cleared.
        if (i > 0)
            out[i].status = 0;
        else
            out[0].status = temp[0].status;
        Emit(out[i], flags, Carry(Load(temp[i].point), m, time), TurnBack(Load(temp[i].normal), m, time),
             m.Reference(time), time, 0.0f);
    }
    return n;
}
