#include "sources/profile_manager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/dialog.h"
#include "platform/files.h"
#include "sources/profile_names.h"
#include "sources/sound_manager.h"
#include "vadu/filesystem.h"
#include "vadu/log.h"

namespace {

ProfileManager* instance = nullptr;
// The settings file: the current player's place in the list, then the number of its
// profile file. The earlier game wrote the place alone, and so does this one when no
// player is current (-1); the version before this one wrote the number of the file alone.
constexpr size_t SettingsBytes = 8;
constexpr size_t PositionBytes = 4;
ProfileManager::TroubleNotice troubleNotice;
// The kinds of trouble the player was told of this run.
std::vector<ProfileManager::Trouble> troubleTold;

std::string Native(const vadu::filesystem::String& path)
{
    return std::string(path.c_str(), path.size());
}

// A file as the disk spells it, for what the player and the log read: the engine expands
// the per-user folder lower-cased, while the disk keeps the capitals its path has.
vadu::String OnDisk(const vadu::filesystem::String& path)
{
    return platform::resolve_path(Native(path)).c_str();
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
    const vadu::String file = OnDisk(path);
    const std::string kept = platform::set_file_aside(Native(path), ".damaged", &error);
    if (kept.empty()) {
        vadu::logs::write(vadu::logs::WithoutLog::standard_error, "Damaged file \"", file, "\" (", why,
                          ") could not be set aside: ", error.c_str(), "\n");
        return false;
    }
    vadu::logs::write(vadu::logs::WithoutLog::standard_error, "Damaged file \"", file, "\" (", why,
                      ") was set aside as \"", kept.c_str(), "\"; ", instead, error.empty() ? "" : "; but ",
                      error.c_str(), "\n");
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

// What takes the place of a damaged file that reads so, and whether the player is told of
// it: they are when it holds less than the file, or shows a name they never typed.
struct Replacement {
    const char* words;
    bool told;
};

Replacement ReplacementOf(PlayerProfile::ReadResult result)
{
    using ReadResult = PlayerProfile::ReadResult;
    switch (result) {
    // Never asked: an intact file stays as it is.
    case ReadResult::Intact: return {"", false};
    case ReadResult::Mended: return {"what was read, mended, takes its place", false};
    case ReadResult::Renamed:
        return {"what was read takes its place, with '?' for each damaged letter of the name", true};
    case ReadResult::Reset: return {"what was read, with the damaged values reset, takes its place", true};
    case ReadResult::PartlyDamaged: return {"what was read before the damage takes its place", true};
    case ReadResult::Damaged: return {"a new profile takes its place", true};
    }
    return {"a new profile takes its place", true};
}

// The lines a message box shows the text (UTF-8) in, laid out as it lays it out.
int BoxLines(const vadu::String& text)
{
    const std::string laid_out = platform::wrap_text(std::string_view(text.c_str(), text.size()), platform::box_columns);
    return 1 + static_cast<int>(std::count(laid_out.begin(), laid_out.end(), '\n'));
}

// A file's name in its folder.
const char* NameInFolder(const vadu::String& file)
{
    const char* slash = std::strrchr(file.c_str(), '/');
    return slash ? slash + 1 : file.c_str();
}

// The folder a file lies in.
vadu::String FolderOf(const vadu::String& file)
{
    const char* slash = std::strrchr(file.c_str(), '/');
    return slash ? vadu::String(std::string(file.c_str(), slash).c_str()) : vadu::String(".");
}

// The files from `first` on, by their names in the folder ("a", "b" and "c"), or, unless
// `named`, how many they are.
vadu::String FilesLeft(const std::vector<ProfileManager::ToldFile>& files, size_t first, bool named)
{
    if (!named)
        return vadu::format("%u%s profile files", unsigned(files.size() - first), first > 0 ? " more" : "");
    vadu::String text;
    for (size_t i = first; i < files.size(); ++i)
        text += vadu::String(i == first ? "\"" : i + 1 == files.size() ? " and \"" : ", \"") +
                NameInFolder(files[i].file) + "\"";
    return text;
}

// A box's text telling of files: `head`, then the files' paragraphs in their order,
// `between` two of them, while a box shows the whole within its lines. Past that, the
// most first paragraphs that leave room for `rest` (shown, named), which tells of the
// files left out, named or, when no number of paragraphs leaves room for their names,
// counted (FilesLeft).
template <class Rest>
vadu::String FitFiles(const vadu::String& head, const std::vector<ProfileManager::ToldFile>& files,
                      const char* between, Rest rest)
{
    // The first `shown` paragraphs, then the one that follows them.
    const auto compose = [&](size_t shown, const vadu::String& last) {
        vadu::String text = head;
        for (size_t i = 0; i < shown; ++i)
            text += (text.empty() ? "" : between) + files[i].paragraph;
        if (!last.empty())
            text += (text.empty() ? "" : between) + last;
        return text;
    };
    const vadu::String whole = compose(files.size(), "");
    if (BoxLines(whole) <= platform::box_lines)
        return whole;
    // The most paragraphs that fit without the rest.
    size_t most = 0;
    while (most < files.size() && BoxLines(compose(most + 1, "")) <= platform::box_lines)
        ++most;
    for (const bool named : {true, false}) {
        for (size_t shown = most + 1; shown-- > 0;) {
            const vadu::String text = compose(shown, rest(shown, named));
            if (BoxLines(text) <= platform::box_lines)
                return text;
        }
    }
    // Only a box of a line or two has no room for the number alone: the box cuts it.
    return compose(0, rest(0, false));
}

} // namespace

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
    std::vector<ToldFile> told;
    for (int index = 0; index < MaxProfiles; ++index)
        if (LoadProfile(index, told) == Found::loaded)
            loadedFrom.push_back(index);
    // One notice for the whole loading, a paragraph for each file: a player hears of every
    // file, not of the first.
    if (!told.empty())
        Tell(Trouble::loading, LoadingNotice(told));
    // The settings are read also when every file there is held: they may name one of them.
    if (profiles.empty() && held.empty())
        return;
    LoadSettings();
    // A missing file before one that loaded is a gap the later profiles close.
    bool moved = false;
    for (int index = 0; index < (loadedFrom.empty() ? 0 : loadedFrom.back()); ++index) {
        if (IsHeld(index) || std::find(loadedFrom.begin(), loadedFrom.end(), index) != loadedFrom.end())
            continue;
        moved = true;
        vadu::logs::write(vadu::logs::WithoutLog::standard_error, "Profile file \"", OnDisk(GetProfileFilePath(index)),
                          "\" is missing; the profiles after it move down a place\n");
    }
    if (moved)
        PlaceFiles();
}

