// Player profiles and the settings file: the exact file format, short and damaged files,
// the manager's loading, creating, deleting and saving.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <optional>

#include "shell_data_support.h"
#include "sources/achievement_kinds.h"

namespace {

using namespace shell_data_test;

// A profile with every field away from its new-profile value, and its file, byte by byte.
void FillSample(PlayerProfile& profile)
{
    profile.name = "Ann";
    profile.gameCompleteShown = 1;
    profile.soundVolume = 0.5f;
    profile.musicVolume = 0.25f;
    profile.cursorType = 1;
    profile.soundOn = 0;
    profile.musicOn = 1;
    profile.totalScoreStandard = 1000;
    profile.totalScoreZen = 2;
    profile.points = 100000;
    profile.manaDangerHints = 3;
    profile.extraCounter = 4;
    profile.bombHintShown = 1;
    profile.zenUnlocked = 1;
    profile.extraFlag1 = 1;
    profile.extraFlag2 = 0;
    profile.extraFlag3 = 1;
    profile.extraValue = -1;
    profile.levels.levels[0].bestScore = 1500;
    profile.levels.levels[3].locked = 0;
    profile.fullscreen = 0;
    profile.achievements.Find<AchievementTitanic>()->achieved = true;
    profile.achievements.Find<AchievementNerd>()->achieved = true;
}

const Bytes SampleFields = {
    0x02, 0x00, 0x00, 0x00, 'v',  '3',                   // version
    0x03, 0x00, 0x00, 0x00, 'A',  'n',  'n',             // name
    0x01,                                                // game complete shown
    0x00, 0x00, 0x00, 0x3F,                              // sound volume 0.5
    0x00, 0x00, 0x80, 0x3E,                              // music volume 0.25
    0x01, 0x00, 0x01,                                    // cursor, sound on, music on
    0xE8, 0x03, 0x00, 0x00,                              // Standard total 1000
    0x02, 0x00, 0x00, 0x00,                              // Zen total 2
    0xA0, 0x86, 0x01, 0x00,                              // points 100000
    0x03, 0x00, 0x00, 0x00,                              // mana danger hints
    0x04, 0x00, 0x00, 0x00,                              // extra counter
    0x01, 0x00, 0x00, 0x00,                              // bomb hint shown
    0x01, 0x01, 0x00, 0x01,                              // Zen unlocked, three flags
    0xFF, 0xFF, 0xFF, 0xFF,                              // extra value -1
    0x07, 0x00, 0x00, 0x00,                              // seven levels
    0x00, 0xDC, 0x05, 0x00, 0x00,                        // 1: open, 1500
    0x00, 0x00, 0x00, 0x00, 0x00,                        // 2
    0x00, 0x00, 0x00, 0x00, 0x00,                        // 3
    0x00, 0x00, 0x00, 0x00, 0x00,                        // 4: opened
    0x01, 0x00, 0x00, 0x00, 0x00,                        // 5: locked
    0x00, 0x00, 0x00, 0x00, 0x00,                        // Zen 1
    0x00, 0x00, 0x00, 0x00, 0x00,                        // Zen 2
    0x00,                                                // fullscreen off
};

// The achievements block: every kind by name in type-id order, its achieved byte and its
// data tag; Titanic and Nerd achieved.
Bytes WithAchievements(Bytes bytes)
{
    const char* const names[] = {
        "MonsterFinger", "NarrowEscape", "FeedTheFish", "Rainbow", "MassDiving", "Overboard", "ShortNight",
        "QuickDiver", "HomelessMonsters", "GlobalWarming", "LetemFly", "Moneybags", "ChainMaster",
        "ChainLightnings", "5050", "BlackJack", "EpicFail", "Aesthete", "Kaleidoscope", "MonsterMafia",
        "ColorManiac", "Zebra", "Caviar", "WhoWantstoBeaBillionaire", "IceBaby", "Titanic", "RustyAnchor",
        "ScrapMetal", "Charmed", "HungryFish", "Nerd", "ComeThroughUnscathed"};
    PutU32(bytes, 32);
    for (const std::string name : names) {
        PutString(bytes, name);
        bytes.push_back(name == "Titanic" || name == "Nerd" ? 1 : 0);
        PutU32(bytes, name == "GlobalWarming" ? 100 : name == "LetemFly" ? 200 : 0);
    }
    return bytes;
}

const Bytes SampleFile = WithAchievements(SampleFields);

// The sample file from its start up to (not including) the level count.
Bytes SampleHead()
{
    return Bytes(SampleFile.begin(), SampleFile.begin() + 57);
}

// A whole new profile's file with that name.
Bytes ProfileBytes(const std::string& name)
{
    PlayerProfile profile(0);
    profile.name = vadu::String(name.c_str());
    ProfileMemoryStream stream;
    profile.Write(stream);
    return stream.bytes();
}

// The version and the name only, as a file cut short right after the name.
Bytes NameOnly(const std::string& version, const std::string& name)
{
    Bytes bytes;
    PutString(bytes, version);
    PutString(bytes, name);
    return bytes;
}

// The sample file up to (not including) the byte at that offset.
Bytes SampleUpTo(size_t end)
{
    return Bytes(SampleFile.begin(), SampleFile.begin() + static_cast<std::ptrdiff_t>(end));
}

// The settings' bytes: a place in the list alone, as the earlier game wrote them, or the
// place and then the number of the player's file, as this one does.
Bytes Settings(int32_t position, std::optional<int32_t> fileIndex = std::nullopt)
{
    Bytes bytes;
    PutU32(bytes, uint32_t(position));
    if (fileIndex)
        PutU32(bytes, uint32_t(*fileIndex));
    return bytes;
}

// What the player was told, in order.
using Told = std::vector<std::pair<ProfileManager::Trouble, std::string>>;

class ProfileTest : public ShellDataTest {
protected:
    // A start with the players A, B and C in files 0 to 2, B current; what the player is
    // told goes to told.
    ProfileManager* StartWithThreePlayers(Told& told)
    {
        fs::remove_all(UserFolder());
        for (int i = 0; i < 3; ++i)
            WriteBytes(ProfileFile(i), ProfileBytes(std::string(1, char('A' + i))));
        WriteBytes(SettingsFile(), Settings(1, 1));
        ProfileManager::SetTroubleNotice([&told](ProfileManager::Trouble what, const vadu::String& reason) {
            told.emplace_back(what, std::string(reason.c_str(), reason.size()));
        });
        ProfileManager* manager = ProfileManager::Instance();
        EXPECT_EQ(manager->current->name, "B");
        return manager;
    }
};

TEST_F(ProfileTest, WritesTheExactFileFormatAndReadsItBack)
{
    PlayerProfile profile(0);
    FillSample(profile);
    ASSERT_TRUE(profile.SaveToFile());
    EXPECT_EQ(ReadBytes(ProfileFile(0)), SampleFile);

    ProfileManager* manager = ProfileManager::Instance();
    ASSERT_EQ(manager->GetProfileCount(), 1);
    const PlayerProfile& loaded = *manager->current;
    ProfileMemoryStream again;
    loaded.Write(again);
    EXPECT_EQ(again.bytes(), SampleFile);
    EXPECT_EQ(loaded.levels.levels[3].locked, 0);
    EXPECT_EQ(loaded.levels.levels[4].locked, 1);

    // A copy goes through the same format and keeps the file.
    const PlayerProfile copy(loaded);
    ProfileMemoryStream copied;
    copy.Write(copied);
    EXPECT_EQ(copied.bytes(), SampleFile);
    EXPECT_EQ(copy.filePath, loaded.filePath);
}

using Result = PlayerProfile::ReadResult;

struct ReadCase {
    const char* what;
    std::function<Bytes()> bytes;
    Result result;
    std::function<void(const PlayerProfile&)> check;
};

TEST_F(ProfileTest, ShortLongAndDamagedFilesReadAsTheFormatAllows)
{
    const ReadCase cases[] = {
        {"another version that ends after the name: the rest keeps new-profile values",
         [] { return NameOnly("v2", "Bo"); }, Result::Intact,
         [](const PlayerProfile& p) {
             EXPECT_EQ(p.name, "Bo");
             EXPECT_EQ(p.soundVolume, 1.0f);
             EXPECT_EQ(p.fullscreen, 1);
             EXPECT_EQ(p.levels.levels[3].locked, 1);
         }},
        {"this version cut short after the name: the name stands, the file is damaged",
         [] { return NameOnly("v3", "Bo"); }, Result::PartlyDamaged,
         [](const PlayerProfile& p) {
             EXPECT_EQ(p.name, "Bo");
             EXPECT_EQ(p.soundVolume, 1.0f);
             EXPECT_EQ(p.levels.levels[3].locked, 1);
         }},
        {"cut short inside a field: the fields before it stand",
         [] { return SampleUpTo(16); }, Result::PartlyDamaged,
         [](const PlayerProfile& p) {
             EXPECT_EQ(p.gameCompleteShown, 1);
             EXPECT_EQ(p.soundVolume, 1.0f);
         }},
        {"cut short before the level count: every field before it stands",
         [] { return SampleHead(); }, Result::PartlyDamaged,
         [](const PlayerProfile& p) {
             EXPECT_EQ(p.points, 100000);
             EXPECT_EQ(p.extraValue, -1);
             EXPECT_EQ(p.levels.levels[0].bestScore, 0);
             EXPECT_EQ(p.fullscreen, 1);
         }},
        {"cut short before the fullscreen byte: the levels stand",
         [] { return SampleUpTo(SampleFields.size() - 1); }, Result::PartlyDamaged,
         [](const PlayerProfile& p) {
             EXPECT_EQ(p.levels.levels[0].bestScore, 1500);
             EXPECT_EQ(p.levels.levels[3].locked, 0);
             EXPECT_EQ(p.fullscreen, 1);
         }},
        {"cut short before the achievements", [] { return SampleFields; }, Result::PartlyDamaged,
         [](const PlayerProfile& p) {
             EXPECT_EQ(p.fullscreen, 0);
             EXPECT_FALSE(p.achievements.Find<AchievementTitanic>()->achieved);
         }},
        {"cut short inside the achievements: every other field and the achievements before the cut stand",
         [] { return SampleUpTo(SampleFile.size() - 3); }, Result::PartlyDamaged,
         [](const PlayerProfile& p) {
             EXPECT_EQ(p.points, 100000);
             EXPECT_EQ(p.fullscreen, 0);
             EXPECT_TRUE(p.achievements.Find<AchievementTitanic>()->achieved);
             EXPECT_TRUE(p.achievements.Find<AchievementNerd>()->achieved);
         }},
        {"a name of length 0", [] { return ProfileBytes(""); }, Result::Intact,
         [](const PlayerProfile& p) { EXPECT_EQ(p.name, ""); }},
        {"more level entries than the list: the extra ones are skipped",
         [] {
             Bytes b = SampleHead();
             PutU32(b, 9);
             for (int i = 0; i < 9; ++i) {
                 b.push_back(0);
                 PutU32(b, 100 + i);
             }
             b.push_back(0); // fullscreen
             PutU32(b, 0);   // no achievements
             return b;
         },
         Result::Intact,
         [](const PlayerProfile& p) {
             EXPECT_EQ(p.levels.levels[6].bestScore, 106);
             EXPECT_EQ(p.fullscreen, 0);
         }},
        {"fewer level entries than the list: the rest keep the list's values",
         [] {
             Bytes b = SampleHead();
             PutU32(b, 1);
             b.push_back(0);
             PutU32(b, 77);
             b.push_back(0); // fullscreen
             PutU32(b, 0);   // no achievements
             return b;
         },
         Result::Intact,
         [](const PlayerProfile& p) {
             EXPECT_EQ(p.levels.levels[0].bestScore, 77);
             EXPECT_EQ(p.levels.levels[4].locked, 1);
             EXPECT_EQ(p.fullscreen, 0);
         }},
        {"ends before the name", [] {
             Bytes b;
             PutString(b, "v3");
             return b;
         }, Result::Damaged, nullptr},
        {"ends inside the version's count", [] { return Bytes{2, 0}; }, Result::Damaged, nullptr},
        {"a name count past the end", [] {
             Bytes b;
             PutString(b, "v3");
             PutU32(b, 100);
             b.insert(b.end(), {'A', 'n', 'n'});
             return b;
         }, Result::Damaged, nullptr},
        {"a version count of 4 GiB", [] { return Bytes{0xFF, 0xFF, 0xFF, 0xFF, 'v'}; }, Result::Damaged, nullptr},
        {"a name count 35 too large, after which the fields read out of step: the name's count is set right",
         [] {
             Bytes b = SampleFile;
             b[6] = 3 + 35;
             return b;
         },
         Result::Mended, [](const PlayerProfile& p) {
             EXPECT_EQ(p.name, "Ann");
             EXPECT_TRUE(p.achievements.Find<AchievementNerd>()->achieved);
         }},
        {"a version count that takes in the name: the version's count is set right", [] {
             Bytes b = SampleFile;
             b[0] = 9;
             return b;
         }, Result::Mended, [](const PlayerProfile& p) { EXPECT_EQ(p.name, "Ann"); }},
        {"a level count past the end: the fields before it stand, the levels keep the list's",
         [] {
             Bytes b = SampleHead();
             PutU32(b, 1000);
             b.insert(b.end(), 20, 0);
             return b;
         },
         Result::PartlyDamaged,
         [](const PlayerProfile& p) {
             EXPECT_EQ(p.name, "Ann");
             EXPECT_EQ(p.points, 100000);
             EXPECT_EQ(p.levels.levels[0].bestScore, 0);
             EXPECT_EQ(p.levels.levels[4].locked, 1);
         }},
        {"an achievement name's length past the end: the fields and the achievements before it stand",
         [] {
             Bytes b = SampleFields;
             PutU32(b, 2);
             PutString(b, "Nerd");
             b.push_back(1);
             PutU32(b, 0);
             PutU32(b, 50);
             b.push_back('Z');
             return b;
         },
         Result::PartlyDamaged,
         [](const PlayerProfile& p) {
             EXPECT_EQ(p.name, "Ann");
             EXPECT_EQ(p.points, 100000);
             EXPECT_EQ(p.levels.levels[0].bestScore, 1500);
             EXPECT_EQ(p.fullscreen, 0);
             EXPECT_TRUE(p.achievements.Find<AchievementNerd>()->achieved);
         }},
        {"a level count of 4 G entries", [] {
             Bytes b = SampleHead();
             PutU32(b, 0xFFFFFFFF);
             return b;
         }, Result::PartlyDamaged, [](const PlayerProfile& p) { EXPECT_EQ(p.name, "Ann"); }},
        {"a locked byte of 2 on a level not reached: that level takes the list's lock, every other field stands",
         [] {
             Bytes b = SampleFile;
             b[SampleHead().size() + 4 + 4 * PlayerProfile::LevelEntryBytes] = 2;
             return b;
         },
         Result::Reset,
         [](const PlayerProfile& p) {
             EXPECT_EQ(p.levels.levels[0].bestScore, 1500);
             EXPECT_EQ(p.levels.levels[3].locked, 0);
             EXPECT_EQ(p.levels.levels[4].locked, 1);
             EXPECT_EQ(p.fullscreen, 0);
             EXPECT_TRUE(p.achievements.Find<AchievementTitanic>()->achieved);
         }},
        {"a won level's best score with its sign bit flipped: it reads without it, every other field stands",
         [] {
             Bytes b = SampleFile;
             b[SampleHead().size() + 4 + 4] ^= 0x80; // the first entry's best score, its sign bit
             return b;
         },
         Result::Mended,
         [](const PlayerProfile& p) {
             EXPECT_EQ(p.points, 100000);
             EXPECT_EQ(p.levels.levels[0].bestScore, 1500);
             EXPECT_EQ(p.levels.levels[3].locked, 0);
             EXPECT_EQ(p.fullscreen, 0);
         }},
        {"a negative best score in an entry beyond the list: dropped as the entry is",
         [] {
             Bytes b = SampleHead();
             PutU32(b, 9);
             for (int i = 0; i < 9; ++i) {
                 b.push_back(0);
                 PutU32(b, i == 8 ? uint32_t(-5) : 100u + i);
             }
             b.push_back(0);
             PutU32(b, 0);
             return b;
         },
         Result::Mended,
         [](const PlayerProfile& p) {
             EXPECT_EQ(p.levels.levels[6].bestScore, 106);
             EXPECT_EQ(p.fullscreen, 0);
         }},
        {"negative points: they read as 0, every other field stands",
         [] {
             Bytes b = SampleFile;
             b[36] ^= 0x80; // the points' sign bit
             return b;
         },
         Result::Reset,
         [](const PlayerProfile& p) {
             EXPECT_EQ(p.totalScoreZen, 2);
             EXPECT_EQ(p.points, 0);
             EXPECT_EQ(p.manaDangerHints, 3);
             EXPECT_EQ(p.zenUnlocked, 1);
             EXPECT_EQ(p.levels.levels[0].bestScore, 1500);
         }},
        {"a control character in the name: it reads as '?', every field after it stands",
         [] {
             Bytes b = SampleFile;
             b[10] ^= 0x40; // 'A' becomes 0x01
             return b;
         },
         Result::Renamed,
         [](const PlayerProfile& p) {
             EXPECT_EQ(p.name, "?nn");
             EXPECT_EQ(p.points, 100000);
             EXPECT_EQ(p.levels.levels[0].bestScore, 1500);
             EXPECT_EQ(p.fullscreen, 0);
             EXPECT_TRUE(p.achievements.Find<AchievementNerd>()->achieved);
         }},
        {"the version read as 'v' and 0x13: it is ignored, every field stands",
         [] {
             Bytes b = SampleFile;
             b[5] ^= 0x20; // '3' becomes 0x13
             return b;
         },
         Result::Intact,
         [](const PlayerProfile& p) {
             EXPECT_EQ(p.name, "Ann");
             EXPECT_EQ(p.fullscreen, 0);
             EXPECT_TRUE(p.achievements.Find<AchievementNerd>()->achieved);
         }},
        {"a version count of 3 that takes in a control character, in a file cut short", [] {
             Bytes b = SampleUpTo(SampleFile.size() - 1);
             b[0] = 3;
             return b;
         }, Result::Damaged, nullptr},
        {"a name count of 9, past the name field, that takes in control characters, in a file cut short", [] {
             Bytes b = SampleUpTo(SampleFile.size() - 1);
             b[6] = 9;
             return b;
         }, Result::Damaged, nullptr},
        {"a name count of 7 that takes in control characters, in a file cut short: the fields after it, read "
         "out of step, are damaged too",
         [] {
             Bytes b = SampleUpTo(SampleFile.size() - 1);
             b[6] = 7;
             return b;
         },
         Result::Damaged, [](const PlayerProfile& p) { EXPECT_EQ(p.name, "Player"); }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerProfile profile(0);
        ProfileMemoryStream stream(c.bytes());
        vadu::String why;
        EXPECT_EQ(profile.Read(stream, &why), c.result);
        EXPECT_EQ(why.empty(), c.result == Result::Intact) << why.c_str();
        if (c.check)
            c.check(profile);
    }
}

TEST_F(ProfileTest, AFileStreamReadsAsTheMemoryStreamDoes)
{
    WriteBytes(ProfileFile(0), SampleFile);
    ProfileFileStream stream(GetProfileFilePath(0), vadu::filesystem::File::read_mode);
    ASSERT_TRUE(stream.is_open());
    EXPECT_EQ(stream.left(), SampleFile.size());
    PlayerProfile profile(0);
    EXPECT_EQ(profile.Read(stream), Result::Intact);
    EXPECT_EQ(stream.left(), 0u);
    ProfileMemoryStream written;
    profile.Write(written);
    EXPECT_EQ(written.bytes(), SampleFile);
    uint8_t byte = 0;
    EXPECT_FALSE(stream.ReadU8(byte));
    EXPECT_EQ(stream.skip(1), 0u);
}

TEST_F(ProfileTest, FirstStartHasNoProfileAndSavesOnlyTheSettings)
{
    ProfileManager* manager = ProfileManager::Instance();
    EXPECT_EQ(manager->GetProfileCount(), 0);
    EXPECT_EQ(manager->current, nullptr);
    EXPECT_TRUE(manager->Save());
    EXPECT_EQ(ReadBytes(SettingsFile()), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_FALSE(fs::exists(ProfileFile(0)));
    // One per-user folder, spelled as the game spells it.
    EXPECT_EQ(std::distance(fs::directory_iterator(user_), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_directory(UserFolder()));
}

std::vector<std::string> NamesOnDisk(const std::vector<fs::path>& files)
{
    std::vector<std::string> names;
    for (const fs::path& file : files) {
        PlayerProfile read(0);
        ProfileMemoryStream stream(ReadBytes(file));
        EXPECT_EQ(read.Read(stream), PlayerProfile::ReadResult::Intact) << file;
        names.emplace_back(read.name.c_str(), read.name.size());
    }
    return names;
}

std::vector<std::string> LoadedNames(const ProfileManager& manager)
{
    std::vector<std::string> names;
    for (const auto& profile : manager.profiles)
        names.emplace_back(profile->name.c_str(), profile->name.size());
    return names;
}

// Every profile file there is loads; the ones after a missing file move down to close the
// gap, the settings still name the same player, and a player made next takes a free file.
TEST_F(ProfileTest, EveryProfileFileLoadsAndAGapIsClosed)
{
    WriteBytes(ProfileFile(1), ProfileBytes("B"));
    WriteBytes(ProfileFile(3), ProfileBytes("D"));
    WriteBytes(SettingsFile(), Settings(1, 3));
    ProfileManager* manager = ProfileManager::Instance();
    EXPECT_EQ(LoadedNames(*manager), (std::vector<std::string>{"B", "D"}));
    EXPECT_EQ(manager->current->name, "D");
    EXPECT_EQ(NamesOnDisk({ProfileFile(0), ProfileFile(1)}), (std::vector<std::string>{"B", "D"}));
    EXPECT_FALSE(fs::exists(ProfileFile(2)));
    EXPECT_FALSE(fs::exists(ProfileFile(3)));
    EXPECT_EQ(ReadBytes(SettingsFile()), Settings(1, 1));
    const std::string log = LogText();
    EXPECT_NE(log.find("profile0.dat\" is missing"), std::string::npos) << log;
    EXPECT_NE(log.find("profile2.dat\" is missing"), std::string::npos) << log;

    manager->CreateProfile("E");
    ProfileManager::Instance(false);
    manager = ProfileManager::Instance();
    EXPECT_EQ(LoadedNames(*manager), (std::vector<std::string>{"B", "D", "E"}));
    EXPECT_EQ(manager->current->name, "E");
}

// A profile file that is there but cannot be read is skipped and logged, and no save,
// creation or deletion ever writes over it.
TEST_F(ProfileTest, AProfileFileThatCannotBeReadIsNeverWrittenOver)
{
    WriteBytes(ProfileFile(0), ProfileBytes("A"));
    fs::create_directories(ProfileFile(1)); // opens as no file
    WriteBytes(ProfileFile(1) / "keep", Bytes{7});
    WriteBytes(ProfileFile(2), ProfileBytes("C"));
    ProfileManager* manager = ProfileManager::Instance();
    EXPECT_EQ(LoadedNames(*manager), (std::vector<std::string>{"A", "C"}));
    EXPECT_NE(LogText().find("profile1.dat\" cannot be read"), std::string::npos) << LogText();

    manager->CreateProfile("D");
    manager->DeleteProfile(0);
    ASSERT_TRUE(manager->Save());
    EXPECT_EQ(ReadBytes(ProfileFile(1) / "keep"), Bytes{7});
    EXPECT_EQ(NamesOnDisk({ProfileFile(0), ProfileFile(2)}), (std::vector<std::string>{"C", "D"}));
    EXPECT_FALSE(fs::exists(ProfileFile(3)));
    ProfileManager::Instance(false);
    EXPECT_EQ(LoadedNames(*ProfileManager::Instance()), (std::vector<std::string>{"C", "D"}));
}

// The current player comes from the settings of this game, of the version before it (the
// number of the player's file alone) or of the earlier game (the place in the list alone);
// settings too short for a place are kept aside. A save then names the player both ways.
TEST_F(ProfileTest, TheSettingsOfThisOrAnEarlierVersionChooseTheCurrentPlayer)
{
    const std::string unreadable = "(unreadable)";
    const std::map<int, std::string> two = {{0, "A"}, {1, "B"}};
    // An unreadable file below the players: the place in the list and the file differ.
    const std::map<int, std::string> belowUnreadable = {{0, unreadable}, {1, "A"}, {2, "B"}, {3, "C"}};
    struct Case {
        std::string what;
        std::map<int, std::string> files;
        std::optional<Bytes> settings;
        std::string current;
        bool setAside = false;
    };
    std::vector<Case> cases = {
        {"no settings file", two, std::nullopt, "A"},
        {"the earlier game's place 1", two, Settings(1), "B"},
        {"the earlier game's -1", two, Settings(-1), "A"},
        {"the earlier game's place 1 above an unreadable file", belowUnreadable, Settings(1), "B"},
        {"the earlier game's place 0 above an unreadable file", belowUnreadable, Settings(0), "A"},
        {"place 1 in file 2 above an unreadable file", belowUnreadable, Settings(1, 2), "B"},
        {"a file past every file", two, Settings(1, 4), "A"},
        {"a free file, left by a move that did not happen: the player after it",
         {{0, "A"}, {2, "B"}}, Settings(1, 1), "B"},
        // The version before this one wrote the number of the player's file alone: past the
        // end of the list it can only be that.
        {"the last version's file 3 above an unreadable file, past the list", belowUnreadable, Settings(3), "C"},
        {"the last version's file 2 above an unreadable file, within the list: a place", belowUnreadable, Settings(2),
         "C"},
        {"the last version's file 2 after a gap its deletion left", {{1, "B"}, {2, "C"}}, Settings(2), "C"},
        {"the last version's file 5, past every file", two, Settings(5), "A"},
    };
    // Settings of every length up to twelve bytes, cut from the place 1 (B), the file 3 (C)
    // and four bytes more: the place alone reads from four bytes on, the file from eight.
    const Bytes longest = {1, 0, 0, 0, 3, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE};
    for (size_t size = 0; size <= longest.size(); ++size) {
        cases.push_back({std::to_string(size) + " bytes", belowUnreadable,
                         Bytes(longest.begin(), longest.begin() + static_cast<std::ptrdiff_t>(size)),
                         size < 4 ? "A" : size < 8 ? "B" : "C", size < 4});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(UserFolder());
        log_->take();
        for (const auto& [index, name] : c.files) {
            if (name == unreadable)
                WriteBytes(ProfileFile(index) / "keep", Bytes{7});
            else
                WriteBytes(ProfileFile(index), ProfileBytes(name));
        }
        if (c.settings)
            WriteBytes(SettingsFile(), *c.settings);
        ProfileManager* manager = ProfileManager::Instance();
        ASSERT_NE(manager->current, nullptr);
        EXPECT_EQ(manager->current->name, c.current.c_str());
        EXPECT_EQ(fs::exists(SettingsFile().string() + ".damaged"), c.setAside);
        if (c.setAside) {
            EXPECT_EQ(ReadBytes(SettingsFile().string() + ".damaged"), *c.settings);
            // What was found: the file's own length.
            const std::string log = LogText();
            EXPECT_NE(log.find("settings.dat\" (" + std::to_string(c.settings->size()) + " bytes long"),
                      std::string::npos)
                << log;
        }
        // Saved: the player's place and file, once any gap is closed.
        const int position = manager->GetCurrentIndex();
        int file = 0;
        for (const auto& [index, name] : c.files) {
            if (name == c.current)
                break;
            if (name == unreadable)
                ++file;
        }
        ASSERT_TRUE(manager->Save());
        EXPECT_EQ(ReadBytes(SettingsFile()), Settings(position, position + file));
        ProfileManager::Instance(false);
    }
}

TEST_F(ProfileTest, ADamagedProfileIsSetAsideAndTheOnesAfterItStillLoad)
{
    WriteBytes(ProfileFile(0), ProfileBytes("A"));
    Bytes damaged;
    PutString(damaged, "v3");
    PutU32(damaged, 999);
    WriteBytes(ProfileFile(1), damaged);
    WriteBytes(ProfileFile(2), ProfileBytes("C"));

    ProfileManager* manager = ProfileManager::Instance();
    ASSERT_EQ(manager->GetProfileCount(), 3);
    EXPECT_EQ(manager->profiles[0]->name, "A");
    EXPECT_EQ(manager->profiles[1]->name, "Player");
    EXPECT_EQ(manager->profiles[2]->name, "C");
    // The damaged bytes are kept; a new profile stands in the slot on disk.
    EXPECT_EQ(ReadBytes(ProfileFile(1).string() + ".damaged"), damaged);
    ProfileMemoryStream fresh(ReadBytes(ProfileFile(1)));
    PlayerProfile check(1);
    EXPECT_EQ(check.Read(fresh), PlayerProfile::ReadResult::Intact);
    EXPECT_EQ(check.name, "Player");
    // One line says which file, why, and where it was kept.
    const std::string log = LogText();
    EXPECT_NE(log.find("profile1.dat"), std::string::npos) << log;
    EXPECT_NE(log.find("runs past the end"), std::string::npos) << log;
    EXPECT_NE(log.find("profile1.dat.damaged"), std::string::npos) << log;

    // A second damaged copy does not replace the first one kept.
    ProfileManager::Instance(false);
    WriteBytes(ProfileFile(1), Bytes{1});
    ProfileManager::Instance();
    EXPECT_EQ(ReadBytes(ProfileFile(1).string() + ".damaged"), damaged);
    EXPECT_EQ(ReadBytes(ProfileFile(1).string() + ".damaged.1"), Bytes{1});
}

// A damaged profile is written over only once a copy of it is durable beside it. When no
// copy can be made (one failing step of it, or every name of the series taken by earlier
// copies), or the copy stands whole but its folder could not be synced, its file is left as
// it is all run long, its player not loaded and its slot held, and the player is told once,
// as it happened. The settings go on naming that player until another is chosen, and the next
// run that can copy the file (taking a whole copy there is, making no other) restores what was
// read.
TEST_F(ProfileTest, ADamagedProfileThatCannotBeCopiedAsideIsLeftAsItIs)
{
    // Ann with four achievements, the third's data tag damaged.
    Bytes ann = SampleFields;
    PutU32(ann, 4);
    for (const auto& [name, tag] : {std::pair<std::string, uint32_t>{"Titanic", 0}, {"Nerd", 0}, {"Rainbow", 5},
                                    {"Zebra", 0}}) {
        PutString(ann, name);
        ann.push_back(1);
        PutU32(ann, tag);
    }
    const std::string copy = ProfileFile(0).string() + ".damaged";
    using platform::WriteFault;
    using platform::WriteStep;
    const struct {
        const char* what;
        WriteStep step;
        WriteFault fault;
        // Earlier copies hold every free name.
        bool namesTaken;
    } cases[] = {
        {"the copy not created", WriteStep::create, WriteFault::fail_once, false},
        {"the copy not written, as on a full disk", WriteStep::write, WriteFault::fail_once, false},
        {"the copy not synced", WriteStep::sync, WriteFault::fail_once, false},
        {"the copy not closed", WriteStep::close, WriteFault::fail_once, false},
        {"the copy not renamed", WriteStep::rename, WriteFault::fail_once, false},
        {"the copy's folder not synced: the copy stands whole", WriteStep::sync_folder, WriteFault::fail_once, false},
        {"a thousand earlier copies", WriteStep::create, WriteFault::none, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(UserFolder());
        log_->take();
        WriteBytes(ProfileFile(0), ann);
        WriteBytes(ProfileFile(1), ProfileBytes("Bob"));
        WriteBytes(SettingsFile(), Settings(0, 0));
        if (c.namesTaken) {
            WriteBytes(copy, Bytes{0});
            for (int n = 1; n < 1000; ++n)
                WriteBytes(copy + "." + std::to_string(n), Bytes{uint8_t(n)});
        }
        std::vector<std::string> told;
        ProfileManager::SetTroubleNotice([&](ProfileManager::Trouble what, const vadu::String& reason) {
            EXPECT_EQ(what, ProfileManager::Trouble::loading);
            told.emplace_back(reason.c_str(), reason.size());
        });
        platform::set_write_fault(c.step, c.fault);

        // The run: Ann is not listed; a save writes nothing over her, and while no other
        // player is chosen the settings still name her. A new player takes a free file, not
        // hers, and is the one the settings name from then on.
        ProfileManager* manager = ProfileManager::Instance();
        EXPECT_EQ(LoadedNames(*manager), (std::vector<std::string>{"Bob"}));
        EXPECT_EQ(manager->current->name, "Bob");
        EXPECT_TRUE(manager->Save());
        EXPECT_EQ(ReadBytes(SettingsFile()), Settings(0, 0));
        EXPECT_EQ(manager->CreateProfile("Cid"), 1);
        EXPECT_TRUE(fs::exists(ProfileFile(2)));
        EXPECT_TRUE(manager->Save());
        EXPECT_EQ(ReadBytes(SettingsFile()), Settings(1, 2));
        ProfileManager::Instance(false);
        platform::clear_write_fault();
        EXPECT_EQ(ReadBytes(ProfileFile(0)), ann);
        if (c.namesTaken) {
            EXPECT_EQ(ReadBytes(copy), Bytes{0});
            EXPECT_EQ(ReadBytes(copy + ".999"), Bytes{231});
        } else {
            // A copy renamed into place before its folder failed to sync may stand, whole.
            EXPECT_TRUE(!fs::exists(copy) || ReadBytes(copy) == ann);
        }
        EXPECT_EQ(told.size(), 1u);
        for (const std::string& reason : told) {
            EXPECT_EQ(reason.rfind("Player not loaded: the profile file \"", 0), 0u) << reason;
            EXPECT_NE(reason.find("/Quillo Tovra/profile0.dat\" is damaged"), std::string::npos) << reason;
            if (c.step == WriteStep::sync_folder) {
                EXPECT_NE(reason.find("its copy \"" + copy + "\" stands whole but is not yet safe (sync failed"),
                          std::string::npos)
                    << reason;
            } else {
                EXPECT_NE(reason.find("no copy of it could be made"), std::string::npos) << reason;
            }
        }
        ProfileManager::SetTroubleNotice(nullptr);

        // A run that can copy it: Ann comes back with what was read, her bytes kept.
        if (c.namesTaken) {
            for (int n = 1; n < 1000; ++n)
                fs::remove(copy + "." + std::to_string(n));
        }
        manager = ProfileManager::Instance();
        EXPECT_EQ(LoadedNames(*manager), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
        const PlayerProfile& back = *manager->profiles[0];
        EXPECT_EQ(back.points, 100000);
        EXPECT_TRUE(back.achievements.Find<AchievementTitanic>()->achieved);
        EXPECT_TRUE(back.achievements.Find<AchievementNerd>()->achieved);
        EXPECT_TRUE(back.achievements.Find<AchievementRainbow>()->achieved);
        EXPECT_TRUE(back.achievements.Find<AchievementZebra>()->achieved);
        EXPECT_EQ(manager->current->name, "Cid");
        ProfileManager::Instance(false);
        int kept = 0;
        for (const auto& entry : fs::directory_iterator(UserFolder()))
            kept += entry.path().string().rfind(copy, 0) == 0 && ReadBytes(entry.path()) == ann;
        EXPECT_EQ(kept, 1);
    }
}

// While the settings name a player whose file cannot be read this run (a held player), saves
// go on naming that player, so that a run that can read the file opens it again; once
// another player is chosen in the list, or a new one made, the settings name that one.
TEST_F(ProfileTest, AHeldPlayerIsNamedOnlyUntilAnotherPlayerIsChosen)
{
    enum class Act { none, chooseDan, chooseAnn, makeEve };
    const struct {
        const char* what;
        Act act;
        // The current player at the next start, Bob's file readable again.
        std::string next;
    } cases[] = {
        {"no player chosen: Bob, whom the settings named", Act::none, "Bob"},
        {"Dan chosen in the list", Act::chooseDan, "Dan"},
        {"Ann, who stood in for Bob, chosen in the list", Act::chooseAnn, "Ann"},
        {"Eve made", Act::makeEve, "Eve"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(UserFolder());
        WriteBytes(ProfileFile(0), ProfileBytes("Ann"));
        fs::create_directories(ProfileFile(1)); // Bob's file, unreadable this run
        WriteBytes(ProfileFile(2), ProfileBytes("Cid"));
        WriteBytes(ProfileFile(3), ProfileBytes("Dan"));
        WriteBytes(SettingsFile(), Settings(1, 1));
        ProfileManager* manager = ProfileManager::Instance();
        ASSERT_EQ(LoadedNames(*manager), (std::vector<std::string>{"Ann", "Cid", "Dan"}));
        EXPECT_EQ(manager->current->name, "Ann");
        switch (c.act) {
        case Act::none: break;
        case Act::chooseDan: manager->SetCurrent(2); break;
        case Act::chooseAnn: manager->SetCurrent(0); break;
        case Act::makeEve: EXPECT_EQ(manager->CreateProfile("Eve"), 3); break;
        }
        // Saved twice, as at a level's end and at exit.
        EXPECT_TRUE(manager->Save());
        EXPECT_TRUE(manager->Save());
        ProfileManager::Instance(false);

        fs::remove_all(ProfileFile(1));
        WriteBytes(ProfileFile(1), ProfileBytes("Bob"));
        manager = ProfileManager::Instance();
        EXPECT_EQ(std::string(manager->current->name.c_str()), c.next);
        ProfileManager::Instance(false);
    }
}

// The data folder's path with capitals, which the engine's expansion of the per-user folder
// lower-cases.
class ProfileCapitalsTest : public ProfileTest {
protected:
    ProfileCapitalsTest() { userFolderName_ = "Saved Data"; }
};

// What the player is told names each file as the disk spells it, so that one folder is never
// named two ways in one message and every name leads to its file on a case-sensitive disk.
TEST_F(ProfileCapitalsTest, MessagesNameFilesAsTheDiskSpellsThem)
{
    Bytes cut = ProfileBytes("Ann");
    cut.resize(cut.size() - 3);
    WriteBytes(ProfileFile(0), cut);
    fs::create_directories(ProfileFile(1)); // cannot be read
    for (int i = 2; i < ProfileManager::MaxProfiles; ++i)
        WriteBytes(ProfileFile(i), ProfileBytes(std::string(1, char('A' + i))));
    Told told;
    ProfileManager::SetTroubleNotice([&told](ProfileManager::Trouble what, const vadu::String& reason) {
        told.emplace_back(what, std::string(reason.c_str(), reason.size()));
    });
    ProfileManager* manager = ProfileManager::Instance();
    EXPECT_EQ(manager->CreateProfile("Fay"), -1);
    ProfileManager::SetTroubleNotice(nullptr);

    const std::string file0 = ProfileFile(0).string(), file1 = ProfileFile(1).string();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_NE(told[0].second.find("\"" + file0 + "\" ("), std::string::npos) << told[0].second;
    EXPECT_NE(told[0].second.find("was kept as \"" + file0 + ".damaged\""), std::string::npos) << told[0].second;
    EXPECT_NE(told[0].second.find("Player not loaded: the profile file \"" + file1 + "\" cannot be read"),
              std::string::npos)
        << told[0].second;
    EXPECT_NE(told[1].second.find("\"" + file1 + "\" cannot be read"), std::string::npos) << told[1].second;
    // Nothing names the folder as the engine spells it, and the log neither.
    for (const std::string& text : {told[0].second, told[1].second, LogText()})
        EXPECT_EQ(text.find("saved data"), std::string::npos) << text;
}

TEST_F(ProfileTest, DamageIsSetAsideAndWhatCanStillBeTrustedIsKept)
{
    // A profile of the largest size allowed: the sample's head, as many level entries as
    // fill it up, the fullscreen byte and an empty achievements block.
    const auto largest = [] {
        Bytes b = SampleHead();
        const uint32_t entries =
            (PlayerProfile::MaxFileBytes - static_cast<uint32_t>(b.size()) - 9) / PlayerProfile::LevelEntryBytes;
        PutU32(b, entries);
        for (uint32_t i = 0; i < entries; ++i) {
            b.push_back(0);
            PutU32(b, 100 + i);
        }
        b.push_back(0);
        PutU32(b, 0);
        return b;
    };
    struct Case {
        const char* what;
        std::function<Bytes()> bytes;
        bool setAside;
        std::string why;
        std::function<void(const PlayerProfile&)> check;
    } const cases[] = {
        {"damage inside the achievements block keeps every other field and the achievements before it",
         [] {
             Bytes b = SampleFields;
             PutU32(b, 2);
             PutString(b, "Nerd");
             b.push_back(1);
             PutU32(b, 0);
             PutU32(b, 50);
             b.push_back('Z');
             return b;
         },
         true, "achievement name's length 50 runs past the end",
         [](const PlayerProfile& p) {
             EXPECT_EQ(p.name, "Ann");
             EXPECT_EQ(p.points, 100000);
             EXPECT_EQ(p.soundVolume, 0.5f);
             EXPECT_EQ(p.levels.levels[0].bestScore, 1500);
             EXPECT_EQ(p.levels.levels[3].locked, 0);
             EXPECT_EQ(p.fullscreen, 0);
             EXPECT_TRUE(p.achievements.Find<AchievementNerd>()->achieved);
         }},
        {"cut short right after the name: the name stands", [] { return NameOnly("v3", "Bo"); }, true,
         "the file ends before the game-complete flag",
         [](const PlayerProfile& p) {
             EXPECT_EQ(p.name, "Bo");
             EXPECT_EQ(p.points, 0);
             EXPECT_EQ(p.levels.levels[3].locked, 1);
         }},
        {"cut short inside the level progress: the name, options, scores and the levels before the cut stand",
         [] { return SampleUpTo(SampleHead().size() + 4 + 5 * 3 + 2); }, true, "the level count 7 runs past the end",
         [](const PlayerProfile& p) {
             EXPECT_EQ(p.name, "Ann");
             EXPECT_EQ(p.points, 100000);
             EXPECT_EQ(p.zenUnlocked, 1);
             EXPECT_EQ(p.levels.levels[0].bestScore, 1500);
             // The fourth entry is cut: it keeps the list's values, as do the ones after it,
             // but for level 4's lock: the first win of level 1 opened it.
             EXPECT_EQ(p.levels.levels[3].locked, 0);
             EXPECT_EQ(p.levels.levels[4].locked, 1);
             EXPECT_EQ(p.fullscreen, 1);
         }},
        {"a changed byte in an achievement's name, the entries after it in step: every achievement stands",
         [] {
             Bytes b = SampleFile;
             const std::string nerd = "Nerd";
             *std::search(b.begin(), b.end(), nerd.begin(), nerd.end()) = 'B';
             return b;
         },
         true, "achievement 31 of 32 has a name no achievement has, in the place of Nerd",
         [](const PlayerProfile& p) {
             EXPECT_EQ(p.fullscreen, 0);
             EXPECT_TRUE(p.achievements.Find<AchievementTitanic>()->achieved);
             EXPECT_TRUE(p.achievements.Find<AchievementNerd>()->achieved);
         }},
        {"changed bytes in two achievements' names: the achievements before the first stand",
         [] {
             Bytes b = SampleFile;
             for (const std::string name : {"Titanic", "Nerd"})
                 *std::search(b.begin(), b.end(), name.begin(), name.end()) = 'B';
             return b;
         },
         true, "achievement 26 of 32 has a name no achievement has",
         [](const PlayerProfile& p) {
             EXPECT_EQ(p.fullscreen, 0);
             EXPECT_FALSE(p.achievements.Find<AchievementTitanic>()->achieved);
             EXPECT_FALSE(p.achievements.Find<AchievementNerd>()->achieved);
         }},
        {"a profile of the largest size loads", largest, false, "",
         [](const PlayerProfile& p) {
             EXPECT_EQ(p.name, "Ann");
             EXPECT_EQ(p.levels.levels[6].bestScore, 106);
             EXPECT_EQ(p.fullscreen, 0);
         }},
        {"one byte more is damage",
         [&] {
             Bytes b = largest();
             b.push_back(0);
             return b;
         },
         true, vadu::format("larger than %u bytes", PlayerProfile::MaxFileBytes).c_str(),
         [](const PlayerProfile& p) {
             EXPECT_EQ(p.name, "Player");
             EXPECT_EQ(p.points, 0);
             EXPECT_EQ(p.levels.levels[0].bestScore, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(UserFolder());
        log_->take();
        const Bytes bytes = c.bytes();
        WriteBytes(ProfileFile(0), bytes);
        ProfileManager* manager = ProfileManager::Instance();
        ASSERT_EQ(manager->GetProfileCount(), 1);
        c.check(*manager->current);
        EXPECT_EQ(fs::exists(ProfileFile(0).string() + ".damaged"), c.setAside);
        if (c.setAside) {
            // The bytes are kept; what the game kept stands in the slot, whole.
            EXPECT_EQ(ReadBytes(ProfileFile(0).string() + ".damaged"), bytes);
            PlayerProfile onDisk(0);
            ProfileMemoryStream stream(ReadBytes(ProfileFile(0)));
            EXPECT_EQ(onDisk.Read(stream), Result::Intact);
            c.check(onDisk);
            EXPECT_NE(LogText().find(c.why), std::string::npos) << LogText();
        } else {
            EXPECT_EQ(ReadBytes(ProfileFile(0)), bytes);
        }
        ProfileManager::Instance(false);
    }
}

// A volume out of 0..1, or not a number, is damage: the file is kept aside and the volume
// reads as a new profile's.
TEST_F(ProfileTest, VolumesOutOfRangeOrNotNumbersReadSafelyAndAreNotSavedAgain)
{
    const struct {
        float stored;
        float read;
    } values[] = {{std::nanf(""), 1.0f}, {INFINITY, 1.0f}, {-INFINITY, 1.0f}, {-1.0f, 1.0f}, {2.0f, 1.0f},
                  {3e38f, 1.0f},         {-3e38f, 1.0f},   {0.0f, 0.0f},      {1.0f, 1.0f}};
    // Where the sound and the music volume stand in the file.
    for (const size_t offset : {size_t{14}, size_t{18}}) {
        for (const auto value : values) {
            SCOPED_TRACE(std::to_string(offset) + ": " + std::to_string(value.stored));
            fs::remove_all(UserFolder());
            Bytes bytes = SampleFile;
            std::memcpy(bytes.data() + offset, &value.stored, sizeof value.stored);
            WriteBytes(ProfileFile(0), bytes);
            ProfileManager* manager = ProfileManager::Instance();
            const PlayerProfile& profile = *manager->current;
            EXPECT_EQ(offset == 14 ? profile.soundVolume : profile.musicVolume, value.read);
            // The other one and the fields after them are read as they are.
            EXPECT_EQ(offset == 14 ? profile.musicVolume : profile.soundVolume, offset == 14 ? 0.25f : 0.5f);
            EXPECT_EQ(profile.points, 100000);
            EXPECT_EQ(profile.fullscreen, 0);
            manager->ApplySoundSettings();
            EXPECT_EQ(SoundManager::Instance()->soundVolume, offset == 14 ? value.read : 0.5f);
            ASSERT_TRUE(manager->Save());
            const Bytes saved = ReadBytes(ProfileFile(0));
            ASSERT_GT(saved.size(), offset + 4);
            float written = 0.0f;
            std::memcpy(&written, saved.data() + offset, sizeof written);
            EXPECT_EQ(written, value.read);
            ProfileManager::Instance(false);
            EXPECT_EQ(fs::exists(ProfileFile(0).string() + ".damaged"), value.stored != value.read);
        }
    }
}

TEST_F(ProfileTest, CreateMakesTheNewProfileCurrentUpToFiveAndWritesEachAtOnce)
{
    ProfileManager* manager = ProfileManager::Instance();
    for (int i = 0; i < ProfileManager::MaxProfiles; ++i) {
        EXPECT_EQ(manager->CreateProfile(vadu::format("P%d", i)), i);
        EXPECT_EQ(manager->GetCurrentIndex(), i);
        // On disk before anything else runs, and named current by the settings.
        EXPECT_EQ(NamesOnDisk({ProfileFile(i)}), (std::vector<std::string>{"P" + std::to_string(i)}));
        EXPECT_EQ(ReadBytes(SettingsFile()), Settings(i, i));
    }
    EXPECT_EQ(manager->CreateProfile("Sixth"), -1);
    EXPECT_EQ(manager->GetProfileCount(), 5);
    EXPECT_EQ(manager->current->name, "P4");
    EXPECT_FALSE(fs::exists(ProfileFile(5)));
    EXPECT_TRUE(manager->HasName("P2"));
    EXPECT_FALSE(manager->HasName("p2"));

    // The first one chosen again, then the game ends: all five come back.
    manager->SetCurrent(0);
    ASSERT_TRUE(manager->Save());
    ProfileManager::Instance(false);
    manager = ProfileManager::Instance();
    EXPECT_EQ(LoadedNames(*manager), (std::vector<std::string>{"P0", "P1", "P2", "P3", "P4"}));
    EXPECT_EQ(manager->GetCurrentIndex(), 0);
}

TEST_F(ProfileTest, DeleteRewritesTheFilesAfterTheRemovedOneAndDropsTheLast)
{
    struct Case {
        const char* what;
        int count;
        int current;
        int remove;
        std::vector<std::string> onDisk;
        std::string currentAfter;
    } const cases[] = {
        {"the middle one of three", 3, 2, 1, {"A", "C"}, "C"},
        {"the current one", 3, 0, 0, {"B", "C"}, "B"},
        {"the last one", 3, 1, 2, {"A", "B"}, "B"},
        {"index -1 removes nothing", 3, 1, -1, {"A", "B", "C"}, "B"},
        {"an index past the list removes nothing", 3, 1, 3, {"A", "B", "C"}, "B"},
        {"the only profile stays", 1, 0, 0, {"A"}, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(UserFolder());
        for (int i = 0; i < c.count; ++i)
            WriteBytes(ProfileFile(i), ProfileBytes(std::string(1, char('A' + i))));
        ProfileManager* manager = ProfileManager::Instance();
        manager->SetCurrent(c.current);
        manager->DeleteProfile(c.remove);
        ASSERT_EQ(manager->GetProfileCount(), static_cast<int>(c.onDisk.size()));
        EXPECT_EQ(manager->current->name, c.currentAfter.c_str());
        for (size_t i = 0; i < c.onDisk.size(); ++i) {
            PlayerProfile read(0);
            ProfileMemoryStream stream(ReadBytes(ProfileFile(static_cast<int>(i))));
            EXPECT_EQ(read.Read(stream), PlayerProfile::ReadResult::Intact);
            EXPECT_EQ(read.name, c.onDisk[i].c_str());
            EXPECT_EQ(manager->profiles[i]->filePath, GetProfileFilePath(static_cast<int>(i)));
        }
        EXPECT_FALSE(fs::exists(ProfileFile(static_cast<int>(c.onDisk.size()))));
        // The game ends without a save (a kill) after a deletion: the next start opens
        // with the player the list showed after it.
        ProfileManager::Instance(false);
        if (c.onDisk.size() < size_t(c.count)) {
            EXPECT_EQ(ProfileManager::Instance()->current->name, c.currentAfter.c_str());
        }
        ProfileManager::Instance(false);
    }
}

// What the player is told says what happened: a file deleted, moved or written whose folder
// could not be synced is said to be so, a step that failed is named as the step it is, and
// a deletion that did not happen says so first.
TEST_F(ProfileTest, EachFailureIsToldAsWhatHappened)
{
    using platform::WriteStep;
    using Trouble = ProfileManager::Trouble;
    // The per-user folder, as the messages are compared.
    const std::string folder = "<folder>";
    const std::string eio = std::strerror(EIO);
    enum class Op { deleteLast, deleteFirst, deleteCurrent, save };
    const struct {
        const char* what;
        Op op;
        WriteStep step;
        // The writes that pass the step first.
        int skip;
        Trouble kind;
        std::string told;
        std::vector<std::string> onDisk;
        // Files left to move down at the next start, and the log says so.
        bool movesLater = false;
    } cases[] = {
        // Deleting C: the settings are written first, then C's file unlinked.
        {"the unlink failing", Op::deleteLast, WriteStep::rename, 1, Trouble::refused,
         "Player \"C\" was not deleted: unlink failed for \"" + folder + "/profile2.dat\": " + eio, {"A", "B", "C"}},
        {"the folder's sync after the unlink failing", Op::deleteLast, WriteStep::sync_folder, 1, Trouble::notSynced,
         "Profile file deleted, but the folder could not be synced: sync failed for the folder \"" + folder +
             "\": " + eio,
         {"A", "B"}},
        // Deleting A: the settings, A's unlink, then the settings naming B's new file and
        // B's move down.
        {"a move failing", Op::deleteFirst, WriteStep::rename, 3, Trouble::notDone,
         "Profile file not moved: rename of \"" + folder + "/profile1.dat\" to \"" + folder +
             "/profile0.dat\" failed: " + eio,
         {"B", "C"}, true},
        {"the folder's sync after a move failing", Op::deleteFirst, WriteStep::sync_folder, 3, Trouble::notSynced,
         "Profile file moved, but the folder could not be synced: sync failed for the folder \"" + folder + "\": " +
             eio,
         {"B", "C"}, true},
        // Deleting B, the current player: the settings naming A come first.
        {"the settings naming the next player not written", Op::deleteCurrent, WriteStep::write, 0,
         Trouble::refused,
         "Player \"B\" was not deleted: the settings naming the next player could not be saved (write failed for \"" +
             folder + "/settings.dat.tmp\": " + eio + ")",
         {"A", "B", "C"}},
        {"the settings naming the next player written, their folder not synced", Op::deleteCurrent,
         WriteStep::sync_folder, 0, Trouble::notSynced,
         "Settings saved, but the folder could not be synced: sync failed for the folder \"" + folder + "\": " + eio,
         {"A", "C"}},
        // Saving: the profile, then the settings.
        {"the profile's folder not synced", Op::save, WriteStep::sync_folder, 0, Trouble::notSynced,
         "Profile saved, but the folder could not be synced: sync failed for the folder \"" + folder + "\": " + eio,
         {"A", "B", "C"}},
        {"the settings' folder not synced", Op::save, WriteStep::sync_folder, 1, Trouble::notSynced,
         "Settings saved, but the folder could not be synced: sync failed for the folder \"" + folder + "\": " + eio,
         {"A", "B", "C"}},
        {"the settings not written", Op::save, WriteStep::write, 1, Trouble::notSaved,
         "Settings not saved: write failed for \"" + folder + "/settings.dat.tmp\": " + eio, {"A", "B", "C"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log_->take();
        Told told;
        ProfileManager* manager = StartWithThreePlayers(told);
        platform::set_write_fault(c.step, platform::WriteFault::fail_once, c.skip);
        switch (c.op) {
        case Op::deleteLast: manager->DeleteProfile(2); break;
        case Op::deleteFirst: manager->DeleteProfile(0); break;
        case Op::deleteCurrent: manager->DeleteProfile(1); break;
        case Op::save: manager->Save(); break;
        }
        platform::clear_write_fault();
        ASSERT_EQ(told.size(), 1u);
        std::string message = told[0].second;
        for (size_t at; (at = message.find(UserFolder().string())) != std::string::npos;)
            message.replace(at, UserFolder().string().size(), folder);
        EXPECT_EQ(message, c.told);
        EXPECT_EQ(told[0].first, c.kind);
        // The players on disk and listed are what the message says.
        std::vector<fs::path> files;
        for (int i = 0; i < 3; ++i)
            if (fs::exists(ProfileFile(i)))
                files.push_back(ProfileFile(i));
        EXPECT_EQ(NamesOnDisk(files), c.onDisk);
        EXPECT_EQ(LoadedNames(*manager), c.onDisk);
        EXPECT_EQ(LogText().find("not moved yet move down at the next start") != std::string::npos, c.movesLater)
            << LogText();
        ProfileManager::Instance(false);
        ProfileManager::SetTroubleNotice(nullptr);
    }
}

// Deleting the current player with a write failing at any step, after the player was told
// of an earlier failure in the same run: the player is deleted, or is told that they were
// not, each time. Only a write that leaves the settings naming no one else, or a file that
// is not unlinked, keeps the player.
TEST_F(ProfileTest, ARefusedDeletionIsToldEvenAfterAnEarlierBox)
{
    using platform::WriteStep;
    using Trouble = ProfileManager::Trouble;
    // Deleting B of A, B and C: the settings naming A (the writer's six steps), B's unlink
    // (a second rename and folder sync), then C's move down (a third).
    const struct {
        WriteStep step;
        int skip;
        bool deleted;
    } cases[] = {
        {WriteStep::create, 0, false}, {WriteStep::write, 0, false},      {WriteStep::sync, 0, false},
        {WriteStep::close, 0, false},  {WriteStep::rename, 0, false},     {WriteStep::sync_folder, 0, true},
        {WriteStep::rename, 1, false}, {WriteStep::sync_folder, 1, true}, {WriteStep::rename, 2, true},
        {WriteStep::sync_folder, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(platform::write_step_name(c.step)) + " #" + std::to_string(c.skip));
        Told told;
        ProfileManager* manager = StartWithThreePlayers(told);
        // The earlier box: a save that failed.
        platform::set_write_fault(WriteStep::create, platform::WriteFault::fail_once);
        EXPECT_FALSE(manager->Save());
        ASSERT_EQ(told.size(), 1u);
        told.clear();

        for (int attempt = 0; attempt < 2; ++attempt) {
            platform::set_write_fault(c.step, platform::WriteFault::fail_once, c.skip);
            manager->DeleteProfile(1);
            platform::clear_write_fault();
            EXPECT_EQ(manager->HasName("B"), !c.deleted);
            const auto refusals = std::count_if(told.begin(), told.end(), [](const auto& notice) {
                return notice.first == Trouble::refused && notice.second.rfind("Player \"B\" was not deleted: ", 0) == 0;
            });
            EXPECT_EQ(refusals, c.deleted ? 0 : 1);
            told.clear();
            if (c.deleted)
                break;
            // Still listed, still current, and so on the next start.
            EXPECT_EQ(manager->current->name, "B");
        }
        ProfileManager::Instance(false);
        manager = ProfileManager::Instance();
        EXPECT_EQ(manager->HasName("B"), !c.deleted);
        EXPECT_EQ(manager->current->name, c.deleted ? "A" : "B");
        ProfileManager::Instance(false);
        ProfileManager::SetTroubleNotice(nullptr);
    }
}

TEST_F(ProfileTest, SaveTakesTheSoundSwitchesAndApplyPushesTheProfilesOptions)
{
    WriteBytes(ProfileFile(0), ProfileBytes("A"));
    ProfileManager* manager = ProfileManager::Instance();
    manager->current->soundVolume = 0.3f;
    manager->current->soundOn = 0;
    manager->current->musicOn = 1;
    SoundManager* sound = SoundManager::Instance();
    sound->musicVolume = 0.6f;

    manager->ApplySoundSettings();
    EXPECT_FLOAT_EQ(sound->soundVolume, 0.3f);
    EXPECT_EQ(sound->soundOn, 0);
    EXPECT_EQ(sound->musicOn, 1);
    EXPECT_FLOAT_EQ(static_cast<float>(sound->get_volume()), 0.6f);
    sound->Pause();
    manager->ApplySoundSettings();
    EXPECT_EQ(sound->get_volume(), 0.0);

    sound->soundOn = 1;
    sound->musicOn = 0;
    ASSERT_TRUE(manager->Save());
    ProfileManager::Instance(false);
    manager = ProfileManager::Instance();
    EXPECT_EQ(manager->current->soundOn, 1);
    EXPECT_EQ(manager->current->musicOn, 0);
    EXPECT_FLOAT_EQ(manager->current->soundVolume, 0.3f);
    EXPECT_EQ(ReadBytes(SettingsFile()), Settings(0, 0));
}

TEST_F(ProfileTest, AFailedWriteIsLoggedAndReported)
{
    ProfileManager* manager = ProfileManager::Instance();
    platform::set_write_fault(platform::WriteStep::write, platform::WriteFault::fail);
    manager->CreateProfile("A");
    EXPECT_FALSE(manager->Save());
    EXPECT_NE(LogText().find("Profile not saved"), std::string::npos) << LogText();
    EXPECT_FALSE(fs::exists(ProfileFile(0)));
}

// The player hears once a run that progress cannot be saved: which file and the system's
// reason. Every failure is still logged.
TEST_F(ProfileTest, TheFirstFailedWriteOfARunIsToldWithItsFileAndReason)
{
    std::vector<std::string> told;
    const auto notice = [&](ProfileManager::Trouble, const vadu::String& reason) {
        told.emplace_back(reason.c_str(), reason.size());
    };
    ProfileManager::SetTroubleNotice(notice);
    ProfileManager* manager = ProfileManager::Instance();
    manager->CreateProfile("A");
    EXPECT_TRUE(told.empty());

    platform::set_write_fault(platform::WriteStep::write, platform::WriteFault::fail, 0);
    EXPECT_FALSE(manager->Save());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("profile0.dat"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find(std::strerror(EIO)), std::string::npos) << told[0];

    platform::set_write_fault(platform::WriteStep::rename, platform::WriteFault::fail, 1);
    EXPECT_FALSE(manager->Save());
    EXPECT_EQ(told.size(), 1u);
    EXPECT_NE(LogText().find("Settings not saved"), std::string::npos) << LogText();

    // A new run tells again.
    platform::set_write_fault(platform::WriteStep::rename, platform::WriteFault::fail, 1);
    ProfileManager::SetTroubleNotice(notice);
    EXPECT_FALSE(manager->Save());
    ASSERT_EQ(told.size(), 2u);
    EXPECT_NE(told[1].find("settings.dat"), std::string::npos) << told[1];
    ProfileManager::SetTroubleNotice(nullptr);
}

TEST_F(ProfileTest, ZenOpensWhenBoughtOrWhenTheStandardTotalReachesItsPrice)
{
    PlayerProfile profile(0);
    EXPECT_FALSE(profile.IsZenUnlocked());
    profile.totalScoreStandard = gameplay::Balance::Instance().ZenPrice - 1;
    EXPECT_FALSE(profile.IsZenUnlocked());
    profile.totalScoreStandard += 1;
    EXPECT_TRUE(profile.IsZenUnlocked());
    profile.totalScoreStandard = 0;
    profile.zenUnlocked = 1;
    EXPECT_TRUE(profile.IsZenUnlocked());
}

} // namespace

namespace {

using namespace shell_data_test;

TEST_F(ShellDataTest, ThePerUserFolderIsMadeOnceWithTheGamesSpelling)
{
    ASSERT_TRUE(Settings::CreateUserDataFolder());
    EXPECT_TRUE(fs::is_directory(UserFolder()));
    EXPECT_TRUE(Settings::CreateUserDataFolder());
    EXPECT_EQ(std::distance(fs::directory_iterator(user_), fs::directory_iterator()), 1);

    // A folder an older run made in lower case is used as it is.
    fs::remove_all(user_ / "Kembra Entertainment");
    fs::create_directories(user_ / "kembra entertainment" / "quillo tovra");
    EXPECT_TRUE(Settings::CreateUserDataFolder());
    EXPECT_EQ(std::distance(fs::directory_iterator(user_), fs::directory_iterator()), 1);
    ProfileManager::Instance()->CreateProfile("Ann");
    ASSERT_TRUE(ProfileManager::Instance()->Save());
    EXPECT_TRUE(fs::exists(user_ / "kembra entertainment" / "quillo tovra" / "profile0.dat"));
}

} // namespace
