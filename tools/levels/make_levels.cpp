// Writes the generated levels of data/levels/ and the level list: levels 6 and up and the
// Zen levels from zen03 on, from the table below and a fixed seed, so that the same table
// always gives the same files. Levels 1 to 5 and zen01, zen02 are written by hand (level 1's
// tutorial hints are tied to its layout); the list names them too.
//
//   make_levels <data/levels folder>
//
// Coordinates are the level editor's: 960 x 640, y down; the cannons sit above the field.

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "level_writer.h"

namespace {

using level_writer::Item;
using level_writer::LevelText;
using level_writer::Rect;

enum class Scenery { Day, Night, Underwater };

struct Water {
    int top = 0; // editor y of the water line; 0: no water on the field
    int raise = 0;
    float up = 0.0f, down = 0.0f, transition = 0.0f;
};

struct Spec {
    const char* file = "";
    int number = 0;
    bool zen = false;
    Scenery scenery = Scenery::Day;
    const char* note = "";
    int maxShapes = 30;
    int goal = 3;
    int energy = -1; // -1: the property is left out (100)
    bool threeColours = false;
    int bonusColour = 0;
    float bonusGrow = 0.0f;
    int bubbles = 0;
    int rocks = 0;
    float rockGrow = 0.0f;
    int fish = -1;
    int gravity = 10;
    bool disableLightning = false;
    Water water;
    // Shapes in place at the start.
    int starred = 0;
    int ice = 0;
    int doubleIce = 0;
    int stones = 0;
    int bombs = 0;
    int bottles = 0;
    // Where the cannons aim: the editor rectangle the shapes fly toward.
    int aimTop = 340, aimHeight = 260;
};

Spec Make(const char* file, int number, bool zen, Scenery scenery, const char* note)
{
    Spec spec;
    spec.file = file;
    spec.number = number;
    spec.zen = zen;
    spec.scenery = scenery;
    spec.note = note;
    return spec;
}

const char* SceneryName(Scenery scenery)
{
    switch (scenery) {
    case Scenery::Day:
        return "Day";
    case Scenery::Night:
        return "Night";
    case Scenery::Underwater:
        return "Underwater";
    }
    return "Day";
}

const char* BackgroundName(Scenery scenery)
{
    switch (scenery) {
    case Scenery::Day:
        return "BackgroundDay";
    case Scenery::Night:
        return "BackgroundNight";
    case Scenery::Underwater:
        return "BackgroundUnderwater";
    }
    return "BackgroundDay";
}

// The generated levels, in list order, each harder than the levels some places before it
// (the shipped-levels test plays them): goals of more starred monsters, four colours and the
// bonus colour, soap bubbles, frozen monsters, stones, wind, and water that rises and falls.
// Every level with water has fish, which come with the turns, so a player who taps without
// aim calls more of them to eat his monsters; a night has none, as a fish that ate one of its
// starred monsters would end it. A player who only follows the hint (the group with the most
// starred monsters, else the largest, once a second) takes a turn a second: where the goal
// asks for many turns, or four colours make starred monsters slowly, the fish come fewer
// turns apart and the mana lasts longer, so that he wins most of the levels up to the
// twelfth and a good part of the later ones. Rocks stay where no water sinks them: a long
// level without a tide has few.
std::vector<Spec> Table()
{
    std::vector<Spec> specs;
    auto add = [&specs](Spec spec) { specs.push_back(spec); };
    // clang-format off
    { Spec s = Make("level06", 6, false, Scenery::Day, "three colours and a pair of frozen monsters by a still sea");
      s.threeColours = true; s.goal = 5; s.energy = 45; s.ice = 2; s.fish = 4; s.water = {615}; add(s); }
    { Spec s = Make("level07", 7, false, Scenery::Underwater, "slow shapes, three colours, a few rocks");
      s.threeColours = true; s.goal = 4; s.energy = 55; s.rocks = 3; s.fish = 5; s.gravity = 6; add(s); }
    { Spec s = Make("level08", 8, false, Scenery::Night, "six starred monsters on a small field; the tide must not take them");
      s.starred = 6; s.goal = 6; s.maxShapes = 24; s.water = {615, 70, 8.0f, 90.0f, 1.0f}; add(s); }
    { Spec s = Make("level09", 9, false, Scenery::Day, "the bonus colour appears by a still sea");
      s.threeColours = true; s.goal = 5; s.energy = 40; s.bonusColour = 3; s.fish = 6; s.water = {615}; add(s); }
    { Spec s = Make("level10", 10, false, Scenery::Day, "the water rises and falls");
      s.threeColours = true; s.goal = 5; s.energy = 40; s.bonusColour = 3; s.fish = 5; s.water = {615, 60, 4.0f, 14.0f, 1.0f}; add(s); }
    { Spec s = Make("level11", 11, false, Scenery::Day, "four colours by a still sea");
      s.goal = 3; s.maxShapes = 32; s.fish = 4; s.water = {615}; add(s); }
    { Spec s = Make("level12", 12, false, Scenery::Underwater, "soap bubbles in slow water");
      s.threeColours = true; s.goal = 6; s.energy = 40; s.bubbles = 6; s.fish = 5; s.gravity = 6; add(s); }
    { Spec s = Make("level13", 13, false, Scenery::Day, "four colours and a lightning power-up by a still sea");
      s.goal = 3; s.energy = 70; s.bombs = 1; s.fish = 4; s.water = {615}; add(s); }
    { Spec s = Make("level14", 14, false, Scenery::Day, "four colours and the bonus colour on a tide");
      s.goal = 3; s.energy = 70; s.maxShapes = 32; s.bonusColour = 3; s.fish = 5; s.water = {615, 60, 4.0f, 14.0f, 1.0f}; add(s); }
    { Spec s = Make("level15", 15, false, Scenery::Day, "the wind lifts the monsters away");
      s.threeColours = true; s.goal = 6; s.energy = 40; s.gravity = -3; s.maxShapes = 26; s.aimTop = 420; s.aimHeight = 200; s.fish = 4; s.water = {615}; add(s); }
    { Spec s = Make("level16", 16, false, Scenery::Underwater, "frozen monsters and rocks on the sea floor");
      s.threeColours = true; s.goal = 6; s.energy = 35; s.ice = 3; s.doubleIce = 1; s.rocks = 3; s.fish = 5; s.gravity = 6; add(s); }
    { Spec s = Make("level17", 17, false, Scenery::Day, "high water, rocks and frozen monsters");
      s.threeColours = true; s.goal = 6; s.energy = 35; s.ice = 3; s.rocks = 5; s.water = {615, 110, 6.0f, 8.0f, 1.0f}; s.fish = 6; add(s); }
    { Spec s = Make("level18", 18, false, Scenery::Day, "four colours, and rocks that the tide sinks");
      s.goal = 3; s.energy = 70; s.rocks = 4; s.fish = 6; s.water = {615, 60, 4.0f, 14.0f, 1.0f}; add(s); }
    { Spec s = Make("level19", 19, false, Scenery::Underwater, "the bonus colour among soap bubbles in slow water");
      s.threeColours = true; s.goal = 7; s.energy = 30; s.bonusColour = 5; s.bubbles = 6; s.gravity = 6; s.fish = 7; add(s); }
    { Spec s = Make("level20", 20, false, Scenery::Underwater, "four colours and soap bubbles in slow water");
      s.goal = 3; s.bubbles = 6; s.fish = 5; s.gravity = 6; add(s); }
    { Spec s = Make("level21", 21, false, Scenery::Underwater, "four colours in slow water, and rocks");
      s.goal = 3; s.energy = 70; s.maxShapes = 36; s.rocks = 3; s.fish = 6; s.gravity = 6; add(s); }
    { Spec s = Make("level22", 22, false, Scenery::Day, "stones split the field; bubbles and rocks");
      s.threeColours = true; s.goal = 5; s.energy = 45; s.stones = 3; s.bubbles = 5; s.rocks = 4; s.fish = 6; s.water = {615}; add(s); }
    { Spec s = Make("level23", 23, false, Scenery::Day, "the wind in four colours");
      s.goal = 3; s.energy = 85; s.gravity = -3; s.maxShapes = 26; s.aimTop = 420; s.aimHeight = 200; s.fish = 5; s.water = {615}; add(s); }
    { Spec s = Make("level24", 24, false, Scenery::Day, "everything at once: water, stones, lightning, bonus colour");
      s.threeColours = true; s.goal = 5; s.energy = 55; s.stones = 2; s.bombs = 1; s.bonusColour = 5; s.rocks = 4; s.water = {615, 70, 6.0f, 8.0f, 1.0f}; s.fish = 8; add(s); }
    { Spec s = Make("level25", 25, false, Scenery::Underwater, "four colours, frozen monsters and the bonus colour in slow water");
      s.goal = 4; s.energy = 80; s.maxShapes = 36; s.ice = 2; s.bonusColour = 3; s.bubbles = 4; s.gravity = 6; s.fish = 8; add(s); }
    { Spec s = Make("level26", 26, false, Scenery::Underwater, "the deepest sea: little mana, ice, soap bubbles and the bonus colour");
      s.threeColours = true; s.goal = 8; s.energy = 45; s.ice = 2; s.rocks = 1; s.bonusColour = 3; s.bubbles = 4; s.gravity = 6; s.fish = 5; add(s); }

    { Spec s = Make("zen03", 3, true, Scenery::Night, "no goal under the moon; nothing may fall into the water or out of the field");
      s.goal = 0; s.rocks = 4; s.water = {615, 0, 0.0f, 0.0f, 0.0f}; add(s); }
    { Spec s = Make("zen04", 4, true, Scenery::Day, "no goal; the water rises and falls");
      s.goal = 0; s.fish = 6; s.water = {615, 90, 6.0f, 10.0f, 1.0f}; s.rocks = 4; s.bonusColour = 5; add(s); }
    { Spec s = Make("zen05", 5, true, Scenery::Day, "no goal; a crowd of starred monsters, frozen monsters and bubbles");
      s.goal = 0; s.starred = 12; s.ice = 2; s.bubbles = 6; add(s); }
    { Spec s = Make("zen06", 6, true, Scenery::Underwater, "no goal; rocks and the bonus colour in slow water");
      s.goal = 0; s.rocks = 6; s.bonusColour = 5; s.gravity = 6; s.fish = 5; add(s); }
    // clang-format on
    return specs;
}

struct Placed {
    float x, y;
};

class Writer {
public:
    explicit Writer(unsigned seed) : random_(seed) {}

