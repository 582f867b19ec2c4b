// Saving, deleting and renumbering profiles with each write step killed (the process ends
// there, in a forked child) or failing once while the writes after it succeed: every player
// stays on disk exactly once, the settings never name a profile that is not on disk, and
// the next start shows every player once.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "shell_data_support.h"
#include "sources/Screens/store_manager.h"
#include "sources/Screens/store_screen.h"

namespace {

using namespace shell_data_test;

// Every file below the per-user folder, by its path there.
using Disk = std::map<std::string, Bytes>;

// An unreadable profile file: a folder in its place, holding a file of its own.
const std::string Unreadable = "(unreadable)";

// What one faulted run did and left.
struct Faulted {
    std::string what;
    const Disk& before;
    const Disk& after;
};

// How the settings name the current player: by its place in the list and its file, as
// this game writes them, or by the place alone, as the earlier game wrote them.
enum class SettingsOf { thisGame, earlierGame };

struct Renumbering {
    const char* what;
    std::map<int, std::string> files;
    // The file of the current player.
    int settings;
    // The player deleted, none for a start that only closes gaps.
    std::optional<std::string> deleted;
    // The current player after any fault; while the player being deleted is still there,
    // it may be that one.
    std::string current;
    SettingsOf settingsOf = SettingsOf::thisGame;
};

// Names once each: `once` exactly, `atMostOnce` (a player being deleted) once or not at all,
// and as many unreadable files as there were.
void ExpectEachOnce(std::vector<std::string> names, const std::vector<std::string>& once,
                    const std::optional<std::string>& atMostOnce, int unreadable)
{
    EXPECT_EQ(std::count(names.begin(), names.end(), Unreadable), unreadable);
    names.erase(std::remove(names.begin(), names.end(), Unreadable), names.end());
    if (atMostOnce) {
        const auto found = std::find(names.begin(), names.end(), *atMostOnce);
        if (found != names.end())
            names.erase(found);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = once;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

class ProfileCrashTest : public ShellDataTest {
protected:
    Disk Snapshot() const
    {
        Disk disk;
        if (!fs::exists(UserFolder()))
            return disk;
        for (const auto& entry : fs::recursive_directory_iterator(UserFolder()))
            if (entry.is_regular_file())
                disk[fs::relative(entry.path(), UserFolder()).string()] = ReadBytes(entry.path());
        return disk;
    }

    void Restore(const Disk& disk) const
    {
        fs::remove_all(UserFolder());
        fs::create_directories(UserFolder());
        for (const auto& [name, bytes] : disk)
            WriteBytes(UserFolder() / name, bytes);
    }

    // Profile files by index (a name, or Unreadable) and the settings naming the player of
    // one of them.
    void Arrange(const std::map<int, std::string>& files, int settings,
                 SettingsOf settingsOf = SettingsOf::thisGame) const
    {
        fs::remove_all(UserFolder());
        // Its place: the files before it that hold a player.
        uint8_t position = 0;
        for (const auto& [index, name] : files) {
            if (index < settings && name != Unreadable)
                ++position;
            if (name == Unreadable) {
                WriteBytes(ProfileFile(index) / "keep", Bytes{7});
                continue;
            }
            PlayerProfile profile(index);
            profile.name = vadu::String(name.c_str());
            ASSERT_TRUE(profile.SaveToFile());
        }
        if (settingsOf == SettingsOf::earlierGame)
            WriteBytes(SettingsFile(), Bytes{position, 0, 0, 0});
        else
            WriteBytes(SettingsFile(), Bytes{position, 0, 0, 0, uint8_t(settings), 0, 0, 0});
    }

    // Runs the operation in a child that ends there; the child's exit status (77 when the
    // armed kill struck).
    static int RunInChild(const std::function<void()>& operation, platform::WriteStep step, int skip,
                          platform::WriteFault fault = platform::WriteFault::kill)
    {
        const pid_t child = ::fork();
        if (child == 0) {
            platform::set_write_fault(step, fault, skip);
            operation();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Runs the operation here, as the game would go on after it, and forgets the profiles.
    static void RunHere(const std::function<void()>& operation)
    {
        operation();
        platform::clear_write_fault();
        ProfileManager::Instance(false);
    }

    // The operation killed each time it reaches each of the steps, and failing there once
    // with every later write succeeding; check runs after each.
    void CheckEveryFault(const std::vector<platform::WriteStep>& steps, const std::function<void()>& arrange,
                         const std::function<void()>& operation, const std::function<void(const Faulted&)>& check)
    {
        arrange();
        const Disk before = Snapshot();
        RunHere(operation);
        const Disk after = Snapshot();
        ASSERT_NE(before, after);

        for (platform::WriteStep step : steps) {
            // Each time the step comes, until a kill armed past the last one never strikes.
            for (int skip = 0;; ++skip) {
                ASSERT_LT(skip, 20) << "the operation never ends";
                Restore(before);
                const std::string at = std::string(platform::write_step_name(step)) + " #" + std::to_string(skip);
                const int killed = RunInChild(operation, step, skip);
                if (killed == 0)
                    break;
                ASSERT_EQ(killed, 77) << at;
                check(Faulted{"killed at " + at, before, after});

                Restore(before);
                platform::set_write_fault(step, platform::WriteFault::fail_once, skip);
                RunHere(operation);
                check(Faulted{"failed once at " + at, before, after});
            }
        }
    }

    static std::vector<platform::WriteStep> EveryStep()
    {
        return {std::begin(platform::all_write_steps), std::end(platform::all_write_steps)};
    }

    // The names the profile files hold, in file order; a file that does not read as a
    // whole profile is named Unreadable.
    std::vector<std::string> NamesOnDisk() const
    {
        std::vector<std::string> names;
        PlayerProfile read;
        for (int index = 0; index < ProfileManager::MaxProfiles; ++index) {
            if (fs::is_directory(ProfileFile(index))) {
                names.push_back(Unreadable);
            } else if (fs::exists(ProfileFile(index))) {
                ProfileMemoryStream stream(ReadBytes(ProfileFile(index)));
                names.push_back(read.Read(stream) == PlayerProfile::ReadResult::Intact
                                    ? std::string(read.name.c_str(), read.name.size())
                                    : Unreadable);
            }
        }
        return names;
    }

    // A start of the game: the players it lists and the current one's name.
    static std::pair<std::vector<std::string>, std::string> Start()
    {
        ProfileManager* manager = ProfileManager::Instance();
        std::vector<std::string> names;
        for (const auto& profile : manager->profiles)
            names.emplace_back(profile->name.c_str(), profile->name.size());
        const std::string current = manager->current ? manager->current->name.c_str() : "";
        ProfileManager::Instance(false);
        return {names, current};
    }

    // The start (and the deletion) with its save at exit, stopped or failing at any step,
    // leaves every player once on disk and in the next start's list, the current one kept
    // (unless it was the one deleted); that start closes whatever gap is left.
    void CheckRenumbering(const Renumbering& c)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::string> players;
        for (const auto& [index, name] : c.files)
            if (name != Unreadable && name != c.deleted)
                players.push_back(name);
        const int unreadable = static_cast<int>(std::count_if(
            c.files.begin(), c.files.end(), [](const auto& file) { return file.second == Unreadable; }));
        const std::string deleted = c.deleted.value_or("");
        auto operation = [&] {
            ProfileManager* manager = ProfileManager::Instance();
            if (c.deleted) {
                for (int i = 0; i < manager->GetProfileCount(); ++i) {
                    if (manager->GetProfile(i)->name == deleted.c_str()) {
                        manager->DeleteProfile(i);
                        break;
                    }
                }
            }
            manager->Save();
        };
        // A write stopped before its rename leaves what a stop at the rename leaves (and a
        // temporary the next write replaces), and one that fails there fails as a whole:
        // the writer's own tests show it. So the renames (the unlinks among them) and the
        // syncs after them are the steps where what is on disk can differ.
        const std::vector<platform::WriteStep> steps = {platform::WriteStep::rename, platform::WriteStep::sync_folder};
        CheckEveryFault(steps, [&] { Arrange(c.files, c.settings, c.settingsOf); }, operation, [&](const Faulted& run) {
            SCOPED_TRACE(run.what);
            ExpectEachOnce(NamesOnDisk(), players, c.deleted, unreadable);
            const auto [listed, current] = Start();
            ExpectEachOnce(listed, players, c.deleted, 0);
            const bool deletedListed = std::count(listed.begin(), listed.end(), deleted) > 0;
            if (!(deletedListed && current == deleted)) {
                EXPECT_EQ(current, c.current);
            }
            // That start closed the gaps: the files hold the players in the order listed,
            // the unreadable ones where they were.
            std::vector<std::string> onDisk = NamesOnDisk();
            onDisk.erase(std::remove(onDisk.begin(), onDisk.end(), Unreadable), onDisk.end());
            EXPECT_EQ(onDisk, listed);
            for (const auto& [index, name] : c.files) {
                if (name == Unreadable) {
                    EXPECT_EQ(ReadBytes(ProfileFile(index) / "keep"), Bytes{7}) << index;
                }
            }
        });
    }

    void CheckDamagedFile(const Bytes& damaged, const std::string& name);

    // Every file the operation writes holds its old content or its new one.
    static void ExpectOldOrNew(const std::vector<std::string>& files, const Faulted& run, const Disk& now)
    {
        const auto at = [](const Disk& disk, const std::string& name) {
            const auto found = disk.find(name);
            return found == disk.end() ? std::nullopt : std::optional<Bytes>(found->second);
        };
        for (const std::string& name : files)
            EXPECT_TRUE(at(now, name) == at(run.before, name) || at(now, name) == at(run.after, name)) << name;
    }
};

TEST_F(ProfileCrashTest, ClosingGapsAtStartKeepsEveryPlayerOnce)
{
    const Renumbering cases[] = {
        {"the first file missing", {{1, "Ann"}, {2, "Bob"}}, 2, std::nullopt, "Bob"},
        {"gaps around an unreadable file",
         {{0, "Ann"}, {1, Unreadable}, {3, "Bob"}, {4, "Cid"}}, 3, std::nullopt, "Bob"},
    };
    for (const Renumbering& c : cases)
        CheckRenumbering(c);
}

// The earlier game's settings hold the current player's place in the list alone; above an
// unreadable file it is not the number of the player's file.
TEST_F(ProfileCrashTest, TheEarlierGamesSettingsKeepTheirPlayerAtStart)
{
    const Renumbering cases[] = {
        {"an unreadable file below the players", {{0, Unreadable}, {1, "Ann"}, {2, "Bob"}}, 2, std::nullopt, "Bob",
         SettingsOf::earlierGame},
        {"a gap to close above an unreadable file", {{0, Unreadable}, {2, "Ann"}, {3, "Bob"}}, 3, std::nullopt, "Bob",
         SettingsOf::earlierGame},
    };
    for (const Renumbering& c : cases)
        CheckRenumbering(c);
}

TEST_F(ProfileCrashTest, DeletingAPlayerKeepsEveryOtherOnce)
{
    const Renumbering cases[] = {
        {"the second of five",
         {{0, "Player"}, {1, "anna"}, {2, "bert"}, {3, "carl"}, {4, "dora"}}, 3, "anna", "carl"},
        {"beside an unreadable file", {{0, "Ann"}, {1, Unreadable}, {2, "Bob"}, {3, "Cid"}}, 3, "Ann", "Cid"},
    };
    for (const Renumbering& c : cases)
        CheckRenumbering(c);
}

// The first player left becomes the current one, and the settings say so from the deletion
// on: a kill before the next save opens the next run with that player.
TEST_F(ProfileCrashTest, DeletingTheCurrentPlayerMakesTheFirstLeftCurrentAtOnce)
{
    const Renumbering cases[] = {
        {"the first", {{0, "Ann"}, {1, "Bob"}, {2, "Cid"}}, 0, "Ann", "Bob"},
        {"in the middle", {{0, "Ann"}, {1, "Bob"}, {2, "Cid"}}, 1, "Bob", "Ann"},
        {"the last", {{0, "Ann"}, {1, "Bob"}, {2, "Cid"}}, 2, "Cid", "Ann"},
    };
    for (const Renumbering& c : cases)
        CheckRenumbering(c);
}

// Above an unreadable file a player's place in the list and its file differ.
TEST_F(ProfileCrashTest, DeletingAboveAnUnreadableFileKeepsTheCurrentPlayer)
{
    const Renumbering cases[] = {
        {"the current one", {{0, Unreadable}, {1, "Ann"}, {2, "Bob"}, {3, "Cid"}}, 3, "Cid", "Ann"},
        {"below the current one, the earlier game's settings",
         {{0, Unreadable}, {1, "Ann"}, {2, "Bob"}, {3, "Cid"}}, 3, "Ann", "Cid", SettingsOf::earlierGame},
    };
    for (const Renumbering& c : cases)
        CheckRenumbering(c);
}

// A damaged profile is copied aside and then replaced by what could be trusted: stopped or
// failing at any step of that (and of the exit save after it), its bytes stay in its own file
// or a copy, and the next start lists its player again beside the others.
void ProfileCrashTest::CheckDamagedFile(const Bytes& damaged, const std::string& name)
{
    const std::string copy = "profile0.dat.damaged";
    const auto copied = [&](const Disk& disk, bool orInPlace) {
        return std::any_of(disk.begin(), disk.end(), [&](const auto& file) {
            return (file.first.rfind(copy, 0) == 0 || (orInPlace && file.first == "profile0.dat")) &&
                   file.second == damaged;
        });
    };
    auto arrange = [&] {
        Arrange({{1, "Bob"}}, 1);
        WriteBytes(ProfileFile(0), damaged);
    };
    auto operation = [] { ProfileManager::Instance()->Save(); };
    CheckEveryFault(EveryStep(), arrange, operation, [&](const Faulted& run) {
        SCOPED_TRACE(run.what);
        EXPECT_TRUE(copied(Snapshot(), true));
        const auto [names, current] = Start();
        EXPECT_EQ(names, (std::vector<std::string>{name, "Bob"}));
        EXPECT_EQ(current, "Bob");
        // That start made what it could not: a copy, and a sound file in its place.
        EXPECT_TRUE(copied(Snapshot(), false));
        EXPECT_EQ(NamesOnDisk(), (std::vector<std::string>{name, "Bob"}));
    });
}

TEST_F(ProfileCrashTest, ADamagedProfileCutShortKeepsItsBytesWhateverStepIsStopped)
{
    PlayerProfile ann(0);
    ann.name = "Ann";
    ProfileMemoryStream stream;
    ann.Write(stream);
    // What was read before the cut takes its place.
    CheckDamagedFile(Bytes(stream.bytes().begin(), stream.bytes().end() - 3), "Ann");
}

TEST_F(ProfileCrashTest, AProfileDamagedBeforeTheNameKeepsItsBytesWhateverStepIsStopped)
{
    Bytes damaged;
    PutString(damaged, "v3");
    PutU32(damaged, 999);
    // A new profile takes its place.
    CheckDamagedFile(damaged, "Player");
}

// A new player is written as soon as its name is confirmed, with the settings naming it;
// the other players' files are not touched.
TEST_F(ProfileCrashTest, MakingAPlayerWritesItAndTheSettings)
{
    auto arrange = [] {
        ProfileManager* manager = ProfileManager::Instance();
        manager->CreateProfile("Ann");
        manager->current->points = 7;
        ASSERT_TRUE(manager->Save());
        ProfileManager::Instance(false);
    };
    auto operation = [] {
        ProfileManager* manager = ProfileManager::Instance();
        manager->profiles[0]->points = 8;
        manager->CreateProfile("Bob");
    };
    CheckEveryFault(EveryStep(), arrange, operation, [&](const Faulted& run) {
        SCOPED_TRACE(run.what);
        const Disk now = Snapshot();
        ExpectOldOrNew({"profile0.dat", "profile1.dat", "settings.dat"}, run, now);
        // The settings name profile 1 only once its file is there.
        if (now.at("settings.dat") == Bytes{1, 0, 0, 0, 1, 0, 0, 0}) {
            EXPECT_TRUE(now.count("profile1.dat"));
        }
        const auto [names, current] = Start();
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names[0], "Ann");
        if (now.count("profile1.dat")) {
            EXPECT_EQ(names, (std::vector<std::string>{"Ann", "Bob"}));
        }
    });
}

// A purchase is written when it is granted: the player's file holds it or not, and nothing
// held before is lost.
TEST_F(ProfileCrashTest, APurchaseIsWrittenWhenGranted)
{
    WriteGameFile("data/store/store.xml", R"(<Store><Purchase Identifier="like"/>
        <Purchase Identifier="big" Points="20000" ZenUnlock="true"/></Store>)");
    auto arrange = [] {
        ProfileManager* manager = ProfileManager::Instance();
        manager->CreateProfile("Ann");
        manager->current->points = 7;
        manager->current->levels.RecordResult(manager->current->levels.levels[0], 900);
        ASSERT_TRUE(manager->Save());
        ProfileManager::Instance(false);
    };
    auto operation = [] {
        ProfileManager::Instance();
        StoreScreen::ApplyPurchase("big");
    };
    CheckEveryFault(EveryStep(), arrange, operation, [&](const Faulted& run) {
        SCOPED_TRACE(run.what);
        ExpectOldOrNew({"profile0.dat", "settings.dat"}, run, Snapshot());
        ProfileManager* manager = ProfileManager::Instance();
        ASSERT_EQ(manager->GetProfileCount(), 1);
        const PlayerProfile& ann = *manager->current;
        EXPECT_EQ(ann.name, "Ann");
        EXPECT_EQ(ann.levels.levels[0].bestScore, 900);
        EXPECT_TRUE((ann.points == 7 && !ann.zenUnlocked) || (ann.points == 20007 && ann.zenUnlocked)) << ann.points;
        ProfileManager::Instance(false);
    });
    // Without a fault the child ends right after the purchase, with no save at exit: the
    // purchase is kept all the same.
    fs::remove_all(UserFolder());
    arrange();
    ASSERT_EQ(RunInChild(operation, platform::WriteStep::create, 0, platform::WriteFault::none), 0);
    ProfileManager* manager = ProfileManager::Instance();
    EXPECT_EQ(manager->current->points, 20007);
    EXPECT_TRUE(manager->current->zenUnlocked);
    StoreManager::ResetInstance();
}

} // namespace
