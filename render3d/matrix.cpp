#include "render3d/matrix.h"

#include "platform/fpu.h"
#include "render3d/render3d_state.h"

MatrixOps matrixOps;

namespace {

// One element: four products in index order, summed in double, rounded to
// float once. Written as one expression on purpose: the DOS build stores
// every floating-point variable (-ffloat-store), and this keeps the partial
// sums on the x87 stack.
[[gnu::always_inline]] inline float sumOfFour(const float* a, const float* b, int16_t stride) {
    return static_cast<float>(((double(a[0]) * b[0] + double(a[1]) * b[stride]) + double(a[2]) * b[2 * stride]) +
                              double(a[3]) * b[3 * stride]);
}

}  // namespace

void MatrixOps::zeroMatrix(Mat4& m) const {
    for (int16_t i = 0; i < 16; ++i) m.m[i] = 0.0f;
}

// Reads its inputs from memory and stores its results, so the partial sums may
// stay on the x87 stack in the DOS build (it stores every floating-point
// variable otherwise, at four times the instructions).
[[gnu::optimize("no-float-store")]] void MatrixOps::transformVector(const Mat4& m, const Vec4& v, Vec4& out) const {
    // Into a temporary first, so that out may be v.
    const float in[4] = {v.x, v.y, v.z, v.w};
    Vec4 result;
    result.x = sumOfFour(&m.m[0], in, 1);
    result.y = sumOfFour(&m.m[4], in, 1);
    result.z = sumOfFour(&m.m[8], in, 1);
    result.w = sumOfFour(&m.m[12], in, 1);
    out = result;
}

void MatrixOps::transposedProduct(const Mat4& p, const Mat4& q, Mat4& r) const {
    Mat4 result;
    for (int16_t i = 0; i < 4; ++i) {
        for (int16_t j = 0; j < 4; ++j) result.m[4 * j + i] = sumOfFour(&p.m[4 * i], &q.m[j], 4);
    }
    r = result;
}

void buildRotation(float ax, float ay, float az) {
    Mat4 rz;
    Mat4 rx;
    Mat4 ry;
    matrixOps.zeroMatrix(rz);
    matrixOps.zeroMatrix(rx);
    matrixOps.zeroMatrix(ry);

    // Sine and cosine of the widened angle, rounded to float; negating the
    // rounded value is the same as rounding the negated one.
    const float cosZ = static_cast<float>(platform::cosine(double(az)));
    const float sinZ = static_cast<float>(platform::sine(double(az)));
    const float cosX = static_cast<float>(platform::cosine(double(ax)));
    const float sinX = static_cast<float>(platform::sine(double(ax)));
    const float cosY = static_cast<float>(platform::cosine(double(ay)));
    const float sinY = static_cast<float>(platform::sine(double(ay)));

    rz.m[0] = cosZ;
    rz.m[1] = -sinZ;
    rz.m[4] = sinZ;
    rz.m[5] = cosZ;
    rz.m[10] = 1.0f;
    rz.m[15] = 1.0f;

    rx.m[0] = 1.0f;
    rx.m[5] = cosX;
    rx.m[6] = -sinX;
    rx.m[9] = sinX;
    rx.m[10] = cosX;
    rx.m[15] = 1.0f;

    ry.m[0] = cosY;
    ry.m[2] = sinY;
    ry.m[5] = 1.0f;
    ry.m[8] = -sinY;
    ry.m[10] = cosY;
    ry.m[15] = 1.0f;

    matrixOps.transposedProduct(ry, rx, render3d.rotationPartial);
    matrixOps.transposedProduct(render3d.rotationPartial, rz, render3d.rotationFull);
}
