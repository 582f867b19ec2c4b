// The crash-safe writer: whatever step fails or is cut short by the process ending there,
// the target holds its old content or the new one, never anything else; and the moves and
// deletes beside it.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/memory_folder.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class AtomicFile : public ::testing::Test {
protected:
    void TearDown() override { platform::clear_write_fault(); }
    test_support::TempFolder temp_{"quillo-atomic"};
};

TEST_F(AtomicFile, EveryStepFailedOrKilledLeavesTheOldOrTheNewContent)
{
    const std::string oldText = "old content";
    const std::string newText = "the new content, longer than the old";
    const fs::path target = temp_.root() / "settings.dat";
    for (platform::WriteStep step : platform::all_write_steps) {
        for (platform::WriteFault fault : {platform::WriteFault::fail, platform::WriteFault::kill}) {
            SCOPED_TRACE(std::string(platform::write_step_name(step)) +
                         (fault == platform::WriteFault::kill ? " killed" : " failed"));
            Write(target, oldText);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                platform::set_write_fault(step, fault);
                const bool written = platform::write_file_atomically(target.string(), newText.data(), newText.size());
                ::_exit(written ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            const std::string after = Read(target);
            EXPECT_TRUE(after == oldText || after == newText) << after;
            if (fault == platform::WriteFault::kill) {
                EXPECT_EQ(WEXITSTATUS(status), 77);
            } else {
                // Reported, and nothing left behind but the target.
                EXPECT_EQ(WEXITSTATUS(status), 1);
                EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
            }
            // Before the rename the old content must stand; from it on, the new.
            const bool renamed = step == platform::WriteStep::sync_folder;
            EXPECT_EQ(after, renamed ? newText : oldText);
            // A temporary left by a crash does not stop the next write.
            EXPECT_TRUE(platform::write_file_atomically(target.string(), newText.data(), newText.size()));
            EXPECT_EQ(Read(target), newText);
        }
    }
}

// Each failure says what failed, on which file, and whether the operation was done all the
// same: a write whose folder could not be synced has its new content in place, as a delete
// or a move has done its part.
TEST_F(AtomicFile, EachStepsFailureNamesWhatFailedOnWhichFileAndWhatWasDone)
{
    using platform::WriteStep;
    const std::string root = temp_.root().string();
    const std::string file = root + "/profile0.dat";
    const std::string temporary = file + ".tmp";
    const std::string other = root + "/profile1.dat";
    const std::string eio = std::strerror(EIO);
    enum class Op { write, remove, move };
    const struct {
        Op op;
        WriteStep step;
        std::string message;
        // The operation's part done: the new content in place, the file gone or moved.
        bool done;
    } cases[] = {
        {Op::write, WriteStep::create, "create failed for \"" + temporary + "\": " + eio, false},
        {Op::write, WriteStep::write, "write failed for \"" + temporary + "\": " + eio, false},
        {Op::write, WriteStep::sync, "sync failed for \"" + temporary + "\": " + eio, false},
        {Op::write, WriteStep::close, "close failed for \"" + temporary + "\": " + eio, false},
        {Op::write, WriteStep::rename, "rename of \"" + temporary + "\" to \"" + file + "\" failed: " + eio, false},
        {Op::write, WriteStep::sync_folder, "sync failed for the folder \"" + root + "\": " + eio, true},
        {Op::remove, WriteStep::rename, "unlink failed for \"" + file + "\": " + eio, false},
        {Op::remove, WriteStep::sync_folder, "sync failed for the folder \"" + root + "\": " + eio, true},
        {Op::move, WriteStep::rename, "rename of \"" + file + "\" to \"" + other + "\" failed: " + eio, false},
        {Op::move, WriteStep::sync_folder, "sync failed for the folder \"" + root + "\": " + eio, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.op)) + " " + platform::write_step_name(c.step));
        fs::remove(other);
        Write(file, "old");
        platform::set_write_fault(c.step, platform::WriteFault::fail);
        std::string error;
        bool result = false;
        bool inPlace = !c.done;
        switch (c.op) {
        case Op::write: result = platform::write_file_atomically(file, "new", 3, &error, &inPlace); break;
        case Op::remove: result = platform::delete_file_durably(file, &error); break;
        case Op::move: result = platform::move_file_durably(file, other, &error); break;
        }
        platform::clear_write_fault();
        EXPECT_EQ(error, c.message);
        switch (c.op) {
        case Op::write:
            EXPECT_FALSE(result);
            EXPECT_EQ(inPlace, c.done);
            EXPECT_EQ(Read(file), c.done ? "new" : "old");
            EXPECT_FALSE(fs::exists(temporary));
            break;
        case Op::remove:
            EXPECT_EQ(result, c.done);
            EXPECT_EQ(fs::exists(file), !c.done);
            break;
        case Op::move:
            EXPECT_EQ(result, c.done);
            EXPECT_EQ(Read(c.done ? other : file), "old");
            break;
        }
    }

    // A written file says it is in place; a folder where the file should be is not replaced.
    bool inPlace = false;
    EXPECT_TRUE(platform::write_file_atomically(file, "new", 3, nullptr, &inPlace));
    EXPECT_TRUE(inPlace);
    fs::create_directories(temp_.root() / "taken");
    std::string error;
    EXPECT_FALSE(platform::write_file_atomically((temp_.root() / "taken").string(), "x", 1, &error, &inPlace));
    EXPECT_FALSE(inPlace);
    EXPECT_EQ(error.rfind("rename of \"", 0), 0u) << error;
    EXPECT_TRUE(fs::is_directory(temp_.root() / "taken"));
}

