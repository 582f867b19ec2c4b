// The backgrounds of levels and menus, and the water: which pictures a background is made
// of and where, the night tint, the drifting clouds, the symbols of the level file, and the
// water's level cycle, steady rise, bubbles and scrolling waves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gameplay_test_support.h"
#include "platform/random.h"
#include "sources/gameplay/decorations.h"
#include "sources/gameplay/water_decoration.h"
#include "support/fake_gameplay.h"
#include "vadu/exception.h"
#include "vadu/lib3d/material/texture_handle.h"
#include "vadu/lib3d/node/registry.h"
#include "vadu/lib3d/node/sprite.h"
#include "vadu/resource_loader.h"

namespace {

using gameplay::BackgroundDescription;
using gameplay::Decorations;
using gameplay::DecorationItem;
using gameplay::WaterDecoration;
using vadu::lib3d::node::Node;
using vadu::lib3d::node::Sprite;
using vadu::math::Vector3;

// Waves 1, 2 and 4 of known widths (one inside a group), no wave 3, and the bubbles.
const char* const WaterScene = R"(<Scene>
    <Node Name="Group"><Sprite Name="Water1" Width="200" Height="10"/></Node>
    <Sprite Name="Water2" Width="100" Height="10" Scale="2 1 1"/>
    <Sprite Name="Water4" Width="50" Height="10" Position="0 -20 3"/>
    <Node Name="Bubbles"/>
</Scene>)";

// The underwater water's scene: a lone Surface node and no Water strips, so an underwater water
// finds no waves to scroll.
const char* const UnderwaterScene = R"(<Scene><Node Name="Surface"/></Scene>)";

// The default sizes, with the ones decorations read adjustable.
class SizedShell : public gameplay_fakes::FakeShell {
public:
    // Each override returns the field below it, so a test sets the field before Create and the
    // decorations read that value.
    float GetExtraHeight() const override { return extraHeight; }
    float GetBackgroundCoefficient() const override { return coefficient; }
    float GetFieldOffsetX() const override { return fieldOffsetX; }

    // Feeds the background's height: with 40 here the back sprite sits 20 above its 480.
    float extraHeight = 0.0f;
    // Becomes the background sprite's x and y scale, 1.25 giving {1.25, 1.25, 1}.
    float coefficient = 1.0f;
    // Pushes the edge a cloud must cross before it wraps further left: 20 with a 160-wide cloud
    // puts that edge at -180.
    float fieldOffsetX = 0.0f;
};

// Reads the path of the sprite's picture, returning an empty string when the handle, its texture
// or the texture's representation is missing, so a sprite without a picture matches no expected
// path.
std::string texture_of(Sprite& sprite)
{
    vadu::lib3d::material::TextureHandle* handle = sprite.get_texture();
    if (handle == nullptr || handle->get_texture() == nullptr || handle->get_texture()->get_rep() == nullptr)
        return "";
    const vadu::String& text = handle->get_texture()->get_rep()->get_path().get_text();
    // The vadu::String is copied by pointer and length, not read as a C string.
    return std::string(text.data(), text.size());
}

// The picture loader the sprites' textures need, over the test's folder.
struct PictureLoader : vadu::resource::ActiveMultithreaded::Creator {
    // Roots a path file system at the test's folder, with a trailing slash added, over the native
    // one, so relative names such as data/decorations/water.scene resolve below it.
    explicit PictureLoader(const std::string& folder)
        : vadu::filesystem::Creator([folder] {
              // The folder is captured by value, so the factory keeps working after the
              // constructor's argument is gone.
              return std::make_unique<vadu::filesystem::PathFileSystem>(
                  vadu::filesystem::String((folder + "/").c_str(), false),
                  std::make_unique<vadu::filesystem::NativeFileSystem>());
          })
    {
    }
};

// Registers the Node and Sprite types and writes both water scenes for every test; root_ is the
// parent each decoration builds under, and tests empty it between cases.
class DecorationsTest : public gameplay_test::GameplayTest {
protected:
    DecorationsTest()
    {
        // Registration comes before anything loads a scene; the destructor undoes it in reverse
        // order.
        vadu::lib3d::node::register_node_type("Node", &vadu::lib3d::node::create_node_of_type<Node>);
        vadu::lib3d::node::register_node_type("Sprite", &vadu::lib3d::node::create_node_of_type<Sprite>);
        // The water tests read back these strips' names, widths and nesting.
        write("data/decorations/water.scene", WaterScene);
        write("data/decorations/underwater.scene", UnderwaterScene);
    }
    ~DecorationsTest() override
    {
        // Nodes are deleted first, while their types are still registered.
        root_.delete_children();
        vadu::lib3d::node::unregister_node_type("Sprite");
        vadu::lib3d::node::unregister_node_type("Node");
    }

