// Every level of data/levels/levels.list played in the game itself: the application over a
// copy of the program's folder whose flow starts at "Game", so that each level runs in the
// in-level screen the game builds, headless and stepped by 1/60 s without drawing; a case
// plays several games in one application, each next one through the screen's restart. The
// scripted players are those of level_players.h.
//
// - A patient player, who knows the rules, wins every Standard level on every seed played,
//   and the list grows harder: on each seed, the levels' numbers and his times to win them
//   rise together, well beyond what a list in no order gives (checked in the optimised
//   build, where the whole list on one seed takes a few seconds).
// - A player who only follows the hint's rule (the group with the most starred monsters,
//   else the largest, once a second, never waiting) wins most seeds of every level up to the
//   twelfth, and at least a third of the seeds of every later one.
// - Beyond the levels open at first, bad play loses all but a rare seed: the careless
//   player's taps on pairs run the mana out, and on a night, where no chain makes a starred
//   monster and a tap on a star's pair brings it home however careless, the tide takes the
//   stars of a player who leaves them where they are.
// - The levels open at first forgive: the greedy player wins them on every seed, a fast
//   tapper (the largest group, twice a second) on most seeds, and no shape drowns while a
//   new player only looks.
// - A Zen level keeps the greedy player going a while; random taps leave every level sound
//   (in the sanitizer build a fault that only such play reaches fails the case).
//
// The players' whole seed lists are played in the optimised test build, where a game costs a
// fraction of a second; the sanitizer build plays one seed of each, and each Standard level
// with one of the three players above in turn (level_players::PlaysIt), to watch the same
// play for faults. A case plays one level (on each seed), so that none takes more than a few
// games' time under the sanitizers. Each game prints its figures: taps and seconds, the
// lowest mana.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <numeric>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "game/screen_manager.h"
#include "level_players.h"
#include "platform/random.h"
#include "shell_app_support.h"
#include "sources/gameplay/game_screen.h"
#include "sources/gameplay/level.h"
#include "sources/gameplay/level_profile.h"
#include "sources/gameplay/tutorial.h"
#include "sources/globals.h"
#include "support/trims.h"
#include "vadu/lib3d/material/texture_handle.h"
#include "vadu/lib3d/node/sprite.h"

namespace shipped_levels_test_file {

namespace fs = std::filesystem;
using level_players::Figures;
using level_players::ListedLevel;
using level_players::OpenAtFirst;
using level_players::Player;
using level_players::PlaysIt;
using level_players::Scripted;

// The seeds of the games: each seeds both the level's own random numbers and the player's
// draws. The levels were tuned on other seeds (1001 and up) than these. Each list is played
// whole in the optimised test build, one seed of it under the sanitizers.
std::vector<unsigned> GoodPlaySeeds()
{
    return test_support::Trim<unsigned>({1, 2, 3, 4, 5, 6, 7, 8}, {1});
}
std::vector<unsigned> StarFirstSeeds()
{
    return test_support::Trim<unsigned>(
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}, {1});
}
std::vector<unsigned> BadPlaySeeds()
{
    return test_support::Trim<unsigned>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {1});
}
std::vector<unsigned> GentleSeeds()
{
    return test_support::Trim<unsigned>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {1});
}
std::vector<unsigned> FastSeeds()
{
    return test_support::Trim<unsigned>(
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}, {1});
}
// Seeds 9 and 20 once led a level to a frozen monster dying into a starred monster already
// deleted.
std::vector<unsigned> RandomSeeds()
{
    return test_support::Trim<unsigned>({1, 9, 20}, {9});
}
// A share of wins needs seeds to count: on fewer (the sanitizer build's one) the players
// only play, their own checks hold and the sanitizers watch.
constexpr size_t SeedsForAShare = 12;

// The seed of the games that are played once.
constexpr unsigned OneGameSeed = 2024;

// Level time the patient player has to win a Standard level in: his slowest wins over the
// seeds 1 to 24 and 1001 to 1048 took a little over two minutes.
constexpr double PatientBound = 180.0;
// Level time the star-first player has to win in: he never waits, and his slowest wins over
// the same seeds took 80 s.
constexpr double StarFirstBound = 150.0;
// Level time the bad players have to lose in: the careless player's mana runs out within a
// minute, and the tide of a night rises within a minute and a half.
constexpr double BadPlayBound = 150.0;
// Level time the greedy and the fast players have to win a level open at first in (the
// slowest of their wins took 45 s).
constexpr double GentleBound = 90.0;
// Level time the greedy player keeps a Zen level going for, and its least.
constexpr double ZenBound = 45.0;
constexpr double ZenFewestSeconds = 30.0;
// Level time the random player taps for.
constexpr double RandomBound = 30.0;