    std::string Level(const Spec& spec)
    {
        std::ostringstream out;
        out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
        out << "<!-- " << (spec.zen ? "Zen " : "Level ") << spec.number << ", " << Lower(SceneryName(spec.scenery)) << ": "
            << spec.note << ". Written by tools/levels/make_levels. -->\n";
        LevelText level;
        level.Layer("Boundaries", Item("BoundariesRectangle", Rect(0, 0, 960, 640)));
        level.Layer("Shapes", Shapes(spec));
        level.Layer("Cannons", Cannons(spec));
        if (spec.scenery == Scenery::Underwater)
            level.Layer("Water", Item("WaterRectangle", Rect(0, 640, 960, 40)));
        else if (spec.water.top > 0)
            level.Layer("Water", Item("WaterRectangle", Rect(0, spec.water.top, 960, 640 - spec.water.top)));
        Decorations(level, spec);
        level.Property("maxShapeCount", spec.maxShapes);
        level.Property("starCountGoal", spec.goal);
        if (spec.energy >= 0)
            level.Property("levelEnergy", spec.energy);
        if (spec.threeColours)
            level.Property("threeColors", 1);
        if (spec.bonusColour > 0)
            level.Property("probabilityBonusColor", spec.bonusColour);
        if (spec.bonusGrow > 0.0f)
            level.Property("probabilityBonusColorGrowSpeed", spec.bonusGrow);
        if (spec.bubbles > 0)
            level.Property("probabilitySoapBubblePowerup", spec.bubbles);
        if (spec.rocks > 0)
            level.Property("probabilityRock", spec.rocks);
        if (spec.rockGrow > 0.0f)
            level.Property("probabilityRockGrowSpeed", spec.rockGrow);
        if (spec.fish > 0)
            level.Property("probabilityFishSpawn", spec.fish);
        if (spec.gravity != 10)
            level.Property("gravity", spec.gravity);
        if (spec.disableLightning)
            level.Property("disableLightning", 1);
        if (spec.water.raise > 0 && spec.scenery != Scenery::Underwater) {
            level.Property("waterLevelRaise", spec.water.raise);
            level.Property("waterUpTime", spec.water.up);
            level.Property("waterDownTime", spec.water.down);
            level.Property("waterUpTransitionTime", spec.water.transition);
        }
        level.Property("backgroundType", BackgroundName(spec.scenery));
        out << level.Text();
        return out.str();
    }

private:
    static std::string Lower(const char* text)
    {
        std::string lower(text);
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return lower;
    }