TEST_F(AtomicFile, MissingFoldersAreMadeWithTheGivenSpellingAndFoundIgnoringCase)
{
    const fs::path target = temp_.root() / "Kembra Entertainment" / "Quillo Tovra" / "settings.dat";
    ASSERT_TRUE(platform::write_file_atomically(target.string(), "1234", 4));
    EXPECT_EQ(Read(target), "1234");
    // A lower-cased path leads to the same folder; no second spelling appears.
    const fs::path lower = temp_.root() / "kembra entertainment" / "quillo tovra" / "profile0.dat";
    ASSERT_TRUE(platform::write_file_atomically(lower.string(), "p", 1));
    EXPECT_EQ(Read(temp_.root() / "Kembra Entertainment" / "Quillo Tovra" / "profile0.dat"), "p");
    EXPECT_FALSE(fs::exists(temp_.root() / "kembra entertainment"));
}

// A folder made for a file is only an entry of its parent until the parent is synced.
TEST_F(AtomicFile, EveryFolderMadeOnTheWayIsSyncedInItsParent)
{
    const std::string root = temp_.root().string();
    const std::string game = root + "/Kembra Entertainment";
    const std::string user = game + "/Quillo Tovra";
    const struct {
        const char* what;
        std::vector<std::string> existing;
        std::vector<std::string> synced;
    } cases[] = {
        {"every folder new", {}, {root, game, user}},
        {"the first one there", {game}, {game, user}},
        {"all of them there", {game, user}, {user}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(game);
        for (const std::string& folder : c.existing)
            fs::create_directory(folder);
        std::vector<std::string> journal;
        platform::record_folder_syncs(&journal);
        const bool written = platform::write_file_atomically(user + "/profile0.dat", "p", 1);
        platform::record_folder_syncs(nullptr);
        ASSERT_TRUE(written);
        EXPECT_EQ(Read(user + "/profile0.dat"), "p");
        // The new folders' parents in the order made, then the file's own folder.
        EXPECT_EQ(journal, c.synced);
    }

    // Made without a file, as the per-user folder is.
    fs::remove_all(game);
    std::vector<std::string> journal;
    platform::record_folder_syncs(&journal);
    EXPECT_TRUE(platform::create_folders_durably(user));
    platform::record_folder_syncs(nullptr);
    EXPECT_TRUE(fs::is_directory(user));
    EXPECT_EQ(journal, (std::vector<std::string>{root, game}));
    // A file where a folder should be.
    Write(user + "/profile0.dat", "p");
    std::string error;
    EXPECT_FALSE(platform::create_folders_durably(user + "/profile0.dat/below", &error));
    EXPECT_NE(error.find("profile0.dat"), std::string::npos) << error;
}

// Setting a file aside renames it, copying it aside leaves it where it is; both take the
// first free name and never one an earlier copy holds.
TEST_F(AtomicFile, SettingOrCopyingAsideNeverOverwritesAnEarlierCopy)
{
    const fs::path file = temp_.root() / "profile1.dat";
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copied" : "set aside");
        for (const auto& entry : fs::directory_iterator(temp_.root()))
            fs::remove_all(entry.path());
        std::string kept[3];
        for (int round = 0; round < 3; ++round) {
            Write(file, "damaged " + std::to_string(round));
            kept[round] = copy ? platform::copy_file_aside(file.string(), ".damaged")
                               : platform::set_file_aside(file.string(), ".damaged");
            EXPECT_EQ(fs::exists(file), copy);
        }
        EXPECT_EQ(kept[0], file.string() + ".damaged");
        EXPECT_EQ(kept[1], file.string() + ".damaged.1");
        EXPECT_EQ(kept[2], file.string() + ".damaged.2");
        for (int round = 0; round < 3; ++round)
            EXPECT_EQ(Read(kept[round]), "damaged " + std::to_string(round));
        if (copy) {
            EXPECT_EQ(Read(file), "damaged 2");
        }

        std::string error;
        const std::string missing = (temp_.root() / "missing").string();
        EXPECT_EQ(copy ? platform::copy_file_aside(missing, ".damaged", &error)
                       : platform::set_file_aside(missing, ".damaged", &error),
                  "");
        EXPECT_NE(error.find("\"" + missing + "\""), std::string::npos) << error;
        EXPECT_NE(error.find(std::strerror(ENOENT)), std::string::npos) << error;

        // Every name of the series taken: nothing moves, nothing is written over.
        for (int n = 3; n < 1000; ++n)
            Write(file.string() + ".damaged." + std::to_string(n), "earlier");
        Write(file, "last");
        error.clear();
        EXPECT_EQ(copy ? platform::copy_file_aside(file.string(), ".damaged", &error)
                       : platform::set_file_aside(file.string(), ".damaged", &error),
                  "");
        EXPECT_EQ(error, "every name from \"" + file.string() + ".damaged\" to \"" + file.string() +
                             ".damaged.999\" is taken");
        EXPECT_EQ(Read(file), "last");
        EXPECT_EQ(Read(file.string() + ".damaged.999"), "earlier");
        EXPECT_FALSE(fs::exists(file.string() + ".damaged.tmp"));
    }
}