// Beyond the levels open at first, fewer taps than this make no puzzle of a level.
constexpr int FewestTaps = 5;
// The star-first player wins most seeds of the levels up to this one, and at least a third of
// the seeds of every later one. Over the seeds 1001 to 1048 he won 83 to 100 % of them up to
// the twelfth, and 52 to 81 % of each later one.
constexpr int MostlyWonLevels = 12;
// Bad play wins no more than this share of a level's seeds: the careless player's taps
// sometimes take a group of five that a neighbour's box hides, and bring stars home by luck
// (at most 2 of the 48 seeds 1001 to 1048 on any level).
constexpr int BadPlayWinsOneIn = 6;
const std::set<std::string> TutorialLevels = {"level01"};

// The least rank correlation of the levels' numbers with the patient player's times to win
// them, on one seed. For a list in no order it is about 0, give or take 1 / sqrt(n - 1) = 0.2
// for 26 levels: it passes 0.3 about once in 15 seeds, and eight seeds in a row about once
// in 10^9. The shipped list gives 0.38 to 0.82 on each of the seeds 1 to 24, 1001 to 1048 and
// 2001 to 2024 (0.88 to 0.94 on the medians of its times over each set); the list it replaced
// gave about 0.1.
constexpr double LeastRise = 0.3;

std::vector<ListedLevel> Listed()
{
    return level_players::ReadList(fs::path(QUILLO_PROGRAM_FOLDER) / "data" / "levels" / "levels.list");
}

std::vector<ListedLevel> Listed(int mode)
{
    std::vector<ListedLevel> levels;
    for (const ListedLevel& listed : Listed()) {
        if (listed.mode == mode)
            levels.push_back(listed);
    }
    return levels;
}

std::string Describe(const Figures& figures)
{
    char text[200];
    std::snprintf(text, sizeof text, "%s after %d taps, %.1f s, lowest mana %s, score %d, %d stars made",
                  figures.ended ? (figures.won ? "won" : "lost") : "still in play", figures.taps, figures.seconds,
                  figures.hasMana ? std::to_string(static_cast<int>(figures.lowestMana)).c_str() : "-",
                  figures.score, figures.starsMade);
    return text;
}

const char* Name(Player player)
{
    switch (player) {
    case Player::Patient:
        return "patient";
    case Player::StarFirst:
        return "star-first";
    case Player::Greedy:
        return "greedy";
    case Player::Fast:
        return "fast";
    case Player::Careless:
        return "careless";
    case Player::Idle:
        return "idle";
    case Player::Random:
        return "random";
    }
    return "";
}

// Ranks from 1, equal values sharing the mean of their ranks.
std::vector<double> Ranks(const std::vector<double>& values)
{
    std::vector<size_t> order(values.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return values[a] < values[b]; });
    std::vector<double> ranks(values.size());
    for (size_t i = 0; i < order.size();) {
        size_t j = i;
        while (j + 1 < order.size() && values[order[j + 1]] == values[order[i]])
            ++j;
        for (size_t k = i; k <= j; ++k)
            ranks[order[k]] = static_cast<double>(i + j) / 2.0 + 1.0;
        i = j + 1;
    }
    return ranks;
}

// Spearman's rank correlation: the correlation of the two series' ranks.
double RankCorrelation(const std::vector<double>& a, const std::vector<double>& b)
{
    const std::vector<double> ra = Ranks(a);
    const std::vector<double> rb = Ranks(b);
    const double mean = (static_cast<double>(a.size()) + 1.0) / 2.0;
    double product = 0.0, squaresA = 0.0, squaresB = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        product += (ra[i] - mean) * (rb[i] - mean);
        squaresA += (ra[i] - mean) * (ra[i] - mean);
        squaresB += (rb[i] - mean) * (rb[i] - mean);
    }
    return squaresA > 0.0 && squaresB > 0.0 ? product / std::sqrt(squaresA * squaresB) : 0.0;
}

