/*
 * Builds the game's service registry and drives each frame through it. The constructor registers
 * the screen manager, the application service and the scheduler, and keeps raw pointers to the
 * first and last. Update releases held input, runs scheduled steps (queued screen changes among
 * them) and then updates whichever screen is current. Teardown runs in the reverse direction:
 * screens first, then the factories and the flow manager, and the services last.
 */
#include "game/root.h"

#include "game/diagnostics.h"
#include "game/screen.h"
#include "game/screen_manager.h"
#include "vadu/lib3d/app/application.h"

namespace game {

ApplicationService::ApplicationService(vadu::lib3d::Application* application) : application_(application)
{
    GAME_CHECK(application_, "this->application");
}

ApplicationService::~ApplicationService() = default;

void ApplicationService::NotifyPurge()
{
    // The application enters its loading state and the purged flag is set before the purge signal
    // fires, so its listeners already see both.
    if (application_)
        application_->enter_loading_state();
    purged_ = 1;
    purge_.Emit();
}

namespace detail {
int32_t draw_debug_view_id()
{
    // Ids start at 0 and rise by one per call, shared by every caller: the first call gives 0, the
    // second 1.
    static int32_t counter = 0;
    return counter++;
}
} // namespace detail

DebugService::~DebugService()
{
    while (!views_.empty())
        views_.erase(views_.begin());
}

Root::Root(vadu::lib3d::Application* application) : application_(application)
{
    auto manager = std::make_unique<ScreenManager>();
    manager->SetRoot(this);
    // The pointer is kept before ownership moves into the registry, and stays valid until
    // DeleteServices.
    screen_manager_ = manager.get();
    Register<ScreenManager>(std::move(manager));
    Register<ApplicationService>(std::make_unique<ApplicationService>(application));
    auto scheduler = std::make_unique<SchedulerService>();
    scheduler_ = scheduler.get();
    Register<SchedulerService>(std::move(scheduler));
}

Root::~Root()
{
    // Every screen goes while all services exist; the stacked ones too, since they hold
    // connections to the application service.
    if (screen_manager_)
        screen_manager_->DestroyScreens();
    fps_.reset();
    backends_ = ScreenBackendFactory();
    selectors_ = flow::SelectorFactory();
    triggers_ = flow::TriggerFactory();
    if (screen_manager_)
        screen_manager_->SetFlowManager(nullptr);
    flow_.reset();
    DeleteServices();
}

void Root::SetFlowManager(std::unique_ptr<flow::Manager> manager)
{
    // Passing the manager already held keeps it and only rewires it. Passing null drops the
    // current one, and the screen manager then gets null.
    if (manager.get() != flow_.get())
        flow_ = std::move(manager);
    if (flow_) {
        flow_->SetSelectorFactory(selectors_);
        flow_->SetTriggerFactory(triggers_);
        flow_->SetServiceProvider(this);
    }
    screen_manager_->SetFlowManager(flow_.get());
    screen_manager_->Initialize();
}

bool Root::Update(double seconds)
{
    // Input is released first, so a screen made current last frame takes input again this frame.
    // The current screen is looked up after the scheduler runs, so a change it performed is the
    // one updated. Without a screen, Update returns true.
    screen_manager_->ReleaseHeldInput();
    scheduler_->Advance(seconds);
    if (fps_)
        fps_->AddTime(seconds);
    if (Screen* screen = screen_manager_->GetCurrentScreen())
        return screen->Update(seconds);
    return true;
}

void Root::SetFpsDisplay(std::unique_ptr<FpsDisplay> display)
{
    fps_ = std::move(display);
}

} // namespace game