// A copy aside stopped or failing at any step leaves the file as it was, and says so; a
// name comes back only once the copy stands whole, with the reason when its folder could
// not be synced.
TEST_F(AtomicFile, ACopyAsideFailedOrKilledAtAnyStepLeavesTheFileAsItWas)
{
    const fs::path file = temp_.root() / "profile0.dat";
    const std::string copy = file.string() + ".damaged";
    const std::string content(100 * 1024, 'd');
    for (platform::WriteStep step : platform::all_write_steps) {
        for (platform::WriteFault fault : {platform::WriteFault::fail, platform::WriteFault::kill}) {
            SCOPED_TRACE(std::string(platform::write_step_name(step)) +
                         (fault == platform::WriteFault::kill ? " killed" : " failed"));
            for (const auto& entry : fs::directory_iterator(temp_.root()))
                fs::remove_all(entry.path());
            Write(file, content);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                platform::set_write_fault(step, fault);
                std::string error;
                const std::string name = platform::copy_file_aside(file.string(), ".damaged", &error);
                // 1: the reason names the step's file, and nothing came back but a copy that
                // stands whole.
                const bool whole = step == platform::WriteStep::sync_folder;
                const bool named = error.find(whole ? temp_.root().string() : copy) != std::string::npos;
                ::_exit(name == (whole ? copy : "") && named ? 1 : 0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), fault == platform::WriteFault::kill ? 77 : 1);
            EXPECT_EQ(Read(file), content);
            // A copy stands only from its rename on, whole.
            const bool renamed = step == platform::WriteStep::sync_folder;
            EXPECT_EQ(fs::exists(copy), renamed);
            if (renamed) {
                EXPECT_EQ(Read(copy), content);
            }
            if (fault == platform::WriteFault::fail) {
                EXPECT_FALSE(fs::exists(copy + ".tmp"));
            }
        }
    }
}

