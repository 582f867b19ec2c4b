// The device factory and the layer's hooks: the adapters' configuration, scripted failures
// of single calls for tests, device loss, the draw log and the present handler, and the
// checks of formats, multisampling and depth that the factory answers.

#include "platform/gfx/hooks.h"
#include "platform/gfx/internal.h"
#include "platform/gfx/present.h"
#include "platform/window.h"

#include <algorithm>
#include <array>

namespace platform::gfx {
namespace {

// Size of the per-call tables below. It relies on Call::lock being the last enumerator and on the
// enumerators running from zero without gaps, so that every Call cast to size_t indexes inside the
// arrays.
constexpr size_t kCallCount = static_cast<size_t>(Call::lock) + 1;

// Process-wide state behind every hook and factory query: the adapter configuration, one failure
// plan per Call with a flag marking it active, the present handler, the draw-log switch, the
// registered devices and the live object count.
struct HookState {
    Configuration configuration;
    std::array<FailurePlan, kCallCount> plans{};
    // scripted() consults a plan only while its flag here is true. The flag, not the plan's
    // contents, decides whether a call is interfered with.
    std::array<bool, kCallCount> planned{};
    PresentHandler present;
    bool draw_log = false;
    // Devices add and remove themselves through detail::device_created and
    // detail::device_destroyed. The pointers are not owned here.
    std::vector<Device*> devices;
    uint32_t objects = 0;
};

HookState& hook_state()
{
    // A function-local static, so the state is built on first use rather than during static
    // initialisation.
    static HookState state;
    return state;
}

} // namespace

AdapterConfig::AdapterConfig()
{
    for (const auto& [width, height] : {std::pair<uint32_t, uint32_t>{800, 600}, {1024, 768}, {1280, 720}, {1920, 1080}})
        modes.push_back(DisplayMode{width, height, 60, Format::x8r8g8b8});
    // Each pair is (display format, back-buffer format), and supports_device_type and
    // is_display_format look these pairs up. An x1r5g5b5 display accepts either an a1r5g5b5 or an
    // x1r5g5b5 back buffer.
    device_types = {
        {Format::r5g6b5, Format::r5g6b5},     {Format::x1r5g5b5, Format::x1r5g5b5},
        {Format::x1r5g5b5, Format::a1r5g5b5}, {Format::x8r8g8b8, Format::a8r8g8b8},
        {Format::x8r8g8b8, Format::x8r8g8b8},
    };
    texture_formats = {Format::a8r8g8b8, Format::a4r4g4b4, Format::a1r5g5b5, Format::r8g8b8,
                       Format::x8r8g8b8, Format::r5g6b5,   Format::x1r5g5b5};
    // Copied after the assignment above, so cube textures start with exactly the seven
    // plain-texture formats.
    cube_texture_formats = texture_formats;
    render_target_formats = {Format::x8r8g8b8, Format::a8r8g8b8, Format::r5g6b5, Format::x1r5g5b5,
                             Format::a1r5g5b5};
    depth_formats = {Format::d24x8, Format::d24s8, Format::d16, Format::d16_lockable, Format::d32};
    // The rasterizer draws 2 and 4 samples per pixel into any target and depth format,
    // but only 2 are offered: a busy frame on 4 samples takes well over twice the time
    // of the same frame on one, on all cores, and 2 samples stay below that.
    for (Format format : render_target_formats)
        multisample.emplace_back(format, multisample::samples_2);
    for (Format format : depth_formats)
        multisample.emplace_back(format, multisample::samples_2);
}

Configuration& configuration()
{
    return hook_state().configuration;
}

void script_failure(Call call, FailurePlan plan)
{
    HookState& state = hook_state();
    state.plans[static_cast<size_t>(call)] = plan;
    // A plan whose times is zero is stored but left inactive, so scripting zero cancels an earlier
    // plan for that call.
    state.planned[static_cast<size_t>(call)] = plan.times != 0;
}

void clear_failures()
{
    HookState& state = hook_state();
    // Only the flags are cleared. The stored plans stay until script_failure overwrites them, and
    // they are ignored while inactive.
    state.planned.fill(false);
}

void lose_devices()
{
    // Every registered device is put into the lost state, in the order the devices registered.
    for (Device* device : hook_state().devices)
        device->simulate_lost();
}

void make_devices_resettable()
{
    for (Device* device : hook_state().devices)
        device->simulate_resettable();
}

std::vector<Device*> live_devices()
{
    // Returns a copy, so the caller can walk it while devices are created or destroyed.
    return hook_state().devices;
}

uint32_t live_object_count()
{
    return hook_state().objects;
}

void set_present_handler(PresentHandler handler)
{
    // An empty handler makes present_handler fall back to the platform default.
    hook_state().present = std::move(handler);
}

void set_draw_log(bool on)
{
    hook_state().draw_log = on;
}

bool draw_log()
{
    return hook_state().draw_log;
}

void reset_hooks()
{
    // Configuration, failure flags, present handler and draw log go back to their defaults. The
    // device list and object count are kept, so they still match the devices and objects that
    // exist.
    HookState& state = hook_state();
    state.configuration = Configuration{};
    state.planned.fill(false);
    state.present = nullptr;
    state.draw_log = false;
}

namespace detail {

// Example: plan {after 2, times 1, result r}. The first two calls return ok and count after down
// to 0. The third returns r, drops times to 0 and deactivates the plan, so the fourth returns ok
// again.
Result scripted(Call call)
{
    HookState& state = hook_state();
    const size_t index = static_cast<size_t>(call);
    if (!state.planned[index])
        return ok;
    FailurePlan& plan = state.plans[index];
    if (plan.after > 0) {
        --plan.after;
        return ok;
    }
    // Each failure uses up one of times. When it reaches zero the plan deactivates, yet this last
    // call still returns the scripted result.
    if (plan.times > 0 && --plan.times == 0)
        state.planned[index] = false;
    return plan.result;
}

const AdapterConfig* adapter_config(uint32_t adapter)
{
    const auto& adapters = hook_state().configuration.adapters;
    // Out-of-range ordinals yield nullptr, which callers turn into invalid_call or a zero count.
    // The pointer is valid only until the adapter list is resized or replaced.
    return adapter < adapters.size() ? &adapters[adapter] : nullptr;
}

void object_created()
{
    ++hook_state().objects;
}

void object_destroyed()
{
    --hook_state().objects;
}

void device_created(Device* device)
{
    hook_state().devices.push_back(device);
}

void device_destroyed(Device* device)
{
    std::erase(hook_state().devices, device);
}

const PresentHandler& present_handler()
{
    // None set: the platform's own, to the window or headless (gfx/present.h).
    static const PresentHandler platform_default = present_default;
    // The static default is built once from present_default, so the returned reference stays valid
    // even when no handler is set.
    return hook_state().present ? hook_state().present : platform_default;
}

bool supports_device_type(const AdapterConfig& adapter, Format display, Format back_buffer, bool windowed)
{
    // Windowed mode also requires the display format to equal the current display-mode format.
    // Full screen accepts any listed pair.
    if (windowed && display != adapter.display_mode.format)
        return false;
    return contains(adapter.device_types, std::pair{display, back_buffer});
}

bool supports_multisample(const AdapterConfig& adapter, Format format, uint32_t type)
{
    // multisample::none passes for every format, even one absent from the multisample list.
    return type == multisample::none || contains(adapter.multisample, std::pair{format, type});
}

bool depth_matches(const AdapterConfig& adapter, Format render_target, Format depth)
{
    // The depth format must be listed, and the (render target, depth) pair must not appear among
    // the adapter's mismatches.
    return contains(adapter.depth_formats, depth) && !contains(adapter.depth_mismatches, std::pair{render_target, depth});
}

} // namespace detail

// --- factory -------------------------------------------------------------------------

namespace {

bool is_display_format(const AdapterConfig& adapter, Format format)
{
    // Only the display half of each pair counts. With the defaults, that gives r5g6b5, x1r5g5b5
    // and x8r8g8b8.
    for (const auto& [display, back_buffer] : adapter.device_types) {
        if (display == format)
            return true;
    }
    return false;
}

// A format that can be drawn into: a render-target format or a back-buffer format.
bool is_target_format(const AdapterConfig& adapter, Format format)
{
    if (detail::contains(adapter.render_target_formats, format))
        return true;
    for (const auto& [display, back_buffer] : adapter.device_types) {
        if (back_buffer == format)
            return true;
    }
    return false;
}

} // namespace

Factory* create_factory(uint32_t version)
{
    // The version is tested first, so a wrong version returns nullptr without using up a step of a
    // create_factory plan. The caller owns the returned Factory.
    if (version != sdk_version || failed(detail::scripted(Call::create_factory)))
        return nullptr;
    return new Factory();
}

Result Factory::check_adapter(uint32_t adapter, DeviceType type) const
{
    if (detail::adapter_config(adapter) == nullptr)
        return error::invalid_call;
    // A valid ordinal answers only for the hal device type. Every other type reports
    // not_available.
    return type == DeviceType::hal ? ok : error::not_available;
}

Result Factory::check_adapter(Call call, uint32_t adapter, DeviceType type) const
{
    // The scripted result is taken first, so it wins even over an invalid ordinal. Every check_*
    // method and get_device_caps routes through here, which guarantees that
    // adapter_config(adapter) is non-null afterwards.
    if (const Result result = detail::scripted(call); failed(result))
        return result;
    return check_adapter(adapter, type);
}

uint32_t Factory::get_adapter_count() const
{
    // No scripted hook applies here. The count reads the live configuration directly.
    return static_cast<uint32_t>(configuration().adapters.size());
}

Result Factory::get_adapter_identifier(uint32_t adapter, uint32_t, AdapterIdentifier* identifier) const
{
    if (const Result result = detail::scripted(Call::get_adapter_identifier); failed(result))
        return result;
    const AdapterConfig* config = detail::adapter_config(adapter);
    if (config == nullptr || identifier == nullptr)
        return error::invalid_call;
    // Only the description is filled in, and the flags argument is ignored.
    identifier->description = config->description;
    return ok;
}

namespace {

// The mode the adapter's screen is in.
DisplayMode current_display_mode(const AdapterConfig& config)
{
    DisplayMode mode = config.display_mode;
    if (!config.follows_desktop)
        return mode;
    // Width and height follow the desktop, but the refresh rate and format stay those of
    // display_mode. A desktop size that is zero or negative leaves the configured size.
    const Size desktop = get_desktop_size();
    if (desktop.width > 0 && desktop.height > 0) {
        mode.width = static_cast<uint32_t>(desktop.width);
        mode.height = static_cast<uint32_t>(desktop.height);
    }
    return mode;
}

// The listed modes, and the current one when the list lacks it.
std::vector<DisplayMode> reported_modes(const AdapterConfig& config)
{
    std::vector<DisplayMode> modes = config.modes;
    if (!config.follows_desktop)
        return modes;
    const DisplayMode current = current_display_mode(config);
    // Example: with the default list and a 1600x900 x8r8g8b8 current mode, no entry matches, so a
    // fifth mode is appended. A 1920x1080 current mode is already listed and adds nothing.
    const bool listed = std::any_of(modes.begin(), modes.end(), [&](const DisplayMode& mode) {
        return mode.width == current.width && mode.height == current.height && mode.format == current.format;
    });
    if (!listed)
        modes.push_back(current);
    return modes;
}

} // namespace

uint32_t Factory::get_adapter_mode_count(uint32_t adapter, Format format) const
{
    const AdapterConfig* config = detail::adapter_config(adapter);
    if (config == nullptr)
        return 0;
    uint32_t count = 0;
    // This walks the same reported_modes list as enum_adapter_modes, so the count bounds that
    // method's mode index. A format of unknown counts every mode.
    for (const DisplayMode& mode : reported_modes(*config)) {
        if (format == Format::unknown || mode.format == format)
            ++count;
    }
    return count;
}

Result Factory::enum_adapter_modes(uint32_t adapter, Format format, uint32_t mode, DisplayMode* display_mode) const
{
    if (const Result result = detail::scripted(Call::enum_adapter_modes); failed(result))
        return result;
    const AdapterConfig* config = detail::adapter_config(adapter);
    if (config == nullptr || display_mode == nullptr)
        return error::invalid_call;
    uint32_t index = 0;
    for (const DisplayMode& candidate : reported_modes(*config)) {
        if (format != Format::unknown && candidate.format != format)
            continue;
        // index counts only modes that pass the format filter, so mode indexes the filtered list.
        // An index past its end falls through to invalid_call.
        if (index++ == mode) {
            *display_mode = candidate;
            return ok;
        }
    }
    return error::invalid_call;
}

Result Factory::get_adapter_display_mode(uint32_t adapter, DisplayMode* display_mode) const
{
    if (const Result result = detail::scripted(Call::get_adapter_display_mode); failed(result))
        return result;
    const AdapterConfig* config = detail::adapter_config(adapter);
    if (config == nullptr || display_mode == nullptr)
        return error::invalid_call;
    *display_mode = current_display_mode(*config);
    return ok;
}

Result Factory::check_device_type(uint32_t adapter, DeviceType type, Format display_format,
                                  Format back_buffer_format, bool windowed) const
{
    if (const Result result = check_adapter(Call::check_device_type, adapter, type); failed(result))
        return result;
    // The dereference is valid because check_adapter has already rejected an unknown ordinal.
    const AdapterConfig& config = *detail::adapter_config(adapter);
    return detail::supports_device_type(config, display_format, back_buffer_format, windowed) ? ok
                                                                                              : error::not_available;
}

Result Factory::check_device_format(uint32_t adapter, DeviceType type, Format adapter_format, uint32_t usage,
                                    ResourceType resource_type, Format format) const
{
    if (const Result result = check_adapter(Call::check_device_format, adapter, type); failed(result))
        return result;
    const AdapterConfig& config = *detail::adapter_config(adapter);
    // An adapter format that is not a display format gives invalid_call rather than not_available.
    if (!is_display_format(config, adapter_format))
        return error::invalid_call;

    using detail::contains;
    bool supported = false;
    // Depth-stencil usage is tested first. A request carrying both depth-stencil and render-target
    // bits is therefore judged as depth only, and succeeds only for surfaces.
    if (usage & usage::depth_stencil) {
        supported = resource_type == ResourceType::surface && contains(config.depth_formats, format);
    } else if (usage & usage::render_target) {
        const bool target = contains(config.render_target_formats, format);
        // Render-target usage on any other resource type leaves supported false.
        if (resource_type == ResourceType::surface || resource_type == ResourceType::texture)
            supported = target;
        else if (resource_type == ResourceType::cube_texture)
            supported = target && contains(config.cube_texture_formats, format);
    } else {
        switch (resource_type) {
        case ResourceType::texture: supported = contains(config.texture_formats, format); break;
        case ResourceType::cube_texture: supported = contains(config.cube_texture_formats, format); break;
        case ResourceType::surface:
            // Plain surfaces accept either a texture format or a render-target format.
            supported = contains(config.texture_formats, format) || contains(config.render_target_formats, format);
            break;
        case ResourceType::index_buffer:
            // 32-bit indices require the caps to allow vertex indices above 0xFFFF, the largest
            // 16-bit index.
            supported = format == Format::index16
                || (format == Format::index32 && config.caps.max_vertex_index > 0xFFFF);
            break;
        case ResourceType::vertex_buffer: supported = true; break;
        default: break;
        }
    }
    return supported ? ok : error::not_available;
}

Result Factory::check_device_multisample_type(uint32_t adapter, DeviceType type, Format format, bool,
                                              uint32_t multisample_type, uint32_t* quality_levels) const
{
    if (const Result result = check_adapter(Call::check_device_multisample_type, adapter, type); failed(result))
        return result;
    // A sample count above max_samples is invalid_call, while an in-range count that is not listed
    // is not_available. The windowed flag is ignored.
    if (multisample_type > multisample::max_samples)
        return error::invalid_call;
    if (!detail::supports_multisample(*detail::adapter_config(adapter), format, multisample_type))
        return error::not_available;
    // Each supported type reports exactly one quality level.
    if (quality_levels != nullptr)
        *quality_levels = 1;
    return ok;
}

Result Factory::check_depth_stencil_match(uint32_t adapter, DeviceType type, Format adapter_format,
                                          Format render_target_format, Format depth_stencil_format) const
{
    if (const Result result = check_adapter(Call::check_depth_stencil_match, adapter, type); failed(result))
        return result;
    const AdapterConfig& config = *detail::adapter_config(adapter);
    if (!is_display_format(config, adapter_format))
        return error::invalid_call;
    // The render target must be drawable, either as a render-target format or as a back-buffer
    // format, and the depth format must match it.
    return is_target_format(config, render_target_format) && detail::depth_matches(config, render_target_format, depth_stencil_format) ? ok
                                                                                              : error::not_available;
}

Result Factory::get_device_caps(uint32_t adapter, DeviceType type, Caps* caps) const
{
    if (const Result result = check_adapter(Call::get_device_caps, adapter, type); failed(result))
        return result;
    if (caps == nullptr)
        return error::invalid_call;
    *caps = detail::adapter_config(adapter)->caps;
    // The configured caps are copied first, then the ordinal and device type are overwritten with
    // those of the query.
    caps->adapter_ordinal = adapter;
    caps->device_type = type;
    return ok;
}

} // namespace platform::gfx