    // A description sharing the settings' water line.
    std::unique_ptr<BackgroundDescription> background(gameplay::BackgroundType type, float water, std::vector<DecorationItem> items = {})
    {
        // The water line lives in settings_; ShareWater has the description use it, so a level the
        // water moves shows in settings_.GetWaterLevel().
        settings_.SetWaterLevel(water);
        auto description = std::make_unique<BackgroundDescription>();
        description->ShareWater(settings_);
        description->backgroundType = type;
        description->items = std::move(items);
        return description;
    }

    // Defaults to position (100, 200), with rotation and scales left at their defaults.
    static DecorationItem item(const char* name, float x = 100.0f, float y = 200.0f)
    {
        DecorationItem made;
        made.asset_name = name;
        made.x = x;
        made.y = y;
        return made;
    }

    // The sprites made under the root, in order.
    std::vector<Sprite*> sprites()
    {
        // Only direct children of the root are scanned and only sprites kept, so the water's node
        // and its strips are left out; the background comes first.
        std::vector<Sprite*> found;
        for (Node* child : root_.get_children()) {
            if (auto* sprite = dynamic_cast<Sprite*>(child))
                found.push_back(sprite);
        }
        return found;
    }

    // Returns the first sprite whose picture path matches exactly, or null.
    Sprite* find_texture(const std::string& path)
    {
        for (Sprite* sprite : sprites()) {
            if (texture_of(*sprite) == path)
                return sprite;
        }
        return nullptr;
    }

    // Declared first so it is built before the log capture, the shell and the nodes, and destroyed
    // after them.
    PictureLoader loader_{temp_.root().string()};
    // The loader brings a log of its own; this one catches what the decorations report.
    test_support::LogCapture capture_;
    SizedShell shell_;
    gameplay::LevelSettings settings_;
    // Has no parent; the background, symbols, clouds and water node made by Create hang directly
    // on it.
    Node root_{"Root", nullptr};
};

TEST_F(DecorationsTest, TheBackgroundPictureFollowsTheTypeAtTheBackOfTheScreen)
{
    struct Case {
        gameplay::BackgroundType type;
        const char* texture;
        Vector3 tint;
    };
    // Only night reports a tint, a blue-grey {0.2, 0.2, 0.4}; day and underwater report white.
    const Case cases[] = {{gameplay::BackgroundDay, "data/decorations/main_bg", {1.0f, 1.0f, 1.0f}},
                          {gameplay::BackgroundNight, "data/decorations/main_bg_night", {0.2f, 0.2f, 0.4f}},
                          {gameplay::BackgroundUnderwater, "data/decorations/main_bg_underwater", {1.0f, 1.0f, 1.0f}}};
    // With scale 1.5 the expected position is 480 x 1.5 = 720 and 320 x 1.5 = 480, plus 20, half
    // of the 40 extra height.
    shell_.scale = 1.5f;
    shell_.extraHeight = 40.0f;
    shell_.coefficient = 1.25f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // A fresh Decorations per case, and the root emptied at its end, keeps one case's sprites
        // from being found in the next.
        Decorations decorations;
        decorations.Create(*background(c.type, 0.0f), &root_);
        Sprite* back = decorations.GetBackgroundSprite();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(texture_of(*back), c.texture);
        // Depth 50 puts the background behind the symbols at about 30 to 40 and the clouds at 47
        // to 49.
        EXPECT_EQ(back->get_position(), (Vector3{720.0f, 480.0f + 20.0f, 50.0f}));
        EXPECT_EQ(back->get_scale(), (Vector3{1.25f, 1.25f, 1.0f}));
        EXPECT_TRUE(back->is_filter_texture());
        // The background itself is never tinted.
        EXPECT_EQ(back->get_colour(), (Vector3{1.0f, 1.0f, 1.0f}));
        // The tint is only reported here; the symbol test shows where it is applied.
        EXPECT_EQ(decorations.GetTint(), c.tint);
        // Four clouds are made for the day case only; night and underwater have none.
        EXPECT_EQ(decorations.GetClouds().size(), c.type == 0 ? 4u : 0u);
        root_.delete_children();
    }
}

