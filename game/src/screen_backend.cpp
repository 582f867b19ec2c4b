/*
 * Supplies a base screen backend whose render and activation hooks do nothing, and a factory that
 * makes backends by class name. SetSite attaches the backend to a screen site and defers
 * OnInitialized to the site's scheduler. The input helpers forward to the pointer input manager of
 * the site's screen, and do nothing when there is none.
 */
#include "game/screen_backend.h"

#include "game/diagnostics.h"
#include "game/scheduler.h"
#include "game/screen.h"
#include "vadu/exception.h"

namespace game {

ScreenBackend::~ScreenBackend() = default;

void ScreenBackend::Render(vadu::lib3d::hard::Hardware&, vadu::lib3d::hard::RenderList&) {}

void ScreenBackend::OnActivate() {}

void ScreenBackend::OnDeactivate() {}

void ScreenBackend::SetSite(ScreenSite* site)
{
    site_ = site;
    // A null site detaches the backend without scheduling anything.
    if (!site)
        return;
    ServiceProvider* provider = site->GetServiceProvider();
    SchedulerService* scheduler = provider ? provider->Get<SchedulerService>() : nullptr;
    if (!scheduler)
        return;
    // The scheduled step holds a weak pointer rather than this, and calls OnInitialized only if
    // self.get() still yields the backend when the step runs. Each SetSite with a site that offers
    // a scheduler schedules one more call.
    vadu::WeakPtr self;
    self.assign(this);
    scheduler->Schedule([self] {
        if (vadu::Trackable* target = self.get())
            static_cast<ScreenBackend*>(target)->OnInitialized();
    });
}

ScreenSite* ScreenBackend::GetSite() const
{
    GAME_CHECK(site_, "site");
    return site_;
}

input::PointingDeviceInputManagerImpl* ScreenBackend::PointerInput() const
{
    Screen* screen = site_ ? site_->GetScreen() : nullptr;
    return screen ? screen->GetInputManager() : nullptr;
}

void ScreenBackend::DropRestOfRow()
{
    if (input::PointingDeviceInputManagerImpl* input = PointerInput())
        input->DropRestOfRow();
}

void ScreenBackend::GuardQuestion()
{
    if (input::PointingDeviceInputManagerImpl* input = PointerInput())
        input->GuardQuestion();
}

void ScreenBackendFactory::RegisterBackendCreator(const vadu::String& class_name, Creator creator)
{
    // A duplicate name throws, and the creator registered first stays.
    if (creators_.count(class_name) != 0)
        throw vadu::Gluck("game::ScreenBackendFactory::RegisterBackendCreator",
                          vadu::String("Tried to register more than one backend creator with the name \"") + class_name +
                              "\"");
    creators_.emplace(class_name, std::move(creator));
}

std::unique_ptr<ScreenBackend> ScreenBackendFactory::CreateBackend(const vadu::String& class_name) const
{
    const auto found = creators_.find(class_name);
    // An unknown name or an empty creator gives null rather than throwing.
    if (found == creators_.end() || !found->second)
        return nullptr;
    return found->second();
}

} // namespace game