    int Colours(const Spec& spec) const { return spec.threeColours ? 3 : 4; }

    // A free spot on the lower field, apart from the shapes placed so far.
    Placed Spot(std::vector<Placed>& taken, float top)
    {
        std::uniform_real_distribution<float> x(90.0f, 870.0f);
        std::uniform_real_distribution<float> y(top, 600.0f);
        Placed best{480.0f, 600.0f};
        for (int attempt = 0; attempt < 200; ++attempt) {
            const Placed p{std::round(x(random_)), std::round(y(random_))};
            bool apart = true;
            for (const Placed& q : taken)
                apart = apart && (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) >= 95.0f * 95.0f;
            if (apart) {
                best = p;
                break;
            }
        }
        taken.push_back(best);
        return best;
    }

    std::string Shape(std::vector<Placed>& taken, const std::string& name, const std::string& asset, float top)
    {
        const Placed p = Spot(taken, top);
        std::ostringstream inner;
        inner << "\t\t\t\t\t<Position><X>" << p.x << "</X><Y>" << p.y << "</Y></Position>\n\t\t\t\t\t<asset_name>"
              << asset << "</asset_name>\n";
        return Item(name, inner.str());
    }

    std::string Shapes(const Spec& spec)
    {
        std::vector<Placed> taken;
        std::string items;
        std::uniform_int_distribution<int> colour(0, Colours(spec) - 1);
        const float top = spec.scenery == Scenery::Night ? 470.0f : 330.0f;
        auto many = [&](int count, const char* prefix, const std::string& kind, bool coloured) {
            for (int i = 1; i <= count; ++i) {
                const std::string name = std::string(prefix) + std::to_string(i);
                std::string lower = Lower(name.c_str());
                const int number = coloured ? colour(random_) : 0;
                items += Shape(taken, name, "shapes/monsters/" + lower + "/" + kind + "/" + std::to_string(number), top);
            }
        };
        // The stones first: they take their spots before the monsters do.
        for (int i = 1; i <= spec.stones; ++i) {
            std::uniform_int_distribution<int> picture(0, 11);
            const std::string name = "Stone" + std::to_string(i);
            items += Shape(taken, name,
                           "shapes/monsters/" + Lower(name.c_str()) + "/Normal/" + std::to_string(picture(random_)) + "/land",
                           top);
        }
        many(spec.starred, "Star", "Starred", true);
        many(spec.ice, "Ice", "IceCubePowerup", true);
        many(spec.doubleIce, "DoubleIce", "DoubleIceCubePowerup", true);
        many(spec.bombs, "Lightning", "LightningPowerup", true);
        many(spec.bottles, "Bottle", "LifePowerup", false);
        return items;
    }