ProfileManager::Found ProfileManager::LoadProfile(int index, std::vector<ToldFile>& told)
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
            const std::string reason = std::string("cannot be read (") + std::strerror(error) + ")";
            return NotLoaded(index, vadu::String(reason.c_str()) + " and is left as it is", reason, told);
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
        // next time: what was read, its damaged values reset or those after the damage a
        // new profile's, or a new profile. Without a copy its bytes are the only ones there
        // are: the file is held as an unreadable one is, and its player waits for a run
        // that can copy it.
        std::string error;
        const std::string copy = platform::copy_file_aside(Native(path), ".damaged", &error);
        if (copy.empty() || !error.empty()) {
            // A copy that stands whole but whose folder could not be synced is not durable
            // yet: the next run takes it as it is and syncs the folder again.
            const std::string copied = copy.empty() ? "no copy of it could be made (" + error + ")"
                                                    : "its copy \"" + copy + "\" stands whole but is not yet safe (" +
                                                          error + ")";
            return NotLoaded(index, "is damaged (" + why + ") and is left as it is: " + copied.c_str(),
                             "is damaged and " + copied, told);
        }
        const Replacement replacement = ReplacementOf(result);
        const vadu::String line = "Damaged file \"" + OnDisk(path) + "\" (" + why + ") was kept as \"" +
                                  copy.c_str() + "\"; " + replacement.words;
        vadu::logs::write(vadu::logs::WithoutLog::standard_error, line, "\n");
        if (replacement.told)
            told.push_back({OnDisk(path), line});
        SaveProfile(*profile);
    }
    profiles.push_back(std::move(profile));
    return Found::loaded;
}

