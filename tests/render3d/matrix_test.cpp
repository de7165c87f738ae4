/*
 * Checks the 4x4 matrix routines reached through matrixOps, and the rotations that buildRotation
 * leaves in the shared render3d state. Matrices are row-major and vectors are columns, so element
 * (r, c) is m[4 * r + c]. The product routine stores its result transposed, and several
 * expectations below index it that way round. Each buildRotation call replaces the matrices of the
 * one before, so results are read before the next call. Exact comparisons are used where rounding
 * and summing order matter, and a tolerance of 1e-6 where sines and cosines come in.
 */
#include "render3d/matrix.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <numbers>
#include <random>

#include "render3d/render3d_state.h"

namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> / 2;

Mat4 identity() {
    Mat4 m{};
    for (int i = 0; i < 4; ++i) m.m[5 * i] = 1.0f;
    return m;
}

Mat4 transposed(const Mat4& a) {
    Mat4 t{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) t.m[4 * c + r] = a.m[4 * r + c];
    }
    return t;
}

// A fixed seed gives the same matrix on every run, and different seeds give unrelated operands.
Mat4 sampleMatrix(uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    Mat4 m;
    for (float& e : m.m) e = value(random);
    return m;
}

// Compares with float equality and no tolerance: +0 and -0 count as equal, and a NaN would fail.
void expectSameBits(const Mat4& a, const Mat4& b) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a.m[i], b.m[i]) << "element " << i;
}

// v is a copy, so it can serve as both input and output without changing the caller's vector. This
// relies on transformVector working in place, which ResultsMayOverwriteAnInput checks.
Vec4 apply(const Mat4& m, Vec4 v) {
    matrixOps.transformVector(m, v, v);
    return v;
}

void expectNear(Vec4 got, Vec4 want) {
    EXPECT_NEAR(got.x, want.x, 1e-6);
    EXPECT_NEAR(got.y, want.y, 1e-6);
    EXPECT_NEAR(got.z, want.z, 1e-6);
    EXPECT_NEAR(got.w, want.w, 1e-6);
}

TEST(MatrixOps, ProductStoresTheTranspose) {
    const Mat4 p = sampleMatrix(1);
    Mat4 r;
    // With the identity on one side the product is p itself, so the only change left to see is the
    // transpose. Both operand positions are tried.
    matrixOps.transposedProduct(identity(), p, r);
    expectSameBits(r, transposed(p));
    matrixOps.transposedProduct(p, identity(), r);
    expectSameBits(r, transposed(p));

    // Not the plain product: p * q differs from its transpose here.
    const Mat4 q = sampleMatrix(2);
    matrixOps.transposedProduct(p, q, r);
    double element01 = 0;
    for (int k = 0; k < 4; ++k) element01 += double(p.m[k]) * q.m[4 * k + 1];
    // Element (0, 1) of p * q, row 0 of p times column 1 of q, must be stored at (1, 0).
    EXPECT_NEAR(r.m[4 * 1 + 0], element01, 1e-5);
}

TEST(MatrixOps, ResultsMayOverwriteAnInput) {
    const Mat4 p = sampleMatrix(3);
    const Mat4 q = sampleMatrix(4);
    Mat4 separate;
    matrixOps.transposedProduct(p, q, separate);
    // Each input in turn is also the destination. A routine that stored elements before it had
    // finished reading would spoil its later sums.
    Mat4 intoP = p;
    matrixOps.transposedProduct(intoP, q, intoP);
    expectSameBits(intoP, separate);
    Mat4 intoQ = q;
    matrixOps.transposedProduct(p, intoQ, intoQ);
    expectSameBits(intoQ, separate);

    const Vec4 v{1.5f, -2.25f, 0.75f, 1.0f};
    Vec4 out;
    matrixOps.transformVector(p, v, out);
    Vec4 inPlace = v;
    matrixOps.transformVector(p, inPlace, inPlace);
    EXPECT_EQ(inPlace.x, out.x);
    EXPECT_EQ(inPlace.y, out.y);
    EXPECT_EQ(inPlace.z, out.z);
    EXPECT_EQ(inPlace.w, out.w);
}

