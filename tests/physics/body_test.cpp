#include <box2d/b2_circle_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_world.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "physics_test_support.h"

namespace {

using physics_test::make_ball;
using physics_test::PhysicsTest;
using physics_test::to_std;
using vadu::lib3d::node::Node;

// A world and a scene whose root holds a sprite-like node named "ball".
class BodyTest : public PhysicsTest {
protected:
    BodyTest() : root_(std::make_unique<Node>("root", nullptr)), ball_node_(new Node("ball", root_.get())) {}

    std::unique_ptr<Node> root_;
    Node* ball_node_;
};

TEST_F(BodyTest, PostStepPutsTheSceneNodeOnWholePixelsAndKeepsTheFraction)
{
    auto world = load(R"(<World PixelsInMeter="10"><Circle Radius="5" SceneNode="ball"/></World>)");
    physics::Node& node = *world->GetNodes().front();
    node.SetRootNode(root_.get());
    ASSERT_EQ(node.GetSceneNode(), ball_node_);
    node.GetBody()->SetTransform(b2Vec2(10.75f, -3.95f), 0.0f);
    node.PostStep();
    EXPECT_EQ(ball_node_->get_position().x, 107.0f);
    EXPECT_EQ(ball_node_->get_position().y, -39.0f);
    EXPECT_FLOAT_EQ(node.GetPosition().x, 107.5f);
    EXPECT_FLOAT_EQ(node.GetPosition().y, -39.5f);
}

TEST_F(BodyTest, StepCarriesTheSceneNodeAlong)
{
    auto world = load(R"(<World><Circle Radius="30" SceneNode="ball"><Position Value="300 150"/>
        <Rotation Value="0.25"/></Circle></World>)");
    physics::Node& node = *world->GetNodes().front();
    node.SetRootNode(root_.get());
    world->Step(1.0 / 60.0);
    EXPECT_EQ(ball_node_->get_position().x, 300.0f);
    EXPECT_EQ(ball_node_->get_position().y, 150.0f);
    EXPECT_NEAR(ball_node_->get_rotation().z, 0.25f, 1e-6f);
}

TEST_F(BodyTest, MissingSceneNodeIsAnError)
{
    auto world = load(R"(<World><Circle Radius="30" SceneNode="nobody"/><Circle Radius="30"/></World>)");
    try {
        world->GetNodes()[0]->SetRootNode(root_.get());
        FAIL() << "bound to nothing";
    } catch (const vadu::Gluck& error) {
        EXPECT_EQ(to_std(error.get_function()), "physics::Node::SetRootNode");
        EXPECT_EQ(to_std(error.get_description()), "Node \"nobody\" cannot be found");
    }
    // No name, no scene node, no error.
    world->GetNodes()[1]->SetRootNode(root_.get());
    EXPECT_EQ(world->GetNodes()[1]->GetSceneNode(), nullptr);
}

TEST_F(BodyTest, AttachedSceneNodeDrivesTheBody)
{
    auto world = load(R"(<World><Circle Radius="30" SceneNode="ball" Attached="true"/></World>)");
    physics::Node& node = *world->GetNodes().front();
    node.SetRootNode(root_.get());
    ball_node_->set_position({90.0f, -60.0f, 0.5f});
    ball_node_->set_rotation({0.0f, 0.0f, 1.0f});
    world->Step(1.0 / 60.0);
    EXPECT_FLOAT_EQ(node.GetBody()->GetPosition().x, 3.0f);
    EXPECT_FLOAT_EQ(node.GetBody()->GetPosition().y, -2.0f);
    EXPECT_FLOAT_EQ(node.GetBody()->GetAngle(), 1.0f);
    // The scene node leads: the step leaves it where it was put.
    EXPECT_EQ(ball_node_->get_position().x, 90.0f);
    EXPECT_EQ(ball_node_->get_position().z, 0.5f);
}

TEST_F(BodyTest, SetMassZeroIsStaticAndACentredMassFallsWithoutTurning)
{
    physics::World world;
    world.GetWorld().SetGravity(b2Vec2(0.0f, -10.0f));
    physics::Circle* still = make_ball(world, 0.0f, 0.0f, 35.0f, 0.0f);
    physics::Circle* falling = make_ball(world, 300.0f, 0.0f, 35.0f, 2.0f);
    EXPECT_EQ(still->GetBody()->GetType(), b2_staticBody);
    EXPECT_EQ(falling->GetBody()->GetType(), b2_dynamicBody);
    EXPECT_EQ(falling->GetBody()->GetMass(), 2.0f);
    // A spin and a push off-centre would turn anything with rotational inertia.
    falling->GetBody()->ApplyLinearImpulse(b2Vec2(1.0f, 0.0f), b2Vec2(10.0f, 1.0f), true);
    for (int i = 0; i < 60; ++i)
        world.Step(1.0 / 60.0);
    EXPECT_LT(falling->GetPosition().y, -100.0f);
    EXPECT_EQ(falling->GetBody()->GetAngle(), 0.0f);
    EXPECT_EQ(still->GetPosition().y, 0.0f);
}

TEST_F(BodyTest, SetPositionMovesBodyAndSceneNodeAtOnce)
{
    physics::World world;
    physics::Circle* ball = make_ball(world, 0.0f, 0.0f);
    ball->SetSceneNode(ball_node_, false);
    ball->SetPosition({150.5f, -30.0f});
    EXPECT_FLOAT_EQ(ball->GetBody()->GetPosition().x, 150.5f / 30.0f);
    EXPECT_EQ(ball_node_->get_position().x, 150.0f);
    EXPECT_NEAR(ball->GetPosition().x, 150.5f, 1e-4f);
}

TEST_F(BodyTest, BoxSetCenterRebuildsTheFixtureKeepingItsSettings)
{
    auto world = load(R"(<World><Box Size="60 30"><Fixture><Friction Value="0.7"/></Fixture></Box></World>)");
    physics::Node& box = *world->GetNodes().front();
    EXPECT_EQ(box.GetCenter().x, 0.0f);
    box.SetCenter({30.0f, -15.0f});
    EXPECT_FLOAT_EQ(box.GetCenter().x, 30.0f);
    EXPECT_FLOAT_EQ(box.GetCenter().y, -15.0f);
    b2Fixture* fixture = box.GetBody()->GetFixtureList();
    EXPECT_EQ(fixture->GetNext(), nullptr);
    EXPECT_FLOAT_EQ(fixture->GetFriction(), 0.7f);
    // The broad phase knows the moved box: a pick at its new centre hits it.
    world->Step(1.0 / 60.0);
    EXPECT_EQ(world->Pick({30.0f, -15.0f}), &box);
    EXPECT_EQ(box.GetSize().x, 60.0f);
}

TEST_F(BodyTest, BoxSetCenterKeepsTheMassItWasGiven)
{
    // A mass from the file, and one from the body's density (a dynamic body without "Mass").
    struct Case {
        const char* text;
        float mass;
    };
    const Case cases[] = {
        {R"(<World><Box Size="60 30"><Mass Value="2.5"/></Box></World>)", 2.5f},
        {R"(<World><Box Size="60 30"><BodyType Value="DynamicBody"/></Box></World>)", 2.0f},
    };
    for (const Case& c : cases) {
        auto world = load(c.text);
        b2Body* body = world->GetNodes().front()->GetBody();
        ASSERT_FLOAT_EQ(body->GetMass(), c.mass) << c.text;
        const float inertia = body->GetInertia();
        const b2Vec2 centre = body->GetLocalCenter();
        world->GetNodes().front()->SetCenter({30.0f, -15.0f});
        EXPECT_FLOAT_EQ(body->GetMass(), c.mass) << c.text;
        EXPECT_FLOAT_EQ(body->GetInertia(), inertia) << c.text;
        EXPECT_EQ(body->GetLocalCenter(), centre) << c.text;
        EXPECT_EQ(body->GetType(), b2_dynamicBody) << c.text;
    }
}

TEST_F(BodyTest, PickFindsTheBodyAtItsOriginAndNothingInEmptySpace)
{
    physics::World world;
    EXPECT_EQ(world.Pick({0.0f, 0.0f}), nullptr);
    physics::Circle* ball = make_ball(world, 120.0f, 90.0f);
    EXPECT_EQ(world.Pick({120.0f, 90.0f}), ball);
    EXPECT_EQ(world.Pick({500.0f, 90.0f}), nullptr);
    // Its broad-phase box does not decide: a corner of the box, 12 pixels off the circle,
    // takes nothing, and a point 8 pixels off the edge, outside the box, takes the ball.
    EXPECT_EQ(world.Pick({120.0f + 33.0f, 90.0f + 33.0f}), nullptr);
    EXPECT_EQ(world.Pick({120.0f, 90.0f - 43.0f}), ball);
    // A reach of 0 takes only a shape that holds the point.
    EXPECT_EQ(world.Pick({120.0f, 90.0f - 43.0f}, 0.0f), nullptr);
    EXPECT_EQ(world.Pick({120.0f, 90.0f - 34.0f}, 0.0f), ball);
}

// Box2D keeps a skin about every polygon (a third of a pixel at 30 pixels a metre) within which
// it measures no distance to a point. A reach of 0 still takes only a shape that holds the
// point: a point in the skin of the field's floor, of a wall or of a block's corner lies on
// none of them, and is no more than a near miss of each (a reach takes it).
TEST_F(BodyTest, AReachOfNothingTakesNoPointInAPolygonsSkin)
{
    const std::unique_ptr<physics::World> world = load(R"(<World PixelsInMeter="30">
        <Box Name="Floor" Size="1040 40"><BodyType Value="StaticBody"/><Position Value="480 -20"/></Box>
        <Box Name="LeftWall" Size="40 1400"><BodyType Value="StaticBody"/><Position Value="-20 700"/></Box>
        <Box Name="Block" Size="60 60"><BodyType Value="StaticBody"/><Position Value="600 300"/></Box>
    </World>)");
    const float skin = b2_polygonRadius * world->GetPixelsInMeter();
    struct Case {
        const char* what;
        const char* body;
        vadu::math::Vector2<float> point;
        // How far inside the polygon the point lies (below 0: outside it, in its skin).
        float depth;
    };
    const Case cases[] = {
        {"just above the floor", "Floor", {300.0f, 0.05f}, -0.05f},
        {"in the middle of the floor's skin", "Floor", {300.0f, 0.5f * skin}, -0.5f * skin},
        {"at the outer edge of the floor's skin", "Floor", {300.0f, 0.9f * skin}, -0.9f * skin},
        {"in the left wall's skin", "LeftWall", {0.5f * skin, 300.0f}, -0.5f * skin},
        {"in the skin of the block's side", "Block", {570.0f - 0.5f * skin, 310.0f}, -0.5f * skin},
        {"in the skin round the block's corner", "Block", {630.0f + 0.4f * skin, 330.0f + 0.4f * skin},
         -0.4f * std::sqrt(2.0f) * skin},
        {"just inside the floor", "Floor", {300.0f, -0.05f}, 0.05f},
        {"just inside the left wall", "LeftWall", {-0.1f, 300.0f}, 0.1f},
        {"just inside the block's corner", "Block", {629.9f, 329.9f}, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.depth) + " px inside");
        physics::Node* body = world->FindNode(vadu::Atom(c.body));
        ASSERT_NE(body, nullptr);
        const b2Vec2 q(c.point.x / 30.0f, c.point.y / 30.0f);
        ASSERT_EQ(body->GetBody()->GetFixtureList()->TestPoint(q), c.depth > 0.0f)
            << "the point is not where the case wants it";
        EXPECT_EQ(world->Pick(c.point, 0.0f), c.depth > 0.0f ? body : nullptr);
        EXPECT_EQ(world->Pick(c.point), body);
    }
}

