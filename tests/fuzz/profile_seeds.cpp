// Writes the fuzz seed corpus for profile_fuzz: a new player's file, a player with
// progress, one with achievements, files cut short at interesting places, damaged bytes in
// the name and a level entry, and settings-sized files of both lengths; and a profile of the
// size the game writes (the level list's 32 entries and every achievement kind), whole, cut
// inside its achievements and with a damaged letter in an achievement's name and a damaged
// lock on a level it reached.
// Usage: profile_seeds <folder>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sources/achievement_kinds.h"

namespace {

using Bytes = std::vector<uint8_t>;

void U32(Bytes& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void Text(Bytes& out, const std::string& text)
{
    U32(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// The fields before the level count: the version, the name, the options (the sound volume's
// bits, then the cursor and the two switches), the totals, points and counts, Zen bought.
Bytes Head(const std::string& name, uint32_t soundVolume, std::initializer_list<uint8_t> switches,
           std::initializer_list<uint32_t> scores)
{
    Bytes out;
    Text(out, "v3");
    Text(out, name);
    out.push_back(0);                        // game complete shown
    U32(out, soundVolume);
    U32(out, 0x3F000000);                    // music volume 0.5
    out.insert(out.end(), switches);         // cursor, sound, music
    for (uint32_t value : scores)            // totals, points, low-mana hints, extra counter, bomb hints
        U32(out, value);
    out.insert(out.end(), {1, 0, 0, 0});     // Zen unlocked, three flags
    U32(out, 0);                             // extra value
    return out;
}

Bytes Profile(const std::string& name, uint32_t levels, uint8_t locked, uint32_t best)
{
    Bytes out = Head(name, 0x3F800000, {0, 1, 1}, {1200u, 30u, 100000u, 2u, 0u, 1u});
    U32(out, levels);
    for (uint32_t i = 0; i < levels; ++i) {
        out.push_back(locked);
        U32(out, best + i);
    }
    out.push_back(1);                        // fullscreen
    return out;
}

// An achievements block behind the profile: a few entries by name, one with a data tag.
Bytes WithAchievements(Bytes out)
{
    U32(out, 3);
    for (const auto& [name, tag] : {std::pair<const char*, uint32_t>{"Titanic", 0}, {"GlobalWarming", 100}, {"Nerd", 0}}) {
        Text(out, name);
        out.push_back(1);
        U32(out, tag);
    }
    return out;
}

// A player some way into the game, in a file of the size the game writes: 26 Standard
// levels (seven won, the eighth open) and 6 Zen ones (two played), then every achievement
// kind in the game's order, four of them achieved.
Bytes RealProfile()
{
    Bytes out = Head("Kestrel", 0x3F400000, {1, 1, 0}, {24090u, 14600u, 20000u, 1u, 0u, 1u});
    U32(out, 32);
    const uint32_t best[] = {1125, 2340, 3055, 4120, 3780, 5210, 4460};
    for (uint32_t number = 1; number <= 26; ++number) {
        out.push_back(number <= 8 ? 0 : 1);
        U32(out, number <= 7 ? best[number - 1] : 0);
    }
    for (uint32_t zen = 1; zen <= 6; ++zen) {
        out.push_back(0);
        U32(out, zen == 1 ? 8200 : zen == 2 ? 6400 : 0);
    }
    out.push_back(1);                        // fullscreen
    const std::set<std::string> achieved = {AchievementMonsterFinger::Name, AchievementRainbow::Name,
                                            AchievementGlobalWarming::Name, AchievementTitanic::Name};
    std::vector<std::pair<std::string, uint32_t>> kinds;
#define QUILLO_SEED_KIND(K) kinds.emplace_back(K::Name, K{}.GetDataTag());
    QUILLO_ACHIEVEMENT_KINDS(QUILLO_SEED_KIND)
#undef QUILLO_SEED_KIND
    U32(out, static_cast<uint32_t>(kinds.size()));
    for (const auto& [name, tag] : kinds) {
        Text(out, name);
        out.push_back(achieved.count(name) ? 1 : 0);
        U32(out, tag);
    }
    return out;
}

// Where the text stands in the bytes (the first place).
size_t Find(const Bytes& bytes, const std::string& text)
{
    for (size_t at = 0; at + text.size() <= bytes.size(); ++at)
        if (std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at)))
            return at;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const Bytes full = Profile("Ann", 4, 0, 500);
    const Bytes real = RealProfile();
    const std::vector<std::pair<std::string, Bytes>> seeds = {
        {"new", Profile("Player", 0, 0, 0)},
        {"progress", full},
        {"more_levels", Profile("Bob", 9, 1, 10)},
        {"after_name", Bytes(full.begin(), full.begin() + 13)},
        {"inside_levels", Bytes(full.begin(), full.end() - 8)},
        {"settings", Bytes{1, 0, 0, 0}},
        {"settings_with_file", Bytes{1, 0, 0, 0, 2, 0, 0, 0}},
        {"name_control", [&] { Bytes b = full; b[10] = 0x01; return b; }()},
        {"locked_byte", [&] { Bytes b = full; b[61] = 2; return b; }()},
        {"achievements", WithAchievements(full)},
        {"inside_achievements", [&] { Bytes b = WithAchievements(full); b.resize(b.size() - 6); return b; }()},
        {"real", real},
        {"real_inside_achievements", Bytes(real.begin(), real.end() - 40)},
        {"real_achievement_letter", [&] { Bytes b = real; b[Find(b, "Rainbow") + 2] = 'j'; return b; }()},
        // Level 5's locked byte: the level has a best score.
        {"real_reached_lock", [&] { Bytes b = real; b[Find(b, "Kestrel") + 7 + 48 + 4 * 5] = 1; return b; }()},
    };
    for (const auto& [name, bytes] : seeds) {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return 0;
}
