// Format selection, opening the device for a video mode, and closing it.

#include <span>
#include <utility>
#include <vector>

#include "vadu/converter.h"
#include "vadu/lib3d/hard/directx8/hardware.h"
#include "vadu/lib3d/hard/directx8/hardware_detail.h"
#include "vadu/log.h"

namespace vadu::lib3d::hard::directx8 {

namespace gfx = platform::gfx;
using gfx::Format;

namespace {

// A back-buffer colour format and the display format it is shown with in full screen; the alpha
// formats pair with their X display counterparts.
struct FormatPair {
    Format colour;
    Format display;
};

constexpr FormatPair pairs_16_bit[] = {
    {Format::r5g6b5, Format::r5g6b5},
    {Format::x1r5g5b5, Format::x1r5g5b5},
    {Format::a1r5g5b5, Format::x1r5g5b5},
};
constexpr FormatPair pairs_32_bit[] = {
    {Format::a8r8g8b8, Format::x8r8g8b8},
    {Format::x8r8g8b8, Format::x8r8g8b8},
};

// Tried in this order; the first that is usable as a render-target texture and shares a depth
// format with the back buffer is taken.
constexpr Format render_target_candidates[] = {
    Format::a2b10g10r10, Format::x8r8g8b8, Format::r8g8b8,   Format::a8r8g8b8,
    Format::r5g6b5,      Format::x1r5g5b5, Format::a1r5g5b5,
};
// Also the order for the back-buffer-only depth search in step 3.
constexpr Format depth_candidates[] = {
    Format::d24x8, Format::d16, Format::d16_lockable, Format::d24s8, Format::d24x4s4, Format::d15s1,
};

// Texture formats by picture format, best first: [prefer small][picture format].
constexpr Format A4 = Format::a4r4g4b4;
constexpr Format A8 = Format::a8r8g8b8;
constexpr Format A1 = Format::a1r5g5b5;
constexpr Format X8 = Format::x8r8g8b8;
constexpr Format R8 = Format::r8g8b8;
constexpr Format R5 = Format::r5g6b5;
constexpr Format X1 = Format::x1r5g5b5;

// Only the first count entries are tried.
struct Preference {
    Format formats[7];
    size_t count;
};

// The alpha lists hold only formats with an alpha channel; the colour and sixteen lists hold all
// seven, in different orders.
constexpr Preference alpha_large{{A8, A4, A1}, 3};
constexpr Preference alpha_small{{A4, A8, A1}, 3};
constexpr Preference colour_large{{R8, X8, A8, R5, X1, A1, A4}, 7};
constexpr Preference colour_small{{R5, A1, X1, A4, R8, X8, A8}, 7};
constexpr Preference sixteen_large{{R5, X1, A1, R8, X8, A8, A4}, 7};
constexpr Preference sixteen_small{{R5, X1, A1, A4, R8, X8, A8}, 7};
constexpr Preference one_bit_large{{A1, A8, A4}, 3};
constexpr Preference one_bit_small{{A1, A4, A8}, 3};
constexpr Preference four_bit{{A4, A8, A1}, 3};

// Indexes 0 and 1 take the alpha lists, 2 to 4 the colour lists, 5 and 8 the sixteen lists, and 6
// the one-bit lists; 7 or anything above 8 takes four_bit whatever prefer_small says. For example,
// index 3 with prefer_small tries R5 first.
const Preference& preference(size_t picture_format, bool prefer_small)
{
    switch (picture_format) {
    case 0:
    case 1: return prefer_small ? alpha_small : alpha_large;
    case 2:
    case 3:
    case 4: return prefer_small ? colour_small : colour_large;
    case 5:
    case 8: return prefer_small ? sixteen_small : sixteen_large;
    case 6: return prefer_small ? one_bit_small : one_bit_large;
    default: return four_bit;
    }
}

const char* text(bool value)
{
    return value ? "true" : "false";
}

String decimal(long long value)
{
    String result;
    result.append_number(value);
    return result;
}

// The row's value in the named column; empty when the row is too short.
String column_value(const Hardware& hardware, const Hardware::Row& row, const char* name)
{
    const std::vector<String>& names = hardware.get_attribute_names();
    // A name missing from the attribute names also gives an empty result.
    for (size_t i = 0; i < names.size() && i < row.size(); ++i) {
        if (names[i] == name)
            return row[i];
    }
    return String();
}

} // namespace

const char* format_name(Format format)
{
    // Formats not listed here give an empty name in the log.
    switch (format) {
    case Format::unknown: return "D3DFMT_UNKNOWN";
    case Format::a2b10g10r10: return "D3DFMT_A2B10G10R10";
    case Format::a8r8g8b8: return "D3DFMT_A8R8G8B8";
    case Format::x8r8g8b8: return "D3DFMT_X8R8G8B8";
    case Format::r8g8b8: return "D3DFMT_R8G8B8";
    case Format::a1r5g5b5: return "D3DFMT_A1R5G5B5";
    case Format::x1r5g5b5: return "D3DFMT_X1R5G5B5";
    case Format::r5g6b5: return "D3DFMT_R5G6B5";
    case Format::a4r4g4b4: return "D3DFMT_A4R4G4B4";
    case Format::d24s8: return "D3DFMT_D24S8";
    case Format::d32: return "D3DFMT_D32";
    case Format::d24x8: return "D3DFMT_D24X8";
    case Format::d16: return "D3DFMT_D16";
    case Format::d24x4s4: return "D3DFMT_D24X4S4";
    case Format::d16_lockable: return "D3DFMT_D16_LOCKABLE";
    case Format::d15s1: return "D3DFMT_D15S1";
    default: return "";
    }
}

bool Hardware::select_formats(ModeParameters& mode) const
{
    if (!factory_)
        return false;
    const gfx::DeviceType hal = gfx::DeviceType::hal;
    // The three formats start unknown, so any step that finds nothing leaves them unknown.
    mode.colour_format = Format::unknown;
    mode.render_target_format = Format::unknown;
    mode.z_buffer_format = Format::unknown;

    // 1. Back buffer and display.
    std::vector<FormatPair> pairs;
    // driver_class 0 tries the 16-bit pairs before the 32-bit ones and every other class does the
    // reverse; all five pairs are tried either way.
    const bool wide_first = capabilities_.driver_class != 0;
    const std::span<const FormatPair> wide(pairs_32_bit);
    const std::span<const FormatPair> narrow(pairs_16_bit);
    for (const std::span<const FormatPair> group : {wide_first ? wide : narrow, wide_first ? narrow : wide})
        pairs.insert(pairs.end(), group.begin(), group.end());
    // When windowed, the display format is the desktop's current one and pair.display is ignored;
    // full screen takes both formats from the first pair the adapter accepts.
    if (!mode.is_full_screen) {
        gfx::DisplayMode display;
        if (gfx::failed(factory_->get_adapter_display_mode(adapter_, &display)))
            return false;
        mode.display_format = display.format;
        for (const FormatPair& pair : pairs) {
            if (gfx::succeeded(factory_->check_device_type(adapter_, hal, mode.display_format, pair.colour, true))) {
                mode.colour_format = pair.colour;
                break;
            }
        }
    } else {
        for (const FormatPair& pair : pairs) {
            if (gfx::succeeded(factory_->check_device_type(adapter_, hal, pair.display, pair.colour, false))) {
                mode.colour_format = pair.colour;
                mode.display_format = pair.display;
                break;
            }
        }
    }
    if (mode.colour_format == Format::unknown)
        return false;

    // 2. A render-target format with a depth format that suits it and the back buffer.
    const auto matches = [&](Format target, Format depth) {
        return gfx::succeeded(factory_->check_depth_stencil_match(adapter_, hal, mode.display_format, target, depth));
    };
    // For each candidate that passes the format check, the first depth format matching both it and
    // the back buffer is taken; if none does, the next candidate is tried, so a2b10g10r10 wins
    // only when one depth format suits both.
    for (Format candidate : render_target_candidates) {
        if (gfx::failed(factory_->check_device_format(adapter_, hal, mode.display_format, gfx::usage::render_target,
                                                      gfx::ResourceType::texture, candidate)))
            continue;
        for (Format depth : depth_candidates) {
            if (matches(mode.colour_format, depth) && matches(candidate, depth)) {
                mode.render_target_format = candidate;
                mode.z_buffer_format = depth;
                break;
            }
        }
        if (mode.render_target_format != Format::unknown)
            break;
    }

    // 3. Without one, a depth format for the back buffer alone.
    if (mode.render_target_format == Format::unknown) {
        for (Format depth : depth_candidates) {
            if (matches(mode.colour_format, depth)) {
                mode.z_buffer_format = depth;
                break;
            }
        }
        if (mode.z_buffer_format == Format::unknown)
            return false;
    }

    // 4. Texture formats.
    for (size_t i = 0; i < mode.texture_formats.size(); ++i) {
        const Preference& wanted = preference(i, capabilities_.prefer_small_formats);
        mode.texture_formats[i] = Format::unknown;
        mode.cube_texture_formats[i] = Format::unknown;
        for (size_t k = 0; k < wanted.count; ++k) {
            if (gfx::succeeded(factory_->check_device_format(adapter_, hal, mode.display_format, 0,
                                                             gfx::ResourceType::texture, wanted.formats[k]))) {
                mode.texture_formats[i] = wanted.formats[k];
                break;
            }
        }
        if (mode.texture_formats[i] == Format::unknown)
            return false;
        for (size_t k = 0; k < wanted.count; ++k) {
            if (gfx::succeeded(factory_->check_device_format(adapter_, hal, mode.display_format, 0,
                                                             gfx::ResourceType::cube_texture, wanted.formats[k]))) {
                mode.cube_texture_formats[i] = wanted.formats[k];
                break;
            }
        }
    }
    return true;
}

bool Hardware::set_mode_internal(platform::WindowHandle window, const Row& row)
{
    // A new mode replaces the open one: its device goes first, so that the new present
    // parameters take effect.
    stop_mode();
    // The Fullscreen column is never read here: select_formats takes the windowed path with the
    // desktop's format, whatever the row says.
    mode_.is_full_screen = false;

    int32_t width = 0;
    int32_t height = 0;
    // A bad resolution returns before any device exists, with the previous mode already stopped.
    if (!converter::convert(column_value(*this, row, "ResolutionX"), &width)
        || !converter::convert(column_value(*this, row, "ResolutionY"), &height)) {
        logs::note("Hardware::set_mode_internal() bad resolution\n");
        return false;
    }
    mode_.resolution_x = width;
    mode_.resolution_y = height;

    const String antialiasing = column_value(*this, row, "Antialiasing");
    // The strings match the rows that publish_video_modes adds; any other value means no
    // multisampling.
    uint32_t samples = gfx::multisample::none;
    if (antialiasing == "2xSamples (Medium)")
        samples = gfx::multisample::samples_2;
    else if (antialiasing == "4xSamples (High)")
        samples = gfx::multisample::samples_4;

    // The formats first: the multisample check must see the formats this mode uses.
    const bool selected = select_formats(mode_);
    // Checked as windowed for both the colour and the depth format; one failure drops back to
    // none.
    if (selected && samples != gfx::multisample::none) {
        for (Format format : {mode_.colour_format, mode_.z_buffer_format}) {
            if (gfx::failed(factory_->check_device_multisample_type(adapter_, gfx::DeviceType::hal, format, true,
                                                                    samples, nullptr)))
                samples = gfx::multisample::none;
        }
    }
    mode_.multisample_type = selected ? samples : gfx::multisample::none;

    // Logged even when selection failed, so the log shows how far it got.
    String report("color_format: ");
    report += format_name(mode_.colour_format);
    report += "\ndisplay_format: ";
    report += format_name(mode_.display_format);
    report += "\nformat_for_texture:\n";
    for (size_t i = 0; i < mode_.texture_formats.size(); ++i)
        report += decimal(static_cast<long long>(i)) + ": " + format_name(mode_.texture_formats[i]) + "\n";
    report += "format_for_cubic_texture:\n";
    for (size_t i = 0; i < mode_.cube_texture_formats.size(); ++i)
        report += decimal(static_cast<long long>(i)) + ": " + format_name(mode_.cube_texture_formats[i]) + "\n";
    report += "is_fullscreen: ";
    report += text(mode_.is_full_screen);
    report += "\nrender_target_format: ";
    report += format_name(mode_.render_target_format);
    report += "\nresolution_x: " + decimal(mode_.resolution_x);
    report += "\nresolution_y: " + decimal(mode_.resolution_y);
    report += "\nz_buffer_format: ";
    report += format_name(mode_.z_buffer_format);
    report += "\n";
    logs::note(report);
    if (!selected)
        return false;
    logs::note("Hardware::set_mode_internal() dependent parameters are ok\n");

    // Always windowed: a full-screen picture is the shell's borderless window.
    present_parameters_ = gfx::PresentParameters{};
    // resolution_x and resolution_y are not passed on: with size 0 the back buffer takes the
    // window's client size, and the device creates its own depth surface in the chosen z format.
    present_parameters_.back_buffer_format = mode_.colour_format;
    present_parameters_.back_buffer_count = 1;
    present_parameters_.multisample_type = mode_.multisample_type;
    present_parameters_.multisample_quality = 0;
    present_parameters_.swap_effect = gfx::swap_effect::discard;
    present_parameters_.device_window = window;
    present_parameters_.enable_auto_depth_stencil = true;
    present_parameters_.auto_depth_stencil_format = mode_.z_buffer_format;
    present_parameters_.flags = 0;
    present_parameters_.windowed = true;
    present_parameters_.back_buffer_width = 0;
    present_parameters_.back_buffer_height = 0;
    present_parameters_.presentation_interval = gfx::present_interval::default_interval;

    // Captured before the device exists: stop_mode restores saved_style_, and client_rect_ is the
    // size that start_frame later compares against.
    window_ = window;
    saved_style_ = platform::get_window_style(window);
    client_rect_ = platform::get_client_rect(window);

    Capabilities& caps = capabilities_;
    // Pure hardware processing when hardware vertex shaders were reported, mixed otherwise; a copy
    // of the parameters is passed so a failed attempt leaves present_parameters_ untouched, and
    // the device's adjusted copy is kept on success.
    if (caps.try_hardware_vertex_processing) {
        logs::note("Hardware::set_mode_internal() try_hardware_vp\n");
        gfx::PresentParameters parameters = present_parameters_;
        const uint32_t flags = caps.hardware_vertex_shaders ? gfx::create_flags::hardware_vertex_processing
                                                            : gfx::create_flags::mixed_vertex_processing;
        if (gfx::succeeded(factory_->create_device(adapter_, gfx::DeviceType::hal, window, flags, &parameters,
                                                   &device_)))
            present_parameters_ = parameters;
        else
            device_ = nullptr;
    }
    // The software fallback clears both flags so the rest of the code sees software processing; if
    // it fails too, window_ is cleared and the mode stays closed.
    if (!device_) {
        logs::note("Hardware::set_mode_internal() try_software_vp\n");
        caps.try_hardware_vertex_processing = false;
        caps.hardware_vertex_shaders = false;
        gfx::PresentParameters parameters = present_parameters_;
        if (gfx::failed(factory_->create_device(adapter_, gfx::DeviceType::hal, window,
                                                gfx::create_flags::software_vertex_processing, &parameters,
                                                &device_))) {
            device_ = nullptr;
            window_ = nullptr;
            logs::note("Hardware::set_mode_internal() CreateDevice failed\n");
            return false;
        }
        present_parameters_ = parameters;
    }

    // The blend and depth markers start unset; texture memory is logged before and after
    // restore_resources, the second time only if the figure changed.
    blend_mode_ = -1;
    applied_depth_ = -1;
    reported_texture_memory_ = 0;
    report_texture_memory();
    restore_resources();
    report_texture_memory();
    logs::note("Mode set\n");
    return true;
}

void Hardware::stop_mode()
{
    // Returns at once without a device, so the destructor does nothing after a failed or stopped
    // mode.
    if (!device_)
        return;
    logs::note("Hardware::stop_mode()\n");
    // Resources are lost and dropped while the device still exists; only then is the device
    // released and the window style restored.
    lose_resources();
    // Managed resources would keep the device alive; the mode is over for them too.
    resources_.drop_all();
    release_device();
    platform::set_window_style(window_, saved_style_);
    window_ = nullptr;
}

void Hardware::release_device()
{
    // std::exchange nulls device_ before release runs.
    if (device_)
        std::exchange(device_, nullptr)->release();
    // The cleared-target list and the blend and depth markers refer to the old device, so they are
    // reset with it.
    cleared_targets_.clear();
    blend_mode_ = -1;
    applied_depth_ = -1;
}

} // namespace vadu::lib3d::hard::directx8