TEST_F(DecorationsTest, NightTintsEverySymbolButTheMoon)
{
    for (const gameplay::BackgroundType type : {gameplay::BackgroundDay, gameplay::BackgroundNight}) {
        SCOPED_TRACE(type);
        Decorations decorations;
        decorations.Create(*background(type, 0.0f,
                                       {item("Decorations/Land/IslandSymbol1"), item("Decorations/Land/TreeSymbol3"),
                                        item("Decorations/Sky/SkyIslandSymbol2"), item("Decorations/Sky/Sun"),
                                        item("Decorations/Sky/Moon")}),
                           &root_);
        // The same blue-grey the background test expects for night, or white.
        const Vector3 tint = type == 1 ? Vector3{0.2f, 0.2f, 0.4f} : Vector3{1.0f, 1.0f, 1.0f};
        // Land and sky symbols alike take the tint, the sun included.
        for (const char* name : {"island1", "tree3", "sky_island2", "sun"}) {
            Sprite* sprite = find_texture(std::string("data/decorations/") + name);
            ASSERT_NE(sprite, nullptr) << name;
            EXPECT_EQ(sprite->get_colour(), tint) << name;
        }
        Sprite* moon = find_texture("data/decorations/moon");
        ASSERT_NE(moon, nullptr);
        EXPECT_EQ(moon->get_colour(), (Vector3{1.0f, 1.0f, 1.0f}));
        // The moon sits at 49.5, just behind the clouds' 47 to 49 and in front of the background
        // at 50.
        EXPECT_EQ(moon->get_position().z, 49.5f);
        root_.delete_children();
    }
}

TEST_F(DecorationsTest, SymbolsStackTheirDepthsAndNeedThreePiecesAndANumber)
{
    // Position, rotation and both scales of this item are carried onto its sprite, checked after
    // the loop.
    DecorationItem turned = item("Decorations/Land/TreeSymbol2", 300.0f, 120.0f);
    turned.rotation = 0.25f;
    turned.scaleX = -1.0f;
    turned.scaleY = 1.5f;
    Decorations decorations;
    // Of these, TreeSymbol1 has one piece and A/B/C/TreeSymbol1 four, TreeSymbol has no number,
    // and Bush, Seaweed and Coral are of no kind, so only five sprites follow; backslashes
    // separate pieces as slashes do.
    decorations.Create(*background(gameplay::BackgroundNight, 0.0f,
                                   {turned, item("Decorations/Land/IslandSymbol3"), item("Sky/Islands/SkyIslandSymbol1"),
                                    item("Sky\\Islands\\SkyIslandSymbol2"), item("TreeSymbol1"),
                                    item("Decorations/Land/TreeSymbol"), item("A/B/C/TreeSymbol1"),
                                    item("Decorations//IslandSymbol1"), item("Decorations/Land/Bush1"),
                                    item("Decorations/Sea/SeaweedSymbol2"), item("Decorations/Sea/CoralSymbol3")}),
                       &root_);
    struct Expected {
        const char* texture;
        float depth;
    };
    // In file order after the background; the empty middle piece still counts. A name of no
    // kind (a bush, a seaweed, a coral) makes nothing.
    const Expected expected[] = {{"data/decorations/tree2", 29.8f},
                                 {"data/decorations/island3", 29.6f},
                                 {"data/decorations/sky_island1", 39.99f},
                                 {"data/decorations/sky_island2", 39.98f},
                                 {"data/decorations/island1", 29.4f}};
    const std::vector<Sprite*> made = sprites();
    // One more than the expected list, for the background at index 0.
    ASSERT_EQ(made.size(), 1u + std::size(expected));
    // Each kind keeps its own depth: land steps down 0.2 from 30 (29.8, 29.6, 29.4) and sky 0.01
    // from 40 (39.99, 39.98), counting only symbols made, so the refused names between island3 and
    // island1 take no step.
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].texture);
        EXPECT_EQ(texture_of(*made[i + 1]), expected[i].texture);
        EXPECT_FLOAT_EQ(made[i + 1]->get_position().z, expected[i].depth);
        EXPECT_TRUE(made[i + 1]->is_filter_texture());
    }
    // x and y come straight from the item; z is whatever depth its kind gave.
    EXPECT_EQ(made[1]->get_position(), (Vector3{300.0f, 120.0f, made[1]->get_position().z}));
    // The item's rotation turns about z only.
    EXPECT_EQ(made[1]->get_rotation(), (Vector3{0.0f, 0.0f, 0.25f}));
    // A negative scaleX mirrors the tree; the z scale stays 1.
    EXPECT_EQ(made[1]->get_scale(), (Vector3{-1.0f, 1.5f, 1.0f}));
    // The name without a number is reported, not guessed.
    EXPECT_NE(capture_.text().find("Decorations/Land/TreeSymbol\""), std::string::npos);
}

