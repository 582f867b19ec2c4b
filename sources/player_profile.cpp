#include "sources/player_profile.h"

#include <algorithm>
#include <climits>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "sources/gameplay/balance.h"
#include "sources/user_folder.h"

namespace {

const char* const Version = "v3";

bool IsControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool HoldsControl(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), IsControl);
}

std::string Shown(uint8_t value)
{
    return std::to_string(value);
}

std::string Shown(int32_t value)
{
    return std::to_string(value);
}

std::string Shown(float value)
{
    return vadu::format("%g", double(value)).c_str();
}

// Counts a reading takes in place of those the file holds.
struct Counts {
    std::optional<uint32_t> version;
    std::optional<uint32_t> name;
    std::optional<uint32_t> levels;
};

// What a profile file says of one level, for the order in which levels open.
struct LevelSays {
    // The entry was read, and is kept.
    bool known;
    // As in the file.
    uint8_t locked;
    int32_t best;
};

// The best score of a won level whose score a damaged file lost: the least a win leaves.
constexpr int32_t LostScore = 1;

// The game writes no best score below 0: a negative one is read without its sign bit, the
// one bit that makes it so.
int32_t WithoutSign(int32_t best)
{
    return static_cast<int32_t>(static_cast<uint32_t>(best) & 0x7FFFFFFFu);
}

// How the file's Standard levels read, by record. Only `ordered` records are weighed: the
// first of each Standard number. The counts are those of the record's run of numbers.
struct OpeningOrder {
    std::vector<char> ordered, open, scoreStands;
    // Read as won where the file holds no best score: a won level whose score the file lost
    // (its first win opened a level the file shows open).
    std::vector<char> lostScore;
    // The levels read as won, and those of them whose best score the file lost.
    std::vector<int> won, lostScores;
    // The number of the last open level and of the first locked one (0 for none).
    std::vector<int> lastOpen, firstLocked;
};

// One way of reading a run of Standard levels: how many of its first levels are open, which
// are won, and how many bits of the file a damage must have flipped for the game to have
// written it so.
struct RunReading {
    int bits = INT_MAX;
    size_t open = 0;
    std::vector<char> won;
};

// Whether `more` of the run's levels that `free` marks can be read won beside those `won`
// marks, each won level open when it was won: the k-th won level in the run's order stands
// among the first (open from the start + k - 1).
bool CanWinMore(const std::vector<char>& won, const std::vector<char>& free, size_t more, size_t alwaysOpen)
{
    // reach[w * (more + 1) + a]: w of the levels so far won, a of them among the free ones.
    const size_t levels = won.size();
    std::vector<char> reach((levels + 1) * (more + 1), 0), next(reach.size());
    const auto at = [&](std::vector<char>& states, size_t w, size_t a) -> char& { return states[w * (more + 1) + a]; };
    at(reach, 0, 0) = 1;
    for (size_t p = 0; p < levels; ++p) {
        std::fill(next.begin(), next.end(), 0);
        for (size_t w = 0; w <= p; ++w) {
            for (size_t a = 0; a <= more; ++a) {
                if (!at(reach, w, a))
                    continue;
                const bool winnable = p < alwaysOpen + w;
                if (won[p]) {
                    if (winnable)
                        at(next, w + 1, a) = 1;
                    continue;
                }
                at(next, w, a) = 1;
                if (free[p] && winnable && a < more)
                    at(next, w + 1, a + 1) = 1;
            }
        }
        reach.swap(next);
    }
    for (size_t w = 0; w <= levels; ++w)
        if (at(reach, w, more))
            return true;
    return false;
}

// A won level whose score the file lost reads as a level never won: no bit tells which of
// the levels without a score it was. Of the readings that weigh the same, the one taken names
// a level between two won ones first (players mostly win levels in order, so a gap among their
// wins is the likeliest loss), the earliest first, then the earliest of the others: the
// player's next first win of any other level opens a level, as the game's rule says, and the
// profile saved after the mend is one the game writes. `swappable` marks the levels whose
// reading as won weighs as much as one of the lost ones.
template <class Scored, class Swappable>
void NameLostWins(RunReading& reading, size_t alwaysOpen, Scored scored, Swappable swappable)
{
    const size_t levels = reading.won.size();
    std::vector<char> won(levels, 0), free(levels, 0);
    size_t lost = 0, firstScored = levels, lastScored = 0;
    for (size_t p = 0; p < levels; ++p) {
        if (scored(p) && reading.won[p]) {
            firstScored = std::min(firstScored, p);
            lastScored = p;
        }
        if (!scored(p) && swappable(p)) {
            free[p] = 1;
            lost += reading.won[p];
        } else {
            won[p] = reading.won[p];
        }
    }
    if (lost == 0)
        return;
    std::vector<size_t> preferred;
    for (size_t p = 0; p < levels; ++p)
        if (free[p] && p > firstScored && p < lastScored)
            preferred.push_back(p);
    for (size_t p = 0; p < levels; ++p)
        if (free[p] && !(p > firstScored && p < lastScored))
            preferred.push_back(p);
    // The readings weighed before leave a way to name them all; each name taken keeps one.
    for (const size_t p : preferred) {
        if (lost == 0)
            break;
        free[p] = 0;
        won[p] = 1;
        if (CanWinMore(won, free, lost - 1, alwaysOpen))
            --lost;
        else
            won[p] = 0;
    }
    reading.won = std::move(won);
}

