// The level list: reading "levels.list", look-ups, unlocking on a first completion and
// the best scores.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell_data_support.h"
#include "sources/level_manager.h"
#include "vadu/exception.h"

namespace {

using namespace shell_data_test;

using LevelListTest = ShellDataTest;

// Checks how children of any root name are read: a name starting with "Zen" gives a Zen level and
// any other a Standard one. A Zen level with no Number takes one past the previous Zen number, so
// zen01 is 1, zenith is 7 and zen02 is 8. Here only level01 starts open among the Standard levels,
// and every best score starts at 0.
TEST_F(LevelListTest, ReadsEveryChildInOrderWithItsModeAndOpensTheFirstLevels)
{
    WriteGameFile("data/levels/levels.list", R"(<Anything>
      <Level Number="1" FileName="level01" Type="Day" Free="true"/>
      <Level Number="4" FileName="level04" Type="Underwater"/>
      <ZenLevel FileName="zen01" Type="Night"/>
      <Zenith Number="7" FileName="zenith" Type="Day"/>
      <zenLevel Number="5" FileName="lower" Type="Day"/>
      <ZenLevel FileName="zen02" Type="Day"/>
    </Anything>)");
    LevelManager list;
    list.Load();
    struct Expected {
        int number;
        int mode;
        const char* file;
        int locked;
        int free;
        const char* type;
    } const expected[] = {
        {1, gameplay::Standard, "level01", 0, 1, "Day"},
        {4, gameplay::Standard, "level04", 1, 0, "Underwater"},
        {1, gameplay::Zen, "zen01", 0, 0, "Night"},
        // Any name beginning with the three letters counts; lower case does not.
        {7, gameplay::Zen, "zenith", 0, 0, "Day"},
        {5, gameplay::Standard, "lower", 1, 0, "Day"},
        {8, gameplay::Zen, "zen02", 0, 0, "Day"},
    };
    // The size check comes first so that indexing `levels[i]` below stays in range.
    ASSERT_EQ(list.levels.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].file);
        const LevelProfile& level = list.levels[i];
        EXPECT_EQ(level.number, expected[i].number);
        EXPECT_EQ(level.mode, expected[i].mode);
        EXPECT_EQ(level.fileName, expected[i].file);
        EXPECT_EQ(level.locked, expected[i].locked);
        EXPECT_EQ(level.free, expected[i].free);
        EXPECT_EQ(level.type, expected[i].type);
        EXPECT_EQ(level.bestScore, 0);
    }
}

