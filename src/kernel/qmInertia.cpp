// Inertia tensors of the simulation's shapes and the parallel-axis terms.
#include "qmInertia.h"

// Off-diagonal arguments are stored negated, so callers pass positive products of inertia; row and
// column 3 come out as the identity's.
void qmSymmetricMatrix(Matrix44& m, float xx, float yy, float zz, float xy, float xz, float yz)
{
    m = {{{xx, -xy, -xz, 0}, {-xy, yy, -yz, 0}, {-xz, -yz, zz, 0}, {0, 0, 0, 1}}};
}

void qmInertiaTensor(Matrix44& matrix, int shape, float m, float p, float q, float r, uint32_t flags)
{
    // Bit 0 swaps two diagonal moments so that the shape's own or long axis lies along Y instead
    // of its default axis.
    bool alongY = (flags & 1) != 0;
    float xx, yy, zz;
    switch (shape)
    {
    case 0:
        xx = yy = zz = 0.0001f;
        break;
    case 1:
    {
        float i = m * p * p / 12.0f;
        xx = alongY ? i : 0.0001f;
        yy = alongY ? 0.0001f : i;
        zz = i;
        break;
    }
    case 6:
    case 7:
    case 15:
    case 16:
    {
        // Example with m = 2, p = 1, q = 3: s = 1.5 + 0.5 = 2 and t = 1, so the default diagonal
        // is (2, 2, 1) and with bit 0 it is (2, 1, 2).
        float s = m * q * q / 12.0f + m * p * p / 4.0f;
        float t = m * p * p / 2.0f;
        xx = s;
        yy = alongY ? t : s;
        zz = alongY ? s : t;
        break;
    }
    case 8:
    case 9:
    {
        float a = m * (q * q + r * r) / 12.0f;
        float b = m * (p * p + r * r) / 12.0f;
        float c = m * (p * p + q * q) / 12.0f;
        xx = a;
        yy = alongY ? c : b;
        zz = alongY ? b : c;
        break;
    }
    case 10:
        xx = yy = zz = 0.4f * m * p * p;
        break;
    case 11:
    case 12:
    {
        float k = 1.3333334f * p;
        // Mass is split between the middle part (length q) and the ends (k = 4p/3) in proportion
        // to those lengths; p = 1.5 and q = 2 give each part m / 2.
        float mc = m * q / (q + k);
        float mh = m * k / (q + k);
        float o = 0.375f * p + 0.5f * q;
        float s = mc * q * q / 12.0f + mc * p * p / 4.0f + o * o * mh;
        float t = 0.4f * mh * p * p + 0.5f * mc * p * p;
        xx = s;
        yy = alongY ? t : s;
        zz = alongY ? s : t;
        break;
    }
    default:
        return;
    }
    qmSymmetricMatrix(matrix, xx, yy, zz, 0.0f, 0.0f, 0.0f);
}

void qmParallelAxisTerms(const Vec4& o, float mass, InertiaTerms& out)
{
    // Off-diagonal terms come out already negated, like the matrix entries they are added to; o =
    // (1, 2, 0) with mass 3 gives xx 12, yy 3, zz 15, xy -6.
    out.xx = mass * (o.y * o.y + o.z * o.z);
    out.yy = mass * (o.x * o.x + o.z * o.z);
    out.zz = mass * (o.x * o.x + o.y * o.y);
    out.xy = -mass * o.x * o.y;
    out.xz = -mass * o.x * o.z;
    out.yz = -mass * o.y * o.z;
}

void qmInertiaAddOffset(Matrix44& tensor, const Vec4& offset, const Matrix44& base, float mass)
{
    InertiaTerms t;
    qmParallelAxisTerms(offset, mass, t);
    // Only base's diagonal is added; its off-diagonal entries are not, and row and column 3 of
    // tensor keep their values.
    tensor.m[0][0] += base.m[0][0] + t.xx;
    tensor.m[1][1] += base.m[1][1] + t.yy;
    tensor.m[2][2] += base.m[2][2] + t.zz;
    tensor.m[0][1] += t.xy;
    tensor.m[1][0] += t.xy;
    tensor.m[0][2] += t.xz;
    tensor.m[2][0] += t.xz;
    tensor.m[1][2] += t.yz;
    tensor.m[2][1] += t.yz;
}

void qmInertiaShift(Matrix44& out, const Vec4& o, const Matrix44& source, float mass)
{
    const float v[3] = {o.x, o.y, o.z};
    const float d = o.x * o.x + o.y * o.y + o.z * o.z;
    Matrix44 r = source;
    // Adds the same terms as qmParallelAxisTerms: o = (1, 2, 0) with mass 3 gives d = 5, so [0][0]
    // gains 12 and [0][1] gains -6.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] += mass * ((i == j ? d : 0.0f) - v[i] * v[j]);
    out = r;
}