// A copy aside whose folder could not be synced stands whole: a later copy of the same bytes
// takes it, syncing its folder, and makes no other. A file set aside whose folder could not
// be synced is said to be so, as one copied aside is.
TEST_F(AtomicFile, AWholeCopyIsTakenAgainAndAFolderNotSyncedIsSaid)
{
    const fs::path file = temp_.root() / "profile0.dat";
    const std::string copy = file.string() + ".damaged";
    const std::string notSynced = "sync failed for the folder \"" + temp_.root().string() + "\": ";
    Write(file, "damaged");
    std::string error;
    platform::set_write_fault(platform::WriteStep::sync_folder, platform::WriteFault::fail_once);
    EXPECT_EQ(platform::copy_file_aside(file.string(), ".damaged", &error), copy);
    EXPECT_EQ(error.rfind(notSynced, 0), 0u) << error;

    std::vector<std::string> synced;
    platform::record_folder_syncs(&synced);
    error.clear();
    EXPECT_EQ(platform::copy_file_aside(file.string(), ".damaged", &error), copy);
    platform::record_folder_syncs(nullptr);
    EXPECT_EQ(error, "");
    EXPECT_EQ(synced, std::vector<std::string>{temp_.root().string()});
    EXPECT_EQ(Read(copy), "damaged");
    // Other bytes get a copy of their own; the first ones are found again past it.
    Write(file, "damaged again");
    EXPECT_EQ(platform::copy_file_aside(file.string(), ".damaged"), copy + ".1");
    Write(file, "damaged");
    EXPECT_EQ(platform::copy_file_aside(file.string(), ".damaged"), copy);
    EXPECT_FALSE(fs::exists(copy + ".2"));

    platform::set_write_fault(platform::WriteStep::sync_folder, platform::WriteFault::fail_once);
    error.clear();
    EXPECT_EQ(platform::set_file_aside(file.string(), ".damaged", &error), copy + ".2");
    EXPECT_EQ(error.rfind(notSynced, 0), 0u) << error;
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(AtomicFile, DurableDeleteRemovesAndAcceptsAMissingFile)
{
    const fs::path file = temp_.root() / "profile2.dat";
    Write(file, "x");
    EXPECT_TRUE(platform::delete_file_durably(file.string()));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(platform::delete_file_durably(file.string()));

    Write(file, "x");
    platform::set_write_fault(platform::WriteStep::rename, platform::WriteFault::fail);
    EXPECT_FALSE(platform::delete_file_durably(file.string()));
    EXPECT_TRUE(fs::exists(file));
}

// A move renames the file onto a free name and never over a file already there. Stopped at
// the rename the file stays where it was; stopped at the folder's sync it has moved, and
// the reason is given all the same.
TEST_F(AtomicFile, AMoveTakesOnlyAFreeNameAndTellsWhereTheFileIs)
{
    using platform::WriteFault;
    using platform::WriteStep;
    const struct {
        const char* what;
        const char* onDisk;
        bool taken;
        WriteStep step;
        WriteFault fault;
        bool moved;
    } cases[] = {
        {"onto a free name", "profile2.dat", false, WriteStep::create, WriteFault::none, true},
        {"from a name spelled in another case", "Profile2.DAT", false, WriteStep::create, WriteFault::none, true},
        {"onto a name taken", "profile2.dat", true, WriteStep::create, WriteFault::none, false},
        {"the rename failing", "profile2.dat", false, WriteStep::rename, WriteFault::fail, false},
        {"the folder's sync failing", "profile2.dat", false, WriteStep::sync_folder, WriteFault::fail, true},
    };
    const fs::path to = temp_.root() / "profile1.dat";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(temp_.root() / c.onDisk);
        fs::remove_all(to);
        Write(temp_.root() / c.onDisk, "moved");
        if (c.taken)
            Write(to, "kept");
        platform::set_write_fault(c.step, c.fault);
        std::string error;
        EXPECT_EQ(platform::move_file_durably((temp_.root() / "profile2.dat").string(), to.string(), &error),
                  c.moved);
        platform::clear_write_fault();
        EXPECT_EQ(error.empty(), c.fault == WriteFault::none && !c.taken) << error;
        EXPECT_EQ(fs::exists(temp_.root() / c.onDisk), !c.moved);
        EXPECT_EQ(Read(to), c.moved ? "moved" : c.taken ? "kept" : "");
    }
}

// A fault armed once fails the one write it is armed for; the writes after it succeed.
TEST_F(AtomicFile, AFaultArmedOnceFailsOneWriteOnly)
{
    const fs::path target = temp_.root() / "profile0.dat";
    platform::set_write_fault(platform::WriteStep::write, platform::WriteFault::fail_once, 1);
    EXPECT_TRUE(platform::write_file_atomically(target.string(), "1", 1));
    EXPECT_FALSE(platform::write_file_atomically(target.string(), "2", 1));
    EXPECT_TRUE(platform::write_file_atomically(target.string(), "3", 1));
    EXPECT_EQ(Read(target), "3");
}

