// The one box a loading shows of the player's damaged and unread files: it stays within the
// lines a box shows on the smallest screen the game runs on, whatever the number of files,
// with the first files' paragraphs whole, the others named, and the log pointed to.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

// Checks a notice against the files it tells of, in their order: a box shows it whole, within
// its lines; the first files' paragraphs stand whole and in order; when some are left out, one
// last paragraph names each of them by its name in the folder, in order (or, when `named` is
// false, says how many), and points to the log. Returns how many files stand whole.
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
    EXPECT_NE(last.find("The game's log (its standard output) names each"), std::string::npos) << last;
    if (named) {
        size_t from = 0;
        for (size_t i = shown; i < files.size(); ++i) {
            const size_t at = last.find("\"" + NameInFolder(files[i]) + "\"", from);
            EXPECT_NE(at, std::string::npos) << NameInFolder(files[i]) << " in " << last;
            from = at == std::string::npos ? from : at;
        }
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

class LoadingNoticeTest : public ShellDataTest {};

// Five damaged players in a real save folder: the game tells of them in one box that fits the
// smallest screen, the first files' paragraphs as the log has them, the others named, while
// the log names each.
TEST_F(LoadingNoticeTest, FiveDamagedPlayersAreToldInOneBoxThatFitsTheSmallestScreen)
{
    // A file cut short after a total no game writes: what was read before it takes its place.
    Bytes cut;
    PutString(cut, "v3");
    PutString(cut, "Annabel");
    cut.insert(cut.end(), {1, 0, 0, 0, 0x3F, 0, 0, 0, 0x3F, 0, 1, 1});
    PutU32(cut, uint32_t(-5));
    cut.insert(cut.end(), {0, 0});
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
}

} // namespace profile_notice_test
