// The boxes that tell of the player's damaged and unread files: the one a loading shows, and
// the one saying that a player was not made because such files hold every free one. Each
// stays within the lines a box shows on the smallest screen the game runs on, whatever the
// number of files, with the first files' words whole, the others named, and the folder that
// holds them (and the copies of the damaged ones) pointed to.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/dialog.h"
#include "shell_data_support.h"

namespace profile_notice_test {

using namespace shell_data_test;
using ToldFile = ProfileManager::ToldFile;

// The text as the box lays it out, line by line.
std::vector<std::string> BoxLines(const std::string& text)
{
    const std::string laid_out = platform::wrap_text(text, platform::box_columns);
    std::vector<std::string> lines;
    for (size_t from = 0, to = 0; from <= laid_out.size(); from = to + 1) {
        to = std::min(laid_out.find('\n', from), laid_out.size());
        lines.push_back(laid_out.substr(from, to - from));
    }
    return lines;
}

std::vector<std::string> Paragraphs(const std::string& text)
{
    std::vector<std::string> paragraphs;
    for (size_t from = 0, to = 0; from <= text.size(); from = to + 2) {
        to = std::min(text.find("\n\n", from), text.size());
        paragraphs.push_back(text.substr(from, to - from));
    }
    return paragraphs;
}

std::string Joined(const std::vector<ToldFile>& files)
{
    std::string text;
    for (const ToldFile& file : files)
        text += (text.empty() ? "" : "\n\n") + std::string(file.paragraph.c_str(), file.paragraph.size());
    return text;
}

std::string NameInFolder(const ToldFile& file)
{
    const std::string path(file.file.c_str(), file.file.size());
    return path.substr(path.rfind('/') + 1);
}

std::string FolderOf(const ToldFile& file)
{
    const std::string path(file.file.c_str(), file.file.size());
    return path.substr(0, path.rfind('/'));
}

// Names each file from `first` on by its name in the folder, in order, within `text`.
void ExpectNamed(const std::string& text, const std::vector<ToldFile>& files, size_t first)
{
    size_t from = 0;
    for (size_t i = first; i < files.size(); ++i) {
        const size_t at = text.find("\"" + NameInFolder(files[i]) + "\"", from);
        EXPECT_NE(at, std::string::npos) << NameInFolder(files[i]) << " in " << text;
        from = at == std::string::npos ? from : at;
    }
}

// Checks a notice against the files it tells of, in their order: a box shows it whole, within
// its lines; the first files' paragraphs stand whole and in order; when some are left out, one
// last paragraph names each of them by its name in the folder, in order (or, when `named` is
// false, says how many), and the folder where they, and the copies of those replaced, lie:
// not the log, which a player who started the game from a desktop's menu never sees. Returns
// how many files stand whole.
size_t CheckNotice(const std::string& notice, const std::vector<ToldFile>& files, bool named = true)
{
    EXPECT_LE(BoxLines(notice).size(), size_t(platform::box_lines)) << notice;
    EXPECT_EQ(platform::fit_box_text(notice), platform::wrap_text(notice, platform::box_columns));
    const std::vector<std::string> paragraphs = Paragraphs(notice);
    size_t shown = 0;
    while (shown < paragraphs.size() && shown < files.size() &&
           paragraphs[shown] == std::string(files[shown].paragraph.c_str(), files[shown].paragraph.size()))
        ++shown;
    if (shown == files.size()) {
        EXPECT_EQ(paragraphs.size(), files.size()) << notice;
        return shown;
    }
    EXPECT_EQ(paragraphs.size(), shown + 1) << notice;
    const std::string& last = paragraphs.back();
    EXPECT_NE(last.find("in the folder \"" + FolderOf(files[shown]) + "\", where each one that was replaced is "
                        "kept as it was, in a copy named \"<its name>.damaged\", or \".damaged.1\" and on where an "
                        "earlier copy holds that name."),
              std::string::npos)
        << last;
    EXPECT_EQ(last.find("log"), std::string::npos) << last;
    if (named) {
        ExpectNamed(last, files, shown);
    } else {
        EXPECT_NE(last.find(std::to_string(files.size() - shown) + (shown > 0 ? " more" : "") + " profile files"),
                  std::string::npos)
            << last;
    }
    return shown;
}

// The files of a player whose save folder is where a desktop puts it.
std::string UsersFile(int index)
{
    return "/home/annabel/.local/share/Kembra Entertainment/Quillo Tovra/profile" + std::to_string(index) + ".dat";
}

ToldFile Told(const std::string& file, const std::string& paragraph)
{
    return {file.c_str(), paragraph.c_str()};
}

ToldFile Replaced(int index, const std::string& why)
{
    const std::string file = UsersFile(index);
    return Told(file, "Damaged file \"" + file + "\" (" + why + ") was kept as \"" + file +
                          ".damaged\"; what was read before the damage takes its place");
}

ToldFile CutShort(int index)
{
    return Replaced(index, "the Standard total is -5; the file ends before the Zen total");
}

// The longest paragraph a loading writes: a damaged file whose copy is not yet safe.
ToldFile NotLoaded(int index)
{
    const std::string file = UsersFile(index);
    return Told(file, "Player not loaded: the profile file \"" + file +
                          "\" is damaged (the name's length 9 runs past the end of the file) and is left as it is: "
                          "its copy \"" + file +
                          ".damaged\" stands whole but is not yet safe (fsync failed: Input/output error)");
}

std::vector<ToldFile> Files(int count, ToldFile (*told)(int))
{
    std::vector<ToldFile> files;
    for (int i = 0; i < count; ++i)
        files.push_back(told(i));
    return files;
}

// However many files a loading tells of, and however long their paragraphs, one box shows the
// notice whole on the smallest screen: one or two files as they are, more with the first ones
// whole and each other one named, and the log pointed to for all. Only when even the names do
// not fit is their number given instead.
TEST(LoadingNotice, AnyNumberOfFilesFitsOneBoxAndWhatIsLeftOutIsNamed)
{
    std::string longWhy;
    for (int entry = 6; entry <= 32; ++entry)
        longWhy += (longWhy.empty() ? "" : "; ") + std::string("level entry ") + std::to_string(entry) +
                   " of 32 holds the best score 255";
    struct Case {
        const char* what;
        std::vector<ToldFile> files;
        // The whole text, each paragraph as it is, as before any file was left out.
        bool whole;
        // The fewest files whose paragraphs stand whole.
        size_t atLeast = 0;
        bool named = true;
    };
    const Case cases[] = {
        {"one file", {CutShort(0)}, true},
        {"two players not loaded, with the longest reasons", Files(2, NotLoaded), true},
        {"a player not loaded and a damaged file", {NotLoaded(0), CutShort(1)}, true},
        {"five damaged files", Files(5, CutShort), false, 1},
        {"five players not loaded", Files(5, NotLoaded), false, 1},
        {"ten files", Files(10, CutShort), false, 1},
        {"a first file whose paragraph alone is taller than a box", {Replaced(0, longWhy), CutShort(1)}, false},
        {"a hundred files, whose names alone are more than a box holds", Files(100, CutShort), false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const vadu::String notice = ProfileManager::LoadingNotice(c.files);
        const std::string text(notice.c_str(), notice.size());
        const size_t shown = CheckNotice(text, c.files, c.named);
        if (c.whole) {
            EXPECT_EQ(text, Joined(c.files));
            continue;
        }
        // Left whole, these would not fit: something had to be left out.
        EXPECT_GT(BoxLines(Joined(c.files)).size(), size_t(platform::box_lines));
        EXPECT_LT(shown, c.files.size());
        EXPECT_GE(shown, c.atLeast);
    }
}

// A profile file cut short after a total no game writes: what was read before it takes its
// place.
Bytes CutShortFile()
{
    Bytes cut;
    PutString(cut, "v3");
    PutString(cut, "Annabel");
    cut.insert(cut.end(), {1, 0, 0, 0, 0x3F, 0, 0, 0, 0x3F, 0, 1, 1});
    PutU32(cut, uint32_t(-5));
    cut.insert(cut.end(), {0, 0});
    return cut;
}

class LoadingNoticeTest : public ShellDataTest {};

// Five damaged players in a real save folder: the game tells of them in one box that fits the
// smallest screen, the first files' paragraphs as the log has them, the others named, while
// the log names each.
TEST_F(LoadingNoticeTest, FiveDamagedPlayersAreToldInOneBoxThatFitsTheSmallestScreen)
{
    const Bytes cut = CutShortFile();
    // The first file cannot be read (a folder), so that its player is not loaded.
    fs::create_directories(ProfileFile(0));
    for (int index = 1; index < ProfileManager::MaxProfiles; ++index)
        WriteBytes(ProfileFile(index), cut);
    std::vector<std::pair<ProfileManager::Trouble, std::string>> told;
    ProfileManager::SetTroubleNotice([&](ProfileManager::Trouble what, const vadu::String& reason) {
        told.emplace_back(what, std::string(reason.c_str(), reason.size()));
    });
    ProfileManager::Instance();
    ProfileManager::Instance(false);
    ProfileManager::SetTroubleNotice(nullptr);

    // Each file's line in the log, in file order: the paragraphs the notice tells of.
    const std::string log = LogText();
    std::vector<ToldFile> files;
    for (int index = 0; index < ProfileManager::MaxProfiles; ++index) {
        const std::string file = ProfileFile(index).string();
        const size_t at = log.find("\"" + file + "\"");
        ASSERT_NE(at, std::string::npos) << file << " in " << log;
        const size_t begin = log.rfind('\n', at) + 1;
        const std::string line = log.substr(begin, log.find('\n', at) - begin);
        files.push_back({file.c_str(), line.c_str()});
    }
    EXPECT_EQ(files[0].paragraph.find("Player not loaded: "), 0u) << files[0].paragraph.c_str();
    EXPECT_GT(BoxLines(Joined(files)).size(), size_t(platform::box_lines)) << "five paragraphs fit: nothing to show";

    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, ProfileManager::Trouble::loading);
    const size_t shown = CheckNotice(told[0].second, files);
    EXPECT_GE(shown, 1u) << "the first file in full";
    EXPECT_LT(shown, files.size());
    // The folder named holds each file left out, and the copy of each one replaced as it
    // was.
    for (size_t i = std::max<size_t>(shown, 1); i < files.size(); ++i) {
        const fs::path file = fs::path(FolderOf(files[i])) / NameInFolder(files[i]);
        EXPECT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(ReadBytes(fs::path(file.string() + ".damaged")), cut) << file;
    }
}

class PlayerNotMadeTest : public ShellDataTest {
protected:
    // Long folder names, as a desktop's may be, make each file's words take lines.
    PlayerNotMadeTest() { userFolderName_ = "home/annabel-the-player/a folder of saved games kept in sync/Application Data"; }
};

// A name confirmed while files the game could not load hold every free profile file: the box
// saying that no player was made names each of them and why, as far as it has room, and the
// rest by their names in the folder, which it names, within the lines a box shows (no "..."
// for what it leaves out); the log has each in full.
TEST_F(PlayerNotMadeTest, TheBoxNamesEveryFileThatHoldsAFreeOneWithinItsLines)
{
    const Bytes cut = CutShortFile();
    for (int index = 0; index < ProfileManager::MaxProfiles; ++index)
        WriteBytes(ProfileFile(index), cut);
    // Each copy stands whole, but its folder cannot be synced: no file is written over, and
    // no player loaded.
    platform::set_write_fault(platform::WriteStep::sync_folder, platform::WriteFault::fail);
    ProfileManager::Instance();
    platform::clear_write_fault();
    ASSERT_EQ(ProfileManager::Instance()->GetProfileCount(), 0);

    std::vector<std::pair<ProfileManager::Trouble, std::string>> told;
    ProfileManager::SetTroubleNotice([&](ProfileManager::Trouble what, const vadu::String& reason) {
        told.emplace_back(what, std::string(reason.c_str(), reason.size()));
    });
    EXPECT_EQ(ProfileManager::Instance()->CreateProfile("Ann"), -1);
    ProfileManager::Instance(false);
    ProfileManager::SetTroubleNotice(nullptr);

    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, ProfileManager::Trouble::refused);
    const std::string& text = told[0].second;
    EXPECT_EQ(text.rfind("Player \"Ann\" was not made: no profile file is free, ", 0), 0u) << text;
    EXPECT_LE(BoxLines(text).size(), size_t(platform::box_lines)) << text;
    EXPECT_EQ(platform::fit_box_text(text), platform::wrap_text(text, platform::box_columns));
    // The log's line has every file in full: those the box shows whole stand in it as there.
    const std::string log = LogText();
    const size_t line = log.find("Player \"Ann\" was not made: ");
    ASSERT_NE(line, std::string::npos) << log;
    const std::string logged = log.substr(line, log.find('\n', line) - line);
    std::vector<ToldFile> files;
    for (int index = 0; index < ProfileManager::MaxProfiles; ++index) {
        const std::string file = ProfileFile(index).string();
        const size_t at = logged.find("\"" + file + "\" is damaged and its copy");
        ASSERT_NE(at, std::string::npos) << file << " in " << logged;
        const size_t end = logged.find(", \"" + UserFolder().string(), at);
        files.push_back({file.c_str(), logged.substr(at, end == std::string::npos ? end : end - at).c_str()});
    }
    EXPECT_GT(BoxLines(logged).size(), size_t(platform::box_lines)) << "all fits: nothing to leave out";
    size_t shown = 0;
    while (shown < files.size() && text.find(files[shown].paragraph.c_str()) != std::string::npos)
        ++shown;
    EXPECT_GE(shown, 1u) << text;
    ASSERT_LT(shown, files.size()) << text;
    const std::string rest = text.substr(text.find(files[shown - 1].paragraph.c_str()) + files[shown - 1].paragraph.size());
    ExpectNamed(rest, files, shown);
    EXPECT_NE(rest.find("in the folder \"" + UserFolder().string() + "\""), std::string::npos) << rest;
}

} // namespace profile_notice_test