// The game opens Standard levels in order: a level's first win opens the first locked level
// after it in its run of numbers (a missing number ends a run), and only an open level can be
// won. So while a level of the run stays locked, its open levels are those open from the
// start and one more for each won level, each won level having been open before the wins
// after the first ones counted: the k-th won level in the run's order stands among the first
// (open from the start + k - 1). The code that opens every level on the level map opens and
// scores all of them, and a won level holds a best score, never 0.
//
// A file that says otherwise is damaged. Of the ways the game could have written it, the one
// that needs the fewest flipped bits is taken: a lock byte as far from 0 or 1 as its bits
// are; a won level's score read without its sign bit, one; a won level with no score at all
// (its first win opened a level, its score was lost), at least one; a best score dropped,
// one when it has one bit, else two. A score that no single flipped bit makes says only that
// much: weighed by all its bits, a damaged score of many would open a level for every two of
// them (its lock and a won level whose score was lost). Of readings that need as many bits,
// the one that opens the fewest levels is taken, so that damage never opens a level it could
// as well have closed.
RunReading WeighRun(const std::vector<LevelProfile>& records, const std::vector<LevelSays>& says,
                    const std::vector<size_t>& run)
{
    const size_t levels = run.size();
    const auto fromStart = [&](size_t p) { return LevelManager::IsOpenFromStart(records[run[p]]); };
    size_t alwaysOpen = 0;
    while (alwaysOpen < levels && fromStart(alwaysOpen))
        ++alwaysOpen;
    const auto lockBits = [&](size_t p, bool open) {
        const LevelSays& level = says[run[p]];
        return level.known && !fromStart(p) ? std::popcount(unsigned(level.locked ^ (open ? 0u : 1u))) : 0;
    };
    const auto keepBits = [&](size_t p) {
        const LevelSays& level = says[run[p]];
        if (!level.known)
            return 1;
        return (level.best < 0 ? 1 : 0) + (WithoutSign(level.best) == 0 ? 1 : 0);
    };
    const auto dropBits = [&](size_t p) {
        const LevelSays& level = says[run[p]];
        return level.known ? std::min(std::popcount(static_cast<uint32_t>(level.best)), 2) : 0;
    };
    const auto scored = [&](size_t p) { return says[run[p]].known && WithoutSign(says[run[p]].best) > 0; };

    // The locks weigh the same whichever levels are won, and the scores whatever is open:
    // scores[p][w] is the fewest bits for the scores of the run's first p levels, w of them
    // won, and a reading of `wins` won levels weighs its locks and scores[levels][wins].
    constexpr int none = INT_MAX / 2;
    std::vector<int> scores((levels + 1) * (levels + 1), none);
    const auto at = [&](size_t p, size_t w) -> int& { return scores[p * (levels + 1) + w]; };
    at(0, 0) = 0;
    for (size_t p = 0; p < levels; ++p) {
        for (size_t w = 0; w <= p; ++w) {
            if (at(p, w) >= none)
                continue;
            at(p + 1, w) = std::min(at(p + 1, w), at(p, w) + dropBits(p));
            if (p < alwaysOpen + w)
                at(p + 1, w + 1) = std::min(at(p + 1, w + 1), at(p, w) + keepBits(p));
        }
    }
    // locks[o]: the bits of the locks with the run's first o levels open.
    std::vector<int> locks(levels + 1, 0);
    for (size_t p = 0; p < levels; ++p)
        locks[0] += lockBits(p, false);
    for (size_t o = 1; o <= levels; ++o)
        locks[o] = locks[o - 1] - lockBits(o - 1, false) + lockBits(o - 1, true);

    RunReading best;
    size_t bestWins = 0;
    for (size_t wins = 0; wins <= levels; ++wins) {
        const size_t open = std::min(levels, alwaysOpen + wins);
        if (at(levels, wins) < none && locks[open] + at(levels, wins) < best.bits) {
            best.bits = locks[open] + at(levels, wins);
            best.open = open;
            bestWins = wins;
        }
    }
    // Back from the end, a level with a score is read won where either way weighs as much.
    best.won.assign(levels, 0);
    for (size_t p = levels, w = bestWins; p-- > 0;) {
        const bool wonFits = w > 0 && p < alwaysOpen + w - 1 && at(p, w - 1) + keepBits(p) == at(p + 1, w);
        const bool lostFits = w <= p && at(p, w) + dropBits(p) == at(p + 1, w);
        if (wonFits && (!lostFits || scored(p))) {
            best.won[p] = 1;
            --w;
        }
    }
    NameLostWins(best, alwaysOpen, scored, [&](size_t p) { return keepBits(p) == 1; });
    // Every level open and won, in any order: the level map's code.
    int everything = 0;
    for (size_t p = 0; p < levels; ++p)
        everything += lockBits(p, true) + keepBits(p);
    if (everything < best.bits || (everything == best.bits && best.open == levels))
        best = {everything, levels, std::vector<char>(levels, 1)};
    return best;
}

