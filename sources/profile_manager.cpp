#include "sources/profile_manager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "sources/shell_files.h"
#include "sources/sound_manager.h"
#include "vadu/filesystem.h"

namespace {

ProfileManager* instance = nullptr;
ProfileManager::UnsavedNotice unsavedNotice;
bool unsavedTold = false;

std::string Native(const vadu::filesystem::String& path)
{
    return std::string(path.c_str(), path.size());
}

// Renames a damaged file out of the way and says so in one log line, with what the game uses
// instead.
bool SetAside(const vadu::filesystem::String& path, const vadu::String& why, const char* instead)
{
    std::string error;
    const std::string kept = platform::set_file_aside(Native(path), ".damaged", &error);
    if (kept.empty()) {
        LogLine("Damaged file \"" + path.get_text() + "\" (" + why + ") could not be set aside: " + error.c_str());
        return false;
    }
    LogLine("Damaged file \"" + path.get_text() + "\" (" + why + ") was set aside as \"" + kept.c_str() + "\"; " +
            instead);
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
    LogLine(vadu::String("Per-user folder not made: ") + error.c_str());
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
        LogLine("Profile file \"" + GetProfileFilePath(index).get_text() +
                "\" is missing; the profiles after it move down a place");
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
            LogLine("Profile file \"" + path.get_text() + "\" skipped: it cannot be read (" + std::strerror(error) +
                    "); it is left as it is");
            held.push_back({index, std::strerror(error)});
            return Found::unreadable;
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
        // A damaged profile is kept aside and a sound one takes the slot on disk at once, so
        // that the files after it still load next time: what was read before the damage
        // when the name was, else a new profile.
        const bool fresh = result == PlayerProfile::ReadResult::Damaged;
        if (fresh)
            profile = std::make_unique<PlayerProfile>(index);
        if (SetAside(path, why,
                     fresh ? "a new profile takes its place" : "what was read before the damage takes its place"))
            profile->SaveToFile();
    }
    profiles.push_back(std::move(profile));
    return Found::loaded;
}

void ProfileManager::LoadSettings()
{
    int32_t index = 0;
    const vadu::filesystem::String path = Settings::GetFilePath();
    vadu::filesystem::File file;
    if (file.open(path, vadu::filesystem::File::read_mode)) {
        uint8_t bytes[4];
        if (file.read(bytes, 4) == 4) {
            index = static_cast<int32_t>(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                                         uint32_t(bytes[3]) << 24);
        } else {
            file.close();
            SetAside(path, "shorter than 4 bytes", "the first player is the current one");
        }
    }
    // The index names the current player's file. A file named that holds nobody means a
    // renumbering stopped after naming the player's new file and before moving it there:
    // the player is then the first one after it. An index past every file (or -1) still
    // needs a current player: the window placement and display settings read one.
    current = profiles.front().get();
    for (const std::unique_ptr<PlayerProfile>& profile : profiles) {
        if (FileIndexOf(*profile) >= index) {
            current = profile.get();
            break;
        }
    }
}

bool ProfileManager::WriteSettings(int fileIndex)
{
    const uint32_t index = static_cast<uint32_t>(fileIndex);
    const uint8_t bytes[4] = {uint8_t(index), uint8_t(index >> 8), uint8_t(index >> 16), uint8_t(index >> 24)};
    std::string error;
    if (platform::write_file_atomically(Native(Settings::GetFilePath()), bytes, sizeof(bytes), &error))
        return true;
    ReportUnsaved(vadu::String("Settings not saved: ") + error.c_str());
    return false;
}

bool ProfileManager::Save()
{
    if (!current)
        return WriteSettings(-1);
    SoundManager* sound = SoundManager::Instance();
    current->soundOn = sound->soundOn;
    current->musicOn = sound->musicOn;
    // The profile first, and the settings only once it is written: they must never name a
    // profile that is not on disk.
    return current->SaveToFile() && WriteSettings(FileIndexOf(*current));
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
            reason += ", \"" + GetProfileFilePath(file.fileIndex).get_text() + "\" cannot be read (" +
                      file.reason.c_str() + ")";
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
    // Its file goes first: from then on the files after it only close a gap.
    std::string error;
    const bool deleted = platform::delete_file_durably(Native(profiles[index]->filePath), &error);
    if (!error.empty())
        ReportUnsaved(vadu::String("Profile file not deleted: ") + error.c_str());
    if (!deleted)
        return;
    const bool wasCurrent = profiles[index].get() == current;
    profiles.erase(profiles.begin() + index);
    if (wasCurrent)
        current = profiles.front().get();
    PlaceFiles();
}

void ProfileManager::PlaceFiles()
{
    int slot = 0;
    for (const std::unique_ptr<PlayerProfile>& profile : profiles) {
        while (IsHeld(slot))
            ++slot;
        const int target = slot++;
        const vadu::filesystem::String path = GetProfileFilePath(target);
        if (profile->filePath == path)
            continue;
        // The settings name the current player's new file before it moves: until it does,
        // the next start finds it as the first player after that file, which is free.
        if (profile.get() == current && !WriteSettings(target))
            return;
        std::string error;
        if (platform::move_file_durably(Native(profile->filePath), Native(path), &error))
            profile->filePath = path;
        if (!error.empty()) {
            ReportUnsaved(vadu::String("Profile file not moved: ") + error.c_str());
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
    LogLine(reason);
    if (unsavedTold || !unsavedNotice)
        return;
    unsavedTold = true;
    unsavedNotice(reason);
}
