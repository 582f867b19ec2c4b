#pragma once

// Up to five player profiles and the current one, loaded from the per-user folder at
// start-up. Every write is a crash-safe replace and every move of a file one rename; a
// damaged file is written over only once a copy of it ("<file>.damaged") is durable.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sources/player_profile.h"
#include "sources/user_folder.h"
#include "vadu/string.h"

class ProfileManager {
public:
    static constexpr int MaxProfiles = 5;

    // With true: the instance, loading everything on first use. With false: deletes the
    // instance (without saving) and returns null.
    static ProfileManager* Instance(bool create = true);

    // Loads every one of profile0.dat ... profile4.dat there is, then the settings file.
    // Profiles after a missing file move down to close the gap; a file that is there but
    // cannot be read is skipped and never written over. A damaged one is copied aside and
    // replaced by what could be read; when no copy can be made it is held as an unreadable
    // one. Each file is logged; at the end of the loading the player is told, in one notice
    // (LoadingNotice) naming each file, of every player not loaded and every file whose
    // replacement holds less than it did or shows a '?' in the name.
    ProfileManager();
    ProfileManager(const ProfileManager&) = delete;
    ProfileManager& operator=(const ProfileManager&) = delete;

    // Writes the current profile (with the sound manager's switches), then, once it is on
    // disk, the settings file. False when a write failed (each failure is logged).
    bool Save();
    // The new profile's index, made current and saved at once (with the settings), so
    // that no player made is lost; -1 when five exist or no file is free for it (the
    // player is told why when files that cannot be read hold the free ones: each of them,
    // those a box has no room for by their names in the folder).
    int CreateProfile(const vadu::String& name);
    // Removes the profile at that list position (out of range: nothing) when at least two
    // exist: the settings name the player current afterwards, its file is deleted, then
    // the files after it move down to close the gap. When the file cannot be deleted the
    // profile stays, and so does a current one whom the settings cannot replace: the
    // player is told either way that it was not deleted, and why.
    void DeleteProfile(int index);
    bool HasName(const vadu::String& name) const;
    // The current profile's sound options into the sound manager.
    void ApplySoundSettings();

    int GetProfileCount() const { return static_cast<int>(profiles.size()); }
    PlayerProfile* GetProfile(int index) const;
    // The current profile's list position, or -1.
    int GetCurrentIndex() const;
    // Makes the profile at that position current (out of range: none): the player chose it,
    // and the settings name it from now on.
    void SetCurrent(int index);

    // What happened to the player's files, which heads what the player is told.
    enum class Trouble {
        // A write that did not happen: the progress it held is not on disk.
        notSaved,
        // A write, deletion or move that happened, but whose folder could not be synced: a
        // power cut may still undo it.
        notSynced,
        // Something else the game could not do with the files (files not renumbered); the
        // reason says what.
        notDone,
        // Something the player asked for that was not done (a player not deleted or not
        // made); the reason says what. Told every time.
        refused,
        // What the loading found: players not loaded, and damaged files replaced by what
        // holds less or shows a '?' in the name, one line each with its file and what took
        // its place. Told at the end of every loading.
        loading,
    };
    // Told what happened to the player's files, and why: each file and the system's reason,
    // in UTF-8 (files as the file system spells them, players' names converted from the
    // code page they are kept in), as a box shows it whole: a text that lists files names
    // those it has no room for rather than run past a box's lines. Each kind but a refusal
    // or a loading is told once per run of the game (the first of its kind); installing a
    // notice starts a new run.
    using TroubleNotice = std::function<void(Trouble what, const vadu::String& reason)>;
    static void SetTroubleNotice(TroubleNotice notice);

    // What a loading tells of one file: the file as the disk spells it, and the paragraph
    // that says what happened to it (also in the log).
    struct ToldFile {
        vadu::String file;
        vadu::String paragraph;
    };
    // The notice of a loading: the files' paragraphs in their order, a blank line between
    // two, as long as one box shows them whole (platform::box_lines lines laid out in
    // platform::box_columns, a column for each character). Past that, the most first
    // paragraphs that leave room for a last one naming each file left out by its name in
    // the folder (or, when no number of them leaves room for the names, saying how many),
    // the folder they lie in, and that a copy of each one replaced is kept there as it was.
    static vadu::String LoadingNotice(const std::vector<ToldFile>& files);

    std::vector<std::unique_ptr<PlayerProfile>> profiles;
    PlayerProfile* current = nullptr;

private:
    // Tells the notice, as above.
    static void Tell(Trouble what, const vadu::String& reason);
    // Logs the reason and tells the notice of it.
    static void ReportTrouble(const vadu::String& reason, Trouble what = Trouble::notSaved);
    // Writes the profile and reports a failure; true once it is durable.
    static bool SaveProfile(const PlayerProfile& profile);
    enum class Found { loaded, missing, held };
    // Loads one file; what the player is to be told of it goes to `told`.
    Found LoadProfile(int index, std::vector<ToldFile>& told);
    // A player not loaded: its file is held for the reason given and left as it is; the
    // log and `told` say "Player not loaded: the profile file "<file>" " and `what`.
    Found NotLoaded(int index, const vadu::String& what, const std::string& reason, std::vector<ToldFile>& told);
    void LoadSettings();
    // How far a write of the settings got: not at all, in place but with its folder not
    // synced, or durably.
    enum class Written { no, inPlace, durably };
    // The settings name the current player by its place in the list and the index of its
    // file (-1 and no file when there is none); while the settings read at start-up name
    // a player whose file is held, and no other player was chosen, they go on naming that
    // one. The reason of a failure in error.
    Written WriteSettings(int position, int fileIndex, std::string& error);
    // Tells what a write of the settings that was not durable left.
    static void ReportSettings(Written written, const std::string& error);
    // Writes the settings and reports a failure; true once they are durable.
    bool SaveSettings(int position, int fileIndex);
    bool IsHeld(int fileIndex) const;
    // Moves the profiles' files, in list order, down into the lowest files not held by one
    // that was not loaded. Each move is one rename onto a free name, so that whatever step
    // a kill interrupts every player stands in one file. The first move that fails stops
    // the others, and so does one whose folder could not be synced (below); the next start
    // goes on with them.
    void PlaceFiles();

    // Files that are there but could not be read or copied, and why ("cannot be read
    // (...)"): never written over.
    struct Held {
        int fileIndex;
        std::string reason;
    };
    std::vector<Held> held;
    // The file of the player the settings named at start-up when that file is held, until
    // another player is chosen or made; -1 when they named another one.
    int namedHeld = -1;
};