TEST(RankCorrelation, FollowsTheOrderOfTheRanks)
{
    const std::vector<double> rising = {1, 2, 3, 4, 5};
    const struct {
        std::vector<double> other;
        double expected;
    } cases[] = {
        {{10, 20, 30, 40, 50}, 1.0},   // the same order
        {{1, 4, 9, 16, 25}, 1.0},      // ranks only: any rising series
        {{50, 40, 30, 20, 10}, -1.0},  // the reverse order
        {{2, 1, 4, 3, 5}, 0.8},        // two neighbours swapped twice: 1 - 6 * 4 / 120
        {{3, 3, 3, 3, 3}, 0.0},        // no order at all
        {{1, 2, 2, 2, 5}, 0.894},      // ties share their ranks: 8 / sqrt(10 * 8)
    };
    for (const auto& c : cases)
        EXPECT_NEAR(RankCorrelation(rising, c.other), c.expected, 0.001);
}

// The wins of a player on one level over his seeds, printed and recorded.
void ReportWins(const ListedLevel& listed, const char* player, int wins, size_t seeds)
{
    std::printf("%s: the %s player won %d of %zu seeds\n", listed.fileName.c_str(), player, wins, seeds);
    ::testing::Test::RecordProperty(std::string(player) + " wins", std::to_string(wins) + "/" + std::to_string(seeds));
}

// The game on the shipped levels, played by the scripted players, who look at the level
// only: its frames are updated, not drawn.
class LevelGame : public shell_test::UndrawnShellAppTest {
protected:
    void TearDown() override
    {
        pictures_.clear();
        ::CurrentLevel = nullptr;
        UndrawnShellAppTest::TearDown();
    }

    // The level started afresh on the seed, up to its first frame in play: the game started
    // on it the first time, then the in-level screen restarted on it.
    void StartLevel(const ListedLevel& listed, unsigned seed)
    {
        if (!app_) {
            const fs::path copy = copy_program_folder();
            start_flow_at(copy, "Game");
            ASSERT_FALSE(HasFatalFailure());
            start_game();
        } else {
            app_->root->GetScreenManager()->ChangeScreen("Restart", false);
        }
        // The records stay where they are while the games played on them wind down.
        gameplay::LevelProfile& record = records_.emplace_back();
        record.number = listed.number;
        record.mode = listed.mode;
        record.fileName = listed.fileName.c_str();
        record.locked = 0;
        record.type = listed.type.c_str();
        ::CurrentLevel = &record;
        platform::seed_random(seed);
        for (int i = 0; i < 10 && (level() == nullptr || level()->Record() != &record); ++i)
            step();
        ASSERT_NE(level(), nullptr);
        ASSERT_EQ(level()->Record(), &record);
        KeepPictures(*current_screen()->GetSceneRoot());
    }

    // Holds every picture the scene's sprites show for the rest of the case, as the game's
    // preloader holds some: a restart then loads only what is new, not every picture of the
    // screen again (under the sanitizers that would cost more than most games). What is
    // loaded never changes how a level plays.
    void KeepPictures(const vadu::lib3d::node::Node& node)
    {
        if (const auto* sprite = dynamic_cast<const vadu::lib3d::node::Sprite*>(&node); sprite && sprite->get_texture())
            pictures_.push_back(std::make_unique<vadu::lib3d::material::TextureHandle>(*sprite->get_texture()));
        for (const auto& child : node.get_children())
            KeepPictures(*child);
    }

    // The players count the level's time in steps.
    static_assert(level_players::FrameSeconds == StepSeconds);

    gameplay::Level* level() const
    {
        auto* screen = current_backend<gameplay::GameScreen>();
        return screen ? screen->GetLevel() : nullptr;
    }

    // The running level played by the player to its end or the bound, its figures printed.
    Figures Play(const ListedLevel& listed, unsigned seed, Player player, double bound)
    {
        const Figures figures =
            level_players::Play(player, [this] { return level(); }, [this] { step(); }, bound, seed);
        std::printf("%s %s seed %u, %s: %s\n", listed.fileName.c_str(), listed.type.c_str(), seed, Name(player),
                    Describe(figures).c_str());
        EXPECT_EQ(figures.unexplainedEarlyDeaths, 0) << listed.fileName << " seed " << seed;
        return figures;
    }

