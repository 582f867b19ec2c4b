// Data files of the shipped game damaged or removed one at a time, each read by the loader
// that reads it in play: the message names the file and says what the game does without
// it (or, where it cannot go on, why the file failed).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "shell_app_support.h"
#include "sources/achievements.h"
#include "sources/game_sizes.h"
#include "sources/gameplay/balance.h"
#include "sources/gameplay/level_settings.h"
#include "sources/gameplay/monsters_bar.h"
#include "sources/gameplay/tutorial.h"
#include "sources/win_main.h"
#include "support/log_capture.h"
#include "vadu/exception.h"
#include "vadu/lib3d/node/sprite.h"

namespace {

namespace fs = std::filesystem;
using shell_test::ShellAppTest;

// Returns the whole file as bytes, or an empty string when the file cannot be opened, since the
// stream then yields nothing.
std::string contents_of(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this a variable definition rather than a function declaration,
    // and `{}` is the end-of-stream iterator.
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class DamagedData : public ShellAppTest {};

TEST_F(DamagedData, EachFileIsNamedWithWhatTheGameDoesWithoutIt)
{
    // Building the collection is what reads the achievements file.
    const auto build_achievements = [] { AchievementCollection collection; };
    const auto read_balance = [] {
        // Reset first so that Instance builds a fresh object and reads the file now, not one built
        // by an earlier case or by the game.
        gameplay::Balance::ResetForTests();
        gameplay::Balance::Instance();
    };
    const auto read_sizes = [] {
        GameSizes::ResetForTests();
        GameSizes::Instance();
    };
    // Needs a screen, so it only works after the wait on current_screen below.
    const auto load_tutorial = [this] {
        game::Screen& screen = *current_screen();
        gameplay::Tutorial::Load("level01", screen.GetSceneRoot(), screen);
    };
    // The script the game shows the first time mana runs low (a level's own script may be
    // missing: most levels have none).
    const auto load_mana_tutorial = [this] {
        game::Screen& screen = *current_screen();
        gameplay::Tutorial::Load("mana_danger", screen.GetSceneRoot(), screen, gameplay::TutorialSource::Game);
    };
    // A level's monsters bar, which gives the flying monsters their trail.
    const auto build_monsters_bar = [] {
        // The bar is given a hud node that holds one sprite child, plus settings with a star goal
        // of 1.
        vadu::lib3d::node::Node hud("Hud", nullptr);
        new vadu::lib3d::node::Sprite("Placeholder", &hud);
        gameplay::LevelSettings settings;
        settings.starCountGoal = 1;
        gameplay::MonstersBar bar(&hud, &settings);
    };
    struct Case {
        const char* file;
        const char* content; // null: the file is removed
        std::function<void()> load;
        // In the log, or in the report of the failure the load raises.
        std::vector<std::string> said;
    };
    // A file may appear twice, damaged and then removed. Each expected text is split where the
    // parser's own message goes, so only the fixed parts around it are checked.
    const Case cases[] = {
        {"data/achievements/achievements.xml", "<Achievements><Achievement Name=\"Titanic\"", build_achievements,
         {"Achievements: \"data/achievements/achievements.xml\" does not parse (",
          "); the achievements show without titles, descriptions or pictures and take part in every level\n"}},
        {"data/achievements/achievements.xml", nullptr, build_achievements,
         {"Achievements: \"data/achievements/achievements.xml\" could not be read; the achievements show without "
          "titles, descriptions or pictures and take part in every level\n"}},
        {"data/balance.xml", "<Balance><Property Name=\"ZenPrice\" Value=", read_balance,
         {"Balance: \"data/balance.xml\" does not parse (Libxml2 refused to parse document",
          "); the default mana costs, score thresholds and Zen price are used\n"}},
        {"data/balance.xml", nullptr, read_balance,
         {"Balance: \"data/balance.xml\" is not there; the default mana costs, score thresholds and Zen price are "
          "used\n"}},
        {"data/sizes.xml", nullptr, read_sizes,
         {"GameSizes: \"data/sizes.xml\" is not there; the screen and the field are the camera's, 960 x 640\n"}},
        {"data/sizes.xml", "<Sizes><GameScreen Width=", read_sizes,
         {"In: GameSizes::GameSizes\nDescription: Parse failed: ", "\nResource: data/sizes.xml\n"}},
        {"data/tutorials/mana_danger.tutorial", nullptr, load_mana_tutorial,
         {"Tutorial: \"data/tutorials/mana_danger.tutorial\" is not there; the level plays without it\n"}},
        {"data/tutorials/level01.tutorial", "<Tutorial><Hint Scene=", load_tutorial,
         {"Tutorial: \"data/tutorials/level01.tutorial\" does not parse (", "); the level plays without it\n"}},
        {"data/monsters/trail.particles", "<ParticleSystem MaxParticles=\"80\"", build_monsters_bar,
         {"MonstersBar: no trail for the flying monsters: \"data/monsters/trail.particles\": Parse failed: "
          "Libxml2 refused to parse document"}},
        {"data/monsters/trail.particles", nullptr, build_monsters_bar,
         {"MonstersBar: no trail for the flying monsters: \"data/monsters/trail.particles\": Failed to load\n"}},
    };
    // Every file is damaged in the copied folder whose path this returns, never in the source
    // tree.
    const fs::path program = copy_program_folder();
    start_game();
    // Both tutorial loads dereference current_screen(), so the game must have shown a screen
    // before any case runs.
    ASSERT_TRUE(run_until([this] { return current_screen() != nullptr; }));
    for (const Case& c : cases) {
        // Tags any failure in this iteration with the file and whether it was damaged or missing.
        SCOPED_TRACE(std::string(c.file) + (c.content ? " damaged" : " missing"));
        const fs::path file = program / c.file;
        // Saved before the damage so that it can be written back at the end of the case, and the
        // next case on the same file starts from the shipped contents.
        const std::string original = contents_of(file);
        if (c.content)
            std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
        else
            fs::remove(file);
        std::string said;
        {
            // Captures only what is logged inside this block, and its text is read before the
            // capture ends.
            test_support::LogCapture log;
            try {
                // Any exception other than GluckBadResource escapes and fails the test.
                c.load();
            } catch (const vadu::GluckBadResource& failure) {
                said = BuildReportText(failure).c_str();
            }
            // The log comes first and any failure report follows. For example, the damaged sizes
            // case ends in a report, while the missing one only logs.
            said = log.text() + said;
        }
        // Each part only has to appear somewhere in the text; their order is not checked.
        for (const std::string& part : c.said)
            EXPECT_NE(said.find(part), std::string::npos) << "'" << part << "' is not in:\n" << said;
        // Rewrites the saved bytes, which also recreates a file the case removed.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << original;
    }
}

} // namespace
