// Reading a damaged profile file: every field is checked against what the game writes, so
// that a value no game writes is reset alone, a count read wrong is found and set right, and
// what takes a damaged file's place never holds a value its player did not have.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shell_data_support.h"
#include "sources/achievement_kinds.h"

namespace profile_read_test {

using namespace shell_data_test;
using Result = PlayerProfile::ReadResult;

std::string Text(uint8_t value)
{
    return std::to_string(value);
}

std::string Text(int32_t value)
{
    return std::to_string(value);
}

std::string Text(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", double(value));
    return text;
}

// The options and scores between the name and the level count, in file order.
struct Option {
    const char* name;
    size_t size;
    std::function<std::string(const PlayerProfile&)> value;
};

const std::vector<Option>& Options()
{
    static const std::vector<Option> options = {
        {"game-complete flag", 1, [](const PlayerProfile& p) { return Text(p.gameCompleteShown); }},
        {"sound volume", 4, [](const PlayerProfile& p) { return Text(p.soundVolume); }},
        {"music volume", 4, [](const PlayerProfile& p) { return Text(p.musicVolume); }},
        {"cursor type", 1, [](const PlayerProfile& p) { return Text(p.cursorType); }},
        {"sound switch", 1, [](const PlayerProfile& p) { return Text(p.soundOn); }},
        {"music switch", 1, [](const PlayerProfile& p) { return Text(p.musicOn); }},
        {"Standard total", 4, [](const PlayerProfile& p) { return Text(p.totalScoreStandard); }},
        {"Zen total", 4, [](const PlayerProfile& p) { return Text(p.totalScoreZen); }},
        {"points", 4, [](const PlayerProfile& p) { return Text(p.points); }},
        {"low-mana hint count", 4, [](const PlayerProfile& p) { return Text(p.manaDangerHints); }},
        {"extra counter", 4, [](const PlayerProfile& p) { return Text(p.extraCounter); }},
        {"bomb hint count", 4, [](const PlayerProfile& p) { return Text(p.bombHintShown); }},
        {"Zen flag", 1, [](const PlayerProfile& p) { return Text(p.zenUnlocked); }},
        {"extra flag 1", 1, [](const PlayerProfile& p) { return Text(p.extraFlag1); }},
        {"extra flag 2", 1, [](const PlayerProfile& p) { return Text(p.extraFlag2); }},
        {"extra flag 3", 1, [](const PlayerProfile& p) { return Text(p.extraFlag3); }},
        {"extra value", 4, [](const PlayerProfile& p) { return Text(p.extraValue); }},
    };
    return options;
}

std::string LevelLabel(const LevelProfile& level)
{
    return (level.mode == gameplay::Zen ? "Zen level " : "level ") + std::to_string(level.number);
}

// Every value a profile stores, by field, in file order.
using Fields = std::vector<std::pair<std::string, std::string>>;

Fields FieldsOf(const PlayerProfile& p)
{
    Fields fields;
    fields.reserve(1 + Options().size() + 2 * p.levels.levels.size() + 1 + size_t(p.achievements.Count()));
    fields.emplace_back("name", std::string(p.name.c_str(), p.name.size()));
    for (const Option& option : Options())
        fields.emplace_back(option.name, option.value(p));
    for (const LevelProfile& level : p.levels.levels) {
        fields.emplace_back(LevelLabel(level) + " locked", Text(level.locked));
        fields.emplace_back(LevelLabel(level) + " best score", Text(level.bestScore));
    }
    fields.emplace_back("full-screen flag", Text(p.fullscreen));
    for (int i = 0; i < p.achievements.Count(); ++i) {
        const AchievementBase& achievement = *p.achievements.GetByIndex(i);
        fields.emplace_back("achievement " + std::string(achievement.name.c_str()), achievement.achieved ? "1" : "0");
    }
    return fields;
}

std::string ValueOf(const Fields& fields, const std::string& name)
{
    for (const auto& [field, value] : fields)
        if (field == name)
            return value;
    ADD_FAILURE() << "no field " << name;
    return "";
}

// Where each field stands in a file the game wrote: the version, the level count and the
// achievement count are stored in no field; the name's span holds its count, and an
// achievement's its whole entry.
struct Span {
    std::string field;
    size_t begin, end;
};

std::vector<Span> Layout(const Bytes& file, const PlayerProfile& profile)
{
    std::vector<Span> spans;
    size_t at = 0;
    const auto u32 = [&] {
        return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
               uint32_t(file[at + 3]) << 24;
    };
    const auto span = [&](const std::string& field, size_t size) {
        spans.push_back({field, at, at + size});
        at += size;
    };
    span("version", 4 + u32());
    span("name", 4 + u32());
    for (const Option& option : Options())
        span(option.name, option.size);
    const uint32_t levels = u32();
    span("level count", 4);
    for (uint32_t i = 0; i < levels; ++i) {
        span(LevelLabel(profile.levels.levels[i]) + " locked", 1);
        span(LevelLabel(profile.levels.levels[i]) + " best score", 4);
    }
    span("full-screen flag", 1);
    const uint32_t achievements = u32();
    span("achievement count", 4);
    for (uint32_t i = 0; i < achievements; ++i) {
        const uint32_t length = u32();
        const std::string name(file.begin() + at + 4, file.begin() + at + 4 + length);
        span("achievement " + name, 4 + length + 1 + 4);
    }
    EXPECT_EQ(at, file.size());
    return spans;
}

const Span& SpanOf(const std::vector<Span>& spans, const std::string& field)
{
    return *std::find_if(spans.begin(), spans.end(), [&](const Span& span) { return span.field == field; });
}

// Whether the profile shows the Standard level reached, by the game's rule: levels 1 to 3 are
// open from the start and each first win opens one more, so the shipped list's open levels
// are the first 3 + (won levels).
bool ShownReached(const PlayerProfile& p, int number)
{
    int open = 0, won = 0;
    for (const LevelProfile& level : p.levels.levels) {
        if (level.mode != gameplay::Standard)
            continue;
        open += LevelManager::IsOpenFromStart(level) ? 1 : 0;
        won += level.bestScore > 0 ? 1 : 0;
    }
    return number <= open + won;
}

Bytes Written(const PlayerProfile& profile)
{
    ProfileMemoryStream stream;
    profile.Write(stream);
    return stream.bytes();
}

// A player some way into the game, as the game makes one: levels 1 to 7 won in order, whose
// first wins opened levels 4 to 10; two Zen levels played after buying Zen, four
// achievements, quieter sounds with the music off, the system cursor, full screen.
void MakeKestrel(PlayerProfile& p)
{
    p.name = "Kestrel";
    p.soundVolume = 0.75f;
    p.musicVolume = 0.5f;
    p.cursorType = 1;
    p.soundOn = 1;
    p.musicOn = 0;
    const int32_t best[] = {1125, 2340, 3055, 4120, 3780, 5210, 4460};
    p.totalScoreStandard = 0;
    for (int number = 1; number <= 7; ++number) {
        p.levels.RecordResult(p.levels.GetLevelProfile(number), best[number - 1]);
        p.totalScoreStandard += best[number - 1];
    }
    p.levels.RecordResult(p.levels.GetLevelProfile(1, gameplay::Zen), 8200);
    p.levels.RecordResult(p.levels.GetLevelProfile(2, gameplay::Zen), 6400);
    p.totalScoreZen = 14600;
    p.points = 20000;
    p.manaDangerHints = 1;
    p.bombHintShown = 1;
    p.zenUnlocked = 1;
    p.fullscreen = 1;
    p.achievements.Find<AchievementMonsterFinger>()->achieved = true;
    p.achievements.Find<AchievementRainbow>()->achieved = true;
    p.achievements.Find<AchievementGlobalWarming>()->achieved = true;
    p.achievements.Find<AchievementTitanic>()->achieved = true;
}

class ProfileReadTest : public ShellDataTest {
protected:
    void SetUp() override
    {
        ShellDataTest::SetUp();
        // The game's own level list: 26 Standard levels, then 6 Zen ones.
        std::ifstream list(std::string(QUILLO_PROGRAM_FOLDER) + "/data/levels/levels.list", std::ios::binary);
        std::stringstream text;
        text << list.rdbuf();
        ASSERT_FALSE(text.str().empty());
        WriteGameFile("data/levels/levels.list", text.str());
        kestrel_ = std::make_unique<PlayerProfile>(0);
        MakeKestrel(*kestrel_);
        file_ = Written(*kestrel_);
        spans_ = Layout(file_, *kestrel_);
        original_ = FieldsOf(*kestrel_);
    }

