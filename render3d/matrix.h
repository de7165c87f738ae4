// Single-precision 4x4 matrices and 4-vectors, and the rotation builder.
#pragma once

#include <stdint.h>

// Row-major: element (r, c) is m[4 * r + c]. Applied to column vectors, M * v.
struct Mat4 {
    float m[16];
};

struct Vec4 {
    float x, y, z, w;
};

// Stateless: the members read and write nothing but their arguments. Every
// element is a sum of four products taken in index order ((k0 + k1) + k2) + k3,
// held in double and rounded to float only when stored.
struct MatrixOps {
    void zeroMatrix(Mat4& m) const;
    // out = m * v; out may be v.
    void transformVector(const Mat4& m, const Vec4& v, Vec4& out) const;
    // r = (p * q) transposed; r may be p or q.
    void transposedProduct(const Mat4& p, const Mat4& q, Mat4& r) const;
};

extern MatrixOps matrixOps;

// Writes render3d.rotationPartial and render3d.rotationFull. Applied to a
// column vector, rotationFull turns about x by ax, then about y by ay, then
// about z by -az (the z angle turns against its own table's sense).
void buildRotation(float ax, float ay, float az);
