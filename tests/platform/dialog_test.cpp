/*
 * Tests the dialog model, in which a template of controls builds a Dialog whose procedure receives
 * window-style messages. They also cover the headless dialog_box, which runs a script in place of
 * a user, the wrapping and fitting of message-box text, and which characters the SDL dialog can
 * draw. One recording procedure appends every message to a global list and ends the dialog on a
 * command whose low word is at most 2, so tests check both the messages sent and the result. The
 * fixture resets the headless state and the dialog script around each test, so counts start at
 * zero.
 */
#include "platform/dialog.h"
#include "platform/folders.h"
#include "platform/headless/dialog_script.h"
#include "platform/headless/script.h"
#include "platform/sdl/sdl_dialog.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace platform;

// Ids for the layout's own controls, kept clear of 1 and 2, which the layout gives to the OK and
// Cancel buttons.
constexpr int label = 10;
constexpr int combo = 20;
// A combo box that starts hidden, to show that hidden controls refuse user actions.
constexpr int hidden_combo = 21;

// One message as the procedure received it.
struct Received {
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};
// Global because the procedure is a plain function; the Dialogs fixture clears it before each
// test.
std::vector<Received> received;

intptr_t recording_procedure(Dialog& dialog, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    received.push_back({message, wparam, lparam});
    // The low word of wparam is the control id; a command from 1 or 2 ends the dialog with that
    // id, which the tests see as dialog_ok or dialog_cancel.
    if (message == wm::COMMAND && (wparam & 0xFFFF) <= 2)
        dialog.end(static_cast<intptr_t>(wparam & 0xFFFF));
    // INITDIALOG returns 1, and every other message returns 0.
    return message == wm::INITDIALOG ? 1 : 0;
}

DialogTemplate layout()
{
    // Each control is id, kind, initial text and initial visibility; the last combo box is the
    // only hidden one.
    return {"Caption",
            {{1, ControlKind::button, "OK", true},
             {2, ControlKind::button, "Cancel", true},
             {label, ControlKind::label, "Label", true},
             {combo, ControlKind::combo_box, "", true},
             {hidden_combo, ControlKind::combo_box, "", false}}};
}

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both the general headless state and the dialog counter and script are reset, so
        // dialogs_shown starts at 0.
        headless::reset();
        headless::reset_dialogs();
        received.clear();
    }
    void TearDown() override { headless::reset_dialogs(); }
};

TEST_F(Dialogs, ControlsStartFromTheLayoutAndUnknownIdsChangeNothing)
{
    Dialog dialog(layout(), recording_procedure);
    EXPECT_EQ(dialog.get_caption(), "Caption");
    EXPECT_EQ(dialog.get_text(1), "OK");
    EXPECT_TRUE(dialog.is_visible(combo));
    EXPECT_FALSE(dialog.is_visible(hidden_combo));
    EXPECT_TRUE(dialog.is_enabled(combo));

    // An id that is not in the layout makes every setter return false and every getter return
    // empty, with nothing changed.
    EXPECT_FALSE(dialog.has_control(99));
    EXPECT_FALSE(dialog.set_text(99, "x"));
    EXPECT_FALSE(dialog.show_control(99, true));
    EXPECT_FALSE(dialog.enable_control(99, true));
    EXPECT_EQ(dialog.get_text(99), "");
    // A label is no combo box.
    EXPECT_EQ(dialog.combo_add_string(label, "x"), combo_error);
    EXPECT_EQ(dialog.combo_get_count(label), combo_error);
    EXPECT_EQ(dialog.combo_get_selection(99), combo_error);
}