ProfileManager::Found ProfileManager::NotLoaded(int index, const vadu::String& what, const std::string& reason,
                                                std::vector<ToldFile>& told)
{
    const vadu::String file = OnDisk(GetProfileFilePath(index));
    told.push_back({file, "Player not loaded: the profile file \"" + file + "\" " + what});
    vadu::logs::write(vadu::logs::WithoutLog::standard_error, told.back().paragraph, "\n");
    held.push_back({index, reason});
    return Found::held;
}

vadu::String ProfileManager::LoadingNotice(const std::vector<ToldFile>& files)
{
    // The files left out by their names, and where the player finds them and the copies of
    // the damaged ones (the log, which names each with what became of it, is seldom seen).
    return FitFiles("", files, "\n\n", [&](size_t shown, bool named) {
        return (shown > 0 ? "Also damaged or not loaded: " : "Damaged or not loaded: ") +
               FilesLeft(files, shown, named) + ", in the folder \"" + FolderOf(files[shown].file) +
               "\", where each one that was replaced is kept as it was, in a copy named \"<its name>.damaged\", or "
               "\".damaged.1\" and on where an earlier copy holds that name.";
    });
}

void ProfileManager::LoadSettings()
{
    // An index past every file (or -1, or no settings) still needs a current player: the
    // window placement and display settings read one.
    current = profiles.empty() ? nullptr : profiles.front().get();
    const vadu::filesystem::String path = Settings::GetFilePath();
    uint8_t bytes[SettingsBytes];
    uint32_t size = 0;
    {
        vadu::filesystem::File file;
        if (!file.open(path, vadu::filesystem::File::read_mode))
            return;
        for (uint32_t got = 1; got > 0 && size < sizeof(bytes); size += got)
            got = file.read(bytes + size, static_cast<uint32_t>(sizeof(bytes) - size));
    }
    if (size < PositionBytes) {
        SetAside(path, vadu::format("%u bytes long, too short for a place in the list", size),
                 "the first player is the current one");
        return;
    }
    // The first four bytes are the place in the list; the file's number after them, when
    // there, names the current player. A place past the end of the list can only be the
    // number of a file, as the version before this one wrote it alone.
    const int32_t position = GetI32(bytes);
    int32_t fileIndex = position;
    if (size >= SettingsBytes) {
        fileIndex = GetI32(bytes + PositionBytes);
    } else if (position >= 0 && position < GetProfileCount()) {
        // The earlier game's place, which it filled in file order, skipping the files it
        // could not read, as this one does.
        current = profiles[position].get();
        return;
    }
    if (fileIndex < 0)
        return;
    // A player whose file is held stays the one the settings name, so that a run that can
    // read the file opens it again.
    if (IsHeld(fileIndex)) {
        namedHeld = fileIndex;
        return;
    }
    // A file named that holds nobody means a renumbering stopped after naming the
    // player's new file and before moving it there: the player is then the first one
    // after it.
    for (const std::unique_ptr<PlayerProfile>& profile : profiles) {
        if (FileIndexOf(*profile) >= fileIndex) {
            current = profile.get();
            break;
        }
    }
}