    // One game: the level started on the seed and played.
    Figures Game(const ListedLevel& listed, unsigned seed, Player player, double bound)
    {
        StartLevel(listed, seed);
        if (HasFatalFailure())
            return {};
        return Play(listed, seed, player, bound);
    }

    // The player's games on the level, one on each seed; the number he won, also printed and
    // recorded.
    int Wins(const ListedLevel& listed, Player player, std::span<const unsigned> seeds, double bound)
    {
        int wins = 0;
        for (unsigned seed : seeds) {
            const Figures figures = Game(listed, seed, player, bound);
            if (HasFatalFailure())
                return wins;
            wins += figures.won ? 1 : 0;
        }
        ReportWins(listed, Name(player), wins, seeds.size());
        return wins;
    }

    std::deque<gameplay::LevelProfile> records_;
    std::vector<std::unique_ptr<vadu::lib3d::material::TextureHandle>> pictures_;
};

// One Standard level, on each of the patient player's seeds.
class GoodPlay : public LevelGame, public ::testing::WithParamInterface<ListedLevel> {};

TEST_P(GoodPlay, WinsTheLevelOnEverySeed)
{
    for (unsigned seed : GoodPlaySeeds()) {
        const Figures figures = Game(GetParam(), seed, Player::Patient, PatientBound);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(figures.won) << "seed " << seed << ": " << Describe(figures);
        if (GetParam().number > OpenAtFirst) {
            EXPECT_GE(figures.taps, FewestTaps) << "seed " << seed << ": " << Describe(figures);
        }
    }
}

// The whole Standard list on one seed, the levels compared with each other: a few seconds
// optimised, a minute of processor time and more under the sanitizers, which leave it out
// and watch the patient player's games for faults level by level (GoodPlay) instead.
class LevelList : public LevelGame, public ::testing::WithParamInterface<unsigned> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LevelList);

TEST_P(LevelList, GrowsHarderForThePatientPlayer)
{
    const unsigned seed = GetParam();
    std::vector<double> numbers;
    std::vector<double> seconds;
    for (const ListedLevel& listed : Listed(gameplay::Standard)) {
        const Figures figures = Game(listed, seed, Player::Patient, PatientBound);
        ASSERT_FALSE(HasFatalFailure());
        numbers.push_back(listed.number);
        // A level he did not win is at least as hard as the bound.
        seconds.push_back(figures.won ? figures.seconds : PatientBound);
    }
    const double rise = RankCorrelation(numbers, seconds);
    std::printf("seed %u: rank correlation of level and time to win %.2f\n", seed, rise);
    RecordProperty("rank correlation", std::to_string(rise));
    EXPECT_GE(rise, LeastRise);
}

// One Standard level, on each of the star-first player's seeds.
class StarFirstPlay : public LevelGame, public ::testing::WithParamInterface<ListedLevel> {};

TEST_P(StarFirstPlay, WinsMostSeedsOfTheFirstTwelveLevelsAndAThirdOfTheLaterOnes)
{
    const std::vector<unsigned> played = StarFirstSeeds();
    const int wins = Wins(GetParam(), Player::StarFirst, played, StarFirstBound);
    ASSERT_FALSE(HasFatalFailure());
    const size_t seeds = played.size();
    if (seeds < SeedsForAShare)
        return;
    if (GetParam().number <= MostlyWonLevels) {
        EXPECT_GT(2 * static_cast<size_t>(wins), seeds) << "won " << wins << " of " << seeds << " seeds";
    } else {
        EXPECT_GE(3 * static_cast<size_t>(wins), seeds) << "won " << wins << " of " << seeds << " seeds";
    }
}

// One level beyond those open at first, on each of the bad players' seeds.
class BadPlay : public LevelGame, public ::testing::WithParamInterface<ListedLevel> {};