    std::string Cannons(const Spec& spec)
    {
        std::string items = Item("DefaultDestination", Rect(80, spec.aimTop, 800, spec.aimHeight));
        std::uniform_int_distribution<int> weight(1, 3);
        const int xs[] = {120, 430, 740};
        for (int i = 0; i < 3; ++i) {
            std::ostringstream inner;
            inner << Rect(xs[i], -120, 100, 40) << "\t\t\t\t\t<CustomProperties><Property Name=\"weight\"><string>"
                  << weight(random_) << "</string></Property></CustomProperties>\n";
            items += Item("Cannon" + std::to_string(i + 1), inner.str());
        }
        return items;
    }

    // Land and sky by day and at night; under the sea the background picture, its sand and
    // its light, is the whole scenery.
    void Decorations(LevelText& level, const Spec& spec)
    {
        if (spec.scenery == Scenery::Underwater)
            return;
        std::uniform_int_distribution<int> variant(1, 3);
        // A tree leans a little: hundredths of a radian, at most about six degrees either way.
        std::uniform_int_distribution<int> tilt(-10, 10);
        std::uniform_int_distribution<int> side(0, 1);
        const int land = spec.water.top > 0 ? spec.water.top : 560;
        if (spec.scenery == Scenery::Day) {
            std::ostringstream inner;
            const int islandX = side(random_) ? 180 : 780;
            inner << "\t\t\t\t\t<Position><X>" << islandX << "</X><Y>" << land << "</Y></Position>\n"
                  << "\t\t\t\t\t<asset_name>decorations/symbols/IslandSymbol" << variant(random_) << "</asset_name>\n";
            std::ostringstream tree;
            tree << "\t\t\t\t\t<Position><X>" << (960 - islandX) << "</X><Y>" << (land - 40) << "</Y></Position>\n"
                 << "\t\t\t\t\t<asset_name>decorations/symbols/TreeSymbol" << variant(random_) << "</asset_name>\n"
                 << "\t\t\t\t\t<Rotation>" << tilt(random_) / 100.0 << "</Rotation>\n";
            level.Layer("LandDecorations", Item("Island1", inner.str()) + Item("Tree1", tree.str()));
        }
        std::ostringstream sky;
        if (spec.scenery == Scenery::Night) {
            sky << "\t\t\t\t\t<Position><X>" << (side(random_) ? 160 : 800) << "</X><Y>100</Y></Position>\n"
                << "\t\t\t\t\t<asset_name>decorations/symbols/Moon</asset_name>\n";
            level.Layer("SkyDecorations", Item("Moon", sky.str()));
        } else {
            sky << "\t\t\t\t\t<Position><X>" << (side(random_) ? 150 : 810) << "</X><Y>90</Y></Position>\n"
                << "\t\t\t\t\t<asset_name>decorations/symbols/Sun</asset_name>\n";
            std::ostringstream island;
            island << "\t\t\t\t\t<Position><X>" << (300 + 40 * variant(random_)) << "</X><Y>150</Y></Position>\n"
                   << "\t\t\t\t\t<asset_name>decorations/symbols/SkyIslandSymbol" << (1 + side(random_))
                   << "</asset_name>\n";
            level.Layer("SkyDecorations", Item("Sun", sky.str()) + Item("SkyIsland1", island.str()));
        }
    }