OpeningOrder WeighOpenings(const std::vector<LevelProfile>& records, const std::vector<LevelSays>& says)
{
    OpeningOrder order;
    order.ordered.assign(records.size(), 0);
    order.open.assign(records.size(), 0);
    order.scoreStands.assign(records.size(), 1);
    order.won.assign(records.size(), 0);
    order.lostScore.assign(records.size(), 0);
    order.lostScores.assign(records.size(), 0);
    order.lastOpen.assign(records.size(), 0);
    order.firstLocked.assign(records.size(), 0);
    const auto weigh = [&](const std::vector<size_t>& run) {
        const RunReading reading = WeighRun(records, says, run);
        int won = 0, lost = 0;
        for (size_t p = 0; p < run.size(); ++p) {
            const LevelSays& level = says[run[p]];
            const bool scored = level.known && WithoutSign(level.best) > 0;
            won += reading.won[p];
            lost += reading.won[p] && !scored;
        }
        for (size_t p = 0; p < run.size(); ++p) {
            const size_t i = run[p];
            order.ordered[i] = 1;
            order.open[i] = p < reading.open;
            order.scoreStands[i] = reading.won[p];
            order.lostScore[i] = reading.won[p] && !(says[i].known && WithoutSign(says[i].best) > 0);
            order.won[i] = won;
            order.lostScores[i] = lost;
            order.lastOpen[i] = reading.open > 0 ? records[run[reading.open - 1]].number : 0;
            order.firstLocked[i] = reading.open < run.size() ? records[run[reading.open]].number : 0;
        }
    };

    // The first record of each Standard number, in the numbers' order.
    std::vector<std::pair<int, size_t>> standard;
    standard.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].mode == gameplay::Standard)
            standard.emplace_back(records[i].number, i);
    std::sort(standard.begin(), standard.end());
    std::vector<size_t> run;
    run.reserve(standard.size());
    for (size_t s = 0; s < standard.size(); ++s) {
        const auto [number, i] = standard[s];
        if (s > 0 && standard[s - 1].first == number)
            continue;
        if (!run.empty() && int64_t(number) - records[run.back()].number != 1) {
            weigh(run);
            run.clear();
        }
        run.push_back(i);
    }
    if (!run.empty())
        weigh(run);
    return order;
}

// What one reading of a profile file found. Places are the fields' offsets in the file.
struct Verdict {
    struct Damage {
        size_t at;
        vadu::String why;
    };
    // Values no game writes in fields of a fixed size, or against the order the game opens
    // levels in, and achieved entries dropped where some kind could have stood in their
    // place, in file order: each took a new profile's value and the reading went on. What
    // the field held is lost.
    std::vector<Damage> resets;
    // Damage that took nothing from the player, in file order: a control character in the
    // name (read as '?'), a lock on a level open from the start or that the file shows
    // reached (opened), a best score's sign bit (read without it), an entry beyond the list
    // (dropped all the same), an achievement entry read as the kind it stands for, or
    // dropped when it was not achieved or no kind could have stood in its place, an
    // achievement name's length or count set right.
    std::vector<Damage> mends;
    // What stopped the reading: the fields from there on were not read. `lost`: they may
    // have held what the player had. Not so once every achievement kind was read and kept
    // (the game keeps nothing after them).
    struct Stop {
        size_t at;
        vadu::String why;
        bool lost;
    };
    std::optional<Stop> stop;
    // The name read shows '?' for control characters.
    bool renamed = false;
    // The file is of this version, every field read and nothing follows the last one.
    bool complete = false;
    // The counts the file holds, where they were read.
    std::optional<uint32_t> versionCount, nameCount, levelCount;
    // Where the fields after the name start (none when the name was not read), and where
    // the level count stands.
    size_t options = SIZE_MAX;
    size_t levelCountAt = SIZE_MAX;

