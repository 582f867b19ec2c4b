// The in-level screen's buttons that carry words beside or under their round pictures (the
// pause button, the pause menu, its question box, the level-end windows), clicked on their
// words in the running game: each does what a click on its picture does.

#include <array>
#include <filesystem>
#include <string>

#include "shell_app_support.h"
#include "sources/Screens/level_select_screen.h"
#include "sources/Screens/main_menu_screen.h"
#include "sources/Screens/store_screen.h"
#include "sources/gameplay/game_screen.h"
#include "sources/gameplay/level.h"
#include "sources/profile_manager.h"
#include "vadu/font/text.h"

namespace {

namespace fs = std::filesystem;
using gameplay::GameScreen;

// Frames are updated, not drawn: what a click hits does not depend on drawing.
class InLevelButtons : public shell_test::UndrawnShellAppTest {
protected:
    // Frames a player takes to read a question before answering it (a second): a press
    // within the desktop's double-click time of the one that asked is not an answer.
    static constexpr int ReadingTheQuestion = 60;

    // The game started straight in a level in a window of the given client size.
    void StartInALevel(platform::Size client = {960, 640})
    {
        start_in_a_level([&] {
            platform::headless::set_desktop_size({1920, 1080});
            start_game();
            platform::FitWindowSizeToDesktop(app_->get_window(), client.width, client.height);
        });
    }

    // A click in the middle of the words of a button (its node's "Label"), once the button
    // takes clicks.
    void ClickWords(const char* name)
    {
        vadu::lib3d::node::Node* node = control_node(name);
        ASSERT_NE(node, nullptr) << name;
        auto* words = dynamic_cast<vadu::lib3d::node::Text*>(node->find_child(vadu::Atom("Label"), false));
        ASSERT_NE(words, nullptr) << name << " has no words";
        const std::array<float, 4> extent = words->get_extent();
        ASSERT_LT(extent[0], extent[2]) << name << "'s words are empty";
        const platform::Point at = middle_of(*words);
        click(at.x, at.y);
    }

    // The pause button clicked on its word, up to the pause menu slid in.
    void Pause()
    {
        ClickWords("PauseButton");
        ASSERT_TRUE(run_until([this] { return game()->IsPaused(); }, 5));
        ASSERT_TRUE(run_until([] { return gameplay::pauseMenuShown; }, 30));
    }

    bool DialogShown() const
    {
        vadu::lib3d::node::Node* dialog = current_screen()->GetSceneRoot()->find_child(vadu::Atom("YesNoDialog"), true);
        return dialog != nullptr && dialog->is_visible();
    }

    // Clicked on the words of the pause menu's button, the question box asks before taking
    // the exit; its "No", clicked once the question could be read, closes it again.
    void AsksBefore(const char* button, const char* exit)
    {
        SCOPED_TRACE(button);
        ClickWords(button);
        ASSERT_TRUE(run_until([this] { return DialogShown(); }, 10));
        EXPECT_EQ(std::string(game()->GetPendingExit().c_str()), exit);
        frames(ReadingTheQuestion);
        ClickWords("dialogNo");
        ASSERT_TRUE(run_until([this] { return !DialogShown(); }, 10));
    }
};

// In a window wider and taller than the game's view, which shows it scaled up and centred.
TEST_F(InLevelButtons, ThePauseButtonThePauseMenuAndItsQuestionTakeAClickOnTheirWords)
{
    StartInALevel({1280, 720});
    ASSERT_FALSE(HasFatalFailure());
    Pause();
    ASSERT_FALSE(HasFatalFailure());
    ClickWords("ReturnBTN");
    ASSERT_TRUE(run_until([this] { return !game()->IsPaused() && game()->GetLevel()->IsInputEnabled(); }, 30));

    Pause();
    AsksBefore("RestartButton", "Restart");
    AsksBefore("ExitButton", "Menu");
    AsksBefore("MainMenuBTN", "MainMenu");
    ASSERT_FALSE(HasFatalFailure());

    ClickWords("ManaBTN");
    ASSERT_TRUE(reach<StoreScreen>());
    app_->root->GetScreenManager()->ChangeScreen("#Pop", false);
    ASSERT_TRUE(reach<GameScreen>());
    // The screen below takes the pointer again once the pop has run.
    frames(5);

    ClickWords("MainMenuBTN");
    ASSERT_TRUE(run_until([this] { return DialogShown(); }, 10));
    frames(ReadingTheQuestion);
    ClickWords("dialogYes");
    EXPECT_TRUE(reach<MainMenuScreen>());
}

// Each window's buttons, clicked on their words once the window has slid in, lead on as
// their pictures do.
TEST_F(InLevelButtons, TheLevelEndWindowsButtonsTakeAClickOnTheirWords)
{
    struct Case {
        bool won;
        const char* button;
        bool toTheMap; // else the level starts again (the next one, or the same)
    } const cases[] = {
        {true, "FinishButtonBack", true},
        {true, "FinishButtonContinue", false},
        {false, "GameoverButtonBack", true},
        {false, "GameoverButtonRestart", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        StartInALevel();
        ASSERT_FALSE(HasFatalFailure());
        GameScreen* played = game();
        ASSERT_NE(end_level(c.won), nullptr);
        ClickWords(c.button);
        ASSERT_FALSE(HasFatalFailure());
        if (c.toTheMap)
            EXPECT_TRUE(reach<LevelSelectScreen>());
        else
            EXPECT_TRUE(run_until([this, played] { return game() != nullptr && game() != played; }));
        TearDown();
        SetUp();
    }
}

} // namespace