    void TearDown() override
    {
        kestrel_.reset();
        ShellDataTest::TearDown();
    }

    // Reads the bytes into a profile; *why says what was damaged.
    Result ReadInto(PlayerProfile& profile, const Bytes& bytes, vadu::String* why = nullptr)
    {
        ProfileMemoryStream stream(bytes);
        return profile.Read(stream, why);
    }

    // The file with a field's bytes replaced, starting at its first byte.
    Bytes WithField(const std::string& field, const Bytes& value) const
    {
        Bytes bytes = file_;
        std::copy(value.begin(), value.end(), bytes.begin() + SpanOf(spans_, field).begin);
        return bytes;
    }

    std::unique_ptr<PlayerProfile> kestrel_;
    Bytes file_;
    std::vector<Span> spans_;
    Fields original_;
};

Bytes Le32(uint32_t value)
{
    Bytes bytes;
    PutU32(bytes, value);
    return bytes;
}

Bytes F32(float value)
{
    Bytes bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// A flipped bit in the version's count, the name's or the level count reads every field
// after it out of step. The one count of those the game writes with which every field reads
// in range and the file ends where it should is taken: the player comes back as saved.
TEST_F(ProfileReadTest, EveryBitOfACountFlippedReadsTheProfileAsSaved)
{
    for (const char* count : {"version", "name", "level count"}) {
        const size_t at = SpanOf(spans_, count).begin;
        for (int bit = 0; bit < 32; ++bit) {
            SCOPED_TRACE(std::string(count) + " bit " + std::to_string(bit));
            Bytes bytes = file_;
            bytes[at + bit / 8] ^= uint8_t(1u << (bit % 8));
            PlayerProfile read(0);
            vadu::String why;
            EXPECT_EQ(ReadInto(read, bytes, &why), Result::Mended);
            EXPECT_EQ(FieldsOf(read), original_);
            EXPECT_NE(std::string(why.c_str()).find("out of step"), std::string::npos) << why.c_str();
        }
    }

    // The name's count read short in a file that is also cut short: no count makes it read
    // to its end, and nothing read after the name's count can be trusted, the name included.
    const struct {
        uint32_t count;
        size_t cut;
    } both[] = {{6, file_.size() - 1}, {5, SpanOf(spans_, "level 3 locked").begin}, {3, SpanOf(spans_, "points").end}};
    for (const auto& c : both) {
        SCOPED_TRACE("name count " + std::to_string(c.count) + ", cut at " + std::to_string(c.cut));
        Bytes bytes = WithField("name", Le32(c.count));
        bytes.resize(c.cut);
        PlayerProfile read(0);
        EXPECT_EQ(ReadInto(read, bytes), Result::Damaged);
        EXPECT_EQ(FieldsOf(read), FieldsOf(PlayerProfile(0)));
    }
}

// A value no game writes in a field of a fixed size resets that field alone (to a new
// profile's value, a lock to the list's) and the reading goes on in step: every other field,
// the later levels, the full-screen flag and the achievements included, stands.
TEST_F(ProfileReadTest, AValueNoGameWritesResetsThatFieldAloneAndTheReadingGoesOn)
{
    const struct {
        const char* field;
        Bytes value;
        // The value read, and what the reason says.
        std::string read;
        std::string why;
    } cases[] = {
        {"game-complete flag", {2}, "0", "the game-complete flag is 2"},
        {"sound volume", F32(1.5f), "1", "the sound volume is 1.5"},
        {"sound volume", F32(-0.25f), "1", "the sound volume is -0.25"},
        {"music volume", F32(std::nanf("")), "1", "the music volume is nan"},
        {"music volume", F32(INFINITY), "1", "the music volume is inf"},
        {"cursor type", {63}, "0", "the cursor type is 63"},
        {"sound switch", {0x80}, "1", "the sound switch is 128"},
        {"music switch", {2}, "1", "the music switch is 2"},
        {"Standard total", Le32(uint32_t(-24090)), "0", "the Standard total is -24090"},
        {"Zen total", Le32(0x80000000u | 14600), "0", "the Zen total is"},
        {"points", Le32(0x80000000u | 20000), "0", "the points are -2147463648"},
        {"low-mana hint count", Le32(uint32_t(-1)), "0", "the low-mana hint count is -1"},
        {"bomb hint count", Le32(uint32_t(-7)), "0", "the bomb hint count is -7"},
        {"Zen flag", {3}, "0", "the Zen flag is 3"},
        // Neither level 11 nor 26 is reached: nothing says whether it was open.
        {"level 11 locked", {2}, "1", "level entry 11 of 32 holds the locked byte 2"},
        {"level 26 locked", {0xFF}, "1", "level entry 26 of 32 holds the locked byte 255"},
        {"level 20 best score", Le32(uint32_t(-2340)), "0", "level entry 20 of 32 holds the best score -2340"},
        {"full-screen flag", {0x41}, "1", "the full-screen flag is 65"},
        {"achievement Rainbow", {}, "0", "the achievement Rainbow has the achieved byte 2, read as not achieved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.why);
        Bytes bytes = WithField(c.field, c.value);
        if (c.value.empty()) // the entry's achieved byte, after its name
            bytes[SpanOf(spans_, c.field).end - 5] = 2;
        PlayerProfile read(0);
        vadu::String why;
        EXPECT_EQ(ReadInto(read, bytes, &why), Result::Reset);
        EXPECT_NE(std::string(why.c_str()).find(c.why), std::string::npos) << why.c_str();
        Fields expected = original_;
        for (auto& [field, value] : expected)
            if (field == c.field)
                value = c.read;
        EXPECT_EQ(FieldsOf(read), expected);
        // What the game keeps reads back whole.
        PlayerProfile again(0);
        EXPECT_EQ(ReadInto(again, Written(read)), Result::Intact);
    }
}

// Levels 1 to 3 and the Zen levels are open from the start: a file that locks one, or holds
// a locked byte no game writes for it, is damaged, the level opens, and nothing the player had
// is lost. A level the list locks and the file does not show reached stays locked.
TEST_F(ProfileReadTest, LevelsOpenFromTheStartAreOpenWhateverTheFileSays)
{
    std::vector<std::string> open = {"level 1", "level 2", "level 3"};
    for (int zen = 1; zen <= 6; ++zen)
        open.push_back("Zen level " + std::to_string(zen));
    for (const std::string& level : open) {
        for (const uint8_t locked : {uint8_t{1}, uint8_t{0xFE}}) {
            SCOPED_TRACE(level + " locked " + std::to_string(locked));
            PlayerProfile read(0);
            vadu::String why;
            EXPECT_EQ(ReadInto(read, WithField(level + " locked", {locked}), &why), Result::Mended);
            EXPECT_EQ(FieldsOf(read), original_);
            EXPECT_NE(std::string(why.c_str()).find("which is open from the start"), std::string::npos)
                << why.c_str();
        }
    }
    using Lock = std::pair<std::string, uint8_t>;
    for (const auto& [level, locked] : {Lock{"level 11", 1}, Lock{"level 12", 1}, Lock{"level 26", 1}}) {
        SCOPED_TRACE(level + " locked " + std::to_string(locked));
        PlayerProfile read(0);
        EXPECT_EQ(ReadInto(read, WithField(level + " locked", {locked})), Result::Intact);
        EXPECT_EQ(ValueOf(FieldsOf(read), level + " locked"), Text(locked));
    }
}

// A level with a best score was won, and its first win opened the next locked level after
// it, which no game locks again: a file that locks such a level (a locked byte of 1, or one
// no game writes) is damaged, and the level opens. Nothing the player had is lost: the
// player would otherwise never reach it again, since only a first win opens a level.
TEST_F(ProfileReadTest, ALevelTheFileShowsReachedIsOpenWhateverItsLockSays)
{
    const struct {
        const char* what;
        const char* level;
        uint8_t locked;
    } cases[] = {
        {"a level with a best score", "level 5", 1},
        {"a level with a best score, a locked byte no game writes", "level 5", 2},
        {"the level the first win of the last one won opened", "level 10", 1},
        {"the level the first win of the last one won opened, a locked byte no game writes", "level 10", 0x81},
        // Levels 1 to 7 won opened levels 4 to 10, not only the level after each.
        {"a level opened by a win of a level far before it", "level 9", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerProfile read(0);
        vadu::String why;
        EXPECT_EQ(ReadInto(read, WithField(std::string(c.level) + " locked", {c.locked}), &why), Result::Mended);
        EXPECT_EQ(FieldsOf(read), original_);
        EXPECT_NE(std::string(why.c_str()).find("which the file shows reached"), std::string::npos) << why.c_str();
    }

    // Winning level 1 first opens level 4, the first after it that the list locks.
    PlayerProfile firstWin(0);
    firstWin.levels.GetLevelProfile(1).bestScore = 900;
    firstWin.levels.GetLevelProfile(4).locked = 0;
    const Bytes written = Written(firstWin);
    const std::vector<Span> spans = Layout(written, firstWin);
    for (const uint8_t locked : {uint8_t{1}, uint8_t{7}}) {
        SCOPED_TRACE("level 4 locked " + std::to_string(locked) + " after a first win of level 1");
        Bytes bytes = written;
        bytes[SpanOf(spans, "level 4 locked").begin] = locked;
        PlayerProfile read(0);
        EXPECT_EQ(ReadInto(read, bytes), Result::Mended);
        EXPECT_EQ(FieldsOf(read), FieldsOf(firstWin));
        // Level 5 is not reached: it stays locked.
        EXPECT_EQ(read.levels.GetLevelProfile(5).locked, 1);
    }
}

// The game opens Standard levels in order: levels 1 to 3 from the start, and each first win
// the first locked level after the won one, so the open levels past the first three are as
// many as the won ones. So a best score on a level the file keeps locked, or one that would
// make more won levels than the open ones show, is one damaged field against the locks
// around it: it is reset (the player is told) and opens nothing. So is a level opened past
// the ones the wins opened. A reached level whose lock alone says locked opens again.
TEST_F(ProfileReadTest, ADamagedBestScoreOrLockOpensNoLevelPastTheFirstLockedOne)
{
    const struct {
        const char* what;
        const char* field;
        Bytes value;
        Result result;
        std::string why;
    } cases[] = {
        {"a best score on the last open level", "level 10 best score", Le32(1u << 10), Result::Reset,
         "level entry 10 of 32 holds the best score 1024 on level 10: with it 8 won levels would open level 11, which "
         "is locked"},
        {"a best score on an open level never won", "level 8 best score", Le32(1u << 3), Result::Reset,
         "level entry 8 of 32 holds the best score 8 on level 8: with it 8 won levels would open level 11, which is "
         "locked"},
        {"a best score on the first locked level", "level 11 best score", Le32(1u << 16), Result::Reset,
         "level entry 11 of 32 holds the best score 65536 on level 11, which is locked"},
        {"a best score's low byte on a later level", "level 12 best score", Le32(1), Result::Reset,
         "level entry 12 of 32 holds the best score 1 on level 12, which is locked"},
        {"a best score's third byte on the last level", "level 26 best score", Le32(0xFF0000u), Result::Reset,
         "level entry 26 of 32 holds the best score 16711680 on level 26, which is locked"},
        {"the first locked level opened", "level 11 locked", {0}, Result::Reset,
         "level entry 11 of 32 opens level 11, while the 7 won levels open no further than level 10"},
        {"a level opened past the first locked one", "level 14 locked", {0}, Result::Reset,
         "level entry 14 of 32 opens level 14, while the 7 won levels open no further than level 10"},
        {"a level opened right after the first locked one", "level 12 locked", {0}, Result::Reset,
         "level entry 12 of 32 opens level 12, while the 7 won levels open no further than level 10"},
        {"a won level relocked", "level 6 locked", {1}, Result::Mended,
         "level entry 6 of 32 locks level 6, which the file shows reached"},
        {"the level after the last won one relocked", "level 8 locked", {1}, Result::Mended,
         "level entry 8 of 32 locks level 8, which the file shows reached"},
        {"the last level the wins opened relocked", "level 10 locked", {1}, Result::Mended,
         "level entry 10 of 32 locks level 10, which the file shows reached"},
        {"the sign bit of an open level's score of 0", "level 9 best score", Le32(0x80000000u), Result::Mended,
         "level entry 9 of 32 holds the best score -2147483648, read as 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerProfile read(0);
        vadu::String why;
        EXPECT_EQ(ReadInto(read, WithField(c.field, c.value), &why), c.result);
        EXPECT_NE(std::string(why.c_str()).find(c.why), std::string::npos) << why.c_str();
        for (const LevelProfile& level : read.levels.levels) {
            SCOPED_TRACE(LevelLabel(level));
            // Levels 1 to 10 open, 11 and on locked, as the player had them.
            if (level.mode == gameplay::Standard) {
                EXPECT_EQ(level.locked, level.number >= 11 ? 1 : 0);
            }
            if (level.locked) {
                EXPECT_EQ(level.bestScore, 0);
            }
        }
        // The damaged best score was 0, so the player has all they had.
        EXPECT_EQ(FieldsOf(read), original_);
    }
}

// Damage is weighed in flipped bits. A best score that the player won stands, and the level
// its win opened stays open, wherever one flipped bit explains the file so: its sign bit
// flipped, or the lock of a level a win opened. Only where a flipped bit explains the file
// as well the other way (a score of one bit, such as 256, that could have appeared on a
// level never won) does the score go and the level close, and the player is told.
TEST_F(ProfileReadTest, AWonScoreAndTheLevelItsWinOpenedStandWhereOneFlippedBitExplainsTheFile)
{
    const struct {
        const char* what;
        const char* field;
        Bytes value;
        std::string read;
        std::string why;
    } signs[] = {
        {"a won level's score", "level 2 best score", Le32(0x80000000u | 2340), "2340",
         "level entry 2 of 32 holds the best score -2147481308, read as 2340 without its sign bit"},
        {"a Zen level's score", "Zen level 2 best score", Le32(0x80000000u | 6400), "6400",
         "level entry 28 of 32 holds the best score -2147477248, read as 6400 without its sign bit"},
    };
    for (const auto& c : signs) {
        SCOPED_TRACE(c.what);
        PlayerProfile read(0);
        vadu::String why;
        EXPECT_EQ(ReadInto(read, WithField(c.field, c.value), &why), Result::Mended);
        EXPECT_NE(std::string(why.c_str()).find(c.why), std::string::npos) << why.c_str();
        EXPECT_EQ(FieldsOf(read), original_);
    }

    // Histories played through the game's own rule, each with the lock of one level its wins
    // opened flipped closed.
    const struct {
        const char* what;
        // Levels won in this order, with these scores.
        std::vector<std::pair<int, int32_t>> wins;
        int relocked;
        // Whether the file reads as saved; otherwise the score of `lost` goes and the level
        // stays locked.
        bool stands;
        int lost = 0;
    } histories[] = {
        {"levels 1 to 3 won: level 6 relocked", {{1, 1125}, {2, 2340}, {3, 3055}}, 6, true},
        {"levels 1 to 5 won: level 8 relocked", {{1, 1125}, {2, 2340}, {3, 3055}, {4, 4120}, {5, 3780}}, 8, true},
        {"levels 1, 4, 5, 2 won: level 7 relocked", {{1, 1125}, {4, 4120}, {5, 3780}, {2, 2340}}, 7, true},
        {"levels 1 to 3 won: level 5 relocked", {{1, 1125}, {2, 2340}, {3, 3055}}, 5, true},
        {"level 1 won with 6,400: level 4 relocked", {{1, 6400}}, 4, true},
        {"levels 1 and 2 won, 6,400 and 6,145: level 5 relocked", {{1, 6400}, {2, 6145}}, 5, true},
        {"level 1 won with 256: level 4 relocked", {{1, 256}}, 4, false, 1},
        {"levels 1 to 3 won, 3 with 256: level 6 relocked", {{1, 1125}, {2, 2340}, {3, 256}}, 6, false, 3},
    };
    for (const auto& h : histories) {
        SCOPED_TRACE(h.what);
        PlayerProfile saved(0);
        for (const auto& [number, score] : h.wins)
            saved.levels.RecordResult(saved.levels.GetLevelProfile(number), score);
        ASSERT_EQ(saved.levels.GetLevelProfile(h.relocked).locked, 0);
        const Bytes written = Written(saved);
        Bytes relocked = written;
        relocked[SpanOf(Layout(written, saved), "level " + std::to_string(h.relocked) + " locked").begin] = 1;
        PlayerProfile read(0);
        vadu::String why;
        if (h.stands) {
            EXPECT_EQ(ReadInto(read, relocked, &why), Result::Mended);
            EXPECT_EQ(FieldsOf(read), FieldsOf(saved));
            EXPECT_NE(std::string(why.c_str()).find("which the file shows reached"), std::string::npos)
                << why.c_str();
        } else {
            EXPECT_EQ(ReadInto(read, relocked, &why), Result::Reset);
            EXPECT_NE(std::string(why.c_str()).find("holds the best score 256 on level " + std::to_string(h.lost)),
                      std::string::npos)
                << why.c_str();
            EXPECT_EQ(read.levels.GetLevelProfile(h.lost).bestScore, 0);
            EXPECT_EQ(read.levels.GetLevelProfile(h.relocked).locked, 1);
        }
    }
}

// At start-up each damaged file is kept aside and what was read takes its place on disk. Every
// player whose file was replaced by less than it held, or who was not loaded, is told, in one
// notice at the end of the loading that names each such file, in file order, with what took
// its place; so is a player whose name shows a '?' for a damaged letter, with the copy named.
// A file whose replacement holds all it did is only logged.
TEST_F(ProfileReadTest, WhatTakesADamagedFilesPlaceIsToldOnceWhenItHoldsLess)
{
    const Bytes cutInLevels(file_.begin(), file_.begin() + SpanOf(spans_, "level 12 locked").begin);
    const Bytes cutInAchievements(file_.begin(), file_.begin() + SpanOf(spans_, "achievement Nerd").begin + 3);
    const Bytes negativePoints = WithField("points", Le32(0x80000000u | 20000));
    const Bytes nameOutOfStep = [&] {
        Bytes b = WithField("name", Le32(3));
        b.pop_back();
        return b;
    }();
    const Bytes controlInName = [&] {
        Bytes b = file_;
        b[SpanOf(spans_, "name").begin + 4] = 0x0B; // the K of Kestrel
        return b;
    }();
    // A file that is there but is no file (a folder): it cannot be read.
    const Bytes unreadable = {};
    struct Case {
        const char* what;
        std::map<int, Bytes> files;
        // The files named in the notice, in order; none when the player is not told.
        std::vector<int> told;
        // The players not loaded: their files are left as they are.
        std::set<int> notLoaded = {};
        // Copies and writes made before the one that fails (none fails when negative).
        int copyFailsAfter = -1;
    };
    const Case cases[] = {
        {"a count read wrong and a level open from the start read as locked: nothing is lost",
         {{0, WithField("name", Le32(6))}, {1, WithField("Zen level 4 locked", {1})}},
         {}},
        {"a count read wrong, a reset value and a cut: both losses are told",
         {{0, WithField("name", Le32(5))}, {1, negativePoints}, {2, cutInLevels}},
         {1, 2}},
        {"a name that cannot be told from the fields after it", {{0, WithField("name", Le32(3))}, {1, nameOutOfStep}},
         {1}},
        // The game keeps nothing after its achievements: once every kind was read, what
        // stops the reading there took nothing from the player.
        {"an achievement count above the game's, an entry of no kind, bytes after the achievements: nothing is lost",
         {{0, WithField("achievement count", Le32(33))},
          {1, WithField("achievement count", Le32(48))},
          {2, [&] {
               Bytes b = WithField("achievement count", Le32(33));
               PutString(b, "Ghost");
               b.insert(b.end(), {1, 0, 0, 0, 0});
               return b;
           }()},
          {3, [&] {
               Bytes b = file_;
               b.insert(b.end(), {0, 7});
               return b;
           }()}},
         {}},
        {"an achievement count above the game's in a file cut inside the last entry: that entry is lost",
         {{0, [&] {
              Bytes b = WithField("achievement count", Le32(33));
              b.pop_back();
              return b;
          }()}},
         {0}},
        {"a control character in the name, read as '?': the player is told of the name", {{0, controlInName}}, {0}},
        {"three damaged files, each replaced by less",
         {{0, negativePoints}, {1, cutInAchievements}, {2, nameOutOfStep}},
         {0, 1, 2}},
        {"a damaged file that cannot be copied aside, after one replaced by less",
         {{0, negativePoints}, {1, cutInAchievements}, {2, file_}},
         {0, 1},
         {1},
         2},
        {"a file that cannot be read, before a damaged one", {{0, unreadable}, {1, cutInLevels}}, {0, 1}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(UserFolder());
        log_->take();
        for (const auto& [index, bytes] : c.files) {
            if (c.notLoaded.count(index) && bytes.empty())
                fs::create_directories(ProfileFile(index));
            else
                WriteBytes(ProfileFile(index), bytes);
        }
        std::vector<std::string> told;
        ProfileManager::SetTroubleNotice([&](ProfileManager::Trouble what, const vadu::String& reason) {
            // The files were read, not written: the notice is not headed as a save that failed.
            EXPECT_EQ(what, ProfileManager::Trouble::loading);
            told.emplace_back(reason.c_str(), reason.size());
        });
        // Each damaged file is copied, then written over: the copy of the file after the
        // first damaged one is the third write.
        if (c.copyFailsAfter >= 0)
            platform::set_write_fault(platform::WriteStep::create, platform::WriteFault::fail_once, c.copyFailsAfter);
        ProfileManager* manager = ProfileManager::Instance();
        platform::clear_write_fault();
        ASSERT_EQ(manager->GetProfileCount(), int(c.files.size() - c.notLoaded.size()));
        ProfileManager::Instance(false);
        ProfileManager::SetTroubleNotice(nullptr);

        const std::string log = LogText();
        for (const auto& [index, bytes] : c.files) {
            const std::string file = ProfileFile(index).string();
            if (c.notLoaded.count(index)) {
                // Left as it is, and no copy made.
                if (!bytes.empty()) {
                    EXPECT_EQ(ReadBytes(file), bytes);
                }
                EXPECT_FALSE(fs::exists(file + ".damaged"));
                continue;
            }
            if (bytes == file_)
                continue;
            // The bytes are kept; what was kept in their place reads back whole.
            EXPECT_EQ(ReadBytes(file + ".damaged"), bytes);
            PlayerProfile onDisk(index);
            EXPECT_EQ(ReadInto(onDisk, ReadBytes(file)), Result::Intact);
            EXPECT_NE(log.find("/Quillo Tovra/profile" + std::to_string(index) + ".dat\" ("), std::string::npos)
                << log;
        }
        if (c.told.empty()) {
            EXPECT_TRUE(told.empty());
            // Nothing was lost: every file comes back as saved, the counts read wrong too.
            for (const auto& [index, bytes] : c.files) {
                PlayerProfile restored(index);
                EXPECT_EQ(ReadInto(restored, ReadBytes(ProfileFile(index))), Result::Intact);
                EXPECT_EQ(FieldsOf(restored), original_) << index;
            }
            continue;
        }
        ASSERT_EQ(told.size(), 1u);
        // A paragraph for each file, in file order, each naming its file and what happened.
        std::vector<std::string> lines;
        for (size_t from = 0, to = 0; from <= told[0].size(); from = to + 2) {
            to = std::min(told[0].find("\n\n", from), told[0].size());
            lines.push_back(told[0].substr(from, to - from));
        }
        ASSERT_EQ(lines.size(), c.told.size()) << told[0];
        for (size_t i = 0; i < lines.size(); ++i) {
            const int index = c.told[i];
            const std::string file = ProfileFile(index).string();
            if (c.notLoaded.count(index)) {
                EXPECT_EQ(lines[i].rfind("Player not loaded: the profile file \"" + file + "\" ", 0), 0u) << lines[i];
            } else {
                EXPECT_NE(lines[i].find("\"" + file + "\" ("), std::string::npos) << lines[i];
                EXPECT_NE(lines[i].find("was kept as \"" + file + ".damaged\""), std::string::npos) << lines[i];
                EXPECT_NE(lines[i].find("takes its place"), std::string::npos) << lines[i];
            }
        }
        if (c.files.begin()->second == controlInName) {
            EXPECT_NE(told[0].find("'?'"), std::string::npos) << told[0];
        }
    }
}

// One damaged entry in the achievements, its name's letters or its tag, when the entries
// after it read in step (each a kind's name, an achieved byte of 0 or 1, the kind's tag)
// costs that entry at most: the kind that stands in its place in the game's order takes it
// when one kind alone can (its name as long as the entry's, its tag the entry's), else only
// that entry is dropped. Damage the entries after it do not read past stops the reading
// there, as before.
TEST_F(ProfileReadTest, ADamagedAchievementNameOrTagCostsOnlyThatEntry)
{
    const auto nameLetter = [&](const std::string& achievement, size_t letter, uint8_t value) {
        Bytes b = file_;
        b[SpanOf(spans_, "achievement " + achievement).begin + 4 + letter] = value;
        return b;
    };
    const auto tag = [&](const std::string& achievement, uint32_t value) {
        Bytes b = file_;
        const Bytes bytes = Le32(value);
        std::copy(bytes.begin(), bytes.end(), b.begin() + SpanOf(spans_, "achievement " + achievement).end - 4);
        return b;
    };
    const struct {
        const char* what;
        Bytes bytes;
        Result result;
        // The achievements the replacement no longer holds.
        std::vector<std::string> lost;
        std::string why;
    } cases[] = {
        {"one letter of an early achievement's name", nameLetter("Rainbow", 2, 'j'), Result::Mended, {},
         "achievement 4 of 32 has a name no achievement has, in the place of Rainbow: read as Rainbow"},
        {"a control character in the first entry's name", nameLetter("MonsterFinger", 0, 0x0D), Result::Mended, {},
         "achievement 1 of 32 has a name no achievement has, in the place of MonsterFinger"},
        {"one letter of the last entry's name", nameLetter("ComeThroughUnscathed", 19, 'D'), Result::Mended, {},
         "in the place of ComeThroughUnscathed"},
        {"a data tag", tag("GlobalWarming", 0x01000064), Result::Mended, {},
         "the achievement GlobalWarming has the data tag 16777316 instead of 100; the entries after it read in step"},
        {"a data tag of an entry that was not achieved", tag("Nerd", 8), Result::Mended, {}, "data tag 8 instead of 0"},
        {"two damaged names: the entries after the first do not read in step",
         [&] {
             Bytes b = nameLetter("Rainbow", 2, 'j');
             b[SpanOf(spans_, "achievement Zebra").begin + 4] = 'z';
             return b;
         }(),
         Result::PartlyDamaged, {"Rainbow", "GlobalWarming", "Titanic"},
         "achievement 4 of 32 has a name no achievement has"},
        {"a name's length changed: the kind's own length reads the entries after it in step",
         [&] {
             Bytes b = file_;
             b[SpanOf(spans_, "achievement Titanic").begin] ^= 0x02;
             return b;
         }(),
         Result::Mended, {},
         "achievement 26 of 32 has the name length 5, which reads no achievement's name; with 7 it reads Titanic"},
        {"a name's length changed and a later name damaged: no length reads the entries after it in step",
         [&] {
             Bytes b = file_;
             b[SpanOf(spans_, "achievement Titanic").begin] ^= 0x02;
             b[SpanOf(spans_, "achievement Nerd").begin + 4] = 'n';
             return b;
         }(),
         Result::PartlyDamaged, {"Titanic"}, "achievement 26 of 32 has a name no achievement has"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerProfile read(0);
        vadu::String why;
        EXPECT_EQ(ReadInto(read, c.bytes, &why), c.result);
        EXPECT_NE(std::string(why.c_str()).find(c.why), std::string::npos) << why.c_str();
        Fields expected = original_;
        for (const std::string& name : c.lost)
            for (auto& [field, value] : expected)
                if (field == "achievement " + name)
                    value = '0';
        EXPECT_EQ(FieldsOf(read), expected);
    }
}

// The achievements' names come from the game's own list. So a flipped bit in an entry's name
// length, which reads no achievement's name where the kind's own length reads its name and the
// entries after it in step, is the length's; a flipped bit in the entry count, which then
// disagrees with the entries that read in step to the end of the file, is the count's. Either
// is set right: every achievement is kept, and none gained.
TEST_F(ProfileReadTest, EveryBitOfAnAchievementCountOrNameLengthFlippedKeepsEveryAchievement)
{
    std::vector<std::pair<std::string, size_t>> counts = {{"achievement count", SpanOf(spans_, "achievement count").begin}};
    for (const Span& span : spans_)
        if (span.field.rfind("achievement ", 0) == 0 && span.field != "achievement count")
            counts.emplace_back(span.field + "'s name length", span.begin);
    ASSERT_EQ(counts.size(), 33u);
    PlayerProfile read(0);
    for (const auto& [count, at] : counts) {
        for (int bit = 0; bit < 32; ++bit) {
            SCOPED_TRACE(count + " bit " + std::to_string(bit));
            Bytes bytes = file_;
            bytes[at + size_t(bit / 8)] ^= uint8_t(1u << (bit % 8));
            vadu::String why;
            EXPECT_EQ(ReadInto(read, bytes, &why), Result::Mended) << why.c_str();
            EXPECT_EQ(FieldsOf(read), original_);
        }
    }
}

// Every bit of every byte of a real profile flipped, and the file cut at every length: each
// reads as the file now says, or comes back as saved, or with only the damaged value reset,
// or is set aside keeping only values the player had (each field as saved or as a new
// profile has it) and every field that lies before a cut. The counts are printed.
TEST_F(ProfileReadTest, EveryBitFlippedAndEveryCutReadsAsItWasOrKeepsOnlyWhatThePlayerHad)
{
    const Fields fresh = FieldsOf(PlayerProfile(0));
    const size_t nameText = SpanOf(spans_, "name").begin + 4;
    const size_t options = SpanOf(spans_, "name").end;
    // The bytes after the version, which the game ignores and writes as its own.
    const auto afterVersion = [&](const Bytes& bytes) {
        const size_t version = SpanOf(spans_, "version").end;
        return Bytes(bytes.begin() + std::ptrdiff_t(std::min(version, bytes.size())), bytes.end());
    };
    enum Class { AsItWas, AsSaved, ValueReset, SetAsideWithLess };
    const char* const classNames[] = {"read as it was", "set aside, read as saved",
                                      "set aside, the damaged value reset", "set aside, holding less"};
    std::map<std::string, std::array<int, 4>> counts;
    const auto region = [&](size_t offset) -> std::string {
        const std::string field =
            std::find_if(spans_.begin(), spans_.end(), [&](const Span& s) { return offset < s.end; })->field;
        if (field == "version" || field == "name" || field == "points" || field == "level count" ||
            field == "full-screen flag" || field == "achievement count")
            return field;
        if (field.find(" locked") != std::string::npos || field.find(" best score") != std::string::npos)
            return "level entries";
        if (field.rfind("achievement ", 0) == 0)
            return "achievement entries";
        return "other options";
    };

    PlayerProfile read(0);
    // Judges one damaged file: the bytes, the fields whose bytes changed, and for a cut
    // where it falls.
    const auto judge = [&](const Bytes& bytes, const std::set<std::string>& damaged, const std::string& where,
                           std::optional<size_t> cut) {
        const Result result = ReadInto(read, bytes);
        const Fields fields = FieldsOf(read);
        if (result == Result::Intact) {
            EXPECT_FALSE(cut) << "a file cut short is damaged";
            EXPECT_EQ(afterVersion(Written(read)), afterVersion(bytes)) << "the fields are not what the file says";
            ++counts[where][AsItWas];
            return;
        }
        // A flipped bit that locks a level the file shows reached (a best score on it or on the
        // level whose first win opened it) is mended: the file reads as it says but for levels
        // opened that the reading shows reached.
        if (result == Result::Mended && !cut) {
            Bytes opened = bytes;
            bool onlyReachedOpened = true;
            for (const Span& span : spans_) {
                const std::string& field = span.field;
                if (field.size() < 7 || field.compare(field.size() - 7, 7, " locked") != 0)
                    continue;
                const std::string value = ValueOf(fields, field);
                if (value == Text(bytes[span.begin]))
                    continue;
                opened[span.begin] = uint8_t(std::stoi(value));
                if (value != "0" || field.rfind("level ", 0) != 0 || !ShownReached(read, std::stoi(field.substr(6))))
                    onlyReachedOpened = false;
            }
            if (onlyReachedOpened && opened != bytes && afterVersion(Written(read)) == afterVersion(opened)) {
                ++counts[where][AsItWas];
                return;
            }
        }
        // lostNothing: every field that changed is the name read with '?'.
        bool onlyDamaged = true, same = true, lostNothing = true, renamed = false;
        for (size_t i = 0; i < fields.size(); ++i) {
            const auto& [field, value] = fields[i];
            if (value == original_[i].second)
                continue;
            same = false;
            std::string mended = original_[i].second;
            if (field == "name" && damaged.count("name") && !cut) {
                // A control character in the name's text reads as '?'.
                for (size_t at = 0; at < mended.size(); ++at)
                    if (bytes[nameText + at] != uint8_t(mended[at]))
                        mended[at] = '?';
            }
            EXPECT_TRUE(value == fresh[i].second || value == mended)
                << field << " holds " << value << ", the player had " << original_[i].second
                << " and a new profile has " << fresh[i].second;
            if (!damaged.count(field))
                onlyDamaged = false;
            if (field == "name" && value == mended)
                renamed = true;
            else
                lostNothing = false;
        }
        if (cut && *cut >= options) {
            // Every field that lies wholly before the cut stands, a level's lock with its
            // best score: the two are one entry.
            for (size_t i = 0; i < fields.size(); ++i) {
                std::string record = fields[i].first;
                const size_t lock = record.rfind(" locked");
                if (lock != std::string::npos && lock + 7 == record.size())
                    record.replace(lock, 7, " best score");
                const auto span =
                    std::find_if(spans_.begin(), spans_.end(), [&](const Span& s) { return s.field == record; });
                if (span != spans_.end() && span->end <= *cut) {
                    EXPECT_EQ(fields[i].second, original_[i].second) << fields[i].first << " lies before the cut";
                }
            }
        }
        const Class judged = same ? AsSaved : onlyDamaged ? ValueReset : SetAsideWithLess;
        if (result == Result::Mended) {
            EXPECT_TRUE(lostNothing && !renamed) << "a mended file lost a value";
        }
        if (result == Result::Renamed) {
            EXPECT_TRUE(lostNothing && renamed) << "a file told as renamed lost a value or kept its name";
        }
        if (result == Result::Reset) {
            EXPECT_NE(judged, SetAsideWithLess) << "a reset file lost more than the damaged field";
        }
        if (judged == SetAsideWithLess) {
            EXPECT_TRUE(result == Result::PartlyDamaged || result == Result::Damaged) << "the loss is not reported";
        }
        ++counts[where][judged];
    };

    for (size_t offset = 0; offset < file_.size(); ++offset) {
        std::set<std::string> damaged;
        for (const Span& span : spans_)
            if (offset >= span.begin && offset < span.end)
                damaged.insert(span.field);
        for (int bit = 0; bit < 8; ++bit) {
            SCOPED_TRACE("byte " + std::to_string(offset) + " bit " + std::to_string(bit) + " (" + *damaged.begin() +
                         ")");
            Bytes bytes = file_;
            bytes[offset] ^= uint8_t(1u << bit);
            judge(bytes, damaged, region(offset), std::nullopt);
        }
        SCOPED_TRACE("cut at " + std::to_string(offset));
        judge(Bytes(file_.begin(), file_.begin() + std::ptrdiff_t(offset)), {}, "cuts", offset);
    }

    std::printf("Every bit flipped and every cut of a %zu-byte profile:\n", file_.size());
    for (const auto& [where, count] : counts) {
        std::printf("  %-20s", where.c_str());
        for (int c = 0; c < 4; ++c)
            std::printf("  %s %d", classNames[c], count[c]);
        std::printf("\n");
    }
}


// Every bit of every byte of a real profile flipped, each read as the game reads it: no rule
// of the reader gains the player anything. No Standard level opens that the player had
// locked, no locked level keeps a best score, no achievement reads as achieved that was not,
// and no count set right reads in a name or a value the file did not hold: every field holds
// what the player had or a new profile's value. Only the damaged field may read otherwise,
// and only where the format cannot tell the flipped value from one the game writes, so that
// it reads as it is: an option, total, points or flag (every value of it one the game may
// write), a letter of the name, the best score of a won level or of a Zen level (any score
// may be won), an achieved byte flipped between 0 and 1.
TEST_F(ProfileReadTest, NoFlippedBitGainsThePlayerALevelAnAchievementOrAName)
{
    const Fields fresh = FieldsOf(PlayerProfile(0));
    const std::vector<LevelProfile>& had = kestrel_->levels.levels;
    const Span& name = SpanOf(spans_, "name");
    const auto readsAsItIs = [&](const Span& span, size_t offset) {
        const std::string& field = span.field;
        if (field == "full-screen flag" ||
            std::any_of(Options().begin(), Options().end(), [&](const Option& o) { return field == o.name; }))
            return true;
        for (const LevelProfile& level : had) {
            if (field == LevelLabel(level) + " best score")
                return level.mode == gameplay::Zen || level.bestScore > 0;
        }
        // An entry's achieved byte stands before its tag.
        if (field.rfind("achievement ", 0) == 0 && field != "achievement count")
            return offset == span.end - 5;
        return false;
    };

    PlayerProfile read(0);
    for (const Span& span : spans_) {
        for (size_t offset = span.begin; offset < span.end; ++offset) {
            for (int bit = 0; bit < 8; ++bit) {
                SCOPED_TRACE(span.field + ", byte " + std::to_string(offset) + " bit " + std::to_string(bit));
                Bytes bytes = file_;
                bytes[offset] ^= uint8_t(1u << bit);
                ReadInto(read, bytes);
                const Fields fields = FieldsOf(read);
                for (size_t i = 0; i < fields.size(); ++i) {
                    const auto& [field, value] = fields[i];
                    if (value == original_[i].second || value == fresh[i].second)
                        continue;
                    if (field == "name" && offset >= name.begin + 4) {
                        // A letter of the name reads as flipped, or as '?' for a control character.
                        std::string flipped = original_[i].second, shown = flipped;
                        flipped[offset - name.begin - 4] = char(bytes[offset]);
                        shown[offset - name.begin - 4] = '?';
                        EXPECT_TRUE(value == flipped || value == shown) << "the name reads " << value;
                        continue;
                    }
                    EXPECT_TRUE(field == span.field && readsAsItIs(span, offset))
                        << field << " holds " << value << ", the player had " << original_[i].second
                        << " and a new profile has " << fresh[i].second;
                }
                for (size_t l = 0; l < had.size(); ++l) {
                    const LevelProfile& level = read.levels.levels[l];
                    if (level.locked) {
                        EXPECT_EQ(level.bestScore, 0) << LevelLabel(level) << " is locked";
                    }
                    if (level.mode == gameplay::Standard && had[l].locked) {
                        EXPECT_TRUE(level.locked) << LevelLabel(level) << " opened";
                    }
                }
                for (int a = 0; a < read.achievements.Count(); ++a) {
                    const AchievementBase& achievement = *read.achievements.GetByIndex(a);
                    if (achievement.achieved && !kestrel_->achievements.GetByIndex(a)->achieved) {
                        EXPECT_EQ(span.field, "achievement " + std::string(achievement.name.c_str()))
                            << achievement.name.c_str() << " gained";
                        EXPECT_EQ(offset, span.end - 5) << achievement.name.c_str() << " gained";
                    }
                }
            }
        }
    }
}

// Whether the game could have written the profile's levels: levels 1 to 3 (and the Zen levels)
// open from the start, each first win opening the first locked level after the won one, and
// only an open level won. So the open Standard levels are the first 3 + (won levels), the
// k-th won level (in the list's order) stands among the first 3 + k - 1, and no locked level
// holds a score. The level map's code that opens every level scores them all, which the
// rule allows as every level won.
bool GameCouldWrite(const PlayerProfile& p)
{
    std::vector<const LevelProfile*> standard;
    size_t fromStart = 0;
    for (const LevelProfile& level : p.levels.levels) {
        if (level.mode == gameplay::Standard) {
            standard.push_back(&level);
            fromStart += LevelManager::IsOpenFromStart(level) ? 1 : 0;
        }
    }
    size_t won = 0;
    for (size_t position = 0; position < standard.size(); ++position) {
        if (standard[position]->bestScore > 0) {
            if (position >= fromStart + won)
                return false;
            ++won;
        }
    }
    const size_t open = std::min(standard.size(), fromStart + won);
    for (size_t position = 0; position < standard.size(); ++position) {
        if (standard[position]->locked != (position < open ? 0 : 1))
            return false;
        if (standard[position]->locked && standard[position]->bestScore != 0)
            return false;
    }
    return true;
}

// The level map's code that opens every level, as a player may have typed it.
void OpenEveryLevel(PlayerProfile& p)
{
    for (LevelProfile& level : p.levels.levels) {
        if (level.mode != gameplay::Standard)
            continue;
        level.locked = 0;
        if (level.bestScore == 0)
            level.bestScore = 100;
    }
}

// A player's history of play on a seed, through the game's own rule: levels won in any order
// the game allows, again and again, with scores both ragged and round (a score with one bit,
// such as 256, is one flipped bit from none); on some seeds the code that opens every level.
PlayerProfile PlayedOn(unsigned seed)
{
    std::mt19937 random(seed);
    PlayerProfile p(0);
    const int plays = int(random() % 48);
    const int openAll = seed % 7 == 6 ? int(random() % (plays + 1)) : -1;
    for (int play = 0; play <= plays; ++play) {
        if (play == openAll)
            OpenEveryLevel(p);
        if (play == plays)
            break;
        std::vector<LevelProfile*> playable;
        for (LevelProfile& level : p.levels.levels)
            if (!level.locked && (level.mode == gameplay::Standard || random() % 4 == 0))
                playable.push_back(&level);
        LevelProfile& level = *playable[random() % playable.size()];
        static const int32_t round[] = {1, 100, 256, 1000, 1024, 4096, 6400, 10000, 1 << 16, 1 << 20};
        const int32_t score = random() % 3 == 0 ? round[random() % std::size(round)] : int32_t(1 + random() % 30000);
        p.levels.RecordResult(level, score);
    }
    return p;
}

// The Standard levels open, by number.
std::vector<int> OpenLevels(const LevelManager& levels)
{
    std::vector<int> open;
    for (const LevelProfile& level : levels.levels)
        if (level.mode == gameplay::Standard && !level.locked)
            open.push_back(level.number);
    return open;
}

// A won level's score of one bit, lost to one flipped bit, reads as no score at all: which of
// the levels without one lost it the file cannot tell. The reading names one, a level between
// won levels first, the earliest, else the earliest, and reads it as won with a best score of
// 1 (and says so): the profile is then one the game writes, which reads as it is at the next
// start (the loss told once, one copy kept), and the first win of any other level opens the
// next locked level as the game's rule says.
TEST_F(ProfileReadTest, AWonLevelsLostScoreIsNamedOnceAndWinsAfterItOpenAsTheRuleSays)
{
    struct Play {
        int level;
        int opens; // the level it opens, 0 for none
    };
    const struct {
        const char* what;
        std::vector<std::pair<int, int32_t>> wins; // in this order, with these scores
        std::vector<int> lost;                     // the levels whose score loses its one bit
        std::vector<int> named;                    // those read as won with a best score of 1
        std::vector<Play> then;                    // wins after the mend, in order
    } cases[] = {
        {"levels 2, 3 and 5 won, 3 loses its 4,096: level 1 won at last opens level 7",
         {{2, 2048}, {3, 4096}, {5, 1024}}, {3}, {3}, {{1, 7}, {3, 0}, {4, 8}, {6, 9}}},
        {"levels 1 to 3 won, then 6: 2 loses its 256",
         {{1, 1125}, {2, 256}, {3, 3055}, {6, 4120}}, {2}, {2}, {{2, 0}, {4, 8}, {5, 9}}},
        {"levels 1 to 3 won, then 6: 2 and 3 lose theirs",
         {{1, 1125}, {2, 256}, {3, 1024}, {6, 4120}}, {2, 3}, {2, 3}, {{3, 0}, {2, 0}, {5, 8}}},
        {"levels 1 and 4 won: 1 loses its 256, and no level lies between won ones",
         {{1, 256}, {4, 4120}}, {1}, {1}, {{1, 0}, {2, 6}}},
        // Where the file cannot tell, a level between the won ones takes the loss: the lost
        // level's win then opens the level the named one's would have.
        {"levels 2, 3 and 5 won, 2 loses its 2,048: level 4, between won levels, is named",
         {{2, 2048}, {3, 3055}, {5, 3780}}, {2}, {4}, {{1, 7}, {4, 0}, {2, 8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerProfile saved(0);
        for (const auto& [number, score] : c.wins)
            saved.levels.RecordResult(saved.levels.GetLevelProfile(number), score);
        ASSERT_TRUE(GameCouldWrite(saved));
        const Bytes written = Written(saved);
        Bytes damaged = written;
        for (int number : c.lost) {
            const int32_t score = saved.levels.GetLevelProfile(number).bestScore;
            ASSERT_EQ(std::popcount(uint32_t(score)), 1) << "level " << number;
            std::fill_n(damaged.begin() + std::ptrdiff_t(SpanOf(Layout(written, saved),
                                                                "level " + std::to_string(number) + " best score")
                                                             .begin),
                        4, uint8_t(0));
        }

        // At the first start the loss is told, with the level named; the file is kept aside.
        fs::remove_all(UserFolder());
        WriteBytes(ProfileFile(0), damaged);
        std::vector<std::string> told;
        ProfileManager::SetTroubleNotice(
            [&](ProfileManager::Trouble, const vadu::String& reason) { told.emplace_back(reason.c_str()); });
        ProfileManager::Instance();
        ProfileManager::Instance(false);
        ASSERT_EQ(told.size(), 1u);
        for (int number : c.named) {
            EXPECT_NE(told[0].find("holds no best score on level " + std::to_string(number) +
                                   ", which reads as won with a best score of 1"),
                      std::string::npos)
                << told[0];
        }
        EXPECT_EQ(ReadBytes(ProfileFile(0).string() + ".damaged"), damaged);

        // What took its place is a profile the game writes: the levels open as they were, the
        // named levels won with a best score of 1, every other score as it was but the lost.
        PlayerProfile read(0);
        vadu::String why;
        EXPECT_EQ(ReadInto(read, ReadBytes(ProfileFile(0)), &why), Result::Intact) << why.c_str();
        EXPECT_TRUE(GameCouldWrite(read));
        EXPECT_EQ(OpenLevels(read.levels), OpenLevels(saved.levels));
        for (const LevelProfile& level : read.levels.levels) {
            SCOPED_TRACE(LevelLabel(level));
            const bool named = level.mode == gameplay::Standard &&
                               std::count(c.named.begin(), c.named.end(), level.number) > 0;
            const bool lost = level.mode == gameplay::Standard &&
                              std::count(c.lost.begin(), c.lost.end(), level.number) > 0;
            const int32_t had = saved.levels.GetLevelProfile(level.number, level.mode).bestScore;
            EXPECT_EQ(level.bestScore, named ? 1 : lost ? 0 : had);
        }

        // The next start tells nothing and sets nothing more aside.
        told.clear();
        ProfileManager::Instance();
        ProfileManager::Instance(false);
        ProfileManager::SetTroubleNotice(nullptr);
        EXPECT_TRUE(told.empty()) << told.front();
        EXPECT_FALSE(fs::exists(ProfileFile(0).string() + ".damaged.1"));

        // Play goes on by the game's rule.
        for (const Play& play : c.then) {
            SCOPED_TRACE("then level " + std::to_string(play.level) + " won");
            const std::vector<int> before = OpenLevels(read.levels);
            read.levels.RecordResult(read.levels.GetLevelProfile(play.level), 5000);
            std::vector<int> opened;
            for (int number : OpenLevels(read.levels))
                if (std::count(before.begin(), before.end(), number) == 0)
                    opened.push_back(number);
            EXPECT_EQ(opened, play.opens ? std::vector<int>{play.opens} : std::vector<int>{});
        }
    }
}

// The player goes on to win every level open now, once each, in the list's order.
LevelManager EveryOpenLevelWonAgain(LevelManager levels)
{
    std::vector<LevelProfile*> open;
    for (LevelProfile& level : levels.levels)
        if (level.mode == gameplay::Standard && !level.locked)
            open.push_back(&level);
    for (LevelProfile* level : open)
        levels.RecordResult(*level, 50);
    return levels;
}

bool SameLevels(const std::vector<LevelProfile>& a, const std::vector<LevelProfile>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const LevelProfile& x, const LevelProfile& y) {
        return x.locked == y.locked && x.bestScore == y.bestScore;
    });
}

// Histories the game itself writes, each saved, then read back, as it is and with each bit of
// each level entry flipped. As saved, each reads exactly as written. Flipped, each reads as
// levels the game could write, which, saved, read as they are and tell nothing more. None gains
// the player anything: no level opens that the player had locked, no locked level keeps a best
// score, and winning every open level again opens none that it would not have opened for the
// player as saved. And none takes anything without a word: where a level the player's wins
// opened is closed, or a best score the player won is lowered, the player is told, and one
// flipped bit explains the file that way too (the levels read are one bit from the file),
// unless it was that very score that the flip lowered. Where the levels stay open as saved,
// play goes on as for the player as saved: a win of any level opens what it would have opened
// then, but where a won level's score was lost and another level reads as won in its place
// (the one a flipped bit gave a score as one bit took the other's, or the one named for the
// lost score, the file telling no more), a win of that level opens nothing, as a win of a won
// level, and the level that lost its score opens one in its place.
TEST_F(ProfileReadTest, TheGamesOwnHistoriesReadAsSavedAndNoFlippedBitOfALevelGainsOrTakesUntold)
{
    const unsigned seeds = 240;
    const size_t entries = kestrel_->levels.levels.size();
    // Every history is a new player's, named as one.
    const size_t levelsAt = SpanOf(Layout(Written(PlayerProfile(0)), PlayerProfile(0)), "level count").end;
    const auto levelBytes = [&](const Bytes& bytes) {
        return Bytes(bytes.begin() + std::ptrdiff_t(levelsAt),
                     bytes.begin() + std::ptrdiff_t(levelsAt + entries * PlayerProfile::LevelEntryBytes));
    };
    int reads = 0, told = 0, asWritten = 0, namedRightly = 0, namedInstead = 0;
    PlayerProfile read(0), again(0);
    for (unsigned seed = 0; seed < seeds; ++seed) {
        const PlayerProfile saved = PlayedOn(seed);
        ASSERT_TRUE(GameCouldWrite(saved)) << "seed " << seed;
        const std::vector<LevelProfile>& had = saved.levels.levels;
        const LevelManager savedWonAgain = EveryOpenLevelWonAgain(saved.levels);
        const Bytes file = Written(saved);
        ASSERT_EQ(SpanOf(Layout(file, saved), "level count").end, levelsAt);
        // The levels of the readings saved and read again.
        std::set<std::vector<int32_t>> savedAgain;
        {
            SCOPED_TRACE("seed " + std::to_string(seed) + " as saved");
            EXPECT_EQ(ReadInto(read, file), Result::Intact);
            EXPECT_EQ(Written(read), file);
        }
        for (size_t offset = levelsAt; offset < levelsAt + entries * PlayerProfile::LevelEntryBytes; ++offset) {
            const size_t entry = (offset - levelsAt) / PlayerProfile::LevelEntryBytes;
            const bool inScore = (offset - levelsAt) % PlayerProfile::LevelEntryBytes != 0;
            for (int bit = 0; bit < 8; ++bit) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", " + LevelLabel(had[entry]) +
                             (inScore ? " best score" : " locked") + ", byte " + std::to_string(offset) + " bit " +
                             std::to_string(bit));
                Bytes bytes = file;
                bytes[offset] ^= uint8_t(1u << bit);
                const Result result = ReadInto(read, bytes);
                ++reads;
                EXPECT_TRUE(GameCouldWrite(read)) << "the levels read are none the game writes";
                // A file read as it is writes itself again; of the others, each set of levels
                // read (many flips read alike) is saved and read again once.
                std::vector<int32_t> levelsRead;
                for (const LevelProfile& level : read.levels.levels) {
                    levelsRead.push_back(level.locked);
                    levelsRead.push_back(level.bestScore);
                }
                if (result != Result::Intact && savedAgain.insert(levelsRead).second) {
                    const Bytes mended = Written(read);
                    vadu::String why;
                    EXPECT_EQ(ReadInto(again, mended, &why), Result::Intact) << "saved, it " << why.c_str();
                    EXPECT_EQ(Written(again), mended);
                }
                bool lost = false, onlyThisScoreLost = true, sameProgress = true;
                // Won Standard levels whose score reads as none, and those never won that read
                // as won, of which those named for a lost score (not the one flipped).
                std::vector<size_t> lostScores, gained, named;
                for (size_t l = 0; l < entries; ++l) {
                    const LevelProfile& level = read.levels.levels[l];
                    EXPECT_FALSE(had[l].locked && !level.locked) << LevelLabel(level) << " opened";
                    EXPECT_FALSE(level.locked && level.bestScore != 0) << LevelLabel(level) << " keeps a score";
                    const bool closed = !had[l].locked && level.locked;
                    const bool lowered = level.bestScore < had[l].bestScore;
                    lost = lost || closed || lowered;
                    if (closed || (lowered && !(l == entry && inScore)))
                        onlyThisScoreLost = false;
                    if (level.mode != gameplay::Standard)
                        continue;
                    if (had[l].bestScore > 0 && level.bestScore == 0)
                        lostScores.push_back(l);
                    if (had[l].bestScore == 0 && level.bestScore > 0) {
                        gained.push_back(l);
                        if (!(l == entry && inScore))
                            named.push_back(l);
                    }
                    sameProgress = sameProgress && had[l].locked == level.locked &&
                                   (had[l].bestScore > 0) == (level.bestScore > 0);
                }
                // Play goes on as the locks and which levels are won say.
                if (!sameProgress && OpenLevels(read.levels) == OpenLevels(saved.levels)) {
                    // As many, but where every level is open: a lost score needs no win in its place.
                    EXPECT_LE(gained.size(), lostScores.size()) << "levels read as won that the player never won";
                    for (size_t l = 0; l < entries; ++l) {
                        if (had[l].mode != gameplay::Standard || had[l].locked)
                            continue;
                        LevelManager asSaved = saved.levels, asRead = read.levels;
                        asSaved.RecordResult(asSaved.levels[l], 50);
                        asRead.RecordResult(asRead.levels[l], 50);
                        const auto in = [&](const std::vector<size_t>& list) {
                            return std::find(list.begin(), list.end(), l) != list.end();
                        };
                        if (in(gained)) {
                            EXPECT_EQ(OpenLevels(asRead), OpenLevels(read.levels))
                                << "winning " << LevelLabel(had[l]) << ", read as won, opens a level";
                        } else if (!in(lostScores)) {
                            EXPECT_EQ(OpenLevels(asRead), OpenLevels(asSaved))
                                << "winning " << LevelLabel(had[l]) << " opens otherwise than for the player as saved";
                        }
                    }
                    namedInstead += named.empty() ? 0 : 1;
                }
                // The flipped score's own level named for it: one bit from the file, it reads
                // as won with the least score a win leaves.
                const LevelProfile& flipped = read.levels.levels[entry];
                namedRightly += inScore && result == Result::Reset && flipped.mode == gameplay::Standard &&
                                        std::popcount(uint32_t(had[entry].bestScore)) == 1 &&
                                        flipped.bestScore == 1 && had[entry].bestScore > 1
                                    ? 1
                                    : 0;
                if (!SameLevels(read.levels.levels, had)) {
                    const LevelManager readWonAgain = EveryOpenLevelWonAgain(read.levels);
                    for (size_t l = 0; l < entries; ++l)
                        EXPECT_FALSE(savedWonAgain.levels[l].locked && !readWonAgain.levels[l].locked)
                            << LevelLabel(readWonAgain.levels[l]) << " opens when every open level is won again";
                }
                if (!lost)
                    continue;
                if (onlyThisScoreLost && result == Result::Intact) {
                    // The flip made levels the game could write itself: they read as they are.
                    EXPECT_TRUE(GameCouldWrite(read)) << "levels no game writes read as they are";
                    ++asWritten;
                    continue;
                }
                ++told;
                EXPECT_EQ(result, Result::Reset) << "a level or a score is lost without a word";
                if (onlyThisScoreLost)
                    continue;
                // Another history, one flipped bit from the file.
                const Bytes readBack = levelBytes(Written(read)), damaged = levelBytes(bytes);
                int bits = 0;
                for (size_t b = 0; b < damaged.size(); ++b)
                    bits += std::popcount(unsigned(damaged[b] ^ readBack[b]));
                EXPECT_EQ(bits, 1) << "a level or score is lost where one flipped bit explains the file otherwise";
            }
        }
    }
    std::printf("%u histories, %d level-entry bits flipped: %d read with a level or a score lost and told, %d as "
                "levels the game writes; a lost score named on the level that lost it %d times, on another %d\n",
                seeds, reads, told, asWritten, namedRightly, namedInstead);
}

} // namespace profile_read_test
