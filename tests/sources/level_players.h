#pragma once

// Scripted players for the shipped levels, shared by the shipped-levels test and the data
// check. A patient one plays as one who knows the rules: he brings starred monsters home as
// soon as they have a partner, makes new ones from chains as long as the level's star chain,
// and otherwise lets the field settle (see PatientChoice). A star-first one follows the
// level's hint and nothing more: once a second he taps the group with the most starred
// monsters, else the largest, and never waits. A greedy one taps the largest group a tap
// collects, once a second, whatever it makes; a fast one does the same twice a second. A
// careless one taps the smallest group he can collect, twice a second, and never builds a
// chain. An idle one never taps. A random one taps a live shape drawn by its seed every half
// second, whatever it is, so that play no plan would choose is tried too. They only step
// whatever runs the level (the game's own screen in the tests) and watch the level: the
// taps, the level time at its end, the lowest mana, whether the score ever fell, and the
// shapes that went in their first seconds without a tap or a lightning to explain it.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "physics/node.h"
#include "physics/world.h"
#include "sources/gameplay/fish.h"
#include "sources/gameplay/kinds.h"
#include "sources/gameplay/level.h"
#include "sources/gameplay/level_profile.h"
#include "support/trims.h"
#include "vadu/lib3d/node/sprite.h"