// Each case writes its own list, opens and wins levels by hand, presets the completed level's best
// score and records one result. It then compares the Standard levels still locked, in list order.
// For example, in "level 3 opens level 4" levels 4 and 5 start locked, and completing 3 with no
// earlier best score leaves only 5 locked.
TEST_F(LevelListTest, AFirstCompletionOpensTheNextLockedLevel)
{
    struct Case {
        const char* what;
        const char* list;
        // These fields give the state before the result; `locked` is the expected state after it.
        std::vector<int> openBefore; // Standard numbers opened before the result
        std::vector<int> wonBefore;  // and won before it, with a best score
        int completed;
        int score;
        int preset;                  // the completed level's best score before
        std::vector<int> locked;     // Standard numbers locked afterwards
    } const cases[] = {
        {"level 3 opens level 4", FiveLevels, {}, {}, 3, 100, 0, {5}},
        {"a second completion opens nothing", FiveLevels, {}, {}, 3, 100, 50, {4, 5}},
        {"open levels are skipped", FiveLevels, {}, {}, 1, 100, 0, {5}},
        {"a gap stops the search",
         R"(<L><Level Number="1" FileName="a"/><Level Number="2" FileName="b"/><Level Number="4" FileName="d"/></L>)",
         {}, {}, 2, 100, 0, {4}},
        {"the last level opens nothing", FiveLevels, {4, 5}, {3, 4}, 5, 100, 0, {}},
        {"a score of 0 still counts as the first completion", FiveLevels, {}, {}, 3, 0, 0, {5}},
        {"the first win after one that opened a level opens the next", FiveLevels, {4}, {2}, 1, 100, 0, {}},
        // Levels open past what the wins opened (no reading of a profile leaves them so: it
        // names a won level for each lost score). A first win is a first win all the same.
        {"a first win beside more open levels than wins opens the next", FiveLevels, {4}, {}, 1, 100, 0, {}},
        {"and so does the first win of a level opened so", FiveLevels, {4}, {}, 4, 100, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteGameFile("data/levels/levels.list", c.list);
        LevelManager list;
        list.Load();
        // GetLevelProfile returns a mutable reference, so the test sets `locked` and `bestScore`
        // straight on the stored profiles.
        for (int number : c.openBefore)
            list.GetLevelProfile(number).locked = 0;
        for (int number : c.wonBefore)
            list.GetLevelProfile(number).bestScore = 100;
        LevelProfile& level = list.GetLevelProfile(c.completed);
        // The preset best score decides whether this result is a first completion. With 0 it is
        // one, even when the new score is also 0.
        level.bestScore = c.preset;
        list.RecordResult(level, c.score);
        std::vector<int> locked;
        // Only Standard levels are gathered, since Zen levels take no part in unlocking.
        for (const LevelProfile& record : list.levels)
            if (record.mode == gameplay::Standard && record.locked)
                locked.push_back(record.number);
        EXPECT_EQ(locked, c.locked);
    }
}

// No list is written here, so Load reads the one the fixture leaves. As the checks show, that list
// has Standard level 4 locked and Zen levels 1 and 2.
TEST_F(LevelListTest, BestScoresOnlyRiseAndZenUnlocksNothing)
{
    LevelManager list;
    list.Load();
    // The one-argument form means Standard, as the error text for level 6 below shows.
    LevelProfile& zen = list.GetLevelProfile(1, gameplay::Zen);
    list.RecordResult(zen, 10);
    EXPECT_EQ(zen.bestScore, 10);
    // A Zen result opens no Standard level.
    EXPECT_EQ(list.GetLevelProfile(4).locked, 1);
    EXPECT_EQ(list.GetLevelProfile(2, gameplay::Zen).locked, 0);

    LevelProfile& first = list.GetLevelProfile(1);
    list.RecordResult(first, 500);
    // A lower score leaves the best at 500; only a higher one replaces it.
    list.RecordResult(first, 300);
    EXPECT_EQ(first.bestScore, 500);
    list.RecordResult(first, 900);
    EXPECT_EQ(first.bestScore, 900);

}

TEST_F(LevelListTest, NextLevelsAndCompletion)
{
    LevelManager list;
    list.Load();
    // GetNextLevel stays within the mode and gives null past the last level of it.
    EXPECT_EQ(list.GetNextLevel(list.GetLevelProfile(2)), &list.GetLevelProfile(3));
    EXPECT_EQ(list.GetNextLevel(list.GetLevelProfile(5)), nullptr);
    EXPECT_EQ(list.GetNextLevel(list.GetLevelProfile(1, gameplay::Zen)), &list.GetLevelProfile(2, gameplay::Zen));
    EXPECT_TRUE(list.HasLevel(2, gameplay::Zen));
    EXPECT_FALSE(list.HasLevel(3, gameplay::Zen));

    EXPECT_FALSE(list.AllLevelsCompleted());
    // A score of 1 is enough to complete each of the five Standard levels.
    for (int number = 1; number <= 5; ++number)
        list.RecordResult(list.GetLevelProfile(number), 1);
    // Zen levels do not count.
    EXPECT_TRUE(list.AllLevelsCompleted());
    // With no levels at all there is none left uncompleted, so the result is true.
    list.levels.clear();
    EXPECT_TRUE(list.AllLevelsCompleted());
}

TEST_F(LevelListTest, ErrorsNameTheLevelOrTheFile)
{
    LevelManager list;
    list.Load();
    // A missing level throws vadu::Gluck, whose text names the number and the mode by name.
    try {
        list.GetLevelProfile(9, gameplay::Zen);
        FAIL() << "no error";
    } catch (const vadu::Gluck& gluck) {
        EXPECT_EQ(gluck.get_function(), "LevelManager::GetLevelProfile");
        EXPECT_EQ(gluck.get_description(), "Unable to find level with number=9 and mode=Zen");
    }
    try {
        list.GetLevelProfile(6);
        FAIL() << "no error";
    } catch (const vadu::Gluck& gluck) {
        EXPECT_EQ(gluck.get_description(), "Unable to find level with number=6 and mode=Standard");
    }

    struct Case {
        const char* what;
        const char* text; // null: no file
    } const broken[] = {
        {"no file", nullptr},
        {"not XML", "<Levels><Level"},
        {"a Standard level without a number", R"(<L><Level FileName="a"/></L>)"},
        {"a number that is not one", R"(<L><Level Number="two" FileName="a"/></L>)"},
        {"a level without a file", R"(<L><Level Number="1"/></L>)"},
    };
    // The same manager is loaded again for each broken list. Each case must throw GluckBadResource
    // naming the list's path.
    for (const Case& c : broken) {
        SCOPED_TRACE(c.what);
        // The file is removed first so that the "no file" case really finds none, and no case sees
        // the text of the one before it.
        fs::remove(game_ / "data/levels/levels.list");
        if (c.text)
            WriteGameFile("data/levels/levels.list", c.text);
        try {
            list.Load();
            FAIL() << "no error";
        } catch (const vadu::GluckBadResource& gluck) {
            EXPECT_EQ(gluck.get_resource().get_text(), "data/levels/levels.list");
        }
    }
}

// The shipped list marks free exactly the Standard levels a new player finds open: the
// first three.
TEST_F(LevelListTest, TheShippedListMarksFreeTheStandardLevelsOpenAtFirst)
{
    // The shipped list is read from the program folder and copied into the test's game folder,
    // since Load reads only from there.
    std::ifstream in(std::filesystem::path(QUILLO_PROGRAM_FOLDER) / "data" / "levels" / "levels.list",
                     std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // An empty read means the shipped file was not found; the checks below would then pass on an
    // empty list.
    ASSERT_FALSE(text.str().empty());
    WriteGameFile("data/levels/levels.list", text.str());
    LevelManager list;
    list.Load();
    int open = 0;
    for (const LevelProfile& level : list.levels) {
        if (level.mode != gameplay::Standard)
            continue;
        SCOPED_TRACE(level.fileName.c_str());
        // For each Standard level, being marked free must match being open when first loaded.
        EXPECT_EQ(level.free != 0, level.locked == 0);
        open += level.locked == 0 ? 1 : 0;
    }
    EXPECT_EQ(open, 3);
}

} // namespace