ProfileManager::Written ProfileManager::WriteSettings(int position, int fileIndex, std::string& error)
{
    if (namedHeld >= 0) {
        // Its place once it loads: after every player in a file below its own.
        fileIndex = namedHeld;
        position = static_cast<int>(std::count_if(
            profiles.begin(), profiles.end(),
            [&](const std::unique_ptr<PlayerProfile>& profile) { return FileIndexOf(*profile) < fileIndex; }));
    }
    uint8_t bytes[SettingsBytes];
    PutI32(bytes, position);
    PutI32(bytes + PositionBytes, fileIndex);
    const size_t size = position < 0 ? PositionBytes : SettingsBytes;
    bool inPlace = false;
    if (platform::write_file_atomically(Native(Settings::GetFilePath()), bytes, size, &error, &inPlace))
        return Written::durably;
    return inPlace ? Written::inPlace : Written::no;
}

void ProfileManager::ReportSettings(Written written, const std::string& error)
{
    if (written == Written::inPlace)
        ReportTrouble(vadu::String("Settings saved, but the folder could not be synced: ") + error.c_str(),
                      Trouble::notSynced);
    else if (written == Written::no)
        ReportTrouble(vadu::String("Settings not saved: ") + error.c_str());
}

bool ProfileManager::SaveProfile(const PlayerProfile& profile)
{
    std::string error;
    bool inPlace = false;
    if (profile.SaveToFile(&error, &inPlace))
        return true;
    ReportTrouble(
        vadu::String(inPlace ? "Profile saved, but the folder could not be synced: " : "Profile not saved: ") +
            error.c_str(),
        inPlace ? Trouble::notSynced : Trouble::notSaved);
    return false;
}

bool ProfileManager::SaveSettings(int position, int fileIndex)
{
    std::string error;
    const Written written = WriteSettings(position, fileIndex, error);
    ReportSettings(written, error);
    return written == Written::durably;
}

bool ProfileManager::Save()
{
    if (!current)
        return SaveSettings(-1, -1);
    SoundManager* sound = SoundManager::Instance();
    current->soundOn = sound->soundOn;
    current->musicOn = sound->musicOn;
    // The profile first, and the settings only once it is written: they must never name a
    // profile that is not on disk.
    return SaveProfile(*current) && SaveSettings(GetCurrentIndex(), FileIndexOf(*current));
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
        // Each file holding a free one, and why, as far as a box holds them; the log has all.
        const vadu::String head =
            vadu::String("Player \"") + profile_names::ToUtf8(name) + "\" was not made: no profile file is free";
        std::vector<ToldFile> files;
        for (const Held& file : held) {
            const vadu::String path = OnDisk(GetProfileFilePath(file.fileIndex));
            files.push_back({path, "\"" + path + "\" " + file.reason.c_str()});
        }
        vadu::String reason = head;
        for (const ToldFile& file : files)
            reason += ", " + file.paragraph;
        vadu::logs::write(vadu::logs::WithoutLog::standard_error, reason, "\n");
        Tell(Trouble::refused, FitFiles(head, files, ", ", [&](size_t shown, bool named) {
                 return (shown > 0 ? "and also " : "") + FilesLeft(files, shown, named) + " in the folder \"" +
                        FolderOf(files[shown].file) + "\", each unreadable or damaged and left as it is";
             }));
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
    // Made, the player is the one chosen.
    current = profile.get();
    namedHeld = -1;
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
    const vadu::String notDeleted = "Player \"" + profile_names::ToUtf8(profiles[index]->name) + "\" was not deleted: ";
    // The player current once it is gone (the first one left when it was the current one)
    // is named by the settings before anything moves: at its place after the deletion and
    // by the file it stands in now (a move of that file names the new one first). A kill
    // from here on starts the next run with the player the list shows; without that the
    // settings would name the deleted player's file until the next save. Settings in place
    // whose folder could not be synced are enough: a power cut that undid them while the
    // deletion stood would leave them naming a file that holds nobody, and so open the
    // player after it; no player is lost.
    PlayerProfile* after = wasCurrent ? profiles[index == 0 ? 1 : 0].get() : current;
    if (after) {
        const auto at = std::find_if(profiles.begin(), profiles.end(),
                                     [&](const std::unique_ptr<PlayerProfile>& profile) { return profile.get() == after; });
        const int position = static_cast<int>(at - profiles.begin());
        std::string error;
        const Written written = WriteSettings(position > index ? position - 1 : position, FileIndexOf(*after), error);
        if (written == Written::no && wasCurrent) {
            ReportTrouble(notDeleted + "the settings naming the next player could not be saved (" + error.c_str() + ")",
                          Trouble::refused);
            return;
        }
        ReportSettings(written, error);
    }
    // Its file goes first: from then on the files after it only close a gap.
    std::string error;
    if (!platform::delete_file_durably(Native(profiles[index]->filePath), &error)) {
        ReportTrouble(notDeleted + error.c_str(), Trouble::refused);
        // The player stays, the current one with it: the settings say so again.
        if (current)
            SaveSettings(GetCurrentIndex(), FileIndexOf(*current));
        return;
    }
    if (!error.empty())
        ReportTrouble(vadu::String("Profile file deleted, but the folder could not be synced: ") + error.c_str(),
                      Trouble::notSynced);
    profiles.erase(profiles.begin() + index);
    current = after;
    PlaceFiles();
}

