#include "render3d/matrix.h"

#include "platform/fpu.h"

MatrixOps matrixOps;
Mat4 rotationPartial;
Mat4 rotationFull;

namespace {

// The four products in index order, summed in double.
inline float sumOfFour(float a0, float b0, float a1, float b1, float a2, float b2, float a3,
                       float b3) {
    double sum = double(a0) * b0 + double(a1) * b1;
    sum += double(a2) * b2;
    sum += double(a3) * b3;
    return static_cast<float>(sum);
}

}  // namespace

void MatrixOps::zeroMatrix(Mat4& m) const {
    for (int16_t i = 0; i < 16; ++i) m.m[i] = 0.0f;
}

void MatrixOps::transformVector(const Mat4& m, const Vec4& v, Vec4& out) const {
    const float* e = m.m;
    // Into a temporary first, so that out may be v.
    Vec4 result;
    result.x = sumOfFour(e[0], v.x, e[1], v.y, e[2], v.z, e[3], v.w);
    result.y = sumOfFour(e[4], v.x, e[5], v.y, e[6], v.z, e[7], v.w);
    result.z = sumOfFour(e[8], v.x, e[9], v.y, e[10], v.z, e[11], v.w);
    result.w = sumOfFour(e[12], v.x, e[13], v.y, e[14], v.z, e[15], v.w);
    out = result;
}

void MatrixOps::transposedProduct(const Mat4& p, const Mat4& q, Mat4& r) const {
    Mat4 result;
    for (int16_t i = 0; i < 4; ++i) {
        for (int16_t j = 0; j < 4; ++j) {
            const float* row = &p.m[4 * i];
            result.m[4 * j + i] = sumOfFour(row[0], q.m[j], row[1], q.m[4 + j], row[2],
                                            q.m[8 + j], row[3], q.m[12 + j]);
        }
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

    // Sine and cosine of the widened angle, negated where the table says so,
    // then rounded to float.
    rz.m[0] = static_cast<float>(platform::cosine(double(az)));
    rz.m[1] = static_cast<float>(-platform::sine(double(az)));
    rz.m[4] = static_cast<float>(platform::sine(double(az)));
    rz.m[5] = static_cast<float>(platform::cosine(double(az)));
    rz.m[10] = 1.0f;
    rz.m[15] = 1.0f;

    rx.m[0] = 1.0f;
    rx.m[5] = static_cast<float>(platform::cosine(double(ax)));
    rx.m[6] = static_cast<float>(-platform::sine(double(ax)));
    rx.m[9] = static_cast<float>(platform::sine(double(ax)));
    rx.m[10] = static_cast<float>(platform::cosine(double(ax)));
    rx.m[15] = 1.0f;

    ry.m[0] = static_cast<float>(platform::cosine(double(ay)));
    ry.m[2] = static_cast<float>(platform::sine(double(ay)));
    ry.m[5] = 1.0f;
    ry.m[8] = static_cast<float>(-platform::sine(double(ay)));
    ry.m[10] = static_cast<float>(platform::cosine(double(ay)));
    ry.m[15] = 1.0f;

    matrixOps.transposedProduct(ry, rx, rotationPartial);
    matrixOps.transposedProduct(rotationPartial, rz, rotationFull);
}
