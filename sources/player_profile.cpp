#include "sources/player_profile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/atomic_file.h"
#include "sources/gameplay/balance.h"
#include "sources/profile_manager.h"
#include "sources/shell_files.h"

namespace {

const char* const Version = "v3";

// A text whose count fits in what is left; false (with the reason) otherwise.
bool ReadCountedString(ProfileStream& stream, std::string& text, const char* what, vadu::String* why)
{
    uint32_t count = 0;
    if (!stream.ReadU32(count)) {
        if (why)
            *why = vadu::String("the file ends before the ") + what;
        return false;
    }
    if (count > stream.left()) {
        if (why)
            *why = vadu::format("the %s's length %u runs past the end of the file", what, count);
        return false;
    }
    text.assign(count, '\0');
    if (count > 0)
        stream.read(text.data(), count);
    return true;
}

bool IsControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool HoldsControl(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), IsControl);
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
    // The game writes no control character in the version or the name. One in a text of a
    // length the game writes is a damaged byte; one in a text longer than that says the
    // count was changed and the bytes after it, other fields, were read as text.
    std::string version;
    if (!ReadCountedString(stream, version, "version", why))
        return ReadResult::Damaged;
    if (version.size() != std::strlen(Version) && HoldsControl(version)) {
        if (why)
            *why = vadu::format("the version's length %u takes in a control character", unsigned(version.size()));
        return ReadResult::Damaged;
    }
    std::string text;
    if (!ReadCountedString(stream, text, "name", why))
        return ReadResult::Damaged;
    const bool mended = HoldsControl(text);
    if (mended) {
        if (text.size() > MaxNameBytes) {
            if (why)
                *why = vadu::format("the name's length %u takes in a control character", unsigned(text.size()));
            return ReadResult::Damaged;
        }
        std::replace_if(text.begin(), text.end(), IsControl, '?');
    }
    name = vadu::String(text.data(), text.data() + text.size());

    // Damage found after a mended name makes its count the likelier fault than one of its
    // bytes: the fields were then read out of step, and none of them can be trusted.
    const auto damagedAfterName = [&] { return mended ? ReadResult::Damaged : ReadResult::PartlyDamaged; };
    const auto damage = [&](const vadu::String& reason) {
        if (why)
            *why = reason;
        return damagedAfterName();
    };
    // The version this game writes promises every field, so a file of it that ends early
    // was cut short: what it holds stands, and the file is damaged. A file of another
    // version may simply be shorter; its missing fields keep their values.
    const bool whole = version == Version;
    const auto endsBefore = [&](const char* what) {
        if (!whole)
            return mended ? ReadResult::Mended : ReadResult::Intact;
        return damage(vadu::String("the file ends before the ") + what);
    };

    const bool options = stream.ReadU8(gameCompleteShown) && stream.ReadF32(soundVolume) &&
                         stream.ReadF32(musicVolume) && stream.ReadU8(cursorType) && stream.ReadU8(soundOn) &&
                         stream.ReadU8(musicOn) && stream.ReadI32(totalScoreStandard) &&
                         stream.ReadI32(totalScoreZen);
    // A volume that is not a number would silence the game, and one out of range would be
    // handed to the sound as it is; neither is saved again as it was.
    soundVolume = std::isfinite(soundVolume) ? std::clamp(soundVolume, 0.0f, 1.0f) : DefaultVolume;
    musicVolume = std::isfinite(musicVolume) ? std::clamp(musicVolume, 0.0f, 1.0f) : DefaultVolume;
    int32_t storedPoints = 0;
    if (!options || !stream.ReadI32(storedPoints))
        return endsBefore("end of the options and scores");
    // Points are bought and spent down to 0, never below.
    if (storedPoints < 0)
        return damage(vadu::format("the points are %d", storedPoints));
    points = storedPoints;
    const bool rest = stream.ReadI32(manaDangerHints) && stream.ReadI32(extraCounter) &&
                      stream.ReadI32(bombHintShown) && stream.ReadU8(zenUnlocked) && stream.ReadU8(extraFlag1) &&
                      stream.ReadU8(extraFlag2) && stream.ReadU8(extraFlag3) && stream.ReadI32(extraValue);
    if (!rest)
        return endsBefore("end of the options and scores");

    uint32_t count = 0;
    if (!stream.ReadU32(count))
        return endsBefore("level progress");
    // The entries that lie wholly in the file are read even when the count runs past its
    // end: a file cut short inside the levels keeps the levels before the cut.
    const uint32_t present = std::min(count, stream.left() / LevelEntryBytes);
    for (uint32_t i = 0; i < present; ++i) {
        uint8_t locked = 0;
        int32_t best = 0;
        stream.ReadU8(locked);
        stream.ReadI32(best);
        // A level is locked or open, and its best score starts at 0 and only rises.
        if (locked > 1 || best < 0)
            return damage(vadu::format("level entry %u of %u holds the locked byte %u and the best score %d", i + 1,
                                       count, locked, best));
        // Entries beyond the list are read and dropped, keeping the stream in step.
        if (i < levels.levels.size()) {
            levels.levels[i].locked = locked;
            levels.levels[i].bestScore = best;
        }
    }
    if (present < count)
        return damage(vadu::format("the level count %u runs past the end of the file", count));
    if (!stream.ReadU8(fullscreen))
        return endsBefore("fullscreen option");
    // The block is the last item: what came before it stands, and so do the achievements
    // read before the damage.
    if (!achievements.Read(stream, why, whole))
        return damagedAfterName();
    // Nothing follows the achievements in a file of this version: bytes that do were read
    // out of step (a count or a length changed), so the fields may not be what was saved.
    if (whole && stream.left() > 0)
        return damage(vadu::format("%u bytes follow the achievements", stream.left()));
    if (mended) {
        if (why)
            *why = "the name holds a control character, read as '?'";
        return ReadResult::Mended;
    }
    return ReadResult::Intact;
}

bool PlayerProfile::SaveToFile() const
{
    ProfileMemoryStream stream;
    Write(stream);
    std::string error;
    bool inPlace = false;
    const std::string path(filePath.c_str(), filePath.size());
    if (platform::write_file_atomically(path, stream.bytes().data(), stream.bytes().size(), &error, &inPlace))
        return true;
    ProfileManager::ReportUnsaved(
        vadu::String(inPlace ? "Profile saved, but the folder could not be synced: " : "Profile not saved: ") +
            error.c_str(),
        inPlace ? ProfileManager::Unsaved::notSynced : ProfileManager::Unsaved::notSaved);
    return false;
}

void PlayerProfile::SetFileIndex(int index)
{
    filePath = GetProfileFilePath(index);
}

bool PlayerProfile::IsZenUnlocked() const
{
    return zenUnlocked != 0 || totalScoreStandard >= gameplay::Balance::Instance().ZenPrice;
}