void ProfileManager::PlaceFiles()
{
    int slot = 0;
    // The first file from `from` on that is not held, `from` moved past it: where the next
    // profile in the list belongs.
    const auto targetOf = [&](int& from) {
        while (IsHeld(from))
            ++from;
        return from++;
    };
    // Says so when, from that position on, files still wait to move (the first one's file
    // given).
    const auto stopped = [&](size_t from, int next) {
        for (; from < profiles.size(); ++from) {
            if (profiles[from]->filePath != GetProfileFilePath(targetOf(next))) {
                vadu::logs::write(vadu::logs::WithoutLog::standard_error,
                                  "The profile files not moved yet move down at the next start\n");
                return;
            }
        }
    };
    for (size_t position = 0; position < profiles.size(); ++position) {
        PlayerProfile& profile = *profiles[position];
        const int target = targetOf(slot);
        const vadu::filesystem::String path = GetProfileFilePath(target);
        if (profile.filePath == path)
            continue;
        // The settings name the current player's new file before it moves: until it does,
        // the next start finds it as the first player after that file, which is free. Its
        // place in the list is the same before and after.
        if (&profile == current && !SaveSettings(static_cast<int>(position), target))
            return stopped(position, target);
        std::string error;
        if (!platform::move_file_durably(Native(profile.filePath), Native(path), &error)) {
            ReportTrouble(vadu::String("Profile file not moved: ") + error.c_str(), Trouble::notDone);
            return stopped(position, target);
        }
        profile.filePath = path;
        // A rename is durable only once its folder is synced, and without that the disk
        // keeps no promise of order: the next move, onto the name this one left, could
        // outlast this one at a power cut and land on its player. So the files after it
        // wait for a start whose folder syncs, as they do after settings whose folder could
        // not be synced (above).
        if (!error.empty()) {
            ReportTrouble(vadu::String("Profile file moved, but the folder could not be synced: ") + error.c_str(),
                          Trouble::notSynced);
            return stopped(position + 1, slot);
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
    // The player chose: a held player the settings named at start-up is named no more.
    namedHeld = -1;
}

void ProfileManager::SetTroubleNotice(TroubleNotice notice)
{
    troubleNotice = std::move(notice);
    troubleTold.clear();
}

void ProfileManager::Tell(Trouble what, const vadu::String& reason)
{
    if (!troubleNotice || std::find(troubleTold.begin(), troubleTold.end(), what) != troubleTold.end())
        return;
    if (what != Trouble::refused && what != Trouble::loading)
        troubleTold.push_back(what);
    troubleNotice(what, reason);
}

void ProfileManager::ReportTrouble(const vadu::String& reason, Trouble what)
{
    vadu::logs::write(vadu::logs::WithoutLog::standard_error, reason, "\n");
    Tell(what, reason);
}