namespace level_players {

using gameplay::ShapeKind;

// One entry of the level list, read straight from the file (the tests need the list before
// the engine's file system is up, to name their cases).
struct ListedLevel {
    int number = 0;
    int mode = gameplay::Standard;
    std::string fileName;
    std::string type;
};

// The Standard levels a new player finds open: the level list opens the first three.
constexpr int OpenAtFirst = 3;

// The three scripted players of the Standard levels, each of which plays every level in the
// optimised build. Under the sanitizers each level is played by one of them, in turn by its
// number, as every level is by the random taps: the players' play runs the same code on
// every level, and each still meets a level of each kind (day, night and underwater but for
// the hint's follower, whose turn no night level falls in). The careless player does not
// play the levels open at first, which the greedy and the fast players play in both builds.
enum class Scripted { patient, hintFollower, careless };
inline bool PlaysIt(Scripted player, const ListedLevel& listed)
{
    return !test_support::Trimmed() || listed.number % 3 == static_cast<int>(player);
}

inline void PrintTo(const ListedLevel& level, std::ostream* out)
{
    *out << level.fileName;
}

inline std::string Attribute(const std::string& element, const std::string& name)
{
    const std::regex pattern("\\b" + name + "=\"([^\"]*)\"");
    std::smatch match;
    return std::regex_search(element, match, pattern) ? match[1].str() : std::string();
}

inline std::vector<ListedLevel> ReadList(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    std::vector<ListedLevel> levels;
    const std::regex element("<(Level|ZenLevel)\\s[^>]*>");
    for (auto it = std::sregex_iterator(all.begin(), all.end(), element); it != std::sregex_iterator(); ++it) {
        const std::string whole = (*it)[0].str();
        ListedLevel level;
        level.mode = (*it)[1].str() == "ZenLevel" ? gameplay::Zen : gameplay::Standard;
        level.number = std::atoi(Attribute(whole, "Number").c_str());
        level.fileName = Attribute(whole, "FileName");
        level.type = Attribute(whole, "Type");
        levels.push_back(level);
    }
    return levels;
}

// The collectable groups on the field, one entry per group (its first live shape in list
// order), with their members and starred monsters; only groups a tap collects count.
struct Group {
    gameplay::Shape* shape = nullptr;
    std::vector<gameplay::Shape*> members;
    int starred = 0;
    int size() const { return static_cast<int>(members.size()); }
};

inline std::vector<Group> Groups(gameplay::Level& level)
{
    std::vector<Group> groups;
    std::set<const gameplay::Shape*> seen;
    for (gameplay::Shape* shape : level.shapes) {
        if (seen.count(shape) != 0 || shape->IsDead() || !shape->IsKind(ShapeKind::Monster) || !shape->CanBeCollected())
            continue;
        Group group{shape, gameplay::ShapeList::Collect(*shape), 0};
        for (const gameplay::Shape* member : group.members) {
            seen.insert(member);
            group.starred += member->GetKind() == ShapeKind::Starred ? 1 : 0;
        }
        if (group.size() >= level.settings.minChain)
            groups.push_back(std::move(group));
    }
    return groups;
}

// The greedy player's target: the group whose tap collects the most shapes (the first in list
// order among equals).
inline gameplay::Shape* LargestGroup(gameplay::Level& level)
{
    const std::vector<Group> groups = Groups(level);
    const auto largest = std::max_element(groups.begin(), groups.end(),
                                          [](const Group& a, const Group& b) { return a.size() < b.size(); });
    return largest != groups.end() ? largest->shape : nullptr;
}

// Starred monsters on the field that wait for a partner of their colour.
inline std::vector<gameplay::Shape*> LonelyStars(gameplay::Level& level)
{
    std::vector<gameplay::Shape*> lonely;
    for (gameplay::Shape* shape : level.shapes) {
        if (shape->GetKind() == ShapeKind::Starred && !shape->IsDead() &&
            static_cast<int>(gameplay::ShapeList::Collect(*shape).size()) < level.settings.minChain)
            lonely.push_back(shape);
    }
    return lonely;
}

inline float Distance(const gameplay::Shape& a, const gameplay::Shape& b)
{
    const float dx = a.GetPosition().x - b.GetPosition().x;
    const float dy = a.GetPosition().y - b.GetPosition().y;
    return std::sqrt(dx * dx + dy * dy);
}

// Whether no chain on the level makes a starred monster (a night): its goal is the starred
// monsters placed on it.
inline bool NoChainMakesAStar(const gameplay::Level& level)
{
    return level.settings.starChain > level.settings.maxShapeCount;
}

// How long the patient player lets the field settle after his last tap (its shapes fall and
// link) before he spends a tap on anything but a starred monster or a new one.
constexpr double SettleSeconds = 1.5;

// The group with the most starred monsters, the largest among equals (the first in list order
// among those), or null when no group is on the field.
inline const Group* MostStarredThenLargest(const std::vector<Group>& groups)
{
    const Group* best = nullptr;
    for (const Group& group : groups) {
        if (best == nullptr || std::make_tuple(group.starred, group.size()) > std::make_tuple(best->starred, best->size()))
            best = &group;
    }
    return best;
}

// The group nearest to a starred monster that waits for a partner of its colour, or null.
inline const Group* NearestToLonelyStar(gameplay::Level& level, const std::vector<Group>& groups)
{
    const Group* nearest = nullptr;
    float nearestDistance = 0.0f;
    for (gameplay::Shape* star : LonelyStars(level)) {
        for (const Group& group : groups) {
            for (const gameplay::Shape* member : group.members) {
                const float distance = Distance(*star, *member);
                if (nearest == nullptr || distance < nearestDistance) {
                    nearest = &group;
                    nearestDistance = distance;
                }
            }
        }
    }
    return nearest;
}

// The patient player's target, as a player who knows the rules chooses: a group that brings
// starred monsters home (the most of them, then the largest); else the largest group once it
// makes a starred monster. Otherwise he lets the field settle after his last tap, then:
// where no chain makes a starred monster (a night), he clears the group nearest to a starred
// monster that waits for a partner of its colour, so that others fall in beside it; elsewhere
// he waits until the field has stopped filling a while (full, or its cannons held) and then
// makes room, beside such a star or with the largest group. Null while he waits.
inline gameplay::Shape* PatientChoice(gameplay::Level& level, double sinceLastTap)
{
    const std::vector<Group> groups = Groups(level);
    const Group* best = MostStarredThenLargest(groups);
    if (best == nullptr)
        return nullptr;
    if (best->starred > 0 || best->size() >= level.settings.starChain)
        return best->shape;
    if (sinceLastTap < SettleSeconds)
        return nullptr;
    const Group* nearStar = NearestToLonelyStar(level, groups);
    if (NoChainMakesAStar(level))
        return nearStar != nullptr ? nearStar->shape : nullptr;
    // The idle timer runs while no cannon fires: the field is full, or the cannons wait
    // for him (a tutorial's hint holds them until he taps).
    if (level.idleTimer < SettleSeconds)
        return nullptr;
    return nearStar != nullptr ? nearStar->shape : best->shape;
}

// The star-first player's target: the group that brings the most starred monsters home, else
// the largest, as the level's hint teaches; null when no group is on the field.
inline gameplay::Shape* StarFirstChoice(gameplay::Level& level)
{
    const std::vector<Group> groups = Groups(level);
    const Group* best = MostStarredThenLargest(groups);
    return best != nullptr ? best->shape : nullptr;
}

// The careless player's target: the smallest group a tap collects (one drawn by the generator
// among equals), as one who taps the first pair he sees.
inline gameplay::Shape* SmallestGroup(gameplay::Level& level, std::mt19937& generator)
{
    const std::vector<Group> groups = Groups(level);
    std::vector<const Group*> smallest;
    for (const Group& group : groups) {
        if (!smallest.empty() && group.size() < smallest.front()->size())
            smallest.clear();
        if (smallest.empty() || group.size() == smallest.front()->size())
            smallest.push_back(&group);
    }
    return smallest.empty() ? nullptr : smallest[generator() % smallest.size()]->shape;
}

// A live shape drawn by the generator, or null when none is left.
inline gameplay::Shape* RandomShape(gameplay::Level& level, std::mt19937& generator)
{
    std::vector<gameplay::Shape*> live;
    for (gameplay::Shape* shape : level.shapes) {
        if (!shape->IsDead())
            live.push_back(shape);
    }
    // The remainder rather than a distribution: the same seed draws the same shapes with
    // every standard library.
    return live.empty() ? nullptr : live[generator() % live.size()];
}

enum class Player { Patient, StarFirst, Greedy, Fast, Careless, Idle, Random };

constexpr double FrameSeconds = 1.0 / 60.0;
// How often a player looks at the field, and taps what he chooses: once or twice a second.
constexpr int OnceASecond = 60;
constexpr int TwiceASecond = 30;
static_assert(OnceASecond * FrameSeconds == 1.0 && TwiceASecond * FrameSeconds == 0.5);

// Frames between one look of the player at the field and the next.
constexpr int LookFrames(Player player)
{
    switch (player) {
    case Player::StarFirst:
    case Player::Greedy:
        return OnceASecond;
    case Player::Patient:
    case Player::Fast:
    case Player::Careless:
    case Player::Idle:
    case Player::Random:
        return TwiceASecond;
    }
    return TwiceASecond;
}

// What the player taps when he looks, or null; `sinceLastTap` is the level time since his
// last tap.
inline gameplay::Shape* Choose(Player player, gameplay::Level& level, double sinceLastTap, std::mt19937& generator)
{
    switch (player) {
    case Player::Patient:
        return PatientChoice(level, sinceLastTap);
    case Player::StarFirst:
        return StarFirstChoice(level);
    case Player::Greedy:
    case Player::Fast:
        return LargestGroup(level);
    case Player::Careless:
        return SmallestGroup(level, generator);
    case Player::Random:
        return RandomShape(level, generator);
    case Player::Idle:
        return nullptr;
    }
    return nullptr;
}

struct Figures {
    bool ended = false;
    bool won = false;
    int taps = 0;
    // Level time at the end, or when the bound ran out.
    double seconds = 0.0;
    float lowestMana = 100.0f;
    bool hasMana = true;
    int score = 0;
    // The score only ever grows.
    bool scoreFell = false;
    int starsMade = 0;
    // Shapes gone before their young age was over, with no tap or lightning that took them.
    int unexplainedEarlyDeaths = 0;
};

// A fish eats what comes within its eating distance of its mouth (at the layout scale of 1);
// the watch reaches further by what the shape and the fish move in a frame, and then some (a
// launched shape flies about 13 pixels a frame).
constexpr float FishReach = gameplay::Fish::EatDistance + 20.0f;
// How long after a tap on a lightning power-up its lightning may still take shapes: its hops
// of hundredths of a second and its final pause of half a second end well within it.
constexpr double LightningSeconds = 3.0;
// How far a shape moves in a frame, and then some.
constexpr float ShapeReach = 40.0f;

inline bool Near(const vadu::math::Vector2<float>& a, const vadu::math::Vector2<float>& b, float distance)
{
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) < distance * distance;
}

