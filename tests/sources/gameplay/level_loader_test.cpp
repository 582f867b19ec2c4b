/*
 * Tests the level loader on XML text built by small string helpers, and on files in a temporary
 * folder, checking the settings, shapes, cannons, decorations and coordinate conversion it
 * produces. LevelText wraps layers and root properties and, unless told otherwise, puts a 960 x
 * 640 boundaries rectangle at the origin first, so that editor units and play-area pixels match
 * one to one. Tests that check scaling pass their own boundaries. The error tests compare the
 * reporting function and the description text exactly, so rewording either in the loader breaks
 * them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sources/gameplay/level_loader.h"
#include "sources/gameplay/decorations.h"
#include "support/fake_gameplay.h"
#include "support/temp_folder.h"
#include "vadu/exception.h"
#include "vadu/filesystem.h"

namespace {

using gameplay::LevelLoader;

// A level file around the given layers and root properties; the boundaries come first
// unless the layers bring their own.
std::string LevelText(const std::string& layers, const std::string& properties,
                      const std::string& boundaries = R"(<Layer Name="Boundaries"><Items>
        <Item Name="BoundariesRectangle"><Position><X>0</X><Y>0</Y></Position><Width>960</Width><Height>640</Height></Item>
        </Items></Layer>)")
{
    // The boundaries go before the other layers. A test that passes an empty string for them gets
    // a level with no boundaries layer unless its layers bring one.
    return "<Level><Layers>" + boundaries + layers + "</Layers><CustomProperties>" + properties +
           "</CustomProperties></Level>";
}

std::string Property(const std::string& name, const std::string& value)
{
    // The value always sits in a string element, numbers included; the loader parses it per
    // property.
    return "<Property Name=\"" + name + "\"><string>" + value + "</string></Property>";
}

std::string Item(const std::string& name, float x, float y, float w, float h, const std::string& extra = "")
{
    // std::to_string writes floats with six decimals (10 becomes "10.000000"), so the loader's
    // number parsing must accept that form. Extra children, such as CustomProperties, go after the
    // size.
    return "<Item Name=\"" + name + "\"><Position><X>" + std::to_string(x) + "</X><Y>" + std::to_string(y) +
           "</Y></Position><Width>" + std::to_string(w) + "</Width><Height>" + std::to_string(h) + "</Height>" +
           extra + "</Item>";
}

std::unique_ptr<LevelLoader> Load(const std::string& text)
{
    // The text is passed as pointer and length, so the loader never relies on a terminating null.
    // Parse errors throw out of this call.
    return std::make_unique<LevelLoader>(text.data(), text.size());
}

std::string Std(const vadu::String& text)
{
    // Builds the std::string from data and size, for comparison in gtest expectations.
    return std::string(text.data(), text.size());
}

class LevelLoaderTest : public ::testing::Test {
protected:
    gameplay_fakes::FakeShell shell;
};

TEST_F(LevelLoaderTest, EmptyLayersLoadWithDefaults)
{
    // Both strings are empty, so the level holds only the default boundaries and no root
    // properties.
    const auto loader = Load(LevelText("", ""));
    EXPECT_TRUE(loader->GetShapes().empty());
    EXPECT_TRUE(loader->GetCannons().empty());
    EXPECT_TRUE(loader->GetBackground()->items.empty());
    const gameplay::LevelSettings& s = loader->GetSettings();
    // With no Water layer the water level falls back to -50, below the play area.
    EXPECT_FLOAT_EQ(s.GetWaterLevel(), -50.0f);
    EXPECT_EQ(s.maxShapeCount, 0);
    EXPECT_EQ(s.levelEnergy, 100);
    EXPECT_FLOAT_EQ(s.gravity, 10.0f);
    // A fish spawn of -1 stands for the value left unset; it is not scaled like the percentage
    // properties.
    EXPECT_FLOAT_EQ(s.probabilityFishSpawn, -1.0f);
    EXPECT_EQ(s.backgroundType, gameplay::BackgroundDay);
    EXPECT_EQ(s.starChain, 5);
    EXPECT_FLOAT_EQ(s.playArea.width, 960.0f);
    // The description and the settings see one water line.
    EXPECT_EQ(loader->GetBackground()->waterLevel.get(), s.waterLevel.get());
}

TEST_F(LevelLoaderTest, PropertiesReadAsTheTableSays)
{
    struct Case {
        const char* what;
        std::string properties;
        std::function<void(const gameplay::LevelSettings&)> check;
    } cases[] = {
        {"empty levelEnergy reads 0", Property("levelEnergy", ""),
         [](const auto& s) { EXPECT_EQ(s.levelEnergy, 0); }},
        {"percentages", Property("probabilityRock", "20") + Property("probabilitySoapBubblePowerup", "5"),
         [](const auto& s) {
             // Percent values are divided by 100: "20" reads 0.2 and "5" reads 0.05.
             EXPECT_FLOAT_EQ(s.probabilityRock, 0.2f);
             EXPECT_FLOAT_EQ(s.probabilitySoapBubblePowerup, 0.05f);
         }},
        {"bonus colour 0 wins over the powerup name",
         Property("probabilityBonusColor", "0") + Property("probabilityBonusColorPowerup", "30"),
         [](const auto& s) { EXPECT_FLOAT_EQ(s.probabilityBonusColor, 0.0f); }},
        {"bonus colour falls back to the powerup name", Property("probabilityBonusColorPowerup", "30"),
         [](const auto& s) { EXPECT_FLOAT_EQ(s.probabilityBonusColor, 0.3f); }},
        {"night", Property("backgroundType", "BackgroundNight"),
         [](const auto& s) {
             EXPECT_EQ(s.backgroundType, gameplay::BackgroundNight);
             // The night background also raises starChain from its default of 5 to 100.
             EXPECT_EQ(s.starChain, 100);
         }},
        {"underwater", Property("backgroundType", "BackgroundUnderwater"),
         [](const auto& s) { EXPECT_EQ(s.backgroundType, gameplay::BackgroundUnderwater); }},
        {"other background text is day", Property("backgroundType", "backgroundnight"),
         [](const auto& s) { EXPECT_EQ(s.backgroundType, gameplay::BackgroundDay); }},
        {"flags and counts",
         Property("threeColors", "1") + Property("disableLightning", "2") + Property("maxShapeCount", "42") +
             Property("starCountGoal", "3") + Property("gravity", "7") + Property("probabilityFishSpawn", "4"),
         [](const auto& s) {
             EXPECT_TRUE(s.threeColors);
             EXPECT_TRUE(s.disableLightning);
             EXPECT_FALSE(s.disableAchievements);
             EXPECT_EQ(s.maxShapeCount, 42);
             EXPECT_EQ(s.starCountGoal, 3);
             EXPECT_FLOAT_EQ(s.gravity, 7.0f);
             // probabilityFishSpawn is not a percentage: "4" stays 4.0. Any non-zero flag value,
             // here "2", reads true.
             EXPECT_FLOAT_EQ(s.probabilityFishSpawn, 4.0f);
         }},
        {"the first of two equal names", Property("maxShapeCount", "5") + Property("maxShapeCount", "9"),
         [](const auto& s) { EXPECT_EQ(s.maxShapeCount, 5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto loader = Load(LevelText("", c.properties));
        // Each case loads a fresh level; SCOPED_TRACE puts the case's label on any failure.
        c.check(loader->GetSettings());
    }
}

TEST_F(LevelLoaderTest, ConvertsEditorUnitsIntoPlayAreaPixels)
{
    const std::string boundaries = R"(<Layer Name="Boundaries"><Items>)" + Item("BoundariesRectangle", 100, 50, 1920, 1280) +
                                   "</Items></Layer>";
    const std::string layers =
        R"(<Layer Name="Water"><Items>)" + Item("WaterRectangle", 100, 50 + 1080, 1920, 200) +
        R"(</Items></Layer><Layer Name="LandDecorations"><Items><Item Name="Island"><Position><X>1060</X><Y>50</Y></Position>
        <asset_name>decorations/island</asset_name><Rotation>30</Rotation><Scale><X>2</X><Y>0.5</Y></Scale></Item></Items></Layer>
        <Layer Name="SkyDecorations"><Items><Item Name="Moon"><Position><X>100</X><Y>1330</Y></Position>
        <asset_name>decorations/moon</asset_name></Item></Items></Layer>)";
    // The boundaries are 1920 x 1280 at (100, 50), twice the 960 x 640 play area, so every length
    // is halved and y is flipped against the rectangle's top edge of 50.
    const auto loader = Load(LevelText(layers, Property("waterLevelRaise", "100"), boundaries));

    // The bottom-left corner in editor units is (100, 50 + 1280). Flipping gives (100 - 100, 1330
    // - 1330) * 0.5 = (0, 0).
    const auto origin = loader->ToPlayArea(vadu::math::Vector2<float>{100.0f, 50.0f + 1280.0f});
    EXPECT_FLOAT_EQ(origin.x, 0.0f);
    EXPECT_FLOAT_EQ(origin.y, 0.0f);
    // (1060 - 100) * 0.5 = 480 and (1330 - 50) * 0.5 = 640, the middle of the top edge.
    const auto corner = loader->ToPlayArea(vadu::math::Vector2<float>{1060.0f, 50.0f});
    EXPECT_FLOAT_EQ(corner.x, 480.0f);
    EXPECT_FLOAT_EQ(corner.y, 640.0f);

    // The water rectangle's top edge, in pixels, is the line; its raise is scaled too.
    EXPECT_FLOAT_EQ(loader->GetSettings().GetWaterLevel(), 100.0f);
    // The water top sits at editor y 1130, so the line is (1330 - 1130) * 0.5 = 100. The raise is
    // halved too: 100 becomes 50.
    EXPECT_FLOAT_EQ(loader->GetSettings().waterLevelRaise, 50.0f);

    const auto& items = loader->GetBackground()->items;
    ASSERT_EQ(items.size(), 2u);
    // The island's editor point is the corner traced above. Its rotation comes out negated because
    // y is flipped, and its scale is kept as given.
    EXPECT_FLOAT_EQ(items[0].x, 480.0f);
    EXPECT_FLOAT_EQ(items[0].y, 640.0f);
    EXPECT_FLOAT_EQ(items[0].rotation, -30.0f);
    EXPECT_FLOAT_EQ(items[0].scaleX, 2.0f);
    EXPECT_FLOAT_EQ(items[0].scaleY, 0.5f);
    EXPECT_EQ(Std(items[1].asset_name), "decorations/moon");
    EXPECT_FLOAT_EQ(items[1].rotation, 0.0f);
    EXPECT_FLOAT_EQ(items[1].scaleX, 1.0f);
}

TEST_F(LevelLoaderTest, ReadsShapesGravityPointAndCannonsSkippingUnknownLayers)
{
    const std::string boundaries = R"(<Layer Name="Boundaries"><Items>)" + Item("BoundariesRectangle", 0, 0, 960, 640) +
                                   R"(<Item Name="GravityPoint"><Position><X>480</X><Y>320</Y></Position>)" +
                                   "<CustomProperties>" + Property("gravity", "12.5") + "</CustomProperties></Item>" +
                                   "</Items></Layer>";
    const std::string layers =
        R"(<Layer Name="Shapes"><Items><Item Name="A"><Position><X>10</X><Y>600</Y></Position>
            <asset_name>shapes/monsters/x/Normal/2</asset_name></Item></Items></Layer>
        <Layer Name="shapes"><Items><Item Name="Ignored"><Position><X>0</X><Y>0</Y></Position>
            <asset_name>shapes/monsters/x/Normal/1</asset_name></Item></Items></Layer>
        <Layer Name="boundaries"><Items>)" +
        Item("BoundariesRectangle", 0, 0, 10, 10) + R"(</Items></Layer>
        <Layer Name="NoItems"/>
        <Layer Name="Cannons"><Items>)" +
        Item("DefaultDestination", 0, 0, 960, 100) + Item("Target", 400, 0, 160, 100) +
        Item("LeftCannon", 0, -100, 100, 50,
             "<CustomProperties>" + Property("weight", "1") + Property("destination", "Target") + "</CustomProperties>") +
        Item("RightCannon2", 860, -100, 100, 50,
             "<CustomProperties>" + Property("weight", "3") + Property("destination", "Nowhere") + "</CustomProperties>") +
        Item("Decoy", 0, 0, 1, 1) + "</Items></Layer>";
    // The lower-case "shapes" and "boundaries" layers and the layer with no Items element must be
    // skipped without error. Layer names match case-sensitively.
    const auto loader = Load(LevelText(layers, "", boundaries));

    ASSERT_EQ(loader->GetShapes().size(), 1u);
    EXPECT_EQ(Std(loader->GetShapes()[0].asset), "shapes/monsters/x/Normal/2");
    EXPECT_FLOAT_EQ(loader->GetShapes()[0].position.x, 10.0f);
    // The shape sits at editor y 600 in a 640-high play area at scale 1, so it lands at 640 - 600
    // = 40.
    EXPECT_FLOAT_EQ(loader->GetShapes()[0].position.y, 40.0f);
    // The lower-case "boundaries" layer changed no scale.
    EXPECT_FLOAT_EQ(loader->GetBoundaries().width, 960.0f);

    EXPECT_FLOAT_EQ(loader->GetSettings().gravityPointX, 480.0f);
    EXPECT_FLOAT_EQ(loader->GetSettings().gravityPointY, 320.0f);
    EXPECT_FLOAT_EQ(loader->GetSettings().gravityPointStrength, 12.5f);

    const auto& cannons = loader->GetCannons();
    // Only the two items named as cannons become cannons. DefaultDestination, Target and Decoy are
    // read as destinations or ignored.
    ASSERT_EQ(cannons.size(), 2u);
    EXPECT_FLOAT_EQ(cannons[0].weight, 1.0f);
    EXPECT_FLOAT_EQ(cannons[0].destination.x, 400.0f);
    EXPECT_FLOAT_EQ(cannons[0].destination.width, 160.0f);
    // Rectangles become (left, bottom, width, height) with y up.
    EXPECT_FLOAT_EQ(cannons[0].rectangle.y, 690.0f);
    // LeftCannon's top is at editor y -100 and its height is 50, so its bottom edge is at -50,
    // which flips to 640 - (-50) = 690.
    EXPECT_FLOAT_EQ(cannons[0].rectangle.height, 50.0f);
    // An unknown destination falls back to the default one.
    EXPECT_FLOAT_EQ(cannons[1].destination.x, 0.0f);
    // DefaultDestination spans editor y 0 to 100, so its bottom flips to 640 - 100 = 540.
    EXPECT_FLOAT_EQ(cannons[1].destination.y, 540.0f);
    EXPECT_FLOAT_EQ(cannons[1].destination.width, 960.0f);
}

TEST_F(LevelLoaderTest, BrokenFilesRaiseNamedErrors)
{
    const std::string noCustom = R"(<Layer Name="Cannons"><Items>)" + Item("Cannon", 0, 0, 1, 1) + "</Items></Layer>";
    struct Case {
        const char* what;
        std::string text;
        const char* function;
        const char* description;
    } cases[] = {
        {"no layers", "<Level><CustomProperties/></Level>", "LevelLoader::LevelLoader", "Layers not found"},
        {"no boundaries", "<Level><Layers/><CustomProperties/></Level>", "LevelLoader::LevelLoader", "Boundaries not found"},
        {"missing position",
         LevelText(R"(<Layer Name="Shapes"><Items><Item Name="A"><asset_name>a/b/c/Normal/1</asset_name></Item></Items></Layer>)", ""),
         "ValueReader::CheckNodeForNull", "Unable to find node Position"},
        {"missing asset name",
         LevelText(R"(<Layer Name="Shapes"><Items><Item Name="A"><Position><X>1</X><Y>1</Y></Position></Item></Items></Layer>)", ""),
         "ValueReader::CheckNodeForNull", "Unable to find node asset_name"},
        {"missing width", LevelText(R"(<Layer Name="Water"><Items><Item Name="WaterRectangle"><Position><X>1</X><Y>1</Y></Position>
            <Height>3</Height></Item></Items></Layer>)", ""),
         "ValueReader::CheckNodeForNull", "Unable to find node Width"},
        {"no root properties", "<Level><Layers>" + std::string(R"(<Layer Name="Boundaries"><Items>)") +
                                   Item("BoundariesRectangle", 0, 0, 960, 640) + "</Items></Layer></Layers></Level>",
         "ValueReader::ReadCustomProperty", "Unable to find CustomProperties"},
        {"cannon without properties", LevelText(noCustom, ""), "ValueReader::ReadCustomProperty",
         "Unable to find CustomProperties"},
        {"cannon with weight 0",
         LevelText(R"(<Layer Name="Cannons"><Items>)" +
                       Item("TopCannon", 0, 0, 1, 1, "<CustomProperties>" + Property("weight", "0") + "</CustomProperties>") +
                       "</Items></Layer>",
                   ""),
         "LevelLoader::ReadCannons", "Weight is not defined for cannon TopCannon"},
        {"cannon with empty weight",
         LevelText(R"(<Layer Name="Cannons"><Items>)" +
                       Item("TopCannon", 0, 0, 1, 1, "<CustomProperties>" + Property("weight", "") + "</CustomProperties>") +
                       "</Items></Layer>",
                   ""),
         "LevelLoader::ReadCannons", "Weight is not defined for cannon TopCannon"},
        {"a property that is not a number", LevelText("", Property("maxShapeCount", "many")), "ValueReader::ReadInt",
         "Property maxShapeCount is not a number: many"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // The returned loader is a temporary and is destroyed at once; only the throw matters
            // here.
            Load(c.text);
            ADD_FAILURE() << "no exception";
        } catch (const vadu::Gluck& gluck) {
            // Both the function name and the description must match exactly, so the exact wording
            // of each message is part of what this test checks.
            EXPECT_EQ(Std(gluck.get_function()), c.function);
            EXPECT_EQ(Std(gluck.get_description()), c.description);
        }
    }
    // Text that is not XML at all fails cleanly too.
    EXPECT_THROW(Load("<Level><Layers>"), vadu::Gluck);
}

// Read from a file, every failure names the file and says what kind of file it is: a
// level's or the decorations a menu screen shows.
TEST_F(LevelLoaderTest, FailuresOfAFileNameItAndWhatItIs)
{
    test_support::TempFolder folder("quillo-level-files");
    ASSERT_FALSE(folder.root().empty());
    // The trailing slash makes the root a directory prefix for the relative paths handed to the
    // file system below.
    const std::string root = folder.root().string() + "/";
    // Levels are read through a PathFileSystem rooted at the temporary folder and backed by the
    // native file system, so the relative paths in the cases resolve inside it.
    vadu::filesystem::Creator files([root] {
        return std::make_unique<vadu::filesystem::PathFileSystem>(vadu::filesystem::String(root.c_str(), false),
                                                                  std::make_unique<vadu::filesystem::NativeFileSystem>());
    });
    std::filesystem::create_directories(folder.at("data/levels"));
    std::filesystem::create_directories(folder.at("data/decorations"));
    // The level is cut off mid-document and does not parse. "bare" parses but has no Layers.
    // "missing" is never written, so opening it fails.
    std::ofstream(folder.at("data/levels/cut.xml")) << "<Level><Layers>";
    std::ofstream(folder.at("data/levels/bare.xml")) << "<Level><CustomProperties/></Level>";
    std::ofstream(folder.at("data/decorations/cut.xml")) << "<Level><Layers>";
    std::ofstream(folder.at("data/decorations/bare.xml")) << "<Level><CustomProperties/></Level>";

    struct Case {
        const char* path;
        bool decorations;
        const char* description; // its start
    } const cases[] = {
        {"data/levels/cut.xml", false, "The level file does not parse: "},
        {"data/levels/bare.xml", false, "Layers not found"},
        {"data/levels/missing.xml", false, "Unable to open the level file"},
        {"data/decorations/cut.xml", true, "The decorations file does not parse: "},
        {"data/decorations/bare.xml", true, "Layers not found"},
        {"data/decorations/missing.xml", true, "Unable to open the decorations file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const vadu::filesystem::String path(c.path, true);
        try {
            if (c.decorations)
                LevelLoader::LoadDecorationsOnly(path);
            else
                LevelLoader loader(path);
            ADD_FAILURE() << "no exception";
        } catch (const vadu::GluckBadResource& gluck) {
            // rfind with a start of 0 only matches at the beginning, so the check is a prefix
            // test. Parse messages may carry the parser's own detail after the colon.
            EXPECT_EQ(Std(gluck.get_description()).rfind(c.description, 0), 0u) << Std(gluck.get_description());
            // The resource named in the error is the path as given, not the path resolved under
            // the temporary folder.
            EXPECT_EQ(std::string(gluck.get_resource().get_text().c_str()), c.path);
        } catch (const vadu::Gluck& gluck) {
            // A plain Gluck reaching this handler is an error that names no file, which this test
            // treats as a failure.
            ADD_FAILURE() << "no file named: " << Std(gluck.get_description());
        }
    }
}

} // namespace
