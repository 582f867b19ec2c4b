#pragma once

#include <cstdint>
#include <functional>
#include <memory>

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
    // The window's close (its close box, Alt+F4): AskQuit, but a close that came while the
    // question was coming or open was answered with it (the window still closes on a
    // termination signal).
    bool OnCloseRequest() override;
    // Asks the player (yes/no, localized) unless a quit was agreed already; true lets the
    // window close. The presses made while the question was coming or open (a double
    // click on Quit), or within the desktop's double-click time after its answer (a double
    // click on its "No"), were for it: they do nothing more.
    bool AskQuit();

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

    static QuilloTovraApplication* instance_;
    bool profilesLoaded_ = false;
    // When the quit question was last answered (the clock's milliseconds), once it was.
    bool quitAnswered_ = false;
    uint32_t quitAnsweredAt_ = 0;
};
