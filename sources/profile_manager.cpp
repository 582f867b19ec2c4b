#include "sources/profile_manager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "sources/sound_manager.h"
#include "vadu/filesystem.h"
#include "vadu/log.h"

namespace {

ProfileManager* instance = nullptr;
// The settings file: the current player's place in the list, then the number of its
// profile file. The earlier game wrote the place alone, and so does this one when no
// player is current (-1).
constexpr size_t SettingsBytes = 8;
constexpr size_t EarlierSettingsBytes = 4;
ProfileManager::UnsavedNotice unsavedNotice;
bool unsavedTold = false;

std::string Native(const vadu::filesystem::String& path)
{
    return std::string(path.c_str(), path.size());
}

int32_t GetI32(const uint8_t* bytes)
{
    return static_cast<int32_t>(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                                uint32_t(bytes[3]) << 24);
}

void PutI32(uint8_t* bytes, int32_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(bits >> (8 * i));
}

// Renames a damaged file out of the way and says so in one log line, with what the game uses
// instead.
bool SetAside(const vadu::filesystem::String& path, const vadu::String& why, const char* instead)
{
    std::string error;
    const std::string kept = platform::set_file_aside(Native(path), ".damaged", &error);
    if (kept.empty()) {
        vadu::logs::write(vadu::logs::WithoutLog::standard_error, "Damaged file \"", path.get_text(), "\" (", why,
                          ") could not be set aside: ", error.c_str(), "\n");
        return false;
    }
    vadu::logs::write(vadu::logs::WithoutLog::standard_error, "Damaged file \"", path.get_text(), "\" (", why,
                      ") was set aside as \"", kept.c_str(), "\"; ", instead, "\n");
    return true;
}

// The index of the profile file the profile stands in; -1 for none.
int FileIndexOf(const PlayerProfile& profile)
{
    for (int index = 0; index < ProfileManager::MaxProfiles; ++index)
        if (profile.filePath == GetProfileFilePath(index))
            return index;
    return -1;
}

} // namespace

namespace Settings {

vadu::filesystem::String GetUserDataFolder()
{
    return vadu::filesystem::String(vadu::String("%local_appdata%/") + "/Kembra Entertainment/Quillo Tovra", false);
}

vadu::filesystem::String GetFilePath()
{
    return GetUserDataFolder() + "/settings.dat";
}

bool CreateUserDataFolder()
{
    // An existing folder is found whatever its case; a missing one is made, piece by
    // piece, with the spelling given, each piece durably.
    std::string error;
    if (platform::create_folders_durably(Native(GetUserDataFolder()), &error))
        return true;
    vadu::logs::write(vadu::logs::WithoutLog::standard_error, "Per-user folder not made: ", error.c_str(), "\n");
    return false;
}

} // namespace Settings

vadu::filesystem::String GetProfileFilePath(int index)
{
    return Settings::GetUserDataFolder() + vadu::format("/profile%d.dat", index);
}

ProfileManager* ProfileManager::Instance(bool create)
{
    if (!create) {
        delete instance;
        instance = nullptr;
        return nullptr;
    }
    if (!instance)
        instance = new ProfileManager();
    return instance;
}

ProfileManager::ProfileManager()
{
    // The file index each loaded profile was read from.
    std::vector<int> loadedFrom;
    for (int index = 0; index < MaxProfiles; ++index)
        if (LoadProfile(index) == Found::loaded)
            loadedFrom.push_back(index);
    if (profiles.empty())
        return;
    LoadSettings();
    // A missing file before one that loaded is a gap the later profiles close.
    bool moved = false;
    for (int index = 0; index < loadedFrom.back(); ++index) {
        if (IsHeld(index) || std::find(loadedFrom.begin(), loadedFrom.end(), index) != loadedFrom.end())
            continue;
        moved = true;
        vadu::logs::write(vadu::logs::WithoutLog::standard_error, "Profile file \"",
                          GetProfileFilePath(index).get_text(),
                          "\" is missing; the profiles after it move down a place\n");
    }
    if (moved)
        PlaceFiles();
}