TEST(MatrixOps, SumsRunInIndexOrderInDoublePrecision) {
    // Row 0: float accumulation would lose the 1 next to 1e8. Row 1: adding
    // the last products first would lose it next to 1e17.
    Mat4 m{};
    const float row0[4] = {1e8f, 1.0f, -1e8f, 0.0f};
    const float row1[4] = {1e17f, -1e17f, 1.0f, 0.0f};
    // Neighbouring doubles near 1e17 are 16 apart, so the 1 vanishes when added. Sums kept in a
    // wider format, such as 80-bit extended, would give 1 here instead of 0.
    const float row2[4] = {0.0f, 1e17f, 1.0f, -1e17f};  // (1e17 + 1) - 1e17 = 0 in double
    for (int k = 0; k < 4; ++k) {
        m.m[k] = row0[k];
        m.m[4 + k] = row1[k];
        m.m[8 + k] = row2[k];
    }
    const Vec4 ones{1.0f, 1.0f, 1.0f, 1.0f};
    // Multiplying by all ones makes each output component the plain sum of one row, added in index
    // order.
    const Vec4 out = apply(m, ones);
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_EQ(out.y, 1.0f);
    EXPECT_EQ(out.z, 0.0f);

    Mat4 sums;
    Mat4 allOnes;
    for (float& e : allOnes.m) e = 1.0f;
    // Every column of allOnes is the same, so row r of the product repeats the sum of row r of m.
    // Stored transposed, that sum is found in column r, here read from row 2.
    matrixOps.transposedProduct(m, allOnes, sums);
    EXPECT_EQ(sums.m[4 * 2 + 0], 1.0f);  // (0, 2) of the product, from row 0
    EXPECT_EQ(sums.m[4 * 2 + 1], 1.0f);
    EXPECT_EQ(sums.m[4 * 2 + 2], 0.0f);
}

TEST(MatrixOps, ZeroMatrixClearsEveryBit) {
    Mat4 m = sampleMatrix(5);
    // Negative zero equals zero in a float comparison but has its sign bit set, so the check below
    // looks at the raw bits.
    m.m[3] = -0.0f;
    matrixOps.zeroMatrix(m);
    const std::array<uint32_t, 16> bits = std::bit_cast<std::array<uint32_t, 16>>(m.m);
    for (uint32_t b : bits) EXPECT_EQ(b, 0u);
}

TEST(BuildRotation, ZeroAnglesGiveTheExactIdentity) {
    buildRotation(0.0f, 0.0f, 0.0f);
    expectSameBits(render3d.rotationFull, identity());
}

TEST(BuildRotation, SingleAxesAndTheirSense) {
    // A positive quarter turn about z takes +x to -y, where the usual counterclockwise sense would
    // give +y.
    buildRotation(0.0f, 0.0f, kHalfPi);
    // The z angle turns against its table's sense.
    expectNear(apply(render3d.rotationFull, {1, 0, 0, 1}), {0, -1, 0, 1});
    buildRotation(kHalfPi, 0.0f, 0.0f);
    expectNear(apply(render3d.rotationFull, {0, 1, 0, 1}), {0, 0, 1, 1});
    buildRotation(0.0f, kHalfPi, 0.0f);
    expectNear(apply(render3d.rotationFull, {1, 0, 0, 1}), {0, 0, -1, 1});
    // Shows the order: the x turn takes +y to +z, then the y turn takes +z to +x. With y first, +y
    // would stay put and end at +z.
    buildRotation(kHalfPi, kHalfPi, 0.0f);
    expectNear(apply(render3d.rotationFull, {0, 1, 0, 1}), {1, 0, 0, 1});
    // Row and column 3 untouched: w stays and nothing translates.
    buildRotation(0.3f, -1.1f, 2.0f);
    // The origin with w = 1 picks out column 3, so any translation would show in x, y or z.
    expectNear(apply(render3d.rotationFull, {0, 0, 0, 1}), {0, 0, 0, 1});
}

// rotationFull = Rz(-az) Ry(ay) Rx(ax): x first, then y, then z.
TEST(BuildRotation, MatchesTheComposedRotation) {
    const float angles[][3] = {{0.3f, -1.1f, 2.0f}, {2.5f, 0.05f, -0.7f}, {-3.0f, 1.4f, 0.9f}};
    for (const auto& a : angles) {
        const double cx = std::cos(a[0]), sx = std::sin(a[0]);
        const double cy = std::cos(a[1]), sy = std::sin(a[1]);
        const double cz = std::cos(a[2]), sz = std::sin(a[2]);
        const double rx[3][3] = {{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}};
        const double ry[3][3] = {{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}};
        // Rz(-az): the signs of the sines are swapped compared with a usual z rotation.
        const double rzInverse[3][3] = {{cz, sz, 0}, {-sz, cz, 0}, {0, 0, 1}};
        double yx[3][3] = {};
        double full[3][3] = {};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) yx[i][j] += ry[i][k] * rx[k][j];
        // Multiplying on the left applies the z turn last, after x and y.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) full[i][j] += rzInverse[i][k] * yx[k][j];
        buildRotation(a[0], a[1], a[2]);
        for (int i = 0; i < 3; ++i) {
            // Only the upper-left 3x3 block is compared; the stride of 4 steps over column 3.
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(render3d.rotationFull.m[4 * i + j], full[i][j], 1e-6);
        }
        // The partial result is Rx(-ax) Ry(-ay), the transpose of Ry Rx.
        for (int i = 0; i < 3; ++i) {
            // The indices of yx are swapped because the partial matrix is a transpose. Multiplying
            // it by Rz(az) and transposing the product gives Rz(-az) Ry Rx, the full rotation.
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(render3d.rotationPartial.m[4 * i + j], yx[j][i], 1e-6);
        }
    }
}

}  // namespace