    std::mt19937 random_;
};

std::string List(const std::vector<Spec>& specs)
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<!-- Every child is one level, in map order; a name beginning with \"Zen\" makes a Zen level.\n"
           "     Levels 6 and up and zen03 and up are written by tools/levels/make_levels. -->\n<Levels>\n";
    const char* handStandard[][2] = {
        {"level01", "Day"}, {"level02", "Day"}, {"level03", "Night"}, {"level04", "Underwater"}, {"level05", "Day"}};
    // The first three are open to a new player; the list marks them free.
    for (int i = 0; i < 5; ++i)
        out << "\t<Level Number=\"" << i + 1 << "\" FileName=\"" << handStandard[i][0] << "\" Type=\""
            << handStandard[i][1] << (i < 3 ? "\" Free=\"true\"/>\n" : "\"/>\n");
    for (const Spec& spec : specs)
        if (!spec.zen)
            out << "\t<Level Number=\"" << spec.number << "\" FileName=\"" << spec.file << "\" Type=\""
                << SceneryName(spec.scenery) << "\"/>\n";
    out << "\t<ZenLevel Number=\"1\" FileName=\"zen01\" Type=\"Day\"/>\n"
           "\t<ZenLevel Number=\"2\" FileName=\"zen02\" Type=\"Underwater\"/>\n";
    for (const Spec& spec : specs)
        if (spec.zen)
            out << "\t<ZenLevel Number=\"" << spec.number << "\" FileName=\"" << spec.file << "\" Type=\""
                << SceneryName(spec.scenery) << "\"/>\n";
    out << "</Levels>\n";
    return out.str();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_levels <data/levels folder>\n";
        return 2;
    }
    const std::string folder = argv[1];
    const std::vector<Spec> specs = Table();
    for (const Spec& spec : specs) {
        // Fish swim in the water or leap out of it; a dry field has none to come from.
        if (spec.fish > 0 && spec.scenery != Scenery::Underwater && spec.water.top <= 0) {
            std::cerr << "make_levels: " << spec.file << " has fish but no water\n";
            return 1;
        }
    }
    for (const Spec& spec : specs) {
        // One stream per level: a change to one row of the table leaves the other levels be.
        Writer writer(20261211u + static_cast<unsigned>(spec.number) * 7919u + (spec.zen ? 104729u : 0u));
        std::ofstream out(folder + "/" + spec.file + ".xml", std::ios::binary);
        out << writer.Level(spec);
        if (!out) {
            std::cerr << "make_levels: cannot write " << folder << "/" << spec.file << ".xml\n";
            return 1;
        }
    }
    std::ofstream list(folder + "/levels.list", std::ios::binary);
    list << List(specs);
    if (!list) {
        std::cerr << "make_levels: cannot write " << folder << "/levels.list\n";
        return 1;
    }
    return 0;
}
