#pragma once

// One player's progress and options, stored in "profile<N>.dat" in the per-user folder.

#include <cstdint>
#include <string>

#include "sources/achievements.h"
#include "sources/level_manager.h"
#include "sources/profile_stream.h"
#include "vadu/path.h"
#include "vadu/string.h"

class PlayerProfile {
public:
    // A new profile's values; the levels fresh from the level list (which must load).
    PlayerProfile();
    // A new profile whose file is the one of that index.
    explicit PlayerProfile(int fileIndex);
    // Copies every stored field through a memory stream, and the file path.
    PlayerProfile(const PlayerProfile& other);
    PlayerProfile& operator=(const PlayerProfile& other);

    // A profile file larger than this is damaged: a real one holds a few kilobytes.
    static constexpr uint32_t MaxFileBytes = 1u << 20;
    // A level entry in the file: the locked byte, then the best score.
    static constexpr uint32_t LevelEntryBytes = 5;
    // The longest name the game writes: eight typed characters, one byte each.
    static constexpr uint32_t MaxNameBytes = 8;
    // A new profile's name and volumes.
    static constexpr const char* DefaultName = "Player";
    static constexpr float DefaultVolume = 1.0f;

    enum class ReadResult {
        Intact,
        // Damage found, but every value the file held is kept: a count that read the fields after
        // it out of step where a single other one, of those the game writes, reads every field as
        // the game writes it and ends where the file does (the count taken instead); a level's lock
        // that no game writes on a level open from the start, or a lock on a level the file's wins
        // opened (at each first win the game opens the first locked level after the won one, so
        // while a level stays locked the open levels past those open from the start are as many as
        // the won ones), where no way the game could have written the file needs fewer flipped bits
        // and, of those that need as many, none opens fewer levels: the level opens; a best score
        // with its sign bit set, which the game never writes (read without it); a value no game
        // writes in a level entry beyond the list (dropped all the same); an achievement entry
        // whose name or tag alone is damaged (the entries after it read in step), read as the kind
        // its name or its place says, or dropped when it was not achieved or no kind could have
        // stood in its place; an achievement name's length that reads no kind's name where one
        // kind's name stands there and reads the entries after it in step (read as that kind), or
        // an entry count short of the entries that read in step to the end of the file (every one
        // read); what stops the reading once every achievement kind was read whole (an entry past
        // them, bytes after the last field).
        Mended,
        // As Mended, and a control character in a name of a length the game writes (the
        // game writes none: names are typed letters and digits) read as '?': the player
        // sees a name they never typed.
        Renamed,
        // A value no game writes in a field of a fixed size (a flag other than 0 or 1, a
        // cursor type the game has not, a volume out of 0..1 or not a number, a negative
        // total, count or points, a locked byte other than 0 or 1 on a level the file does
        // not show reached, an achieved byte other than 0 or 1), a Standard level's best
        // score or lock against the way the game opens levels, read as the game could have
        // written the file with the fewest flipped bits (a best score on a level the file
        // keeps locked, or one that would make more won levels than the open levels show; a
        // level open past those the wins open; open levels that show more wins than the
        // file holds best scores, which stay open, a best score being lost), or an achieved
        // entry of a damaged name that no single kind's place explains, where some kind
        // could have stood in its place: that field alone takes a new profile's value (a
        // level's lock the list's, a best score 0, an achievement not achieved; for each
        // lost best score, a level without one is named the won level that lost it and takes
        // a best score of 1), and the reading goes on in step, so every other field stands.
        Reset,
        // Damage after the name that the reading cannot step past (the file cut short, a
        // count past its end, a damaged achievement entry the entries after it do not read
        // past, bytes after the last field before every achievement kind was read): every
        // field read before it stands, the ones after it hold a new profile's values. When
        // the level count is not the list's, the damage may come from it: the level
        // entries and all after them hold a new profile's values.
        PartlyDamaged,
        // Damage in the version or the name, or a sign that their counts were read wrong
        // (a control character in a version or name longer than the game writes, a name
        // followed by a game-complete flag no game writes, or a name holding a control
        // character, when the file cannot be read in step to its end): the profile holds
        // a new profile's values.
        Damaged,
    };

    // The file format, field by field.
    void Write(ProfileStream& stream) const;
    // Reads what is left of the stream, field by field, checking each against what the
    // game writes; *why (when given) says what was damaged or mended. A file of the
    // version written here must hold every field and nothing after them; a file of another
    // version may end between fields. Every stored field takes what was read or, when the
    // file does not reach it or it was damaged, a new profile's value (a level's record
    // the list's).
    ReadResult Read(ProfileStream& stream, vadu::String* why = nullptr);
    // Writes the whole profile to filePath in one crash-safe replace. False when it is not
    // durably written, with the reason in *error and in *inPlace (when given) whether the
    // new bytes stand in the file all the same (only its folder could not be synced).
    bool SaveToFile(std::string* error = nullptr, bool* inPlace = nullptr) const;
    void SetFileIndex(int index);
    // Zen bought, or a Standard total at the balance's "ZenPrice".
    bool IsZenUnlocked() const;

    vadu::String name = DefaultName;
    vadu::filesystem::String filePath;
    int32_t totalScoreStandard = 0;
    int32_t totalScoreZen = 0;
    int32_t points = 0;
    int32_t manaDangerHints = 0;
    int32_t extraCounter = 0;
    int32_t bombHintShown = 0;
    uint8_t extraFlag1 = 0;
    uint8_t extraFlag2 = 0;
    uint8_t extraFlag3 = 0;
    int32_t extraValue = 0;
    uint8_t zenUnlocked = 0;
    uint8_t gameCompleteShown = 0;
    uint8_t soundOn = 1;
    uint8_t musicOn = 1;
    float musicVolume = DefaultVolume;
    float soundVolume = DefaultVolume;
    uint8_t fullscreen = 1;
    uint8_t cursorType = 0;
    LevelManager levels;
    // Saved last in the file.
    AchievementCollection achievements;
};