    // Some damage was stepped past (not what ReadResult::Damaged says: the profile replaced).
    bool FoundDamage() const { return !resets.empty() || !mends.empty(); }
    // Every damage stepped past, in file order.
    std::vector<Damage> Found() const
    {
        std::vector<Damage> found = resets;
        found.insert(found.end(), mends.begin(), mends.end());
        std::stable_sort(found.begin(), found.end(), [](const Damage& a, const Damage& b) { return a.at < b.at; });
        return found;
    }
};

// Reads a profile file's bytes in file order, checking every field against what the game
// writes. Filling a profile, each field takes what was read when it starts before
// keepBefore, and a new profile's value otherwise (or when it was damaged, or not reached);
// judging whether a reading is free of damage, it changes nothing and stops at the first.
class FileReader {
public:
    enum Mode { fill, judgeUntilDamage };

    FileReader(const std::vector<uint8_t>& bytes, const Counts& counts, PlayerProfile& profile, Mode mode,
               size_t keepBefore = SIZE_MAX)
        : bytes_(bytes), counts_(counts), profile_(profile), fill_(mode == fill),
          untilDamage_(mode == judgeUntilDamage), keepBefore_(keepBefore)
    {
    }

    Verdict Run();

private:
    size_t Left() const { return bytes_.size() - at_; }

    // `lost`: the fields not read may have held what the player had.
    void Stop(size_t at, const vadu::String& why, bool lost = true)
    {
        if (!verdict_.stop)
            verdict_.stop = Verdict::Stop{at, why, lost};
    }

    // A value lost: the field takes a new profile's value.
    void Reset(size_t at, const vadu::String& why) { verdict_.resets.push_back({at, why}); }
    // Damage that costs the player nothing.
    void Mend(size_t at, const vadu::String& why) { verdict_.mends.push_back({at, why}); }

    template <class T>
    void Put(T& field, const T& value)
    {
        if (fill_)
            field = value;
    }

    bool Keeps(size_t at) const { return at < keepBefore_; }

    // Nothing more is read: the reading stopped, a file of another version ended, or
    // damage was found when only a reading free of it is wanted.
    bool Halted() const { return verdict_.stop || ended_ || (untilDamage_ && verdict_.FoundDamage()); }

    // False when the reading has stopped or the file ends first: in a file of this version
    // that is damage, in another the end of what it holds.
    template <class T>
    bool Get(T& value, const char* what)
    {
        if (Halted())
            return false;
        if (Left() < sizeof(T)) {
            if (whole_)
                Stop(at_, vadu::String("the file ends before the ") + what);
            ended_ = true;
            return false;
        }
        uint8_t little[sizeof(T)];
        std::copy(bytes_.begin() + at_, bytes_.begin() + at_ + sizeof(T), little);
        if constexpr (std::endian::native == std::endian::big)
            std::reverse(little, little + sizeof(T));
        std::memcpy(&value, little, sizeof(T));
        at_ += sizeof(T);
        return true;
    }

    // A field of a fixed size; one the game does not write (valid false) is reset to fresh.
    template <class T, class Valid>
    void Option(T& field, const char* what, const char* says, T fresh, Valid valid)
    {
        const size_t at = at_;
        T value{};
        if (!Get(value, what)) {
            Put(field, fresh);
            return;
        }
        if (!valid(value)) {
            Reset(at, vadu::String(says) + " " + Shown(value).c_str());
            value = fresh;
        }
        Put(field, Keeps(at) ? value : fresh);
    }

    template <class T>
    void Flag(T& field, const char* what, const char* says, T fresh)
    {
        Option(field, what, says, fresh, [](T value) { return value == 0 || value == 1; });
    }

    void NotNegative(int32_t& field, const char* what, const char* says)
    {
        Option(field, what, says, int32_t{0}, [](int32_t value) { return value >= 0; });
    }

    // Stored and restored as they come: no operation of the game reads them.
    template <class T>
    void Opaque(T& field, const char* what)
    {
        Option(field, what, "", T{}, [](T) { return true; });
    }

    void Volume(float& field, const char* what, const char* says)
    {
        Option(field, what, says, PlayerProfile::DefaultVolume,
               [](float value) { return std::isfinite(value) && value >= 0.0f && value <= 1.0f; });
    }