// A memory folder: the files below it are written, read, set or copied aside and deleted in
// memory, names matching ignoring case; nothing reaches the disk, and paths elsewhere still do.
TEST_F(AtomicFile, AMemoryFolderKeepsItsFilesOffTheDisk)
{
    const std::string folder = (temp_.root() / "Memory").string();
    platform::MemoryFolder memory;
    memory.folder = folder;
    platform::set_memory_folder(&memory);
    const auto read = [](const std::string& path) -> std::string {
        FILE* file = platform::open_file(path, "rb");
        if (!file)
            return "(none)";
        std::string text;
        char buffer[64];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
            text.append(buffer, got);
        std::fclose(file);
        return text;
    };
    EXPECT_TRUE(platform::create_folders_durably(folder + "/Sub"));
    ASSERT_TRUE(platform::write_file_atomically(folder + "/Sub/Profile0.dat", "abc", 3));
    EXPECT_EQ(read(folder + "/sub/profile0.dat"), "abc");
    ASSERT_TRUE(platform::write_file_atomically(folder + "/Sub/empty.dat", "", 0));
    EXPECT_EQ(read(folder + "/Sub/empty.dat"), "");
    EXPECT_EQ(platform::open_file(folder + "/Sub/Profile0.dat", "wb"), nullptr) << "written only whole";

    EXPECT_EQ(platform::set_file_aside(folder + "/Sub/Profile0.dat", ".damaged"), folder + "/Sub/Profile0.dat.damaged");
    ASSERT_TRUE(platform::write_file_atomically(folder + "/Sub/Profile0.dat", "x", 1));
    EXPECT_EQ(platform::set_file_aside(folder + "/Sub/Profile0.dat", ".damaged"),
              folder + "/Sub/Profile0.dat.damaged.1");
    EXPECT_EQ(read(folder + "/Sub/Profile0.dat.damaged"), "abc");
    EXPECT_EQ(read(folder + "/Sub/Profile0.dat"), "(none)");
    ASSERT_TRUE(platform::write_file_atomically(folder + "/Sub/Profile0.dat", "y", 1));
    EXPECT_EQ(platform::copy_file_aside(folder + "/Sub/Profile0.dat", ".damaged"),
              folder + "/Sub/Profile0.dat.damaged.2");
    EXPECT_EQ(read(folder + "/Sub/Profile0.dat.damaged.2"), "y");
    EXPECT_EQ(read(folder + "/Sub/Profile0.dat"), "y");
    EXPECT_EQ(platform::copy_file_aside(folder + "/Sub/Profile0.dat", ".damaged"),
              folder + "/Sub/Profile0.dat.damaged.2")
        << "copied whole once";
    EXPECT_EQ(read(folder + "/Sub/Profile0.dat.damaged.3"), "(none)");
    EXPECT_TRUE(platform::delete_file_durably(folder + "/Sub/Profile0.dat"));
    EXPECT_TRUE(platform::delete_file_durably(folder + "/Sub/Profile0.dat.damaged.1"));
    EXPECT_EQ(read(folder + "/Sub/Profile0.dat.damaged.1"), "(none)");
    EXPECT_TRUE(platform::move_file_durably(folder + "/sub/profile0.dat.damaged", folder + "/Sub/Profile3.dat"));
    EXPECT_EQ(read(folder + "/Sub/profile3.dat"), "abc");
    EXPECT_EQ(read(folder + "/Sub/Profile0.dat.damaged"), "(none)");
    EXPECT_FALSE(platform::move_file_durably(folder + "/Sub/empty.dat", folder + "/Sub/Profile3.dat"))
        << "never over a file";
    EXPECT_EQ(read(folder + "/Sub/profile3.dat"), "abc");

    // Beside the memory folder, the disk as before.
    ASSERT_TRUE(platform::write_file_atomically((temp_.root() / "disk.dat").string(), "d", 1));
    platform::set_memory_folder(nullptr);
    EXPECT_FALSE(fs::exists(folder)) << "the memory folder reached the disk";
    EXPECT_EQ(Read(temp_.root() / "disk.dat"), "d");
}

} // namespace
