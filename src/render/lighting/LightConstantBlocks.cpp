// Light constant blocks.
#include "render/lighting/LightConstantBlocks.h"

#include <cmath>
#include <cstring>

#include "kernel/qmMatrix.h"
#include "render/RenderLayer.h"
#include "render/lighting/LightObjects.h"

namespace tarsktech::lighting
{
namespace
{
Matrix44 LightIdentity()
{
    Matrix44 m = {};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

// a x b for row vectors: a point meets a first.
Matrix44 LightProduct(const Matrix44& a, const Matrix44& b)
{
    // Entry (i, j) is row i of a dotted with column j of b, so for row vectors p * (a * b) applies
    // a first.
    Matrix44 r = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] =
                a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

// The same with both taken as affine (fourth column 0, 0, 0, 1).
Matrix44 LightAffineProduct(const Matrix44& a, const Matrix44& b)
{
    Matrix44 r = {};
    for (int i = 0; i < 4; ++i)
    {
        // Only three columns are computed; row 3 adds b's translation, so r's translation is a's
        // translation through b's 3x3 plus b's own.
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                        (i == 3 ? b.m[3][j] : 0.0f);
        // The fourth column is forced to (0, 0, 0, 1) whatever the inputs' fourth columns hold.
        r.m[i][3] = i == 3 ? 1.0f : 0.0f;
    }
    return r;
}

void LightViewPoint(const Vec3& p, const Matrix44& v, float out[3])
{
    // The fourth row of v adds the view translation to the point.
    for (int k = 0; k < 3; ++k)
        out[k] = p.x * v.m[0][k] + p.y * v.m[1][k] + p.z * v.m[2][k] + v.m[3][k];
}

void LightViewDirection(const Vec3& d, const Matrix44& v, float out[3])
{
    // Directions skip v's fourth row, so the view translation does not move them.
    for (int k = 0; k < 3; ++k)
        out[k] = d.x * v.m[0][k] + d.y * v.m[1][k] + d.z * v.m[2][k];
}

// The light's rotation: its transform's rows made unit, no translation.
Matrix44 LightRotation(const LightRenderObject& light)
{
    Matrix44 r = LightIdentity();
    // Each axis is scaled to unit length on its own; the axes are not made perpendicular to each
    // other.
    for (int i = 0; i < 3; ++i)
    {
        const float* row = light.transform.m[i];
        const float len = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
        if (len <= QM_SMALL)
            continue; // an unset transform keeps the identity axis
        for (int k = 0; k < 3; ++k)
            r.m[i][k] = row[k] / len;
    }
    return r;
}

void LightColourRow(const LightRenderObject& light, float row[4])
{
    // Alpha sits in the top byte, then red, green and blue. Example: 0x80FF8000 with intensity 2
    // gives (2, 1.004, 0, 0.502); alpha is not scaled by the intensity.
    const uint32_t c = light.colour;
    row[0] = float((c >> 16) & 0xFF) / 255.0f * light.intensity;
    row[1] = float((c >> 8) & 0xFF) / 255.0f * light.intensity;
    row[2] = float(c & 0xFF) / 255.0f * light.intensity;
    row[3] = float(c >> 24) / 255.0f;
}

void LightMatrixRows(const Matrix44& m, float (*rows)[4])
{
    // 64 bytes are the sixteen floats of a Matrix44, so rows must have four free rows from where
    // it points.
    std::memcpy(rows, &m.m[0][0], 64);
}

// Position in view space, then w.
void LightPositionRow(const LightRenderObject& light, const LightCamera& camera, float w, float row[4])
{
    LightViewPoint(light.position, camera.view, row);
    row[3] = w;
}

// Minus the light's z axis in view space, then w.
void LightAxisRow(const LightRenderObject& light, const LightCamera& camera, float w, float row[4])
{
    const Vec3 z = LightConstantBlocks::LightAxisZ(light);
    // The negated axis is transformed as a direction, so it carries no view translation.
    LightViewDirection({-z.x, -z.y, -z.z}, camera.view, row);
    row[3] = w;
}
} // namespace

LightCamera LightCameraFromView(const RenderViewData* view)
{
    LightCamera c;
    // filterMatrix is left as identity here, and every matrix stays identity when there is no
    // view.
    c.view = c.shader = c.reprojection = c.viewProjection = c.filterMatrix = LightIdentity();
    if (!view)
        return c;
    c.view = view->view;
    c.shader = view->inverseProjectionT;
    Matrix44 inverse;
    // When the affine inverse fails, the reprojection stays identity.
    if (qmMatInverseAffine(inverse, view->view))
        c.reprojection = inverse;
    // The view holds the view-projection transposed; transposing back gives the row-vector form
    // the camera uses.
    qmMatTranspose(c.viewProjection, view->viewProjectionT);
    return c;
}

Vec3 LightConstantBlocks::LightAxisZ(const LightRenderObject& light)
{
    const Matrix44 r = LightRotation(light);
    return {r.m[2][0], r.m[2][1], r.m[2][2]};
}

void LightConstantBlocks::Dir(const DirLightObject& light, const LightCamera& camera,
                              float rows[LIGHT_DIR_ROWS][4])
{
    // Rows: 0 position and coefficientA, 1 axis and coefficientB, 2 colour, 3 and 4 (0, 0, 0, 1),
    // 5 to 8 the shader matrix, nine in all.
    LightPositionRow(light, camera, light.coefficientA, rows[0]);
    LightAxisRow(light, camera, light.coefficientB, rows[1]);
    LightColourRow(light, rows[2]);
    for (int r = 3; r < 5; ++r)
    {
        rows[r][0] = rows[r][1] = rows[r][2] = 0.0f;
        rows[r][3] = 1.0f;
    }
    LightMatrixRows(camera.shader, rows + 5);
}

void LightConstantBlocks::Point(const PointLightObject& light, const LightCamera& camera,
                                float rows[LIGHT_POINT_ROWS][4])
{
    // Rows: 0 position and inverseRadius, 1 colour, 2 to 5 shader matrix, 6 to 8 the inverse's
    // first three rows, 9 its full fourth row, ten in all.
    LightPositionRow(light, camera, light.inverseRadius, rows[0]);
    LightColourRow(light, rows[1]);
    LightMatrixRows(camera.shader, rows + 2);
    // The light's orientation followed by the view transform, inverted: view space back to light axes.
    const Matrix44 lightToView = LightProduct(LightRotation(light), camera.view);
    Matrix44 inverse = LightIdentity();
    qmMatInverse(inverse, lightToView);
    const float w[3] = {light.coefficientA, light.coefficientB, light.falloffPower};
    for (int r = 0; r < 3; ++r)
    {
        for (int k = 0; k < 3; ++k)
            rows[6 + r][k] = inverse.m[r][k];
        rows[6 + r][3] = w[r];
    }
    for (int k = 0; k < 4; ++k)
        rows[9][k] = inverse.m[3][k];
}

void LightConstantBlocks::Spot(const SpotLightObject& light, const LightCamera& camera,
                               float rows[LIGHT_SPOT_ROWS][4])
{
    // Rows: 0 position and inverseRange, 1 colour, 2 axis and cosHalfOuter, 3 cone and falloff
    // scalars, 4 to 7 the shader matrix, eight in all.
    LightPositionRow(light, camera, light.inverseRange, rows[0]);
    LightColourRow(light, rows[1]);
    LightAxisRow(light, camera, light.cosHalfOuter, rows[2]);
    rows[3][0] = light.coneFactor;
    rows[3][1] = light.coefficientA;
    rows[3][2] = light.coefficientB;
    rows[3][3] = light.falloffPower;
    LightMatrixRows(camera.shader, rows + 4);
}

void LightConstantBlocks::MatrixColours(const MatrixLightObject& light,
                                        float rows[LIGHT_MATRIX_COLOUR_ROWS][4])
{
    // Output rows 3 and 4 read stored colours 4 and 3; the other rows keep their index.
    static const int kOrder[LIGHT_MATRIX_COLOUR_ROWS] = {0, 1, 2, 4, 3, 5};
    for (uint32_t i = 0; i < LIGHT_MATRIX_COLOUR_ROWS; ++i)
    {
        const float* c = light.colours[kOrder[i]];
        for (int k = 0; k < 3; ++k)
            rows[i][k] = c[k] * light.intensity;
        rows[i][3] = i == 0 ? light.coefficientA : 1.0f;
    }
}

void LightConstantBlocks::MatrixMatrices(const MatrixLightObject& light, const LightCamera& camera,
                                         Matrix44 out[3])
{
    out[0] = camera.shader;
    // A view-space point first meets the reprojection (the inverse view) and then the stored
    // matrix.
    out[1] = LightAffineProduct(camera.reprojection, light.stored[0]);
    out[2] = LightAffineProduct(camera.reprojection, light.stored[1]);
}

const float* LightConstantBlocks::ChannelSelector(uint32_t channel)
{
    static const float kRows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // The table is static, so the returned row stays valid for the program's life; channel 4 and
    // above get null.
    return channel < 4 ? kRows[channel] : nullptr;
}
} // namespace tarsktech::lighting