    // A u32 count, then that many bytes.
    bool Text(std::string& text, const char* what, std::optional<uint32_t>& found,
              const std::optional<uint32_t>& instead)
    {
        const size_t at = at_;
        uint32_t count = 0;
        if (!Get(count, what))
            return false;
        found = count;
        if (instead)
            count = *instead;
        if (count > Left()) {
            Stop(at, vadu::format("the %s's length %u runs past the end of the file", what, count));
            return false;
        }
        text.assign(bytes_.begin() + at_, bytes_.begin() + at_ + count);
        at_ += count;
        return true;
    }

    void Levels();
    void Achievements();

    const std::vector<uint8_t>& bytes_;
    const Counts& counts_;
    PlayerProfile& profile_;
    const bool fill_;
    const bool untilDamage_;
    const size_t keepBefore_;
    size_t at_ = 0;
    // Until the version and the name are read, an end is damage.
    bool whole_ = true;
    // A file of another version ended.
    bool ended_ = false;
    // Every achievement kind was read whole from the file and is kept: nothing after that
    // point holds what the player had.
    bool everyKindKept_ = false;
    Verdict verdict_;
};

Verdict FileReader::Run()
{
    // The game writes no control character in the version or the name. One in a text of a
    // length the game writes is a damaged byte; one in a text longer than that says the
    // count was changed and the bytes after it, other fields, were read as text.
    const size_t versionAt = at_;
    std::string version;
    if (Text(version, "version", verdict_.versionCount, counts_.version) && version.size() != std::strlen(Version) &&
        HoldsControl(version))
        Stop(versionAt, vadu::format("the version's length %u takes in a control character", unsigned(version.size())));
    const size_t nameAt = at_;
    std::string name;
    bool named = Text(name, "name", verdict_.nameCount, counts_.name);
    if (named && HoldsControl(name)) {
        if (name.size() > PlayerProfile::MaxNameBytes) {
            Stop(nameAt, vadu::format("the name's length %u takes in a control character", unsigned(name.size())));
            named = false;
        } else {
            Mend(nameAt, "the name holds a control character, read as '?'");
            std::replace_if(name.begin(), name.end(), IsControl, '?');
            verdict_.renamed = true;
        }
    }
    Put(profile_.name, named && Keeps(nameAt) ? vadu::String(name.data(), name.data() + name.size())
                                              : vadu::String(PlayerProfile::DefaultName));
    // The version this game writes promises every field, so a file of it that ends early
    // was cut short. A file of another version may simply be shorter.
    whole_ = version == Version;

    if (named)
        verdict_.options = at_;
    PlayerProfile& p = profile_;
    Flag(p.gameCompleteShown, "game-complete flag", "the game-complete flag is", uint8_t{0});
    Volume(p.soundVolume, "sound volume", "the sound volume is");
    Volume(p.musicVolume, "music volume", "the music volume is");
    Flag(p.cursorType, "cursor type", "the cursor type is", uint8_t{0});
    Flag(p.soundOn, "sound switch", "the sound switch is", uint8_t{1});
    Flag(p.musicOn, "music switch", "the music switch is", uint8_t{1});
    // Totals, points and hint counts start at 0 and are only raised, or spent down to 0.
    NotNegative(p.totalScoreStandard, "Standard total", "the Standard total is");
    NotNegative(p.totalScoreZen, "Zen total", "the Zen total is");
    NotNegative(p.points, "points", "the points are");
    NotNegative(p.manaDangerHints, "low-mana hint count", "the low-mana hint count is");
    Opaque(p.extraCounter, "extra counter");
    NotNegative(p.bombHintShown, "bomb hint count", "the bomb hint count is");
    Flag(p.zenUnlocked, "Zen flag", "the Zen flag is", uint8_t{0});
    Opaque(p.extraFlag1, "extra flag 1");
    Opaque(p.extraFlag2, "extra flag 2");
    Opaque(p.extraFlag3, "extra flag 3");
    Opaque(p.extraValue, "extra value");
    Levels();
    Flag(p.fullscreen, "full-screen flag", "the full-screen flag is", uint8_t{1});
    Achievements();
    // Nothing follows the achievements in a file of this version: bytes that do were read
    // out of step (a count changed), so the fields may not be what was saved.
    if (whole_ && !Halted() && Left() > 0)
        Stop(at_, vadu::format("%u bytes follow the achievements", unsigned(Left())), !everyKindKept_);
    verdict_.complete = whole_ && !verdict_.stop && Left() == 0;
    return verdict_;
}