TEST_P(BadPlay, LosesTheLevel)
{
    int wins = 0;
    const std::vector<unsigned> played = BadPlaySeeds();
    for (unsigned seed : played) {
        StartLevel(GetParam(), seed);
        ASSERT_FALSE(HasFatalFailure());
        // On a night a tap on a starred monster's pair costs no mana and each star brought
        // home gives 10 back: taps on pairs, careless or not, bring the stars home before the
        // water rises or the mana runs out. Bad play there is leaving them where they are.
        const Player bad = level_players::NoChainMakesAStar(*level()) ? Player::Idle : Player::Careless;
        const Figures figures = Play(GetParam(), seed, bad, BadPlayBound);
        // Whatever he does, the game ends: he wins by luck or loses, never plays on.
        EXPECT_TRUE(figures.ended) << "seed " << seed << ": " << Describe(figures);
        wins += figures.won ? 1 : 0;
    }
    const size_t seeds = played.size();
    ReportWins(GetParam(), "bad", wins, seeds);
    EXPECT_LE(static_cast<size_t>(wins) * BadPlayWinsOneIn, seeds) << "won " << wins << " of " << seeds << " seeds";
}

// One of the levels a new player finds open.
class OpenAtFirstLevel : public LevelGame, public ::testing::WithParamInterface<ListedLevel> {};

TEST_P(OpenAtFirstLevel, AGreedyPlayerWinsIt)
{
    for (unsigned seed : GentleSeeds()) {
        const Figures figures = Game(GetParam(), seed, Player::Greedy, GentleBound);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(figures.won) << "seed " << seed << ": " << Describe(figures);
    }
}

// A new player who taps the largest group as fast as he can still wins: the first levels
// bring no fish to eat what his quick turns build.
TEST_P(OpenAtFirstLevel, AFastTapperWinsItOnMostSeeds)
{
    const std::vector<unsigned> played = FastSeeds();
    const int wins = Wins(GetParam(), Player::Fast, played, GentleBound);
    ASSERT_FALSE(HasFatalFailure());
    const size_t seeds = played.size();
    if (seeds >= SeedsForAShare) {
        EXPECT_GT(2 * static_cast<size_t>(wins), seeds) << "won " << wins << " of " << seeds << " seeds";
    }
}

// While he looks and learns, no shape is taken by the water. Tides that drown the field come
// later in the list.
TEST_P(OpenAtFirstLevel, AnIdleFieldLosesNoShapeToTheWater)
{
    constexpr double Watched = 40.0;
    StartLevel(GetParam(), OneGameSeed);
    ASSERT_FALSE(HasFatalFailure());
    int drowned = 0;
    for (int frame = 0; frame < static_cast<int>(Watched / level_players::FrameSeconds); ++frame) {
        gameplay::Level* running = level();
        ASSERT_NE(running, nullptr);
        // Shapes under the water line and away from a fish's mouth (a fish takes what it eats).
        std::set<const gameplay::Shape*> underwater;
        for (const gameplay::Shape* shape : running->shapes) {
            bool nearFish = false;
            for (const auto& fish : running->GetFish()) {
                const auto at = fish->GetNode()->get_position();
                nearFish = nearFish || level_players::Near(shape->GetPosition(),
                                                           {at.x + fish->GetMouth().x, at.y + fish->GetMouth().y},
                                                           level_players::FishReach);
            }
            if (!nearFish && shape->GetPosition().y < running->settings.GetWaterLevel())
                underwater.insert(shape);
        }
        step();
        running = level();
        ASSERT_NE(running, nullptr);
        const std::set<const gameplay::Shape*> after(running->shapes.begin(), running->shapes.end());
        for (const gameplay::Shape* shape : underwater)
            drowned += after.count(shape) == 0 ? 1 : 0;
    }
    std::printf("%s: %d shapes drowned in %.0f s without a tap\n", GetParam().fileName.c_str(), drowned, Watched);
    EXPECT_EQ(drowned, 0);
}

// A Zen level has no goal: it goes on while moves and mana last, and its score counts
// however it ends.
class ZenLevel : public LevelGame, public ::testing::WithParamInterface<ListedLevel> {};

TEST_P(ZenLevel, KeepsAGreedyPlayerGoingAWhile)
{
    const Figures figures = Game(GetParam(), OneGameSeed, Player::Greedy, ZenBound);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GE(figures.seconds, ZenFewestSeconds) << Describe(figures);
    EXPECT_GT(figures.score, 0);
}

class RandomlyTappedLevel : public LevelGame, public ::testing::WithParamInterface<ListedLevel> {};