ProfileManager::Found ProfileManager::LoadProfile(int index)
{
    const vadu::filesystem::String path = GetProfileFilePath(index);
    // The file is read whole, up to one byte past the largest a profile may be, and then
    // parsed in memory: field by field from the disk costs a seek or two per field.
    std::vector<uint8_t> bytes;
    {
        vadu::filesystem::File file;
        if (!file.open(path, vadu::filesystem::File::read_mode)) {
            const int error = errno;
            if (error == ENOENT || error == ENOTDIR)
                return Found::missing;
            vadu::logs::write(vadu::logs::WithoutLog::standard_error, "Profile file \"", path.get_text(),
                              "\" skipped: it cannot be read (", std::strerror(error), "); it is left as it is\n");
            held.push_back({index, std::string("cannot be read (") + std::strerror(error) + ")"});
            return Found::held;
        }
        uint8_t chunk[64 * 1024];
        while (bytes.size() <= PlayerProfile::MaxFileBytes) {
            const size_t wanted = std::min(sizeof(chunk), PlayerProfile::MaxFileBytes + size_t{1} - bytes.size());
            const uint32_t got = file.read(chunk, static_cast<uint32_t>(wanted));
            if (got == 0)
                break;
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
    }
    auto profile = std::make_unique<PlayerProfile>(index);
    vadu::String why;
    PlayerProfile::ReadResult result = PlayerProfile::ReadResult::Damaged;
    if (bytes.size() > PlayerProfile::MaxFileBytes) {
        why = vadu::format("larger than %u bytes", PlayerProfile::MaxFileBytes);
    } else {
        ProfileMemoryStream stream(std::move(bytes));
        result = profile->Read(stream, &why);
    }
    if (result != PlayerProfile::ReadResult::Intact) {
        // A damaged file is written over only once a copy of it is durable beside it; then
        // a sound profile takes its place at once, so that the files after it still load
        // next time: what was read (before the damage) when the name was, else a new one.
        // Without a copy its bytes are the only ones there are: the file is held as an
        // unreadable one is, and its player waits for a run that can copy it.
        std::string error;
        const std::string copy = platform::copy_file_aside(Native(path), ".damaged", &error);
        if (copy.empty()) {
            ReportUnsaved("Damaged profile file \"" + path.get_text() + "\" (" + why +
                          ") is left as it is and its player is not loaded: no copy of it could be made (" +
                          error.c_str() + ")");
            held.push_back({index, "is damaged and no copy of it could be made (" + error + ")"});
            return Found::held;
        }
        const char* instead = "what was read, the name mended, takes its place";
        if (result == PlayerProfile::ReadResult::PartlyDamaged)
            instead = "what was read before the damage takes its place";
        if (result == PlayerProfile::ReadResult::Damaged) {
            profile = std::make_unique<PlayerProfile>(index);
            instead = "a new profile takes its place";
        }
        vadu::logs::write(vadu::logs::WithoutLog::standard_error, "Damaged file \"", path.get_text(), "\" (", why,
                          ") was kept as \"", copy.c_str(), "\"; ", instead, "\n");
        profile->SaveToFile();
    }
    profiles.push_back(std::move(profile));
    return Found::loaded;
}

void ProfileManager::LoadSettings()
{
    // An index past every file (or -1, or no settings) still needs a current player: the
    // window placement and display settings read one.
    current = profiles.front().get();
    const vadu::filesystem::String path = Settings::GetFilePath();
    uint8_t bytes[SettingsBytes + 1];
    uint32_t size = 0;
    {
        vadu::filesystem::File file;
        if (!file.open(path, vadu::filesystem::File::read_mode))
            return;
        for (uint32_t got = 1; got > 0 && size < sizeof(bytes); size += got)
            got = file.read(bytes + size, static_cast<uint32_t>(sizeof(bytes) - size));
    }
    if (size == EarlierSettingsBytes) {
        // The earlier game's settings: the place in the list, which it filled in file
        // order, skipping the files it could not read, as this one does.
        const int32_t position = GetI32(bytes);
        if (position >= 0 && position < GetProfileCount())
            current = profiles[position].get();
        return;
    }
    if (size != SettingsBytes) {
        SetAside(path, vadu::format("%u bytes long instead of %u", size, unsigned(SettingsBytes)),
                 "the first player is the current one");
        return;
    }
    // The file's number names the current player; the place beside it is for the earlier
    // game. A file named that holds nobody means a renumbering stopped after naming the
    // player's new file and before moving it there: the player is then the first one
    // after it.
    const int32_t fileIndex = GetI32(bytes + EarlierSettingsBytes);
    for (const std::unique_ptr<PlayerProfile>& profile : profiles) {
        if (FileIndexOf(*profile) >= fileIndex) {
            current = profile.get();
            break;
        }
    }
}

bool ProfileManager::WriteSettings(int position, int fileIndex)
{
    uint8_t bytes[SettingsBytes];
    PutI32(bytes, position);
    PutI32(bytes + EarlierSettingsBytes, fileIndex);
    const size_t size = position < 0 ? EarlierSettingsBytes : SettingsBytes;
    std::string error;
    bool inPlace = false;
    if (platform::write_file_atomically(Native(Settings::GetFilePath()), bytes, size, &error, &inPlace))
        return true;
    ReportUnsaved(vadu::String(inPlace ? "Settings saved, but the folder could not be synced: " : "Settings not saved: ") +
                  error.c_str());
    return false;
}

bool ProfileManager::Save()
{
    if (!current)
        return WriteSettings(-1, -1);
    SoundManager* sound = SoundManager::Instance();
    current->soundOn = sound->soundOn;
    current->musicOn = sound->musicOn;
    // The profile first, and the settings only once it is written: they must never name a
    // profile that is not on disk.
    return current->SaveToFile() && WriteSettings(GetCurrentIndex(), FileIndexOf(*current));
}

bool ProfileManager::IsHeld(int fileIndex) const
{
    return std::any_of(held.begin(), held.end(), [&](const Held& file) { return file.fileIndex == fileIndex; });
}

int ProfileManager::CreateProfile(const vadu::String& name)
{
    if (GetProfileCount() >= MaxProfiles)
        return -1;
    // The lowest file that no profile uses and no unread file holds.
    int slot = 0;
    const auto used = [&](int fileIndex) {
        return IsHeld(fileIndex) ||
               std::any_of(profiles.begin(), profiles.end(), [&](const std::unique_ptr<PlayerProfile>& profile) {
                   return FileIndexOf(*profile) == fileIndex;
               });
    };
    while (slot < MaxProfiles && used(slot))
        ++slot;
    if (slot == MaxProfiles) {
        vadu::String reason = vadu::String("Player \"") + name + "\" not made: no profile file is free";
        for (const Held& file : held)
            reason += ", \"" + GetProfileFilePath(file.fileIndex).get_text() + "\" " + file.reason.c_str();
        ReportUnsaved(reason);
        return -1;
    }
    // In the list where its file stands (past the others but for a gap left by a move that
    // failed), as the next start, which reads the files in order, will list it.
    const auto at = std::find_if(profiles.begin(), profiles.end(), [&](const std::unique_ptr<PlayerProfile>& profile) {
        return FileIndexOf(*profile) > slot;
    });
    const int index = static_cast<int>(at - profiles.begin());
    auto profile = std::make_unique<PlayerProfile>(slot);
    profile->name = name;
    current = profile.get();
    profiles.insert(at, std::move(profile));
    Save();
    return index;
}

void ProfileManager::DeleteProfile(int index)
{
    const int count = GetProfileCount();
    if (count < 2 || index < 0 || index >= count)
        return;
    const bool wasCurrent = profiles[index].get() == current;
    // The player current once it is gone (the first one left when it was the current one)
    // is named by the settings before anything moves: at its place after the deletion and
    // by the file it stands in now (a move of that file names the new one first). A kill
    // from here on starts the next run with the player the list shows; without that the
    // settings would name the deleted player's file until the next save.
    PlayerProfile* after = wasCurrent ? profiles[index == 0 ? 1 : 0].get() : current;
    if (after) {
        const auto at = std::find_if(profiles.begin(), profiles.end(),
                                     [&](const std::unique_ptr<PlayerProfile>& profile) { return profile.get() == after; });
        const int position = static_cast<int>(at - profiles.begin());
        if (!WriteSettings(position > index ? position - 1 : position, FileIndexOf(*after)) && wasCurrent) {
            vadu::logs::write(vadu::logs::WithoutLog::standard_error, "Player \"", profiles[index]->name,
                              "\" not deleted: the settings cannot name the next one\n");
            return;
        }
    }
    // Its file goes first: from then on the files after it only close a gap.
    std::string error;
    if (!platform::delete_file_durably(Native(profiles[index]->filePath), &error)) {
        ReportUnsaved(vadu::String("Profile file not deleted: ") + error.c_str());
        // The player stays, the current one with it: the settings say so again.
        if (current)
            WriteSettings(GetCurrentIndex(), FileIndexOf(*current));
        return;
    }
    if (!error.empty())
        ReportUnsaved(vadu::String("Profile file deleted, but the folder could not be synced: ") + error.c_str());
    profiles.erase(profiles.begin() + index);
    current = after;
    PlaceFiles();
}

void ProfileManager::PlaceFiles()
{
    int slot = 0;
    for (size_t position = 0; position < profiles.size(); ++position) {
        PlayerProfile& profile = *profiles[position];
        while (IsHeld(slot))
            ++slot;
        const int target = slot++;
        const vadu::filesystem::String path = GetProfileFilePath(target);
        if (profile.filePath == path)
            continue;
        // The settings name the current player's new file before it moves: until it does,
        // the next start finds it as the first player after that file, which is free. Its
        // place in the list is the same before and after.
        if (&profile == current && !WriteSettings(static_cast<int>(position), target))
            return;
        std::string error;
        if (!platform::move_file_durably(Native(profile.filePath), Native(path), &error)) {
            ReportUnsaved(vadu::String("Profile file not moved: ") + error.c_str());
            return;
        }
        profile.filePath = path;
        if (!error.empty()) {
            ReportUnsaved(vadu::String("Profile file moved, but the folder could not be synced: ") + error.c_str());
            return;
        }
    }
}

bool ProfileManager::HasName(const vadu::String& name) const
{
    return std::any_of(profiles.begin(), profiles.end(),
                       [&](const std::unique_ptr<PlayerProfile>& profile) { return profile->name == name; });
}

void ProfileManager::ApplySoundSettings()
{
    if (profiles.empty() || !current)
        return;
    SoundManager* sound = SoundManager::Instance();
    sound->soundVolume = current->soundVolume;
    sound->soundOn = current->soundOn;
    sound->musicOn = current->musicOn;
    sound->set_volume(sound->musicOn && sound->pauseCount == 0 ? sound->musicVolume : 0.0);
}

PlayerProfile* ProfileManager::GetProfile(int index) const
{
    return index >= 0 && index < GetProfileCount() ? profiles[index].get() : nullptr;
}

int ProfileManager::GetCurrentIndex() const
{
    for (int position = 0; position < GetProfileCount(); ++position)
        if (profiles[position].get() == current)
            return position;
    return -1;
}

void ProfileManager::SetCurrent(int index)
{
    current = GetProfile(index);
}

void ProfileManager::SetUnsavedNotice(UnsavedNotice notice)
{
    unsavedNotice = std::move(notice);
    unsavedTold = false;
}

void ProfileManager::ReportUnsaved(const vadu::String& reason)
{
    vadu::logs::write(vadu::logs::WithoutLog::standard_error, reason, "\n");
    if (unsavedTold || !unsavedNotice)
        return;
    unsavedTold = true;
    unsavedNotice(reason);
}