void FileReader::Levels()
{
    std::vector<LevelProfile>& records = profile_.levels.levels;
    verdict_.levelCountAt = at_;
    uint32_t count = 0;
    if (Get(count, "level count")) {
        verdict_.levelCount = count;
        if (counts_.levels)
            count = *counts_.levels;
    }
    // The entries that lie wholly in the file are read even when the count runs past its
    // end: a file cut short inside the levels keeps the levels before the cut. All are read
    // before any is judged: whether a level is open depends on the levels around it.
    struct Entry {
        size_t at;
        bool read;
        uint8_t locked;
        int32_t best;
    };
    const size_t present = verdict_.levelCount ? std::min<size_t>(count, Left() / PlayerProfile::LevelEntryBytes) : 0;
    std::vector<Entry> entries(std::max(present, records.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry& entry = entries[i];
        entry = {at_, false, 0, 0};
        entry.read = i < present && Get(entry.locked, "level entry") && Get(entry.best, "level entry");
    }
    std::vector<LevelSays> says(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const Entry& entry = entries[i];
        says[i] = {entry.read && Keeps(entry.at), entry.locked, entry.best};
    }
    const OpeningOrder order = WeighOpenings(records, says);

    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        const size_t at = entry.at;
        // The best score follows the lock byte.
        const size_t scoreAt = at + sizeof(entry.locked);
        uint8_t locked = entry.locked;
        int32_t best = entry.best;
        // Entries beyond the list are read and dropped, keeping the reading in step.
        if (i >= records.size()) {
            if (entry.read && (locked > 1 || best < 0))
                Mend(at, vadu::format("level entry %u of %u, beyond the list, holds the locked byte %u and the best "
                                      "score %d",
                                      unsigned(i + 1), count, locked, best));
            continue;
        }
        // A level's lock is the list's until it opens, and levels open from the start, or
        // reached, are never locked again; a best score starts at 0 and only rises.
        LevelProfile& record = records[i];
        const bool openFromStart = LevelManager::IsOpenFromStart(record);
        const bool keep = entry.read && Keeps(at);
        const bool open = order.ordered[i] ? bool(order.open[i]) : openFromStart || (keep && locked == 0);
        if (entry.read && locked != 0 && open) {
            const std::string level = vadu::format("%slevel %d, which %s", record.mode == gameplay::Zen ? "Zen " : "",
                                                   record.number,
                                                   openFromStart ? "is open from the start" : "the file shows reached")
                                          .c_str();
            if (locked == 1)
                Mend(at, vadu::format("level entry %u of %u locks ", unsigned(i + 1), count) + level.c_str());
            else
                Mend(at, vadu::format("level entry %u of %u holds the locked byte %u for ", unsigned(i + 1), count,
                                      locked) +
                             level.c_str());
        } else if (entry.read && locked > 1) {
            Reset(at, vadu::format("level entry %u of %u holds the locked byte %u", unsigned(i + 1), count, locked));
        } else if (keep && locked == 0 && !open) {
            Reset(at, vadu::format("level entry %u of %u opens level %d, while the %d won levels open no further "
                                   "than level %d",
                                   unsigned(i + 1), count, record.number, order.won[i], order.lastOpen[i]));
        }
        // A won level whose score was lost keeps the least score a win leaves, so that the
        // profile reads as the game writes one: its next win is a win again, and opens nothing.
        const bool lostScore = order.ordered[i] && order.lostScore[i];
        const bool scoreStands = !order.ordered[i] || order.scoreStands[i];
        if (lostScore) {
            Reset(scoreAt, vadu::format("level entry %u of %u holds no best score on level %d, which reads as won "
                                        "with a best score of %d: level %d is open, which takes %d won levels where "
                                        "the file holds %d best scores, so a won level's best score was lost",
                                        unsigned(i + 1), count, record.number, LostScore, order.lastOpen[i],
                                        order.won[i], order.won[i] - order.lostScores[i]));
            best = LostScore;
        } else if (keep && best != 0 && !scoreStands) {
            if (WithoutSign(best) == 0)
                Mend(scoreAt, vadu::format("level entry %u of %u holds the best score %d, read as 0", unsigned(i + 1),
                                           count, best));
            else if (!open)
                Reset(scoreAt, vadu::format("level entry %u of %u holds the best score %d on level %d, which is locked",
                                            unsigned(i + 1), count, best, record.number));
            else if (order.firstLocked[i] != 0)
                Reset(scoreAt, vadu::format("level entry %u of %u holds the best score %d on level %d: with it %d "
                                            "won levels would open level %d, which is locked",
                                            unsigned(i + 1), count, best, record.number, order.won[i] + 1,
                                            order.firstLocked[i]));
            else
                Reset(scoreAt, vadu::format("level entry %u of %u holds the best score %d on level %d, which the "
                                            "levels won before it could not have opened",
                                            unsigned(i + 1), count, best, record.number));
            best = 0;
        } else if (keep && best < 0) {
            Mend(scoreAt, vadu::format("level entry %u of %u holds the best score %d, read as %d without its sign bit",
                                       unsigned(i + 1), count, best, WithoutSign(best)));
            best = WithoutSign(best);
        }
        // An entry not read or not kept takes a new profile's values, but a level the file
        // shows reached stays open.
        Put(record.locked, uint8_t(open ? 0 : 1));
        Put(record.bestScore, keep || lostScore ? best : 0);
    }
    if (verdict_.levelCount && present < count) {
        if (whole_)
            Stop(at_, vadu::format("the level count %u runs past the end of the file", count));
        ended_ = true;
    }
}