// A body resting against a larger one lies inside the larger one's broad-phase box, which is
// square and fattened: a point on the smaller body's shape picks it, whichever of the two the
// broad phase reports last (that depends on the order they came in and on how its tree has
// grown). A point just off the ball's edge, on no shape, still takes the ball.
TEST_F(BodyTest, PickTakesTheBodyWhoseShapeHoldsThePointOverABoxThatOnlyOverlapsIt)
{
    constexpr float Pi = 3.14159265f;
    struct Case {
        const char* what;
        // The large body: a static circle of radius 110, or a box 200 x 200 turned by 45°.
        bool turnedBox;
        // The small one comes first, and this many bodies far away come before both.
        bool smallFirst;
        int others;
    };
    const Case cases[] = {
        {"a quarter circle's slope, the circle first", false, false, 0},
        {"a quarter circle's slope, the ball first", false, true, 0},
        {"a quarter circle's slope, a grown tree", false, false, 7},
        {"a quarter circle's slope, a grown tree, the ball first", false, true, 7},
        {"a turned box's flank", true, false, 0},
        {"a turned box's flank, the ball first", true, true, 0},
        {"a turned box's flank, a grown tree", true, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        physics::World world;
        for (int i = 0; i < c.others; ++i)
            make_ball(world, 80.0f * static_cast<float>(i), 600.0f);
        // The ball rests against the large body at 45° above its left, its middle well
        // inside the large body's box.
        const b2Vec2 middle(960.0f - 145.0f * std::cos(Pi / 4.0f), 145.0f * std::sin(Pi / 4.0f));
        physics::Circle* ball = c.smallFirst ? make_ball(world, middle.x, middle.y) : nullptr;
        physics::Node* large = nullptr;
        if (c.turnedBox) {
            auto* box = new physics::Box(&world);
            b2BodyDef definition;
            definition.angle = Pi / 4.0f;
            auto shape = std::make_unique<b2PolygonShape>();
            shape->SetAsBox(100.0f / 30.0f, 100.0f / 30.0f);
            box->Build(definition, std::make_unique<b2FixtureDef>(), std::move(shape));
            // Its flank faces the ball: the box's middle 145 from the ball's, along the flank's normal.
            box->SetPosition({middle.x + 145.0f * std::cos(Pi / 4.0f), middle.y - 145.0f * std::sin(Pi / 4.0f)});
            large = box;
        } else {
            large = new physics::Circle(&world, 110.0f, {0.0f, 0.0f});
            large->SetPosition({960.0f, 0.0f});
        }
        if (ball == nullptr)
            ball = make_ball(world, middle.x, middle.y);
        world.Step(1.0 / 60.0);
        const vadu::math::Vector2<float> at = ball->GetPosition();
        const b2AABB box = large->GetBody()->GetFixtureList()->GetAABB(0);
        ASSERT_TRUE(box.Contains({{at.x / 30.0f, at.y / 30.0f}, {at.x / 30.0f, at.y / 30.0f}}))
            << "the ball's middle is outside the large body's box: nothing to show";
        EXPECT_EQ(world.Pick(at), ball);
        // A little off the ball's edge, away from the large body, on no shape: still the ball.
        const vadu::math::Vector2<float> off{at.x - 37.0f * std::cos(Pi / 4.0f), at.y + 37.0f * std::sin(Pi / 4.0f)};
        EXPECT_EQ(world.Pick(off), ball);
    }
}

// Every body whose broad-phase box holds a point, as the broad phase itself answers.
class BoxesHolding : public b2QueryCallback {
public:
    bool ReportFixture(b2Fixture* fixture) override
    {
        bodies.push_back(fixture->GetBody());
        return true;
    }
    bool Holds(const physics::Node& node) const
    {
        return std::find(bodies.begin(), bodies.end(), node.GetBody()) != bodies.end();
    }

    std::vector<b2Body*> bodies;
};

// A ball resting on a static round bumper (the field's corner, radius 110) lies half inside
// the bumper's square broad-phase box, which reaches far past the quarter circle. A point on
// a shape picks that shape, the bumper's included, even inside the other's box; a near miss,
// on no shape, picks the shape whose edge is nearer, if it lies within the reach (of those the
// caller lets take a near miss); any other point picks nothing, though it lie in both boxes.
// However the broad phase reports the two (which depends on the order the bodies came in and
// on how its tree has grown). Every point of a grid about the ball, the ball at angles from
// 30° to 60° above the ground as seen from the bumper's middle.
TEST_F(BodyTest, ANearMissBesideAStaticBodyPicksTheNearerShapeWhateverTheBoxes)
{
    constexpr float Pi = 3.14159265f;
    struct Case {
        const char* what;
        bool ballFirst;
        // Bodies far away that come before both: the dynamic ones, then the static ones.
        int others;
        int staticOthers;
        bool kinematic;
    };
    const Case cases[] = {
        {"the bumper first", false, 0, 0, false},
        {"the ball first", true, 0, 0, false},
        {"the bumper first, a grown tree", false, 5, 0, false},
        {"the ball first, a grown tree", true, 5, 0, false},
        {"the bumper first, a tree grown with static bodies", false, 3, 4, false},
        {"the ball first, a tree grown with static bodies", true, 7, 2, false},
        {"a kinematic ball, the bumper first", false, 0, 0, true},
        {"a kinematic ball first, a grown tree", true, 5, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int nearMisses = 0;
        int onTheBumper = 0;
        int nearerTheBumper = 0;
        int outOfReach = 0;
        for (const float degrees : {30.0f, 36.0f, 40.0f, 45.0f, 50.0f, 54.0f, 60.0f}) {
            SCOPED_TRACE(std::to_string(degrees) + "°");
            physics::World world;
            for (int i = 0; i < c.others; ++i)
                make_ball(world, 80.0f * static_cast<float>(i), 600.0f);
            for (int i = 0; i < c.staticOthers; ++i) {
                auto* post = new physics::Circle(&world, 35.0f, {0.0f, 0.0f});
                post->SetPosition({80.0f * static_cast<float>(i), 400.0f});
            }
            const float angle = Pi - degrees * Pi / 180.0f;
            const b2Vec2 middle(960.0f + 145.0f * std::cos(angle), 145.0f * std::sin(angle));
            physics::Circle* ball = c.ballFirst ? make_ball(world, middle.x, middle.y) : nullptr;
            auto* bumper = new physics::Circle(&world, 110.0f, {0.0f, 0.0f});
            bumper->SetPosition({960.0f, 0.0f});
            if (ball == nullptr)
                ball = make_ball(world, middle.x, middle.y);
            if (c.kinematic)
                ball->GetBody()->SetType(b2_kinematicBody);
            world.Step(1.0 / 60.0);

            const vadu::math::Vector2<float> at = ball->GetPosition();
            const vadu::math::Vector2<float> corner = bumper->GetPosition();
            constexpr float Reach = physics::World::NearMissReach;
            const auto onlyTheBall = [ball](const physics::Node& node) { return &node == ball; };
            for (float dy = -51.0f; dy <= 51.0f; dy += 2.0f) {
                for (float dx = -51.0f; dx <= 51.0f; dx += 2.0f) {
                    const vadu::math::Vector2<float> point{at.x + dx, at.y + dy};
                    const b2Vec2 q(point.x / 30.0f, point.y / 30.0f);
                    BoxesHolding boxes;
                    world.GetWorld().QueryAABB(&boxes, b2AABB{q, q});
                    // How far the point lies off each edge (below 0: on the shape).
                    const float offBall = std::hypot(point.x - at.x, point.y - at.y) - 35.0f;
                    const float offBumper = std::hypot(point.x - corner.x, point.y - corner.y) - 110.0f;
                    // Too near a tie, or the reach, to tell in floats.
                    if (std::fabs(offBall - offBumper) < 0.05f || std::fabs(std::min(offBall, offBumper) - Reach) < 0.05f)
                        continue;
                    physics::Node* picked = world.Pick(point);
                    const auto where = [&] {
                        return "at " + std::to_string(dx) + ", " + std::to_string(dy) + " from the ball's middle";
                    };
                    const auto name = [&] {
                        return std::string(picked == ball ? "the ball" : picked == bumper ? "the bumper" : "nothing");
                    };
                    if (offBall <= 0.0f) {
                        EXPECT_EQ(picked, ball) << where() << ", on the ball: it took " << name();
                    } else if (offBumper <= 0.0f) {
                        EXPECT_EQ(picked, bumper) << where() << ", on the bumper: it took " << name();
                        onTheBumper += boxes.Holds(*ball);
                    } else if (std::min(offBall, offBumper) > Reach) {
                        EXPECT_EQ(picked, nullptr) << where() << ", out of reach: it took " << name();
                        outOfReach += boxes.Holds(*ball) && boxes.Holds(*bumper);
                    } else if (offBall < offBumper) {
                        EXPECT_EQ(picked, ball) << where() << ", a near miss: it took " << name();
                        nearMisses += boxes.Holds(*bumper);
                    } else {
                        EXPECT_EQ(picked, bumper) << where() << ", nearer the bumper: it took " << name();
                        nearerTheBumper += boxes.Holds(*ball);
                        // Unless the bumper may not take a near miss: then the ball, if in reach.
                        EXPECT_EQ(world.Pick(point, Reach, onlyTheBall), offBall <= Reach ? ball : nullptr)
                            << where() << ", nearer the bumper, which may not take it";
                    }
                }
            }
        }
        EXPECT_GT(nearMisses, 0) << "no near miss of the ball lay in the bumper's box: nothing was shown";
        EXPECT_GT(onTheBumper, 0) << "no point of the bumper lay in the ball's box: nothing was shown";
        EXPECT_GT(nearerTheBumper, 0) << "no near miss of the bumper lay in the ball's box: nothing was shown";
        EXPECT_GT(outOfReach, 0) << "no point out of reach lay in both boxes: nothing was shown";
    }
}

// A point a few pixels off a ball's edge, on no shape, picks that ball, though another
// body's broad-phase box holds the point: the box of a neighbour resting against it (fattened,
// and square about a round shape), or of a body flying at it (stretched far ahead of a fast
// body); in a gap between two shapes, the nearer one. A point further off picks nothing,
// however far a box reaches. Each case once with the aimed ball made first and once with it
// made last, as the broad phase reports them in different orders.
TEST_F(BodyTest, ANearMissPicksTheNearestShapeWithinAFewPixels)
{
    constexpr float Pi = 3.14159265f;
    constexpr float Radius = 35.0f;
    enum Takes { Aimed, Other, Nothing };
    struct Case {
        const char* what;
        // The aimed ball starts at (300, 300), the other body at `other`; each moves at its
        // velocity (pixels a second) through one step of a world without gravity.
        vadu::math::Vector2<float> aimedVelocity;
        vadu::math::Vector2<float> other;
        vadu::math::Vector2<float> otherVelocity;
        // The point: this far off the aimed ball's edge, at this angle from its middle.
        float off;
        float degrees;
        bool inOtherBox;
        Takes takes;
    };
    const Case cases[] = {
        {"2 px off, beside a resting neighbour", {}, {300.0f, 370.0f}, {}, 2.0f, 62.0f, true, Aimed},
        {"5 px off, beside a resting neighbour", {}, {300.0f, 370.0f}, {}, 5.0f, 56.0f, true, Aimed},
        {"8 px off, beside a resting neighbour", {}, {300.0f, 370.0f}, {}, 8.0f, 50.0f, true, Aimed},
        {"4 px off, in a gap, 7 px off the neighbour", {}, {381.0f, 300.0f}, {}, 4.0f, 0.0f, false, Aimed},
        {"7 px off, in a gap, 4 px off the neighbour", {}, {381.0f, 300.0f}, {}, 7.0f, 0.0f, false, Other},
        {"5 px off, ahead of a neighbour flying at it", {}, {440.0f, 300.0f}, {-900.0f, 0.0f}, 5.0f, 0.0f, true, Aimed},
        {"6 px off the aimed ball flying across", {0.0f, -700.0f}, {600.0f, 600.0f}, {}, 6.0f, 0.0f, false, Aimed},
        {"40 px off, 15 px ahead of a neighbour flying at it", {}, {440.0f, 300.0f}, {-900.0f, 0.0f}, 40.0f, 0.0f, true,
         Nothing},
        {"12 px off, in the corner of the ball's own box", {}, {600.0f, 600.0f}, {}, 33.0f * std::sqrt(2.0f) - Radius,
         45.0f, false, Nothing},
    };
    for (const Case& c : cases) {
        for (const bool aimedFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (aimedFirst ? ", the aimed ball made first" : ", the aimed ball made last"));
            physics::World world;
            world.GetWorld().SetGravity(b2Vec2(0.0f, 0.0f));
            physics::Circle* aimed = aimedFirst ? make_ball(world, 300.0f, 300.0f) : nullptr;
            physics::Circle* other = make_ball(world, c.other.x, c.other.y);
            if (aimed == nullptr)
                aimed = make_ball(world, 300.0f, 300.0f);
            aimed->GetBody()->SetLinearVelocity(b2Vec2(c.aimedVelocity.x / 30.0f, c.aimedVelocity.y / 30.0f));
            other->GetBody()->SetLinearVelocity(b2Vec2(c.otherVelocity.x / 30.0f, c.otherVelocity.y / 30.0f));
            world.Step(1.0 / 60.0);

            const vadu::math::Vector2<float> middle = aimed->GetPosition();
            const float angle = c.degrees * Pi / 180.0f;
            const vadu::math::Vector2<float> point{middle.x + (Radius + c.off) * std::cos(angle),
                                                   middle.y + (Radius + c.off) * std::sin(angle)};
            const b2Vec2 q(point.x / 30.0f, point.y / 30.0f);
            BoxesHolding boxes;
            world.GetWorld().QueryAABB(&boxes, b2AABB{q, q});
            if (boxes.Holds(*other) != c.inOtherBox || other->GetBody()->GetFixtureList()->TestPoint(q)) {
                ADD_FAILURE() << "the other body or its box is not where the case wants it";
                continue;
            }
            physics::Node* picked = world.Pick(point);
            const char* const names[] = {"the aimed ball", "the other body", "nothing"};
            const Takes took = picked == aimed ? Aimed : picked == other ? Other : Nothing;
            EXPECT_EQ(took, c.takes) << "the point at " << point.x << ", " << point.y << " took " << names[took];
        }
    }
}

TEST_F(BodyTest, ContactsAreRecordedPerPoint)
{
    physics::World world;
    world.GetWorld().SetGravity(b2Vec2(0.0f, -10.0f));
    auto* floor = new physics::Box(&world);
    {
        b2BodyDef definition;
        auto shape = std::make_unique<b2PolygonShape>();
        shape->SetAsBox(10.0f, 0.5f);
        floor->Build(definition, std::make_unique<b2FixtureDef>(), std::move(shape));
    }
    physics::Circle* ball = make_ball(world, 0.0f, 50.0f, 30.0f, 1.0f);
    for (int i = 0; i < 120; ++i)
        world.Step(1.0 / 60.0);
    ASSERT_FALSE(ball->GetContacts().empty());
    const physics::Contact& contact = ball->GetContacts().front();
    EXPECT_TRUE(contact.touching);
    EXPECT_EQ(contact.other, floor);
    EXPECT_NEAR(contact.point.y, 15.0f, 1.0f);
    EXPECT_NEAR(std::fabs(contact.normal.y), 1.0f, 1e-4f);
}

// --- Attraction -------------------------------------------------------------------------

TEST_F(BodyTest, AttractionPullsDynamicBodiesByTheFormula)
{
    physics::World world;
    world.GetWorld().SetGravity(b2Vec2(0.0f, 0.0f));
    physics::Circle* pulled = make_ball(world, 0.0f, 0.0f, 35.0f, 0.5f);
    physics::Circle* at_point = make_ball(world, 600.0f, 300.0f, 35.0f, 0.5f);
    physics::Circle* fixed = make_ball(world, 300.0f, 0.0f, 35.0f, 0.0f);
    world.AttractionEnabled = true;
    world.AttractionPoint = {600.0f, 300.0f};
    world.AttractionStrength = 4.0f;
    const float dt = 1.0f / 60.0f;
    world.Step(dt);
    // force = strength · ((dt · (P − pos)) / 20) / mass / PixelsInMeter; velocity = force / mass · dt.
    const float fx = 4.0f * ((dt * 600.0f) / 20.0f) / 0.5f / 30.0f;
    const float fy = 4.0f * ((dt * 300.0f) / 20.0f) / 0.5f / 30.0f;
    EXPECT_NEAR(pulled->GetBody()->GetLinearVelocity().x, fx / 0.5f * dt, 1e-5f);
    EXPECT_NEAR(pulled->GetBody()->GetLinearVelocity().y, fy / 0.5f * dt, 1e-5f);
    EXPECT_EQ(at_point->GetBody()->GetLinearVelocity(), b2Vec2(0.0f, 0.0f));
    EXPECT_EQ(fixed->GetBody()->GetLinearVelocity(), b2Vec2(0.0f, 0.0f));
}

TEST_F(BodyTest, AttractionWakesASleepingBody)
{
    physics::World world;
    world.GetWorld().SetGravity(b2Vec2(0.0f, 0.0f));
    physics::Circle* ball = make_ball(world, 0.0f, 0.0f, 35.0f, 0.5f);
    ball->GetBody()->SetAwake(false);
    world.AttractionEnabled = true;
    world.AttractionPoint = {300.0f, 0.0f};
    world.AttractionStrength = 1.0f;
    world.Step(1.0 / 60.0);
    EXPECT_TRUE(ball->GetBody()->IsAwake());
    EXPECT_GT(ball->GetBody()->GetLinearVelocity().x, 0.0f);
}

// A node that adds another node during its update: the same pass updates the newcomer.
class SpawningNode : public physics::Node {
public:
    SpawningNode(physics::World* world, int* updates, bool spawn) : Node(world), updates_(updates), spawn_(spawn) {}
    void Update(float) override
    {
        ++*updates_;
        if (spawn_) {
            spawn_ = false;
            new SpawningNode(GetWorld(), updates_, false);
        }
    }

private:
    int* updates_;
    bool spawn_;
};

TEST_F(BodyTest, NodesAddedDuringTheUpdatePassAreUpdatedInIt)
{
    physics::World world;
    int updates = 0;
    new SpawningNode(&world, &updates, true);
    world.Step(1.0 / 60.0);
    EXPECT_EQ(world.GetNodes().size(), 2u);
    EXPECT_EQ(updates, 2);
}

} // namespace
