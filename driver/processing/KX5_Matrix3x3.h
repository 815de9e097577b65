#pragma once

#include "driver/processing/FloatRules.h"
#include "shared/TObject.h"

namespace tavrel {

// Four float elements in row order; only the determinant of four given
// values is used.
class TKX5_Matrix2x2 : public TObject {
public:
    TKX5_Matrix2x2() { SetIdentity(); }

    void SetValues(float a, float b, float c, float d);
    void SetIdentity() { SetValues(1.0f, 0.0f, 0.0f, 1.0f); }
    // p s - q r, on the values given, not on the elements.
    float Determinant(float p, float q, float r, float s) const;

    float m[2][2]{};
};

// A 3x3 float matrix for affine maps in homogeneous coordinates.
class TKX5_Matrix3x3 : public TObject {
public:
    TKX5_Matrix3x3() { SetIdentity(); }

    void SetValues(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
                   float m22);
    void SetIdentity();
    // Expanded along the first row.
    float Determinant(const TKX5_Matrix3x3& M) const;
    // self := adjugate(M) / det(M). A determinant smaller than 0.0001 in
    // magnitude is replaced by 0.0001 with its sign (0 counts as positive), so
    // a singular M gives a finite, steep result rather than a division by 0.
    void Invert(const TKX5_Matrix3x3& M);
    // self := P x Q. Either may be self.
    void Multiply(const TKX5_Matrix3x3& P, const TKX5_Matrix3x3& Q);
    // (ox, oy, oz) := self x (x, y, z).
    void Transform(float x, float y, float z, float& ox, float& oy, float& oz) const;

    float m[3][3]{};

private:
    TKX5_Matrix2x2 det2_;
};

}  // namespace tavrel