void FileReader::Achievements()
{
    AchievementCollection& collection = profile_.achievements;
    if (fill_) {
        for (int i = 0; i < collection.Count(); ++i)
            collection.GetByIndex(i)->achieved = false;
    }
    if (Halted())
        return;
    const size_t blockAt = at_;
    ProfileMemoryStream block(std::vector<uint8_t>(bytes_.begin() + at_, bytes_.end()));
    const AchievementCollection::BlockReading reading = collection.ReadBlock(block, whole_);
    at_ = bytes_.size() - block.left();
    // The block is the last item: entries read before damage in it stand.
    for (const AchievementCollection::BlockReading::Damage& damage : reading.damage) {
        if (damage.lost)
            Reset(blockAt, damage.why);
        else
            Mend(blockAt, damage.why);
    }
    everyKindKept_ = reading.everyKind && Keeps(blockAt);
    if (!reading.stop.empty())
        Stop(at_, reading.stop, !everyKindKept_);
    if (fill_ && Keeps(blockAt)) {
        for (const auto& [achievement, achieved] : reading.entries)
            achievement->achieved = achieved;
    }
}

// Where the fields that can still be trusted end, when a reading stopped at damage.
size_t TrustedBefore(const Verdict& verdict, size_t listLevels)
{
    // A name count read short leaves a letter where the game-complete flag stands; one read
    // long takes that flag's byte (0 or 1) into the name; a version count read wrong reads
    // the name's count from other bytes. Damage there may be the name's, and the name goes.
    if (verdict.stop->at < verdict.options)
        return 0;
    for (const Verdict::Damage& damage : verdict.Found())
        if (damage.at <= verdict.options)
            return 0;
    // A level count other than the list's may be one read wrong: the reading after it may
    // have been out of step from there.
    if (verdict.levelCount && *verdict.levelCount != listLevels && verdict.stop->at > verdict.levelCountAt)
        return verdict.levelCountAt;
    return verdict.stop->at;
}

vadu::String Joined(const std::vector<Verdict::Damage>& damage)
{
    vadu::String text;
    for (const Verdict::Damage& one : damage)
        text += (text.empty() ? "" : "; ") + one.why;
    return text;
}

} // namespace

PlayerProfile::PlayerProfile()
{
    levels.Load();
    achievements.levelRecords = &levels.levels;
}

PlayerProfile::PlayerProfile(int fileIndex) : PlayerProfile()
{
    SetFileIndex(fileIndex);
}

PlayerProfile::PlayerProfile(const PlayerProfile& other)
{
    achievements.levelRecords = &levels.levels;
    *this = other;
}

PlayerProfile& PlayerProfile::operator=(const PlayerProfile& other)
{
    if (this == &other)
        return *this;
    // The list's records first, so that level entries the file format carries land on
    // the same records; every stored field then comes through the file format itself.
    levels = other.levels;
    filePath = other.filePath;
    ProfileMemoryStream stream;
    other.Write(stream);
    Read(stream);
    return *this;
}

void PlayerProfile::Write(ProfileStream& stream) const
{
    stream.WriteString(Version);
    stream.WriteString(name);
    stream.WriteU8(gameCompleteShown);
    stream.WriteF32(soundVolume);
    stream.WriteF32(musicVolume);
    stream.WriteU8(cursorType);
    stream.WriteU8(soundOn);
    stream.WriteU8(musicOn);
    stream.WriteI32(totalScoreStandard);
    stream.WriteI32(totalScoreZen);
    stream.WriteI32(points);
    stream.WriteI32(manaDangerHints);
    stream.WriteI32(extraCounter);
    stream.WriteI32(bombHintShown);
    stream.WriteU8(zenUnlocked);
    stream.WriteU8(extraFlag1);
    stream.WriteU8(extraFlag2);
    stream.WriteU8(extraFlag3);
    stream.WriteI32(extraValue);
    stream.WriteU32(static_cast<uint32_t>(levels.levels.size()));
    for (const LevelProfile& level : levels.levels) {
        stream.WriteU8(level.locked);
        stream.WriteI32(level.bestScore);
    }
    stream.WriteU8(fullscreen);
    achievements.Write(stream);
}