TEST_F(DecorationsTest, CloudsDriftOnlyByDayWithinTheirBand)
{
    struct Case {
        float water;
        float scale;
        float low;
        float high;
    };
    // With water at 100 the band starts at 300; with none (-50) at 110; scale 2 doubles both
    // bounds of the dry band, to 220 and 1100.
    const Case cases[] = {{100.0f, 1.0f, 300.0f, 550.0f}, {-50.0f, 1.0f, 110.0f, 550.0f}, {-50.0f, 2.0f, 220.0f, 1100.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.water) + " at " + std::to_string(c.scale));
        shell_.scale = c.scale;
        // Twenty-five seeds spread the random draws of height, x, depth and speed over their
        // ranges.
        for (unsigned seed = 1; seed <= 25; ++seed) {
            platform::seed_random(seed);
            Decorations decorations;
            decorations.Create(*background(gameplay::BackgroundDay, c.water), &root_);
            // A day background makes water only for a level above zero.
            EXPECT_EQ(decorations.GetWater() != nullptr, c.water > 0.0f);
            ASSERT_EQ(decorations.GetClouds().size(), 4u);
            int index = 1;
            for (const auto& [cloud, speed] : decorations.GetClouds()) {
                const Vector3& p = cloud->get_position();
                EXPECT_GE(p.y, c.low);
                EXPECT_LE(p.y, c.high);
                // Heights are whole pixels.
                EXPECT_EQ(p.y, std::trunc(p.y));
                EXPECT_GE(p.x, 0.0f);
                EXPECT_LE(p.x, 960.0f);
                EXPECT_GE(p.z, 47.0f);
                EXPECT_LE(p.z, 49.0f);
                // Speeds lie between 25 and 50, times the scale.
                EXPECT_GE(speed, 25.0f * c.scale);
                EXPECT_LE(speed, 50.0f * c.scale);
                // Clouds draw unfiltered, unlike the background and symbols.
                EXPECT_FALSE(cloud->is_filter_texture());
                // Clouds are cloud1 to cloud4, in the order GetClouds lists them.
                EXPECT_EQ(texture_of(*cloud), "data/decorations/cloud" + std::to_string(index++));
            }
            root_.delete_children();
        }
    }
}

TEST_F(DecorationsTest, ACloudPastTheLeftEdgeComesBackAtTheRight)
{
    // The 20-pixel offset moves the wrap limit from -160 to -180 for this cloud.
    shell_.fieldOffsetX = 20.0f;
    Decorations decorations;
    decorations.Create(*background(gameplay::BackgroundDay, -50.0f), &root_);
    // The cloud's speed was drawn at Create; the expected values are computed from it.
    auto [cloud, speed] = decorations.GetClouds()[0];
    // The width is set after Create, so the wrap limit uses 160 whatever the picture's own width.
    cloud->set_width(160);
    struct Case {
        float x;
        float expected;
    };
    // Out past -160 - 20: back at 160 + 960, then on its way.
    const Case cases[] = {{-181.0f, 1120.0f - speed * 0.5f}, {-179.0f, -179.0f - speed * 0.5f},
                          {500.0f, 500.0f - speed * 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        // The cloud is put back at each starting x; y 400 and depth 48 must come through the
        // update untouched.
        cloud->set_position({c.x, 400.0f, 48.0f});
        // Half a second moves a cloud left by half its speed; at -181 it first jumps to 1120, at
        // -179 it does not.
        decorations.Update(0.5f);
        EXPECT_FLOAT_EQ(cloud->get_position().x, c.expected);
        EXPECT_EQ(cloud->get_position().y, 400.0f);
        EXPECT_EQ(cloud->get_position().z, 48.0f);
    }
}

TEST_F(DecorationsTest, WaterComesWithAWaterLineOrUnderwater)
{
    struct Case {
        gameplay::BackgroundType type;
        float water;
        bool made;
        bool underwater;
    };
    // Day and night get water only above the line; underwater gets it at any level, 0 or -50.
    const Case cases[] = {{gameplay::BackgroundDay, 0.0f, false, false},
                          {gameplay::BackgroundDay, 10.0f, true, false},
                          {gameplay::BackgroundNight, 10.0f, true, false},
                          {gameplay::BackgroundUnderwater, 0.0f, true, true},
                          {gameplay::BackgroundUnderwater, -50.0f, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.water));
        Decorations decorations;
        decorations.Create(*background(c.type, c.water), &root_);
        ASSERT_EQ(decorations.GetWater() != nullptr, c.made);
        if (c.made) {
            Node* water = decorations.GetWater()->GetRoot();
            ASSERT_NE(water, nullptr);
            // Whatever the background, the water hangs under the root as a node named WaterNode.
            EXPECT_EQ(water->get_name(), vadu::Atom("WaterNode"));
            EXPECT_EQ(water->get_parent(), &root_);
            // A Surface child shows the underwater scene was loaded, and that scene has no wave
            // strips.
            EXPECT_EQ(water->find_child(vadu::Atom("Surface"), true) != nullptr, c.underwater);
            EXPECT_EQ(decorations.GetWater()->GetWaves().empty(), c.underwater);
        }
        root_.delete_children();
    }
}