TEST_F(Dialogs, ComboBoxListsSelectsAndFindsWholeTextsIgnoringCase)
{
    Dialog dialog(layout(), recording_procedure);
    // combo_add_string returns the new item's index; items that differ only in case are kept as
    // separate items.
    EXPECT_EQ(dialog.combo_add_string(combo, "None"), 0);
    EXPECT_EQ(dialog.combo_add_string(combo, "Yes"), 1);
    EXPECT_EQ(dialog.combo_add_string(combo, "yes"), 2);
    EXPECT_EQ(dialog.combo_get_count(combo), 3);
    EXPECT_EQ(dialog.combo_get_item(combo, 1), "Yes");
    // An index past the end gives an empty string rather than an error.
    EXPECT_EQ(dialog.combo_get_item(combo, 3), "");
    // Nothing is selected until a selection is set.
    EXPECT_EQ(dialog.combo_get_selection(combo), combo_error);

    struct Case {
        int start;
        const char* text;
        int expected;
    };
    // The search starts after start and wraps around, while -1 or an index outside the list starts
    // from the top. For start 2 and "Yes", nothing follows index 2, so the search wraps to index 0
    // and matches index 1. Matching ignores case but needs the whole text, so "Ye" and a trailing
    // space match nothing.
    const Case cases[] = {
        {-1, "YES", 1},     // from the top
        {1, "yes", 2},      // after the start
        {2, "Yes", 1},      // on past the end
        {-1, "Ye", combo_error},
        {-1, "None ", combo_error},
        {7, "none", 0},     // a start outside the list searches everything
    };
    for (const Case& c : cases)
        EXPECT_EQ(dialog.combo_find_exact(combo, c.start, c.text), c.expected) << c.start << " " << c.text;

    EXPECT_EQ(dialog.combo_set_selection(combo, 2), 2);
    EXPECT_EQ(dialog.combo_get_selection(combo), 2);
    // Selecting past the end fails and also clears the current selection.
    EXPECT_EQ(dialog.combo_set_selection(combo, 3), combo_error);
    EXPECT_EQ(dialog.combo_get_selection(combo), combo_error);
    dialog.combo_set_selection(combo, 0);
    // combo_reset empties the list and drops the selection set just before it.
    EXPECT_TRUE(dialog.combo_reset(combo));
    EXPECT_EQ(dialog.combo_get_count(combo), 0);
    EXPECT_EQ(dialog.combo_get_selection(combo), combo_error);
    EXPECT_EQ(dialog.combo_find_exact(combo, -1, "None"), combo_error);
}

TEST_F(Dialogs, TheUserReachesOnlyVisibleEnabledControls)
{
    Dialog dialog(layout(), recording_procedure);
    dialog.combo_add_string(combo, "a");
    dialog.combo_add_string(combo, "b");
    dialog.combo_add_string(hidden_combo, "a");

    // Choosing by text selects the item and sends one COMMAND whose wparam holds the combo id and
    // SELCHANGE, packed by make_wparam.
    EXPECT_TRUE(dialog.choose(combo, "b"));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, wm::COMMAND);
    EXPECT_EQ(received[0].wparam, make_wparam(combo, cbn::SELCHANGE));
    EXPECT_EQ(dialog.combo_get_selection(combo), 1);

    // Text not in the list, an index past the end, a hidden control, a disabled control and a
    // click on a label are all refused, and none sends a message, so the count stays 1.
    EXPECT_FALSE(dialog.choose(combo, "c"));
    EXPECT_FALSE(dialog.choose(combo, 5));
    EXPECT_FALSE(dialog.choose(hidden_combo, 0));
    dialog.enable_control(combo, false);
    EXPECT_FALSE(dialog.choose(combo, 0));
    EXPECT_FALSE(dialog.click(label));
    EXPECT_EQ(received.size(), 1u);

    // Clicking Cancel sends CLICKED, and the recording procedure ends the dialog with id 2.
    EXPECT_TRUE(dialog.click(2));
    EXPECT_EQ(received.back().wparam, make_wparam(2, bn::CLICKED));
    EXPECT_TRUE(dialog.has_ended());
    EXPECT_EQ(dialog.get_result(), dialog_cancel);
    // Once closed, nothing more reaches it.
    EXPECT_FALSE(dialog.click(1));
    // A later end does not overwrite the first result.
    dialog.end(dialog_ok);
    EXPECT_EQ(dialog.get_result(), dialog_cancel);
}