PlayerProfile::ReadResult PlayerProfile::Read(ProfileStream& stream, vadu::String* why)
{
    std::vector<uint8_t> bytes(stream.left());
    if (!bytes.empty())
        bytes.resize(stream.read(bytes.data(), static_cast<uint32_t>(bytes.size())));
    const auto tell = [&](const vadu::String& reason) {
        if (why)
            *why = reason;
    };
    tell("");

    // A file read to its end, as nearly every one is, is read once; one whose reading stopped
    // is read again, with the counts or up to the place found.
    Verdict read = FileReader(bytes, {}, *this, FileReader::fill).Run();
    Counts counts;
    size_t keepBefore = SIZE_MAX;
    vadu::String recounted;
    if (read.stop) {
        const Verdict stated = std::move(read);
        // A count changed by a flipped bit reads every field after it out of step. When a
        // single other count, of those the game writes, reads every field as the game
        // writes it and ends where the file does, the count is the damaged byte.
        struct Try {
            Counts counts;
            const char* what;
            uint32_t found, instead;
        };
        std::vector<Try> tries;
        const auto versionLength = static_cast<uint32_t>(std::strlen(Version));
        if (stated.versionCount && *stated.versionCount != versionLength) {
            tries.push_back({{}, "version's length", *stated.versionCount, versionLength});
            tries.back().counts.version = versionLength;
        }
        for (uint32_t length = 0; stated.nameCount && length <= MaxNameBytes; ++length) {
            if (length != *stated.nameCount) {
                tries.push_back({{}, "name's length", *stated.nameCount, length});
                tries.back().counts.name = length;
            }
        }
        const auto listed = static_cast<uint32_t>(levels.levels.size());
        if (stated.levelCount && *stated.levelCount != listed) {
            tries.push_back({{}, "level count", *stated.levelCount, listed});
            tries.back().counts.levels = listed;
        }
        const Try* found = nullptr;
        int readings = 0;
        for (const Try& one : tries) {
            const Verdict verdict = FileReader(bytes, one.counts, *this, FileReader::judgeUntilDamage).Run();
            if (verdict.complete && !verdict.FoundDamage()) {
                found = &one;
                ++readings;
            }
        }
        if (readings == 1) {
            counts = found->counts;
            recounted = vadu::format("the %s %u read the fields after it out of step; with %u, every field reads as "
                                     "the game writes it",
                                     found->what, found->found, found->instead);
        } else {
            keepBefore = TrustedBefore(stated, listed);
        }
        read = FileReader(bytes, counts, *this, FileReader::fill, keepBefore).Run();
    }
    if (!recounted.empty()) {
        tell(recounted);
        return ReadResult::Mended;
    }
    const std::vector<Verdict::Damage> found = read.Found();
    if (read.stop) {
        // The first sign of damage, then what stopped the reading.
        std::vector<Verdict::Damage> damage;
        if (!found.empty() && found.front().at < read.stop->at)
            damage.push_back(found.front());
        damage.push_back({read.stop->at, read.stop->why});
        tell(Joined(damage));
        if (read.stop->lost)
            return keepBefore == 0 ? ReadResult::Damaged : ReadResult::PartlyDamaged;
    } else if (found.empty()) {
        return ReadResult::Intact;
    } else {
        tell(Joined(found));
    }
    if (!read.resets.empty())
        return ReadResult::Reset;
    return read.renamed ? ReadResult::Renamed : ReadResult::Mended;
}

bool PlayerProfile::SaveToFile(std::string* error, bool* inPlace) const
{
    ProfileMemoryStream stream;
    Write(stream);
    const std::string path(filePath.c_str(), filePath.size());
    return platform::write_file_atomically(path, stream.bytes().data(), stream.bytes().size(), error, inPlace);
}

void PlayerProfile::SetFileIndex(int index)
{
    filePath = GetProfileFilePath(index);
}

bool PlayerProfile::IsZenUnlocked() const
{
    return zenUnlocked != 0 || totalScoreStandard >= gameplay::Balance::Instance().ZenPrice;
}
