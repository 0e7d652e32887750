/*
 * Checks the conversions between Euler angles in degrees, quaternions and matrices, the splitting
 * of a matrix into scale, shear, rotation and translation, and the box and vector helpers. Small
 * rotation builders and a written-out quaternion product give expected values that do not depend
 * on the functions under test. Matrices are in row-vector form, so the left factor of a product
 * acts first, while in a quaternion product the right factor does. Because a quaternion and its
 * negative are the same rotation, most rotation checks compare angles or ignore the sign.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "math/BoundingBox.h"
#include "math/Matrix.h"
#include "math/Quaternion.h"

namespace {

const float kPi = 3.14159265358979f;

// Rotations about the fixed axes in the row-vector form, angles in radians.
Matrix rotX(float a) {
    // A new Matrix is the identity, so only four elements need setting. Elements are stored row by
    // row: 6 is row 1, column 2, and at 90 degrees it is 1, which takes Y to Z.
    Matrix r;
    r[5] = std::cos(a), r[6] = std::sin(a), r[9] = -std::sin(a), r[10] = std::cos(a);
    return r;
}
Matrix rotY(float a) {
    // The minus sign sits above the diagonal here, unlike in rotX and rotZ, for the same
    // counter-clockwise sense: at 90 degrees element 8 is 1 and element 2 is -1, so Z goes to X
    // and X to -Z.
    Matrix r;
    r[0] = std::cos(a), r[2] = -std::sin(a), r[8] = std::sin(a), r[10] = std::cos(a);
    return r;
}
Matrix rotZ(float a) {
    Matrix r;
    r[0] = std::cos(a), r[1] = std::sin(a), r[4] = -std::sin(a), r[5] = std::cos(a);
    return r;
}

// The product a * b, which turns by b first and then by a. Arguments to the constructor are in the
// order x, y, z, w.
Quaternion hamilton(const Quaternion& a, const Quaternion& b) {
    return Quaternion(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                      a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

// Same rotation: equal up to the sign of the whole quaternion.
void expectSameRotation(const Quaternion& a, const Quaternion& b, float tolerance) {
    // For unit quaternions the dot product is the cosine of half the angle between the rotations,
    // so both arguments must have length 1. The cosine is flat near 1: a tolerance of 1e-6 still
    // accepts about 0.16 degree.
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    EXPECT_NEAR(std::fabs(dot), 1.0f, tolerance);
}

}  // namespace

TEST(Quaternion, EulerToQuaternionValues) {
    // The sine and cosine of 45 degrees: a quaternion holds half the angle, so 90 degrees about X
    // is (h, 0, 0, h) and 180 degrees is (1, 0, 0, 0).
    const float h = 0.7071068f;
    const struct {
        Vector3 euler;
        Quaternion q;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0, 1}},  {{90, 0, 0}, {h, 0, 0, h}},  {{0, 90, 0}, {0, h, 0, h}},
        {{0, 0, 90}, {0, 0, h, h}}, {{180, 0, 0}, {1, 0, 0, 0}}, {{-90, 0, 0}, {-h, 0, 0, h}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.euler);
        Quaternion q;
        EulerToQuaternion(q, c.euler);
        EXPECT_NEAR(q.x, c.q.x, 1e-7f);
        EXPECT_NEAR(q.y, c.q.y, 1e-7f);
        EXPECT_NEAR(q.z, c.q.z, 1e-7f);
        EXPECT_NEAR(q.w, c.q.w, 1e-7f);
    }
    Quaternion q;
    EulerToQuaternion(q, Vector3(90, 0, 0));
    EXPECT_EQ(q.x, q.w);
    EXPECT_FLOAT_EQ(q.x, 0.7071068f);
    EXPECT_EQ(Quaternion().w, 0.0f);  // the default is not the identity

    // X first, then fixed Y, then fixed Z: q = qz * qy * qx.
    Quaternion qx, qy, qz, all;
    EulerToQuaternion(qx, Vector3(30, 0, 0));
    EulerToQuaternion(qy, Vector3(0, -50, 0));
    EulerToQuaternion(qz, Vector3(0, 0, 120));
    EulerToQuaternion(all, Vector3(30, -50, 120));
    const Quaternion composed = hamilton(qz, hamilton(qy, qx));
    EXPECT_NEAR(all.x, composed.x, 1e-6f);
    EXPECT_NEAR(all.y, composed.y, 1e-6f);
    EXPECT_NEAR(all.z, composed.z, 1e-6f);
    EXPECT_NEAR(all.w, composed.w, 1e-6f);
}

TEST(Quaternion, QuaternionToEulerRoundTripAwayFromPoles) {
    // X and Z stay inside a half turn and Y runs from -85 to 85. In these ranges a rotation has a
    // single set of angles, so they can be compared one by one.
    for (float x = -170; x < 180; x += 34) {
        for (float y = -85; y < 90; y += 17) {
            for (float z = -175; z < 180; z += 35) {
                Quaternion q;
                Vector3 e;
                EulerToQuaternion(q, Vector3(x, y, z));
                QuaternionToEuler(e, q);
                EXPECT_NEAR(e[0], x, 2e-3f) << x << " " << y << " " << z;
                EXPECT_NEAR(e[1], y, 2e-3f) << x << " " << y << " " << z;
                EXPECT_NEAR(e[2], z, 2e-3f) << x << " " << y << " " << z;
            }
        }
    }
}

// Across and near the poles the angles read back within 0.001 degree: the
// pitch is never snapped, and only a pitch exactly at a pole folds the Z
// rotation into X.
TEST(Quaternion, QuaternionToEulerIsExactAcrossThePoles) {
    for (float pole : {90.0f, -90.0f}) {
        // The pitch runs from 1 degree before the pole to 1 degree past it in steps of 0.005; step
        // 0 is the pole itself.
        for (int step = -200; step <= 200; ++step) {
            const float pitch = pole + 0.005f * static_cast<float>(step);
            for (const Vector3& turn : {Vector3(0, 0, 0), Vector3(20, 0, 30), Vector3(-150, 0, 170)}) {
                const Vector3 in(turn[0], pitch, turn[2]);
                SCOPED_TRACE(testing::Message() << in);
                Quaternion q, back;
                Vector3 e;
                EulerToQuaternion(q, in);
                QuaternionToEuler(e, q);
                EulerToQuaternion(back, e);
                // The rotations are compared instead of X and Z, because past a pole those two
                // come back shifted by half a turn, and at the pole only their combination is
                // defined.
                EXPECT_LT(AngleBetween(back, q), 1e-3);
                // A pitch past the pole reads as the one mirrored at it.
                const float expectedPitch = std::fabs(pitch) <= 90.0f ? pitch : std::copysign(180.0f, pitch) - pitch;
                // A pitch of 90.5 reads as 180 - 90.5 = 89.5, and -90.5 as -89.5.
                EXPECT_NEAR(e[1], expectedPitch, 1e-3f);
                // Of any length, the quaternion gives the same angles.
                Vector3 scaled;
                QuaternionToEuler(scaled, Quaternion(2 * q.x, 2 * q.y, 2 * q.z, 2 * q.w));
                // Doubling a float is exact, so the scaled quaternion keeps precisely the same
                // direction and the bound can be this tight.
                EXPECT_LT(AngleBetween(Quaternion(2 * q.x, 2 * q.y, 2 * q.z, 2 * q.w), q), 1e-9);
                for (int i = 0; i < 3; ++i) EXPECT_NEAR(scaled[i], e[i], 1e-4f);
            }
        }
    }
    // Exactly at a pole: Y is +-90 and Z is folded into X.
    const struct {
        // With Y at 90 the X and Z turns share one axis: (20, 90, 30) is the same rotation as
        // (-10, 90, 0). The last row has no direction at all and must read as zero angles.
        Quaternion q;
        Vector3 out;
    } poles[] = {{Quaternion(0, 0.7071068f, 0, 0.7071068f), {0, 90, 0}},
                 {Quaternion(0.5f, 0.5f, -0.5f, 0.5f), {90, 90, 0}},
                 {Quaternion(0, -0.7071068f, 0, 0.7071068f), {0, -90, 0}},
                 {Quaternion(0, 0, 0, 0), {0, 0, 0}}};
    for (const auto& c : poles) {
        Vector3 e;
        QuaternionToEuler(e, c.q);
        EXPECT_NEAR(e[0], c.out[0], 1e-4f);
        // Y must be exactly 90 or -90 although 0.7071068 is a rounded value.
        EXPECT_EQ(e[1], c.out[1]);
        EXPECT_EQ(e[2], 0.0f);
    }
    // 89.89 degrees about Y stays 89.89.
    Quaternion q;
    Vector3 e;
    EulerToQuaternion(q, Vector3(0, 89.89f, 0));
    QuaternionToEuler(e, q);
    EXPECT_NEAR(e[1], 89.89f, 1e-4f);
}

TEST(Quaternion, MatrixConversionRoundTripsInEveryBranch) {
    // The first rotation has w as its largest component. The three half turns have w at or near 0
    // and put the whole length into x, y and z in turn, so a conversion that divides by w alone
    // would fail on them.
    const Vector3 rotations[] = {{10, 20, 30}, {180, 0, 0}, {0, 180, 0}, {0, 0, 180}, {170, 10, -5}};
    for (const Vector3& r : rotations) {
        SCOPED_TRACE(testing::Message() << r);
        Quaternion q, back;
        EulerToQuaternion(q, r);
        Matrix m;
        q.ConvertToMatrix(m);
        back.ConvertFromMatrix(m);
        // A matrix does not record the sign of the quaternion it came from, so back may be the
        // negative of q.
        expectSameRotation(back, q, 1e-6f);
    }
    Matrix zero;
    Quaternion().ConvertToMatrix(zero);
    EXPECT_TRUE(zero.isIdentity());
}

TEST(Quaternion, SlerpTakesTheShortArc) {
    Quaternion a, b;
    EulerToQuaternion(a, Vector3(0, 0, 0));
    EulerToQuaternion(b, Vector3(0, 0, 90));
    Quaternion half = Slerp(a, b, 0.5f), expected;
    EulerToQuaternion(expected, Vector3(0, 0, 45));
    expectSameRotation(half, expected, 1e-6f);
    Quaternion negB(-b.x, -b.y, -b.z, -b.w);
    // Without turning negB to the side of a, the blend would go the long way, 270 degrees, and its
    // middle would be -135 degrees about Z instead of 45. Comparing z and w directly also fixes
    // the sign of the result.
    half = Slerp(a, negB, 0.5f);
    EXPECT_NEAR(half.z, expected.z, 1e-6f);
    EXPECT_NEAR(half.w, expected.w, 1e-6f);
    // Equal ends have no angle between them, and the usual slerp formula divides by the sine of
    // that angle.
    const Quaternion same = Slerp(a, a, 0.3f);
    EXPECT_EQ(same.w, a.w);
}

// The turn between two rotations, whatever the length and sign of their
// quaternions, and exact for tiny angles.
TEST(Quaternion, AngleBetweenRotations) {
    // A turn of 300 degrees counts as 60 the other way. At 0.001 degree the cosine of the half
    // angle rounds to 1 in a float, so an arc cosine of it would give 0.
    const struct {
        Vector3 a, b;
        float scale;  // of b's quaternion; negative flips its sign
        double degrees;
    } cases[] = {
        {Vector3(0, 0, 0), Vector3(0, 0, 90), 1, 90},     {Vector3(10, 20, 30), Vector3(10, 20, 30), -1, 0},
        {Vector3(0, 0, 0), Vector3(0, 0, 300), 1, 60},    {Vector3(0, 30, 0), Vector3(0, 30.001f, 0), 2, 0.001},
        {Vector3(0, 0, 0), Vector3(180, 0, 0), 0.5, 180},
    };
    for (const auto& c : cases) {
        Quaternion a, b;
        EulerToQuaternion(a, c.a);
        EulerToQuaternion(b, c.b);
        b = Quaternion(b.x * c.scale, b.y * c.scale, b.z * c.scale, b.w * c.scale);
        EXPECT_NEAR(AngleBetween(a, b), c.degrees, 2e-5) << c.b[0] << " " << c.b[1] << " " << c.b[2];
    }
    // A quaternion without length has no direction to measure; the angle is then 0.
    EXPECT_EQ(AngleBetween(Quaternion(), Quaternion(0, 0, 0, 1)), 0.0);
}

TEST(Matrix, UnmatrixCases) {
    // Scale and translation are both 2, 4, 6, and element 15 divides them all by 2, leaving 1, 2,
    // 3.
    Matrix halved = matrixScale(2, 4, 6) * matrixTranslate(2, 4, 6);
    halved[15] = 2;
    Matrix perspective = matrixTranslate(1, 2, 3);
    perspective[3] = 0.5f;
    perspective[11] = -1;
    Matrix zeroW = matrixTranslate(1, 2, 3);
    zeroW[15] = 0;

    // A mirror negates all three scales and makes up for it by rotating: a half turn about X gives
    // (1, -1, -1), and times -1 that is the (-1, 1, 1) put in. When the matrix cannot be split,
    // all fields are 0.
    const struct {
        const char* what;
        Matrix m;
        float scale[3], shear[3], rotate[3], translate[3];
    } cases[] = {
        {"translation", matrixTranslate(1, 2, 3), {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, {1, 2, 3}},
        {"element 15 divides", halved, {1, 2, 3}, {0, 0, 0}, {0, 0, 0}, {1, 2, 3}},
        {"mirror", matrixScale(-1, 1, 1), {-1, -1, -1}, {0, 0, 0}, {kPi, 0, 0}, {0, 0, 0}},
        {"singular", matrixScale(1, 0, 1), {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {"element 15 zero", zeroW, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {"perspective ignored", perspective, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const UnMatrix u = c.m.unmatrix();
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(u[U_SCALEX + i], c.scale[i]);
            EXPECT_FLOAT_EQ(u[U_SHEARXY + i], c.shear[i]);
            // A half turn may read as pi or -pi, so the sign is dropped and the expected angles
            // must not be negative.
            EXPECT_NEAR(std::fabs(u[U_ROTATEX + i]), c.rotate[i], 1e-6f);
            EXPECT_FLOAT_EQ(u[U_TRANSX + i], c.translate[i]);
        }
        // The perspective fields stay 0 even for the matrix that has such elements.
        for (int i = U_PERSPX; i <= U_PERSPW; ++i) {
            EXPECT_EQ(u[i], 0.0f);
        }
    }
}

TEST(Matrix, UnmatrixInvertsScaleShearRotateTranslate) {
    Matrix shear;
    shear[4] = 0.5f;    // row 1, column 0
    shear[8] = -0.25f;  // row 2, column 0
    shear[9] = 0.75f;   // row 2, column 1
    const float rx = 0.5f, ry = -0.3f, rz = 2.0f;
    // The factors stand in the order in which unmatrix takes them apart; another order would give
    // other shears and angles. The expected list follows the field order, with the shears in
    // fields 3 to 5.
    const Matrix m = matrixScale(2, 3, 4) * shear * rotX(rx) * rotY(ry) * rotZ(rz) * matrixTranslate(5, -6, 7);
    const UnMatrix u(m);
    const float expected[12] = {2, 3, 4, 0.5f, -0.25f, 0.75f, rx, ry, rz, 5, -6, 7};
    for (int i = 0; i < 12; ++i) {
        EXPECT_NEAR(u[i], expected[i], 2e-5f) << static_cast<UnMatrixField>(i);
    }
    // The rotation order is that of EulerToQuaternion.
    Quaternion fromEuler, fromMatrix;
    EulerToQuaternion(fromEuler, Vector3(rx, ry, rz) * (180.0f / kPi));
    // The transpose is needed because ConvertFromMatrix reads the column-vector form. The
    // transpose of a rotation is its inverse, so without it the quaternion would turn the opposite
    // way.
    fromMatrix.ConvertFromMatrix((rotX(rx) * rotY(ry) * rotZ(rz)).transpose());
    expectSameRotation(fromEuler, fromMatrix, 1e-6f);
}

// Text form: "name value" lines; a pair whose value ends the stream is not
// stored, and an unknown name leaves the field at its place in the order.
TEST(Matrix, UnMatrixStreams) {
    UnMatrix written(matrixScale(2, 3, 4) * matrixTranslate(5, -6, 7));
    std::ostringstream os;
    os << written;
    EXPECT_EQ(os.str().substr(0, 11), "U_SCALEX 2\n");
    UnMatrix read;
    std::istringstream all(os.str());
    all >> read;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(read[i], written[i]) << static_cast<UnMatrixField>(i);

    // In the last case three known pairs fill fields 0 to 2, so the unknown name is fourth and its
    // 9 lands in field 3, U_SHEARXY.
    const struct {
        const char* text;
        float scaleX, transY, shearXY;
    } cases[] = {
        {"U_TRANSY 5\nU_SCALEX 2\n", 2, 5, 0},
        {"U_TRANSY 5\nU_SCALEX 2", 0, 5, 0},  // the last pair ends the stream
        {"U_TRANSY 5", 0, 0, 0},
        {"U_TRANSY 5 U_SCALEX x 1", 0, 5, 0},  // not a number: reading stops
        {"Bogus 9\n", 9, 0, 0},                // first pair, field 0
        {"U_SCALEX 1\nU_SCALEY 1\nU_SCALEZ 1\nBogus 9\n", 1, 0, 9},
    };
    for (const auto& c : cases) {
        // A fresh object per text starts with zeros, so a field that was not stored reads as 0.
        UnMatrix u;
        std::istringstream is(c.text);
        is >> u;
        EXPECT_EQ(u[U_SCALEX], c.scaleX) << c.text;
        EXPECT_EQ(u[U_TRANSY], c.transY) << c.text;
        EXPECT_EQ(u[U_SHEARXY], c.shearXY) << c.text;
    }
}

TEST(Matrix, ProductsInverseAndIdentity) {
    EXPECT_EQ(Matrix(), Matrix::_identity);
    EXPECT_TRUE(Matrix().isIdentity());
    // Row vectors: A x B applies A first.
    EXPECT_EQ((matrixTranslate(1, 0, 0) * matrixScale(2.0f)) * Vector3(0, 0, 0), Vector3(2, 0, 0));
    // Scaling first leaves the origin in place and the move of 1 unscaled; the other way round the
    // move is doubled to 2.
    EXPECT_EQ((matrixScale(2.0f) * matrixTranslate(1, 0, 0)) * Vector3(0, 0, 0), Vector3(1, 0, 0));

    const float elements[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const Matrix fromFloats(elements);
    // Element 6 is row 1, column 2. After transposing, it holds what was in row 2, column 1,
    // element 9.
    EXPECT_EQ(fromFloats[6], 7.0f);
    EXPECT_EQ(fromFloats.transpose()[6], 10.0f);

    Matrix perspective = matrixRotate(Vector3(1, 1, 0), 30);
    // A value in the last column makes the matrix non-affine, so its inverse cannot be built from
    // the 3x3 part and the translation alone.
    perspective[3] = 0.1f;
    const Matrix inputs[] = {matrixScale(2, 3, 4) * matrixRotate(10, 20, 30) * matrixTranslate(1, 2, 3), perspective};
    for (const Matrix& m : inputs) {
        const Matrix product = m * m.inverse();
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(product[i], Matrix::_identity[i], 1e-5f) << i;
        }
    }
    // A singular matrix yields the identity, so the result alone does not tell a caller that there
    // was no inverse.
    EXPECT_TRUE(matrixScale(1, 0, 1).inverse().isIdentity());
    Matrix singularGeneral = matrixScale(1, 0, 1);
    singularGeneral[3] = 1;
    EXPECT_TRUE(singularGeneral.inverse().isIdentity());
    EXPECT_FLOAT_EQ(matrixScale(2, 3, 4).det(), 24.0f);

    Matrix minusZero;
    minusZero[1] = -0.0f;
    EXPECT_FALSE(minusZero.isIdentity());  // bitwise comparison
}

TEST(Matrix, RotationHelpersAgreeWithEachOther) {
    // With row vectors both forms turn counter-clockwise: +90 about Z takes X to Y.
    const Matrix axis = matrixRotate(Vector3(0, 0, 2), 90);
    const Matrix euler = matrixRotate(0.0f, 0.0f, 90.0f);
    // The axis has length 2, yet the result must be a pure turn that matches the angle form.
    const Vector3 a = axis * Vector3(1, 0, 0), b = euler * Vector3(1, 0, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(a[i], Vector3(0, 1, 0)[i], 1e-6f);
        EXPECT_NEAR(b[i], a[i], 1e-6f);
    }
}

TEST(BoundingBox, GrowResetUnionIntersection) {
    BoundingBox box;
    EXPECT_FALSE(box.defined());
    // The first point added to an undefined box becomes both corners; later ones only widen it.
    box += Vector3(1, 2, 3);
    EXPECT_EQ(box.min(), Vector3(1, 2, 3));
    EXPECT_EQ(box.max(), Vector3(1, 2, 3));
    box += Vector3(-1, 5, 0);
    EXPECT_EQ(box.min(), Vector3(-1, 2, 0));  // neither of the two points
    EXPECT_EQ(box.max(), Vector3(1, 5, 3));
    box.reset();
    EXPECT_EQ(box.min(), Vector3(-1, 2, 0));  // corners kept, but replaced next
    box += Vector3(9, 9, 9);
    EXPECT_EQ(box.min(), Vector3(9, 9, 9));

    BoundingBox a(Vector3(0, 0, 0), Vector3(2, 2, 2)), b(Vector3(1, 1, 1), Vector3(3, 3, 3)), empty;
    EXPECT_EQ(sum(a, b), BoundingBox(Vector3(0, 0, 0), Vector3(3, 3, 3)));
    // An undefined box adds nothing to a sum but makes an intersection undefined. Boxes that do
    // not meet, such as x from 0 to 2 and from 3 to 4, give an undefined box too.
    EXPECT_EQ(sum(a, empty), a);
    EXPECT_EQ(sum(empty, a), a);
    EXPECT_EQ(intersection(a, b), BoundingBox(Vector3(1, 1, 1), Vector3(2, 2, 2)));
    EXPECT_EQ(intersection(a, BoundingBox(Vector3(3, 0, 0), Vector3(4, 1, 1))), empty);
    EXPECT_EQ(intersection(a, empty), empty);
    EXPECT_FALSE(a == empty);
    EXPECT_TRUE(a.intersects(BoundingBox(Vector3(2, 2, 2), Vector3(5, 5, 5))));  // touching
    EXPECT_FALSE(a.intersects(empty));
    EXPECT_TRUE(a.inside(Vector3(2, 0, 1)));
    EXPECT_FALSE(a.inside(Vector3(2.5f, 0, 1)));

    std::vector<Vector3> corners;
    a.points(corners);
    ASSERT_EQ(corners.size(), 8u);
    // The index works as bits, with 4 for the larger x and 1 for the larger z; 7 takes the larger
    // value on all axes.
    EXPECT_EQ(corners[1], Vector3(0, 0, 2));
    EXPECT_EQ(corners[4], Vector3(2, 0, 0));
    EXPECT_EQ(corners[7], Vector3(2, 2, 2));
}

TEST(Vector, ComparisonNormalizeAndStreams) {
    // Vectors compare by value with no tolerance: -0 equals 0, unlike in Matrix::isIdentity, while
    // 1e-30 already counts as different.
    EXPECT_EQ(Vector3(0, 0, 0), Vector3(0, -0.0f, 0));
    EXPECT_NE(Vector3(0, 0, 0), Vector3(0, 0, 1e-30f));
    Vector3 zero;
    zero.normalize();
    EXPECT_EQ(zero, Vector3());
    Vector3 v(3, 0, 4);
    v.normalize();
    EXPECT_FLOAT_EQ(v.length(), 1.0f);
    // The first differing component decides: x ties, 5 is below 6, and z is not looked at.
    EXPECT_TRUE(Vector3(1, 5, 0) < Vector3(1, 6, -9));
    EXPECT_EQ(Vector3(1, 7, 3).dominant(), 1);
    // On a tie the later index wins.
    EXPECT_EQ(Vector3(2, -2, 2).dominant(), 2);

    std::ostringstream os;
    os << Vector3(1, 0.5f, -2);
    EXPECT_EQ(os.str(), "1\t0.5\t-2");
    std::ostringstream pov;
    Vector3(1, 2, 3).writePov(pov);
    EXPECT_EQ(pov.str(), "< 1,2,3 >");
    std::istringstream in("4 5.5 -6");
    Vector3 r;
    in >> r;
    // The last number ends the stream and is still stored, unlike the last pair of an UnMatrix.
    EXPECT_EQ(r, Vector3(4, 5.5f, -6));
    EXPECT_EQ(xProduct(VectorX, VectorY), VectorZ);
}