TEST_F(Dialogs, HeadlessDialogRunsInitThenTheScriptElseItIsCancelled)
{
    // An arbitrary value that dialog_box must pass on as INITDIALOG's lparam.
    const intptr_t param = 77;
    // Without a script nobody can answer: the run says so, and the dialog is cancelled.
    testing::internal::CaptureStderr();
    // With a null owner and no script, the run prints a notice to stderr and returns dialog_cancel
    // after sending INITDIALOG and nothing else.
    EXPECT_EQ(dialog_box(layout(), nullptr, recording_procedure, param), dialog_cancel);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "No dialog can be shown without a display: \"Caption\" counts as cancelled\n");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, wm::INITDIALOG);
    EXPECT_EQ(received[0].lparam, param);
    EXPECT_EQ(headless::dialogs_shown(), 1);

    std::string seen_caption;
    // The script runs after INITDIALOG and plays the user; its click on OK ends the dialog with
    // dialog_ok, and nothing is printed.
    headless::set_dialog_script([&](Dialog& dialog) {
        seen_caption = dialog.get_caption();
        dialog.click(1);
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(dialog_box(layout(), nullptr, recording_procedure, 0), dialog_ok);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(seen_caption, "Caption");
    EXPECT_EQ(headless::dialogs_shown(), 2);

    // A null procedure fails before any dialog is shown, so the count stays at 2.
    EXPECT_EQ(dialog_box(layout(), nullptr, nullptr, 0), dialog_failed);
    EXPECT_EQ(headless::dialogs_shown(), 2);
    headless::reset_dialogs();
    EXPECT_EQ(headless::dialogs_shown(), 0);
}

// One wrap_text case: its input, its column limit and the expected layout.
struct WrapCase {
    const char* what;
    const char* text;
    int columns;
    const char* laid_out;
};

TEST(WrapText, BreaksAtSpacesCutsLongWordsAndShortensLongPathsInTheirMiddle)
{
    // For "one two three four" at 9 columns, "one two" takes 7, and adding " three" would make 13,
    // so the line breaks there; "three four" would take 10, so "four" goes on a line alone. A path
    // that does not fit loses its middle to "..." and keeps its start up to a '/' and its file
    // name; if the file name alone is too long, both of its ends are kept.
    const WrapCase cases[] = {
        {"short text stays", "Quit the game?", 40, "Quit the game?"},
        {"a line exactly full stays", "one two", 7, "one two"},
        {"breaks at the last space that fits", "one two three four", 9, "one two\nthree\nfour"},
        {"its own breaks kept, each line wrapped", "In: f\nDescription: a b c\n", 12,
         "In: f\nDescription:\na b c\n"},
        {"spaces at a break dropped, within a line kept", "a  b   c ", 4, "a  b\nc"},
        {"a word longer than a line cut over lines", "ab abcdefghij c", 4, "ab\nabcd\nefgh\nij c"},
        {"a path keeps its start to a '/' and its file's name", "at /home/ann/a/very/deep/folder/structure/profile0.dat",
         30, "at\n/home/ann/a/.../profile0.dat"},
        {"a quoted path keeps its quotes", "\"/home/ann/.local/share/Kembra\" x", 20, "\"/home/.../Kembra\" x"},
        {"a path whose last part is too long keeps both ends", "/x/averyveryverylongfilename.dat", 20,
         "/x/avery...ename.dat"},
        {"a path ending in '/' is shortened by its middle", "/a/bcdefghijklmnopqrstuvwxyz/", 12,
         "/a/b...wxyz/"},
        {"characters are counted, not bytes", "Ваш прогресс не сохранён", 12, "Ваш прогресс\nне сохранён"},
        {"a long word is cut between characters", "éééééßß", 3, "ééé\nééß\nß"},
        {"a path shortened between characters", "/día/ñandú/ééééééééééé/año.dat", 16, "/día/.../año.dat"},
        {"no columns: left as it is", "one two three", 0, "one two three"},
        {"empty text", "", 10, ""},
    };
    for (const WrapCase& c : cases)
        EXPECT_EQ(wrap_text(c.text, c.columns), c.laid_out) << c.what;
}

// One fit_box_text case: its text, columns, line limit and what the box shows.
struct FitCase {
    const char* what;
    const char* text;
    int columns;
    int lines;
    const char* shown;
};

// A box shows its text laid out, but never more lines than the screen holds with the box's
// buttons: past them, the last line that fits says that the rest is left out.
TEST(FitBoxText, ATextTallerThanTheBoxKeepsItsFirstLinesAndSaysTheRestIsLeftOut)
{
    // When the wrapped text needs more lines than allowed, the first lines-1 are kept and the last
    // becomes "...". "one two three four" at 9 columns wraps to 3 lines, so 3 lines show it whole,
    // while 2 lines keep only "one two" followed by "...".
    const FitCase cases[] = {
        {"fewer lines: laid out", "one two three four", 9, 4, "one two\nthree\nfour"},
        {"exactly the lines: laid out", "one two three four", 9, 3, "one two\nthree\nfour"},
        {"one line more", "one two three four", 9, 2, "one two\n..."},
        {"its own breaks and blank lines count", "a\n\nb\n\nc", 9, 3, "a\n\n..."},
        {"one line only", "one two three four", 9, 1, "..."},
        {"a blank line at the end counts", "one\ntwo\n", 9, 2, "one\n..."},
    };
    for (const FitCase& c : cases)
        EXPECT_EQ(fit_box_text(c.text, c.columns, c.lines), c.shown) << c.what;

    // A message of many paragraphs, as a box gets it: box_lines lines of box_columns at most.
    const std::string folder = "/home/ann/.local/share/Kembra Entertainment/Quillo Tovra/";
    std::string message;
    // Forty paragraphs with blank lines between them need far more lines than box_lines, so the
    // default fit has to cut.
    for (int i = 0; i < 40; ++i) {
        message += (message.empty() ? "" : "\n\n") + ("Damaged file \"" + folder + "profile") + std::to_string(i) +
                   ".dat\" (the file ends before the version); a new profile takes its place";
    }
    const std::string laid_out = wrap_text(message, box_columns);
    // Without limits, fit_box_text uses box_columns and box_lines, so the lines it keeps must
    // match wrap_text at box_columns.
    const std::string shown = fit_box_text(message);
    // kept is the length of the shown text before the final "...".
    const size_t kept = shown.size() - std::string_view("...").size();
    // box_lines lines hold box_lines - 1 newlines.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), box_lines - 1);
    EXPECT_EQ(shown.substr(0, kept), laid_out.substr(0, kept));
    // Starting one character earlier checks that "..." stands on a line of its own.
    EXPECT_EQ(shown.substr(kept - 1), "\n...");
    EXPECT_EQ(fit_box_text("Quit the game?"), "Quit the game?");
}

// The box saying that progress cannot be saved, at every width a box may have: no line is
// longer than the width, nothing but a path's middle is left out (so the reason is all
// there), and the file's name is always there.
TEST(WrapText, TheUnsavedMessageKeepsItsFileAndReasonAtEveryWidth)
{
    const std::string message = "Your progress cannot be saved: Profile not saved: create failed for "
                                "\"/home/ann/.local/share/Kembra Entertainment/Quillo Tovra/profile0.dat\": "
                                "Not a directory";
    // Splits on whitespace, so the comparison below ignores where the lines were broken.
    const auto words = [](const std::string& text) {
        std::istringstream stream(text);
        std::vector<std::string> found;
        for (std::string word; stream >> word;)
            found.push_back(word);
        return found;
    };
    const std::vector<std::string> original = words(message);
    // Every width from 20 to 140 is tried, because both the break points and the shortening of the
    // path change with it.
    for (int columns = 20; columns <= 140; ++columns) {
        const std::string laid_out = wrap_text(message, columns);
        std::istringstream lines(laid_out);
        for (std::string line; std::getline(lines, line);) {
            // Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10.
            const auto characters = std::count_if(line.begin(), line.end(),
                                                  [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
            EXPECT_LE(characters, columns) << "\"" << line << "\" at " << columns;
        }
        const std::vector<std::string> shown = words(laid_out);
        // The same number of words, so wrapping never dropped or added a word.
        ASSERT_EQ(shown.size(), original.size()) << laid_out;
        for (size_t i = 0; i < shown.size(); ++i) {
            // A changed word must be a shortened one: the text before "..." starts the original,
            // and the text after it ends the original.
            if (shown[i] != original[i]) {
                const size_t cut = shown[i].find("...");
                ASSERT_NE(cut, std::string::npos) << shown[i] << " at " << columns;
                EXPECT_EQ(original[i].substr(0, cut), shown[i].substr(0, cut)) << columns;
                const std::string end = shown[i].substr(cut + 3);
                EXPECT_EQ(original[i].substr(original[i].size() - end.size()), end) << columns;
            }
        }
        // The file name, with its closing quote and colon, survives at every width.
        EXPECT_NE(laid_out.find("/profile0.dat\":"), std::string::npos) << laid_out;
    }
}

// Where the desktop shows no box of its own, the game shows it in a dialog of its own, which
// must spell a path as the disk does: every letter of the names the file system matches
// (Latin-1, Latin Extended-A, Greek and Cyrillic) is drawn, past the built-in font's
// Latin-1 from the fixed-width face among the program's data. Without that face, or with
// a file there that is no face, the dialog still draws Latin-1, and nothing fails.
TEST(SdlDialog, DrawsEveryLetterOfAPathFromTheProgramsFace)
{
    namespace fs = std::filesystem;
    // A temporary program folder, with the font copied into data/fonts beneath it, where the
    // dialog looks for its face.
    const test_support::TempFolder program("QuilloDialogFace");
    ASSERT_FALSE(program.root().empty());
    const fs::path face = program.root() / "data" / "fonts" / "dejavusansmono.ttf";
    fs::create_directories(face.parent_path());
    fs::copy_file(fs::path(QUILLO_FONT_FACES) / "dejavusansmono.ttf", face);
    // Pointing the module file at a name inside the temporary folder makes the dialog look for its
    // face there.
    set_folder_override(folder_key_module_file, program.at("quillo"));
    // with_face and without_face say whether dialog_draws reports every character drawable, with
    // the face present and with the face damaged or gone.
    struct Case {
        const char* text;
        bool with_face;
        bool without_face;
    };
    const Case cases[] = {
        {"/home/ann/Quillo Tovra/profile0.dat", true, true},
        {"/home/J\u00fcrgen \u00e9/profile0.dat", true, true},
        {"/home/\u0414\u0438\u043c\u0430/profile0.dat", true, false},
        {"/home/\u0141\u00f3d\u017a/profile0.dat", true, false},
        {"/home/\u0391\u03b8\u03ae\u03bd\u03b1/profile0.dat", true, false},
        // Beyond what the file system matches: shown as '?'.
        {"/home/\u4e2d/profile0.dat", false, false},
    };
    // check takes a pointer to a member, so one loop can read either column of expectations.
    const auto check = [&](const char* face_there, bool Case::*drawn) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(face_there) + c.text);
            EXPECT_EQ(detail::dialog_draws(c.text), c.*drawn);
        }
    };
    check("the face: ", &Case::with_face);
    // A face file that holds plain text must fall back to the built-in font, not fail.
    std::ofstream(face, std::ios::trunc) << "not a face";
    check("a file that is no face: ", &Case::without_face);
    fs::remove(face);
    check("no face: ", &Case::without_face);
    // The override is cleared so that later tests see the real module file.
    clear_folder_override(folder_key_module_file);
}

} // namespace