// Plays until the level ends or `bound` seconds of level time have passed. `level` gives the
// running level; `step` runs one frame of 1/60 s of whatever holds it; `seed` draws the
// random player's shapes.
inline Figures Play(Player player, const std::function<gameplay::Level*()>& level,
                    const std::function<void()>& step, double bound, unsigned seed = 0)
{
    Figures figures;
    double lastTap = 0.0;
    std::mt19937 generator(seed);
    // Shapes that a tap took (collected, or set on fire by a lightning power-up) and the
    // level time until which a lightning may still strike.
    std::set<const gameplay::Shape*> taken;
    double lightningUntil = -1.0;
    const int frames = static_cast<int>(bound / FrameSeconds);
    for (int frame = 1; frame <= frames; ++frame) {
        gameplay::Level* running = level();
        if (running == nullptr)
            break;
        figures.hasMana = running->settings.levelEnergy != 0;
        gameplay::Shape* target = nullptr;
        if (frame % LookFrames(player) == 0 && running->IsInputEnabled())
            target = Choose(player, *running, running->LevelTime() - lastTap, generator);
        if (target != nullptr) {
            // The tap takes the group of the shape the level picks at the point; a refused
            // group stays where it is.
            const vadu::math::Vector2<float> point = target->GetPosition();
            const physics::Node* picked = running->PickAt(point);
            auto* tapped = picked != nullptr ? static_cast<gameplay::Shape*>(picked->UserPointer) : nullptr;
            if (tapped != nullptr && tapped->IsKind(ShapeKind::Monster) && !tapped->IsDead()) {
                const std::vector<gameplay::Shape*> group = gameplay::ShapeList::Collect(*tapped);
                if (static_cast<int>(group.size()) >= running->settings.minChain) {
                    for (gameplay::Shape* member : group) {
                        taken.insert(member);
                        if (member->GetKind() == ShapeKind::Bomb)
                            lightningUntil = running->LevelTime() + LightningSeconds;
                    }
                }
            }
            running->Tap(point);
            ++figures.taps;
            lastTap = running->LevelTime();
        }
        // Shapes young enough to be watched, where they are, and whether a fish's mouth is at
        // them: a shape a fish eats goes along at its mouth and dies.
        struct Watched {
            vadu::math::Vector2<float> at;
            bool nearFish;
        };
        std::map<const gameplay::Shape*, Watched> before;
        for (const gameplay::Shape* shape : running->shapes) {
            if (shape->GetAge() >= gameplay::Shape::YoungAge)
                continue;
            bool nearFish = false;
            for (const auto& fish : running->GetFish()) {
                const auto mouth = fish->GetNode()->get_position();
                nearFish = nearFish || Near(shape->GetPosition(), {mouth.x + fish->GetMouth().x, mouth.y + fish->GetMouth().y},
                                            FishReach);
            }
            before[shape] = {shape->GetPosition(), nearFish};
        }
        step();
        running = level();
        if (running == nullptr)
            break;
        std::set<const gameplay::Shape*> after(running->shapes.begin(), running->shapes.end());
        for (const auto& [shape, watched] : before) {
            if (after.count(shape) != 0 || taken.count(shape) != 0 || watched.nearFish ||
                running->LevelTime() <= lightningUntil)
                continue;
            // A lightning power-up that the score brings takes a monster's place.
            bool replaced = false;
            for (const gameplay::Shape* other : running->shapes)
                replaced = replaced || (other->GetKind() == ShapeKind::Bomb && Near(other->GetPosition(), watched.at, ShapeReach));
            if (!replaced)
                ++figures.unexplainedEarlyDeaths;
        }
        for (auto it = taken.begin(); it != taken.end();)
            it = after.count(*it) != 0 ? std::next(it) : taken.erase(it);
        if (figures.hasMana)
            figures.lowestMana = std::min(figures.lowestMana, running->Mana());
        figures.scoreFell = figures.scoreFell || running->Score() < figures.score;
        figures.score = running->Score();
        figures.starsMade = running->Chain().Current().created;
        for (const gameplay::ShapeChain::Record& record : running->Chain().History())
            figures.starsMade += record.created;
        figures.seconds = running->LevelTime();
        if (running->IsEnded()) {
            figures.ended = true;
            figures.won = !running->IsLost();
            break;
        }
    }
    return figures;
}

} // namespace level_players