TEST_F(DecorationsTest, ADecorationsNeedsAParent)
{
    Decorations decorations;
    // A null parent throws vadu::Gluck rather than building under nothing.
    EXPECT_THROW(decorations.Create(*background(gameplay::BackgroundDay, 0.0f), nullptr), vadu::Gluck);
}

// --- Water ------------------------------------------------------------------------------

class WaterTest : public DecorationsTest {
protected:
    // Keeps the description and the water in the fixture so both live through the test; each call
    // replaces the last pair.
    WaterDecoration& load(float level)
    {
        description_ = background(gameplay::BackgroundDay, level);
        water_ = std::make_unique<WaterDecoration>();
        water_->Load(*description_, &root_);
        return *water_;
    }

    std::unique_ptr<BackgroundDescription> description_;
    std::unique_ptr<WaterDecoration> water_;
};

TEST_F(WaterTest, LoadingFindsTheWavesAndPlacesTheWaterAndBubbles)
{
    struct Case {
        float level;
        float scale;
        bool bubbles;
        float bubblesY;
    };
    // The cases put the bubbles' threshold between 24.9 and 50 at scale 1 and between 40 and 60 at
    // scale 2, and sit them at least 72 times the scale under the line: -72 at level 50, -144 at
    // 60 and scale 2, but -100.7 at 100.7.
    const Case cases[] = {{100.7f, 1.0f, true, -100.7f}, {50.0f, 1.0f, true, -72.0f}, {24.9f, 1.0f, false, 0.0f},
                          {40.0f, 2.0f, false, 0.0f},     {60.0f, 2.0f, true, -144.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " at " + std::to_string(c.scale));
        shell_.scale = c.scale;
        WaterDecoration& water = load(c.level);
        ASSERT_NE(water.GetRoot(), nullptr);
        // The water's root sits at the level cut to a whole number plus half a pixel: 100.7 gives
        // 100.5.
        EXPECT_EQ(water.GetRoot()->get_position(), (Vector3{0.0f, std::trunc(c.level) + 0.5f, 0.0f}));
        const std::vector<Node*>& waves = water.GetWaves();
        // Water1 is found inside its group, and the missing Water3 does not stop the search from
        // finding Water4.
        ASSERT_EQ(waves.size(), 3u);
        EXPECT_EQ(waves[0]->get_name(), vadu::Atom("Water1"));
        EXPECT_EQ(waves[1]->get_name(), vadu::Atom("Water2"));
        EXPECT_EQ(waves[2]->get_name(), vadu::Atom("Water4"));
        ASSERT_NE(water.GetBubbles(), nullptr);
        EXPECT_EQ(water.GetBubbles()->is_visible(), c.bubbles);
        if (c.bubbles) {
            EXPECT_EQ(water.GetBubbles()->get_position(), (Vector3{0.0f, c.bubblesY, 1.5f}));
        }
        // The water goes before the root's children.
        water_.reset();
        root_.delete_children();
    }
}

