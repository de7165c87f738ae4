/*
 * Checks the 3D point cloud from its starting state, through the drawing of single points, to the
 * two animations that move the camera. The tests share the global render3d state: they set its
 * camera, spin angles or point count, call one drawing or animation step, then read back that
 * state or the lit cells of the work buffer. SceneMachine rebuilds the state for each test, so a
 * test may change it freely. Expected pixels follow from a scale of 400 / depth around the
 * picture's centre at (160, 100), with the floor at y = 120.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <vector>

#include "render3d/draw_object.h"
#include "render3d/motion.h"
#include "render3d/scene.h"
#include "tests/effects/visuals_machine.h"

namespace {

// The scene as start-up leaves it, its cloud where the shell would put it.
class SceneMachine : public VisualsMachine {
protected:
    // The segment is set before the cloud is generated, because cloudPoints() looks for the points
    // in the tables at that same segment.
    SceneMachine() {
        resetRender3dState();
        render3d.tablesSegment = kTablesSegment;
        initScene();
        generateCloud();
    }

    // This is the live table, not a copy: a point written through it is the one drawObject draws.
    CloudPoint* cloudPoints() { return tablesAt<Render3dTables>(kTablesSegment).cloudPoints; }
};

using Scene = SceneMachine;

TEST_F(Scene, LatticeAndStartingCamera) {
    // Seven steps along each axis make 7 * 7 * 7 = 343 points.
    EXPECT_EQ(render3d.cloudCount, 343);
    struct Entry {
        int index;
        float x, y, z;
    };
    // x runs fastest, then y, then z, from -70 to 50 in steps of 20. Index 342 is 6 + 6 * 7 + 6 *
    // 49, the last corner; the entries from 343 on are past the cloud and stay zero. The lattice's
    // middle is thus at -10, not 0.
    const Entry entries[] = {{0, -70, -70, -70}, {6, 50, -70, -70}, {7, -70, -50, -70}, {49, -70, -70, -50},
                             {342, 50, 50, 50},  {343, 0, 0, 0},    {499, 0, 0, 0}};
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.index);
        EXPECT_EQ(cloudPoints()[e.index].x, e.x);
        EXPECT_EQ(cloudPoints()[e.index].y, e.y);
        EXPECT_EQ(cloudPoints()[e.index].z, e.z);
    }
    const Camera& c = render3d.cameras[0];
    EXPECT_EQ(c.x, -50.0f);
    EXPECT_EQ(c.y, 0.0f);
    EXPECT_EQ(c.z, -400.0f);
    EXPECT_EQ(c.angleX, 0.0f);
    EXPECT_EQ(c.angleY, 0.0f);
    EXPECT_EQ(c.angleZ, 0.0f);
    EXPECT_EQ(render3d.spinAngles.x, 0.0f);
    EXPECT_EQ(render3d.spinAngles.z, 0.0f);
}

class DrawObject : public SceneMachine {
protected:
    // One point, seen from a camera with no spin; the cells it leaves.
    std::vector<Cell> drawPoint(CloudPoint point, Camera camera, int16_t minColour = 25, int16_t colourBase = 25) {
        // Cells from an earlier call would otherwise count as lit. The spin angles are left as the
        // caller set them.
        std::fill(work(), work() + kWorkBufferBytes, 0);
        cloudPoints()[0] = point;
        // Only entry 0 is replaced; the count of 1 keeps the remaining lattice points out of the
        // picture.
        render3d.cloudCount = 1;
        render3d.cameras[0] = camera;
        // 64 is the depth that lowers the colour by one step. At depth 330, 25 - 330 / 64 is 19.8,
        // drawn as 19, unless minColour is higher.
        drawObject(0, buffer_, minColour, colourBase, 64.0f);
        return litCells();
    }
};

Camera cameraAt(float x, float y, float z) { return Camera{x, y, z, 0, 0, 0}; }

// For the corner at depth 330 the scale is 400 / 330, so x = 160 - 84.8 gives column 75 and y =
// 100 - 84.8 gives row 15. A shadow keeps the point's column and depth but takes the floor's
// height, and each of the two is clipped by itself: a point off the picture can still leave its
// shadow.
TEST_F(DrawObject, ProjectsDotsAndFloorShadows) {
    const float nearest = 0.1f;  // just above the double 0.1
    // The next float down lies below the double 0.1, so the two depth cases sit on either side of
    // the limit with no float between them.
    const float belowNearest = std::nextafter(nearest, 0.0f);
    struct Case {
        const char* name;
        CloudPoint point;
        Camera camera;
        int16_t minColour;
        std::vector<Cell> expected;
    };
    const Case cases[] = {
        // Shadow rows 245 and 206 are below the picture.
        {"lattice corner at 330", {-70, -70, -70}, cameraAt(0, 0, -400), 25, {{75, 15, 25}}},
        {"far lattice corner", {50, 50, 50}, cameraAt(0, 0, -400), 25, {{204, 144, 25}}},
        {"depth colour", {-70, -70, -70}, cameraAt(0, 0, -400), 0, {{75, 15, 19}}},
        {"lattice centre from -800", {-10, -10, -10}, cameraAt(0, 0, -800), 25, {{154, 94, 25}, {154, 160, 10}}},
        {"shadow only", {0, 300, 0}, cameraAt(0, 0, -800), 25, {{160, 160, 10}}},
        // The shadow goes first; the object's colour stays on their pixel.
        {"on the floor", {0, 120, 0}, cameraAt(0, 0, -800), 25, {{160, 160, 25}}},
        // s is a hair above 0.5: 79.9999996 and 140.0000009, truncated.
        {"camera height moves the floor", {0, 0, 0}, cameraAt(0, 40, -800), 25, {{160, 79, 25}, {160, 140, 10}}},
        {"depth at the float nearest 0.1", {0, 0, nearest}, cameraAt(0, 0, 0), 25, {{160, 100, 25}}},
        {"depth just below", {0, 0, belowNearest}, cameraAt(0, 0, 0), 25, {}},
        {"behind the camera", {0, 0, -5}, cameraAt(0, 0, 0), 25, {}},
        {"x -0.7 truncates to column 0", {-160.7f, 0, 400}, cameraAt(0, 0, 0), 25, {{0, 100, 25}}},
        {"x 320 dropped", {160, 0, 400}, cameraAt(0, 0, 0), 25, {}},
        {"y 200 dropped", {0, 100, 400}, cameraAt(0, 0, 0), 25, {}},
        {"last cell drawn", {159, 99, 400}, cameraAt(0, 0, 0), 25, {{319, 199, 25}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Cell> expected = c.expected;
        // Whole vectors are compared, so the expected cells must be in sorted order however a case
        // lists them.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(drawPoint(c.point, c.camera, c.minColour), expected);
    }
}

// The order of the steps decides whether the point is seen at all. Were the spin applied after the
// camera's move, or the camera's turn before it, the point would end at depth -330, behind the
// camera, and nothing would be drawn.
TEST_F(DrawObject, SpinsBeforeTheCameraMovesAndCameraTurnsAfter) {
    constexpr float kPi = std::numbers::pi_v<float>;
    // Half a turn about y takes (-70, -70, -70) to about (70, -70, 70): depth 470.
    render3d.spinAngles = SpinAngles{0, kPi, 0};
    // At depth 470 the scale is 400 / 470, which puts the point 59.6 pixels right of and above the
    // centre: column 219, row 40. Its shadow would fall on row 202, below the picture.
    EXPECT_EQ(drawPoint({-70, -70, -70}, cameraAt(0, 0, -400)), (std::vector<Cell>{{219, 40, 25}}));
    // The same through the camera instead: behind it, then turned half round.
    render3d.spinAngles = SpinAngles{0, 0, 0};
    // Relative to this camera the point is at (-70, -70, -470); the half turn brings it to about
    // (70, -70, 470), the same place as above.
    EXPECT_EQ(drawPoint({-70, -70, -70}, Camera{0, 0, 400, 0, kPi, 0}), (std::vector<Cell>{{219, 40, 25}}));
}

TEST_F(DrawObject, EmptyCloudDrawsNothingButBuildsBothRotations) {
    render3d.spinAngles = SpinAngles{0.4f, 0.2f, 0};
    render3d.cloudCount = 0;
    render3d.cameras[0] = Camera{0, 0, -400, 0.0f, 0.0f, 0.7f};
    drawObject(0, buffer_, 25, 25, 64.0f);
    EXPECT_TRUE(litCells().empty());
    // drawObject leaves the spin's matrix in rotationFull. It is copied now because buildRotation
    // writes its result there too.
    const Mat4 spin = render3d.rotationFull;
    buildRotation(0.0f, 0.0f, 0.7f);
    // Exact comparison holds because both matrices come from the same routine and the same angles.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(render3d.cameraRotation.m[i], render3d.rotationFull.m[i]);
    buildRotation(0.4f, 0.2f, 0.0f);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(spin.m[i], render3d.rotationFull.m[i]);
}

class Motion : public SceneMachine {
protected:
    // A set drops repeats, so a test can name the colours used without counting pixels.
    std::set<int> coloursDrawn() {
        std::set<int> colours;
        for (const Cell& c : litCells()) colours.insert(c.value);
        return colours;
    }
};

TEST_F(Motion, FirstMainFrame) {
    animateObject();
    EXPECT_EQ(render3d.scenePhase, 0.05f);
    EXPECT_EQ(render3d.spinAngles.x, 0.05f);
    EXPECT_EQ(render3d.spinAngles.y, 0.05f);
    EXPECT_EQ(render3d.spinAngles.z, 0.0f);
    EXPECT_NEAR(render3d.cameras[0].x, 2.4997, 1e-4);
    EXPECT_NEAR(render3d.cameras[0].z, -780.008, 1e-3);
    // The phase advances before it is used, so this frame already has 0.05. The sine is taken in
    // double from the float phase and rounded once on storing; working in float throughout could
    // miss this exact value.
    EXPECT_EQ(render3d.cameras[0].x, static_cast<float>(100.0 * std::sin(double(0.05f) * 0.5)));
    EXPECT_EQ(render3d.cameras[0].z, static_cast<float>(400.0 * std::sin(double(0.05f)) - 800.0));
    EXPECT_EQ(render3d.cameras[0].y, 0.0f);
    EXPECT_EQ(coloursDrawn(), (std::set<int>{10, 25}));
}

// x climbs from -50 by 1 a frame, which takes 50 frames. Then z goes from -400 by 7 a frame and
// first reaches 200 or more after 86 frames, at 202: 136 frames in all.
TEST_F(Motion, FlyAwayFromTheStartingPosition) {
    int frames = 0;
    while (render3d.cameras[0].z < 200.0f) {
        animateExit();
        ++frames;
        if (frames == 50) {
            EXPECT_EQ(render3d.cameras[0].x, 0.0f);
            EXPECT_EQ(render3d.cameras[0].z, -400.0f) << "z waits while x slides";
        }
        // Stops the loop if z should ever cease to advance.
        ASSERT_LT(frames, 1000);
    }
    EXPECT_EQ(frames, 136);
    EXPECT_EQ(render3d.cameras[0].z, 202.0f);
    // The fly-away keeps turning the object but leaves scenePhase alone, unlike the main
    // animation.
    EXPECT_EQ(render3d.scenePhase, 0.0f);
    EXPECT_EQ(render3d.spinAngles.x, render3d.spinAngles.y);
}

TEST_F(Motion, FlyAwayCentresTheCamera) {
    render3d.cameras[0].x = 30.0f;
    render3d.cameras[0].z = -500.0f;
    animateExit();
    EXPECT_EQ(render3d.cameras[0].x, 0.0f) << "a positive x snaps to 0";
    EXPECT_EQ(render3d.cameras[0].z, -493.0f) << "and z moves in the same frame";

    render3d.cameras[0].x = -0.4f;
    animateExit();
    // A negative x gains 1 even when that carries it past 0. It is then positive, so the next
    // frame snaps it to 0 and z moves again.
    EXPECT_FLOAT_EQ(render3d.cameras[0].x, 0.6f);
    EXPECT_EQ(render3d.cameras[0].z, -493.0f);
    animateExit();
    EXPECT_EQ(render3d.cameras[0].x, 0.0f);
    EXPECT_EQ(render3d.cameras[0].z, -486.0f);
}

TEST_F(Motion, FlyAwayDrawsInYellowWithRedShadows) {
    render3d.cameras[0].x = 0.0f;
    // From this far off the floor shadows land around rows 156 to 166. From the starting z of -400
    // they would fall below the picture, and colour 10 would be absent.
    render3d.cameras[0].z = -800.0f;
    animateExit();
    EXPECT_EQ(coloursDrawn(), (std::set<int>{10, 49}));
}

}  // namespace
