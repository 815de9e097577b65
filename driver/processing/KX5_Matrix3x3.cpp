/*
 * Small fixed-size float matrix arithmetic: products, determinants, inverses and the mapping of
 * one column vector. The 3x3 determinant and inverse are both built from 2x2 determinants taken
 * through det2_, which works on its arguments alone, so its own elements never affect a result.
 * Results are gathered in locals before being stored, which lets a matrix be its own operand.
 */
#include "driver/processing/KX5_Matrix3x3.h"

namespace tavrel {

void TKX5_Matrix2x2::SetValues(float a, float b, float c, float d)
{
    m[0][0] = a;
    m[0][1] = b;
    m[1][0] = c;
    m[1][1] = d;
}

float TKX5_Matrix2x2::Determinant(float p, float q, float r, float s) const
{
    const float ps = p * s;
    const float qr = q * r;
    return ps - qr;
}

void TKX5_Matrix3x3::SetValues(float m00, float m01, float m02, float m10, float m11, float m12, float m20,
                               float m21, float m22)
{
    m[0][0] = m00;
    m[0][1] = m01;
    m[0][2] = m02;
    m[1][0] = m10;
    m[1][1] = m11;
    m[1][2] = m12;
    m[2][0] = m20;
    m[2][1] = m21;
    m[2][2] = m22;
}

void TKX5_Matrix3x3::SetIdentity()
{
    SetValues(1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f);
}

float TKX5_Matrix3x3::Determinant(const TKX5_Matrix3x3& M) const
{
    const auto& a = M.m;
    // c0 to c2 are plain minors without cofactor signs; the alternating sign enters as the minus
    // before t1.
    const float c0 = det2_.Determinant(a[1][1], a[1][2], a[2][1], a[2][2]);
    const float c1 = det2_.Determinant(a[1][0], a[1][2], a[2][0], a[2][2]);
    const float c2 = det2_.Determinant(a[1][0], a[1][1], a[2][0], a[2][1]);
    const float t0 = a[0][0] * c0;
    const float t1 = a[0][1] * c1;
    const float t2 = a[0][2] * c2;
    return t0 - t1 + t2;
}

void TKX5_Matrix3x3::Invert(const TKX5_Matrix3x3& M)
{
    float d = Determinant(M);
    // The replacement also hits invertible matrices: diag(0.001, 0.01, 1) has determinant 0.00001,
    // so r is 10000 instead of 100000 and every element comes out at a tenth of the true inverse.
    // NaN fails both comparisons and carries through.
    if (-0.0001f < d && d < 0.0001f) d = d >= 0.0f ? 0.0001f : -0.0001f;
    const float r = 1.0f / d;
    const auto& a = M.m;
    // Already transposed, and the negative cofactors get their sign from swapped columns: [0][1]
    // is a02*a21 - a01*a22. It must be complete before m is written, as M may be this matrix.
    const float adj[3][3] = {
        {det2_.Determinant(a[1][1], a[1][2], a[2][1], a[2][2]), det2_.Determinant(a[0][2], a[0][1], a[2][2], a[2][1]),
         det2_.Determinant(a[0][1], a[0][2], a[1][1], a[1][2])},
        {det2_.Determinant(a[1][2], a[1][0], a[2][2], a[2][0]), det2_.Determinant(a[0][0], a[0][2], a[2][0], a[2][2]),
         det2_.Determinant(a[0][2], a[0][0], a[1][2], a[1][0])},
        {det2_.Determinant(a[1][0], a[1][1], a[2][0], a[2][1]), det2_.Determinant(a[0][1], a[0][0], a[2][1], a[2][0]),
         det2_.Determinant(a[0][0], a[0][1], a[1][0], a[1][1])},
    };
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = r * adj[i][j];
}

void TKX5_Matrix3x3::Multiply(const TKX5_Matrix3x3& P, const TKX5_Matrix3x3& Q)
{
    float out[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const float p0 = P.m[i][0] * Q.m[0][j];
            const float p1 = P.m[i][1] * Q.m[1][j];
            const float p2 = P.m[i][2] * Q.m[2][j];
            out[i][j] = p0 + p1 + p2;
        }
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = out[i][j];
}

void TKX5_Matrix3x3::Transform(float x, float y, float z, float& ox, float& oy, float& oz) const
{
    // The third component is returned as computed, with no division by it.
    float r[3];
    for (int i = 0; i < 3; ++i) {
        const float p0 = m[i][0] * x;
        const float p1 = m[i][1] * y;
        const float p2 = m[i][2] * z;
        r[i] = p0 + p1 + p2;
    }
    ox = r[0];
    oy = r[1];
    oz = r[2];
}

}  // namespace tavrel