TEST_F(WaterTest, TheWaterCyclesLowRisingHighFalling)
{
    WaterDecoration& water = load(100.0f);
    // A rise of 50 takes the level from 100 to 150; 5 and 3 match the high and low spells in the
    // comment below, and the last 0 gives no steady rise.
    water.SetTimings(50.0f, 5.0f, 3.0f, 0.0f);
    struct Sample {
        float time;
        float level;
    };
    // Low for 3 s, up over 2 s, high for 5 s, down over 2 s: 12 s a cycle.
    const Sample samples[] = {{1.0f, 100.0f}, {4.0f, 125.0f}, {7.0f, 150.0f}, {11.0f, 125.0f}, {13.0f, 100.0f}};
    float clock = 0.0f;
    for (const Sample& sample : samples) {
        // Half-second steps up to each sample's time; the small margin keeps float error from
        // taking one step too many.
        while (clock < sample.time - 1e-4f) {
            water.Update(0.5f);
            clock += 0.5f;
        }
        SCOPED_TRACE(sample.time);
        // The level is the level's own: the settings see it.
        EXPECT_NEAR(settings_.GetWaterLevel(), sample.level, 1e-3f);
        // The root follows the new level the same way it did at load.
        EXPECT_EQ(water.GetRoot()->get_position().y, std::trunc(settings_.GetWaterLevel()) + 0.5f);
    }
}

TEST_F(WaterTest, ASteadyRiseStopsAtItsCeiling)
{
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        shell_.scale = scale;
        WaterDecoration& water = load(100.0f);
        // After 2 s the level is 160, 30 a second at both scales; eight more seconds would add
        // 240, and the expected min(400, 230 x scale) is the ceiling of 230 at scale 1, and 400 at
        // scale 2, where 160 + 240 lands exactly.
        water.SetTimings(300.0f, 0.0f, 0.0f, 10.0f);
        water.Update(2.0f);
        EXPECT_FLOAT_EQ(settings_.GetWaterLevel(), 160.0f);
        for (int i = 0; i < 8; ++i)
            water.Update(1.0f);
        EXPECT_FLOAT_EQ(settings_.GetWaterLevel(), std::min(400.0f, 230.0f * scale));
        water_.reset();
        root_.delete_children();
    }
}

TEST_F(WaterTest, WithoutARaiseOnlyTheWavesMove)
{
    for (const float raise : {0.0f, 1.0f}) {
        SCOPED_TRACE(raise);
        WaterDecoration& water = load(100.0f);
        // Both a raise of 0 and of 1 leave the level, the timer and the root untouched over eight
        // seconds.
        water.SetTimings(raise, 5.0f, 3.0f, 0.0f);
        for (int i = 0; i < 8; ++i)
            water.Update(1.0f);
        EXPECT_EQ(settings_.GetWaterLevel(), 100.0f);
        EXPECT_EQ(water.GetTimer(), 0.0f);
        EXPECT_EQ(water.GetRoot()->get_position().y, 100.5f);
        water_.reset();
        root_.delete_children();
    }
    // Never given its times, the water keeps still.
    WaterDecoration& water = load(80.0f);
    water.Update(1.0f);
    EXPECT_EQ(settings_.GetWaterLevel(), 80.0f);
}

TEST_F(WaterTest, WavesScrollAtTheirOwnSpeedsAndWrapByTheirWidth)
{
    // Scale 1.5 sets the wave speeds checked below.
    shell_.scale = 1.5f;
    WaterDecoration& water = load(100.0f);
    const std::vector<Node*>& waves = water.GetWaves();
    struct Case {
        size_t wave;
        float start;
        float expected;
    };
    // Speeds by place among the strips found: trunc(30 x 1.5) = 45, trunc(52 x 1.5) = 78 and
    // trunc(74 x 1.5) = 111 px/s; widths 200, 100 x 2 and 50.
    const Case cases[] = {{0, 0.0f, -22.5f}, {0, -190.0f, -12.5f}, {1, -150.0f, -189.0f}, {1, -180.0f, -19.0f},
                          {2, -10.0f, -65.5f + 50.0f}};
    // Half a second moves wave 0 by 22.5: from 0 to -22.5, and from -190 to -212.5, past -200, so
    // its width is added back, giving -12.5; wave 1 from -180 goes to -219 and back to -19, wave 2
    // from -10 to -65.5 and back by 50.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.wave) + " from " + std::to_string(c.start));
        // Only x is changed; y and z are kept to check the update leaves them alone.
        const float y = waves[c.wave]->get_position().y;
        const float z = waves[c.wave]->get_position().z;
        waves[c.wave]->set_position({c.start, y, z});
        water.Update(0.5f);
        EXPECT_FLOAT_EQ(waves[c.wave]->get_position().x, c.expected);
        EXPECT_EQ(waves[c.wave]->get_position().y, y);
        EXPECT_EQ(waves[c.wave]->get_position().z, z);
    }
}

} // namespace
