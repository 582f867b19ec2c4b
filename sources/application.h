#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "game/game_definition.h"
#include "game/root.h"

#include "sources/engine_creators.h"
#include "sources/profile_manager.h"
#include "vadu/lib3d/app/application.h"
#include "vadu/lib3d/node/loading_root.h"

namespace gameplay {
class ResourcePreloader;
}
namespace game::input {
class PointingDeviceInputManagerImpl;
}

// Registers the engine's scene-node types for as long as it lives. It sits among the
// application's creators, so the types come after the sound devices and before the text
// library, and go again after the text library has shut down.
class EngineNodeTypes {
public:
    EngineNodeTypes();
    virtual ~EngineNodeTypes();
    EngineNodeTypes(const EngineNodeTypes&) = delete;
    EngineNodeTypes& operator=(const EngineNodeTypes&) = delete;
};

// The game's application object; one exists, built by the entry point. It is the
// most-derived object, so it builds the engine's creators itself: those of every program
// (the file system is the game's resource configuration, the window 512 by 512 and not
// resizable), then the node types, then the text library; they go in the reverse order.
class QuilloTovraApplication : public virtual EngineCreators,
                               public virtual EngineNodeTypes,
                               public virtual TrueText::TextLibrary::Creator,
                               public vadu::lib3d::Application {
public:
    // The one per-user folder (settings, profiles, video settings, crash dumps), under
    // the XDG data folder.
    static constexpr const char* UserFolderName = "Kembra Entertainment/Quillo Tovra";

    // The application while one exists, else null.
    static QuilloTovraApplication* Instance() noexcept { return instance_; }

    // The title is the window's text until the localized one is set. Throws vadu::Gluck
    // when no video mode starts.
    QuilloTovraApplication(const vadu::String& title, const vadu::String& command_line);
    ~QuilloTovraApplication() override;

    // Profiles and sound, the screen backends, the game description (root "Game"), the
    // framework root with the flow's first screen, the cursor and the loading scene.
    // Throws vadu::GluckBadResource with the failing path.
    void Initialize(const vadu::filesystem::String& path);

    bool Update(double seconds) override;
    // Nothing while loads are pending; else the current screen, then the drawn cursor when
    // the game draws its own.
    bool Render() override;
    void OnDeactivate() override;
    void OnActivate() override;
    // The window's close (its close box, Alt+F4): AskQuit, unless the close was answered
    // already (see AskQuit). The window still closes on a termination signal.
    bool OnCloseRequest() override;
    // Asks the player (yes/no, localized) unless a quit was agreed already; true lets the
    // window close.
    //
    // The question is asked once, and nothing the player did for it acts behind it. It is
    // a box of the desktop's that the game waits on, task-modal, but the desktop does not
    // hold input back from the window behind it. The answer is the hand's: the window layer
    // says what answered the box, a key or a click and where, and when the hand gave it
    // (platform::QuestionAnswer), which may be well before the game hears of it (a busy
    // machine; the box is a program of its own). What the hand did for the box was done
    // before that moment, and what it did after is the player's next move:
    // - A press or a close request made to the window while the box was up was meant for
    //   the box. The SDL back end drops both as the box goes, each press with its release
    //   (platform::message_box_question); a release whose press never reached the screen
    //   goes no further than its pointer input (no tap on a level's field). A press made
    //   after the answer reaches the game, however late it is read.
    // - A press made while the question was coming or up that reached the game before the
    //   answer (a busy machine read it with the click that asked) is dropped by the
    //   screen's pointer input, with the rest of its row of clicks (DropPressesMadeUntil
    //   the answer).
    // - A close the desktop made before the answer (Alt+F4 twice on a busy machine) was
    //   answered with it: OnCloseRequest compares its time with the answer's.
    // - The rest of the click that answered the box (a double click on "No", which stands
    //   over the main menu's Play): a press the desktop would count in that click's row
    //   (platform::ClickRow: within its double-click time and distance of the answering
    //   press), and every press that goes on with it so, is dropped with its release before
    //   it reaches the engine (OnWindowMessage). An answer from the keyboard drops nothing
    //   more, nor does a click made farther away or later: it is the player's next one.
    // The game's own questions (the pause menu's, the players' window's) are guarded the
    // other way round (PointingDeviceInputManagerImpl::GuardQuestion): drawn by the game
    // under the pointer that asked for them, they take no press made before they were on
    // the screen, nor within the double-click time of the asking press, wherever it lands.
    // Here the desktop's box takes what is aimed at it, and the game behind it is spared
    // only what goes on with the click that answered it.
    bool AskQuit();

    // The rest of the click that answered the quit question is dropped here (AskQuit).
    int32_t OnWindowMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override;

    // 0: the game draws its own cursor; 1: the system cursor shows.
    void ApplyDisplaySettings(uint8_t cursor_type);

    // Tells the player in a report box what happened to the player's files, and why: the
    // reason headed by the localized phrase of what happened, "save_failed" for a write
    // that did not happen and "save_unsynced" for one whose folder could not be synced,
    // with its "%s" replaced by the reason (an English text while the phrases are not
    // loaded yet); any other reason stands alone.
    void TellTrouble(ProfileManager::Trouble what, const vadu::String& reason);

    // The player agreed to quit (the main menu's exit): the next update asks the window to
    // close, and the close goes through without a question.
    void Quit() noexcept { running = 0; }

    game::Root* GetRoot() const noexcept { return root.get(); }
    game::GameDefinition* GetGameDefinition() const noexcept { return gameDefinition.get(); }
    vadu::lib3d::node::LoadingRoot& GetLoadingRoot() noexcept { return loadingRoot; }
    gameplay::ResourcePreloader* GetPreloader() const noexcept { return preloader.get(); }

    // Tests: each start-up and shutdown step names itself here, in order.
    using Trace = std::function<void(const char* step)>;
    static void SetTraceForTests(Trace trace);
    // Names a step to the test's trace, when one is set.
    static void TraceStep(const char* step);

    std::unique_ptr<game::GameDefinition> gameDefinition;
    std::unique_ptr<game::Root> root;
    vadu::lib3d::node::LoadingRoot loadingRoot;
    double totalTime = 0.0;
    uint8_t running = 1;
    uint8_t quitPromptOpen = 0;
    uint8_t cursorType = 0;
    uint8_t active = 1;
    std::unique_ptr<gameplay::ResourcePreloader> preloader;

private:
    void SetCursorNodeVisible(bool visible);
    game::input::PointingDeviceInputManagerImpl* CurrentPointerInput() const;
    // Whether a left button's press or release goes with the click that answered the quit
    // question, and is dropped.
    bool GoesWithTheAnswer(uint32_t message, intptr_t lparam);

    static QuilloTovraApplication* instance_;
    bool profilesLoaded_ = false;
    // When the hand last answered the quit question (the clock's milliseconds), once it did.
    std::optional<uint32_t> quitAnsweredAt_;
    // The row of clicks the answer's click began (client coordinates), while a press may
    // still go on with it.
    std::optional<platform::ClickRow> answerRow_;
    // The last press was dropped with the answer's row: so is its release.
    bool answerReleaseDropped_ = false;
};