TEST_P(RandomlyTappedLevel, StaysSound)
{
    for (unsigned seed : RandomSeeds()) {
        const Figures figures = Game(GetParam(), seed, Player::Random, RandomBound);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_GT(figures.taps, 0) << "seed " << seed;
        EXPECT_FALSE(figures.scoreFell) << "seed " << seed << ": " << Describe(figures);
        if (figures.hasMana) {
            EXPECT_GE(figures.lowestMana, 0.0f) << "seed " << seed;
        }
    }
}

// A level that teaches lets the player read each of its hints: played through by the greedy
// player, every hint of the level's own tutorial shows for a while before the level ends
// (the greedy player taps once a second, and the first hint goes with the first tap).
class TutorialLevel : public LevelGame, public ::testing::WithParamInterface<ListedLevel> {};

TEST_P(TutorialLevel, EveryHintIsShownWhileTheLevelIsInPlay)
{
    constexpr double ReadingSeconds = 0.5;
    StartLevel(GetParam(), OneGameSeed);
    ASSERT_FALSE(HasFatalFailure());
    const gameplay::Tutorial* own = level()->GetTutorial();
    ASSERT_NE(own, nullptr);
    std::vector<const gameplay::TutorialHint*> hints;
    for (const auto& hint : own->hints)
        hints.push_back(hint.get());
    std::vector<double> shown(hints.size(), 0.0);
    const Figures figures = level_players::Play(
        Player::Greedy, [this] { return level(); },
        [&] {
            step();
            const gameplay::Level* running = level();
            // Another tutorial (the lightning's, low mana's) replaces the level's own for good.
            if (running == nullptr || running->IsEnded() || running->GetTutorial() != own || !own->hintShowing)
                return;
            const auto at = std::find(hints.begin(), hints.end(), own->CurrentHint());
            if (at != hints.end())
                shown[at - hints.begin()] += level_players::FrameSeconds;
        },
        GentleBound);
    std::printf("%s: %s\n", GetParam().fileName.c_str(), Describe(figures).c_str());
    EXPECT_TRUE(figures.won) << Describe(figures);
    for (size_t i = 0; i < hints.size(); ++i)
        EXPECT_GE(shown[i], ReadingSeconds) << "hint " << i + 1 << " of " << hints.size() << " shown for " << shown[i] << " s";
}

std::vector<ListedLevel> Where(bool (*keep)(const ListedLevel&))
{
    std::vector<ListedLevel> kept;
    for (const ListedLevel& listed : Listed()) {
        if (keep(listed))
            kept.push_back(listed);
    }
    return kept;
}

std::string CaseName(const ::testing::TestParamInfo<ListedLevel>& info)
{
    std::string name = info.param.fileName;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Shipped, GoodPlay, ::testing::ValuesIn(Where([](const ListedLevel& listed) {
                             return listed.mode == gameplay::Standard && PlaysIt(Scripted::patient, listed);
                         })),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Shipped, LevelList, ::testing::ValuesIn(test_support::Trim<unsigned>(GoodPlaySeeds(), {})),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                             return "seed" + std::to_string(info.param);
                         });
INSTANTIATE_TEST_SUITE_P(Shipped, StarFirstPlay, ::testing::ValuesIn(Where([](const ListedLevel& listed) {
                             return listed.mode == gameplay::Standard && PlaysIt(Scripted::hintFollower, listed);
                         })),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Shipped, BadPlay, ::testing::ValuesIn(Where([](const ListedLevel& listed) {
                             return listed.mode == gameplay::Standard && listed.number > OpenAtFirst &&
                                    PlaysIt(Scripted::careless, listed);
                         })),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Shipped, OpenAtFirstLevel, ::testing::ValuesIn(Where([](const ListedLevel& listed) {
                             return listed.mode == gameplay::Standard && listed.number <= OpenAtFirst;
                         })),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Shipped, ZenLevel, ::testing::ValuesIn(Listed(gameplay::Zen)), CaseName);
INSTANTIATE_TEST_SUITE_P(Shipped, RandomlyTappedLevel, ::testing::ValuesIn(Listed()), CaseName);
INSTANTIATE_TEST_SUITE_P(Shipped, TutorialLevel, ::testing::ValuesIn(Where([](const ListedLevel& listed) {
                             return TutorialLevels.count(listed.fileName) != 0;
                         })),
                         CaseName);

} // namespace shipped_levels_test_file
