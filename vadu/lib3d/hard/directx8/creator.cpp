/*
 * Loads the Direct3D runtime, enumerates its adapters and registers a Hardware object for each
 * adapter whose capabilities can be read, building a "$"-separated system description along the
 * way. The module handle, factory and hardware list are file globals. A non-null hardware list
 * means a Creator exists, so the constructor refuses a second one, and release_back_end clears all
 * three. read_capability_rows turns an adapter's caps into named integers that are both logged and
 * handed to its Hardware. A missing runtime or entry point leaves an empty hardware list rather
 * than an error.
 */
#include "platform/system.h"
#include "vadu/lib3d/hard/directx8/creator.h"


#include <cmath>
#include <memory>
#include <thread>

#include "platform/gfx/device.h"
#include "platform/modules.h"
#include "platform/window.h"
#include "vadu/exception.h"
#include "vadu/lib3d/hard/directx8/hardware_detail.h"
#include "vadu/log.h"
#include "vadu/registry.h"

namespace vadu::lib3d::hard::directx8 {

namespace gfx = platform::gfx;

namespace {

using RenderDevices = HardwareManager<hard::Hardware>;

// The back end's globals: the hardware list marks that a creator is running.
std::vector<Hardware*>* hardwares = nullptr;
// The loaded runtime module; freed last in release_back_end.
platform::ModuleHandle library = nullptr;
// The runtime's factory, shared by every Hardware created from it.
gfx::Factory* factory = nullptr;

// Each hardware is removed from the manager and deleted before the factory it was built with is
// released, and the factory goes before the module that supplies its code is freed. Each global is
// nulled, so a second call does nothing.
void release_back_end()
{
    if (hardwares) {
        for (Hardware* hardware : *hardwares) {
            RenderDevices::notify_remove_hardware(hardware);
            delete hardware;
        }
        delete hardwares;
        hardwares = nullptr;
    }
    if (factory) {
        factory->release();
        factory = nullptr;
    }
    if (library) {
        platform::free_library(library);
        library = nullptr;
    }
}

// Decimal text of value through String's own number formatting.
String decimal(long long value)
{
    String text;
    text.append_number(value);
    return text;
}

// One capability bit: member selects which Caps field to read and flag is the bit tested in it.
struct FlagRow {
    const char* name;
    uint32_t gfx::Caps::*member;
    uint32_t flag;
};

namespace f = gfx::caps_flags;

// Each row becomes a 1 or 0 entry in read_capability_rows under its name string, kept exactly as
// written since it is the row's key.
const FlagRow flag_rows[] = {
    {"device_caps.DevCaps.D3DDEVCAPS_HWRASTERIZATION", &gfx::Caps::dev_caps, f::dev::hw_rasterization},
    {"device_caps.DevCaps.D3DDEVCAPS_HWTRANSFORMANDLIGHT", &gfx::Caps::dev_caps, f::dev::hw_transform_and_light},
    {"device_caps.PrimitiveMiscCaps.D3DPMISCCAPS_MASKZ", &gfx::Caps::primitive_misc_caps, f::primitive_misc::mask_z},
    {"device_caps.PrimitiveMiscCaps.D3DPMISCCAPS_CULLNONE", &gfx::Caps::primitive_misc_caps,
     f::primitive_misc::cull_none},
    {"device_caps.PrimitiveMiscCaps.D3DPMISCCAPS_CULLCW", &gfx::Caps::primitive_misc_caps, f::primitive_misc::cull_cw},
    {"device_caps.PrimitiveMiscCaps.D3DPMISCCAPS_CULLCCW", &gfx::Caps::primitive_misc_caps,
     f::primitive_misc::cull_ccw},
    {"device_caps.PrimitiveMiscCaps.D3DPMISCCAPS_COLORWRITEENABLE", &gfx::Caps::primitive_misc_caps,
     f::primitive_misc::color_write_enable},
    {":) device_caps.PrimitiveMiscCaps.D3DPMISCCAPS_BLENDOP", &gfx::Caps::primitive_misc_caps,
     f::primitive_misc::blend_op},
    {":) device_caps.RasterCaps.D3DPRASTERCAPS_ZTEST", &gfx::Caps::raster_caps, f::raster::z_test},
    {"device_caps.ZCmpCaps.D3DPCMPCAPS_ALWAYS", &gfx::Caps::z_cmp_caps, f::compare::always},
    {"device_caps.ZCmpCaps.D3DPCMPCAPS_LESS", &gfx::Caps::z_cmp_caps, f::compare::less},
    {"device_caps.ZCmpCaps.D3DPCMPCAPS_LESSEQUAL", &gfx::Caps::z_cmp_caps, f::compare::less_equal},
    {"device_caps.SrcBlendCaps.D3DPBLENDCAPS_ONE", &gfx::Caps::src_blend_caps, f::blend::one},
    {"device_caps.SrcBlendCaps.D3DPBLENDCAPS_SRCALPHA", &gfx::Caps::src_blend_caps, f::blend::src_alpha},
    {"device_caps.DestBlendCaps.D3DPBLENDCAPS_ONE", &gfx::Caps::dest_blend_caps, f::blend::one},
    {"device_caps.DestBlendCaps.D3DPBLENDCAPS_INVSRCALPHA", &gfx::Caps::dest_blend_caps, f::blend::inv_src_alpha},
    {"device_caps.AlphaCmpCaps.D3DPCMPCAPS_EQUAL", &gfx::Caps::alpha_cmp_caps, f::compare::equal},
    {"device_caps.AlphaCmpCaps.D3DPCMPCAPS_NOTEQUAL", &gfx::Caps::alpha_cmp_caps, f::compare::not_equal},
    {"device_caps.TextureCaps.D3DPTEXTURECAPS_ALPHA", &gfx::Caps::texture_caps, f::texture::alpha},
    {"device_caps.TextureCaps.D3DPTEXTURECAPS_CUBEMAP", &gfx::Caps::texture_caps, f::texture::cube_map},
    {"device_caps.TextureCaps.D3DPTEXTURECAPS_CUBEMAP_POW2", &gfx::Caps::texture_caps, f::texture::cube_map_pow2},
    {"device_caps.TextureCaps.D3DPTEXTURECAPS_MIPCUBEMAP", &gfx::Caps::texture_caps, f::texture::mip_cube_map},
    {"device_caps.TextureCaps.D3DPTEXTURECAPS_MIPMAP", &gfx::Caps::texture_caps, f::texture::mip_map},
    {"device_caps.TextureCaps.D3DPTEXTURECAPS_MIPVOLUMEMAP", &gfx::Caps::texture_caps, f::texture::mip_volume_map},
    {"device_caps.TextureCaps.D3DPTEXTURECAPS_SQUAREONLY", &gfx::Caps::texture_caps, f::texture::square_only},
    {"device_caps.TextureCaps.D3DPTEXTURECAPS_POW2", &gfx::Caps::texture_caps, f::texture::pow2},
    {"device_caps.TextureCaps.D3DPTEXTURECAPS_VOLUMEMAP", &gfx::Caps::texture_caps, f::texture::volume_map},
    {"device_caps.TextureCaps.D3DPTEXTURECAPS_VOLUMEMAP_POW2", &gfx::Caps::texture_caps,
     f::texture::volume_map_pow2},
    {"device_caps.TextureAddressCaps.D3DPTADDRESSCAPS_CLAMP", &gfx::Caps::texture_address_caps, f::address::clamp},
    {"device_caps.TextureAddressCaps.D3DPTADDRESSCAPS_WRAP", &gfx::Caps::texture_address_caps, f::address::wrap},
    {"device_caps.TextureAddressCaps.D3DPTADDRESSCAPS_MIRROR", &gfx::Caps::texture_address_caps, f::address::mirror},
    {"device_caps.TextureAddressCaps.D3DPTADDRESSCAPS_MIRRORONCE", &gfx::Caps::texture_address_caps,
     f::address::mirror_once},
    {"device_caps.VolumeTextureAddressCaps.D3DPTADDRESSCAPS_CLAMP", &gfx::Caps::volume_texture_address_caps,
     f::address::clamp},
    {"device_caps.VolumeTextureAddressCaps.D3DPTADDRESSCAPS_WRAP", &gfx::Caps::volume_texture_address_caps,
     f::address::wrap},
    {"device_caps.VolumeTextureAddressCaps.D3DPTADDRESSCAPS_MIRROR", &gfx::Caps::volume_texture_address_caps,
     f::address::mirror},
    {"device_caps.VolumeTextureAddressCaps.D3DPTADDRESSCAPS_MIRRORONCE", &gfx::Caps::volume_texture_address_caps,
     f::address::mirror_once},
    {"device_caps.StencilCaps.D3DSTENCILCAPS_DECRSAT", &gfx::Caps::stencil_caps, f::stencil::decr_sat},
    {"device_caps.StencilCaps.D3DSTENCILCAPS_DECR", &gfx::Caps::stencil_caps, f::stencil::decr},
    {"device_caps.StencilCaps.D3DSTENCILCAPS_INCRSAT", &gfx::Caps::stencil_caps, f::stencil::incr_sat},
    {"device_caps.StencilCaps.D3DSTENCILCAPS_INCR", &gfx::Caps::stencil_caps, f::stencil::incr},
    {"device_caps.StencilCaps.D3DSTENCILCAPS_KEEP", &gfx::Caps::stencil_caps, f::stencil::keep},
    {":) device_caps.FVFCaps.D3DFVFCAPS_PSIZE", &gfx::Caps::fvf_caps, f::fvf::psize},
    {"device_caps.TextureOpCaps.D3DTEXOPCAPS_MODULATE", &gfx::Caps::texture_op_caps, f::texture_op::modulate},
    {"device_caps.TextureOpCaps.D3DTEXOPCAPS_MODULATE2X", &gfx::Caps::texture_op_caps, f::texture_op::modulate_2x},
    {"device_caps.TextureOpCaps.D3DTEXOPCAPS_MULTIPLYADD", &gfx::Caps::texture_op_caps, f::texture_op::multiply_add},
    {"device_caps.TextureOpCaps.D3DTEXOPCAPS_BLENDTEXTUREALPHA", &gfx::Caps::texture_op_caps,
     f::texture_op::blend_texture_alpha},
};

// Truncates toward zero: 64.9 gives 64. Negatives, zero and NaN give 0, and values at or above
// 2147483647.0f clamp so that the cast cannot overflow.
int32_t truncated_size(float value)
{
    if (!(value > 0.0f))
        return 0;
    if (value >= 2147483647.0f)
        return 2147483647;
    return static_cast<int32_t>(value);
}

// The operating system's version as major.minor.build, from its release text.
String system_version(const char* release)
{
    String version;
    const char* p = release;
    // Reads three runs of digits separated by anything else; a missing part is 0, so "6.1" gives
    // "6.1.0".
    for (int part = 0; part < 3; ++part) {
        long long number = 0;
        // Digits stop being added once the number reaches 100000000, which keeps it well inside
        // long long.
        while (*p >= '0' && *p <= '9' && number < 100000000)
            number = number * 10 + (*p++ - '0');
        if (part > 0)
            version += ".";
        version.append_number(number);
        while (*p && (*p < '0' || *p > '9'))
            ++p;
    }
    return version;
}

// Fields in order, each followed by "$": logical core count, processor name, clock in MHz, memory
// in MiB, system version, host name and desktop width.
String collect_system_information()
{
    String information;
    const auto field = [&information](const String& text) {
        information += text;
        information += "$";
    };
    // hardware_concurrency returns 0 when the count is unknown; the max reports at least 1.
    field(decimal(std::max(1u, std::thread::hardware_concurrency())));

    const std::string machine = platform::machine_architecture();
    const std::string release = platform::system_release();
    const String key("HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0");
    String processor;
    registry::read_string(key, "ProcessorNameString", processor);
    // Falls back to the machine architecture when the registry holds no processor name.
    field(processor.empty() ? String(machine.c_str()) : processor);
    // Starts at 0, so the field reads 0 when the registry read leaves it unset.
    uint32_t megahertz = 0;
    registry::read_dword(key, "~MHz", megahertz);
    field(decimal(megahertz));

    // Bytes shifted down to MiB: 8589934592 gives 8192.
    field(decimal(static_cast<long long>(platform::physical_memory() >> 20)));
    field(release.empty() ? String("0.0.0") : system_version(release.c_str()));
    field(String(platform::host_name().c_str()));
    field(decimal(platform::get_desktop_size().width));
    return information;
}

} // namespace

CapabilityRows read_capability_rows(const gfx::Caps& caps)
{
    CapabilityRows rows;
    const auto value = [&rows](const char* name, uint32_t number) {
        rows[String(name)] = static_cast<int32_t>(number);
    };
    rows[String("device_caps.MaxPointSize")] = truncated_size(caps.max_point_size);
    // Only the low 16 bits of each shader version are kept.
    value("device_caps.VertexShaderVersion", caps.vertex_shader_version & 0xFFFFu);
    value("device_caps.PixelShaderVersion", caps.pixel_shader_version & 0xFFFFu);
    value("device_caps.MaxVertexShaderConst", caps.max_vertex_shader_const);
    value("device_caps.MaxAnisotropy", caps.max_anisotropy);
    value("device_caps.MaxSimultaneousTextures", caps.max_simultaneous_textures);
    value("device_caps.MaxTextureBlendStages", caps.max_texture_blend_stages);
    value("device_caps.MaxVertexIndex", caps.max_vertex_index);
    value("device_caps.MaxPrimitiveCount", caps.max_primitive_count);
    value("device_caps.MaxTextureWidth", caps.max_texture_width);
    value("device_caps.MaxTextureHeight", caps.max_texture_height);
    value("device_caps.MaxVolumeExtent", caps.max_volume_extent);
    value("device_caps.MaxTextureRepeat", caps.max_texture_repeat);
    value("device_caps.MaxTextureAspectRatio", caps.max_texture_aspect_ratio);
    for (const FlagRow& flag : flag_rows)
        rows[String(flag.name)] = (caps.*flag.member & flag.flag) != 0 ? 1 : 0;
    return rows;
}

const std::vector<Hardware*>& Creator::get_hardwares()
{
    static const std::vector<Hardware*> none;
    // Without a running creator, a static empty list is returned instead.
    return hardwares ? *hardwares : none;
}

Creator::Creator()
{
    // A non-null list means another Creator is still alive.
    if (hardwares)
        throw Gluck("vadu::lib3d::hard::directx8::Creator::Creator", "Hardwares already exists");
    try {
        system_information_ = collect_system_information();
        // Allocated before anything else can fail, so the catch below always has a list to tear
        // down.
        hardwares = new std::vector<Hardware*>;

        library = platform::load_library("D3D9.DLL");
        if (!library)
            logs::note("In lib3d::hard::directx8::create(): No D3D9.dll\n");
        const platform::ModuleProc entry = library ? platform::get_proc_address(library, "Direct3DCreate9") : nullptr;
        // A missing module or entry point is logged and leaves a working creator with no hardware.
        if (!entry) {
            logs::note("In lib3d::hard::directx8::create(): DirectX is lower than 9\n");
            return;
        }
        factory = reinterpret_cast<gfx::CreateFactoryProc>(entry)(gfx::sdk_version);
        if (!factory) {
            logs::note("In In lib3d::hard::directx8::create(): Failed to create Direct8 instance\n");
            return;
        }

        const uint32_t adapters = factory->get_adapter_count();
        for (uint32_t adapter = 0; adapter < adapters; ++adapter) {
            gfx::Caps caps;
            // An adapter whose caps cannot be read is skipped.
            if (gfx::failed(factory->get_device_caps(adapter, gfx::DeviceType::hal, &caps)))
                continue;
            String report("Examining device capabilities\n");
            report += detail::dashed_line;
            const CapabilityRows rows = read_capability_rows(caps);
            for (const auto& [name, number] : rows)
                report += name + " = " + decimal(number) + "\n";
            logs::note(report);
            try {
                // The unique_ptr owns the Hardware until the vector has room; reserving first
                // means push_back cannot throw after release, so the object is never leaked.
                auto hardware = std::make_unique<Hardware>(factory, adapter, rows);
                hardwares->reserve(hardwares->size() + 1);
                hardwares->push_back(hardware.release());
                RenderDevices::add_hardware(hardwares->back());
                // Each registered hardware adds its description to the system information, ended
                // by "$T$".
                system_information_ += hardwares->back()->get_description() + "$T$";
            } catch (const Gluck& gluck) {
                logs::note("Gluck while creating hardware: ", gluck.get_description(),
                           " at: [", gluck.get_function(), "]\n");
            }
        }
    } catch (...) {
        // Any other failure clears the globals, so a later Creator can start, before rethrowing.
        release_back_end();
        throw;
    }
}

Creator::~Creator()
{
    // Removes and deletes every registered hardware, releases the factory and frees the module.
    release_back_end();
}

} // namespace vadu::lib3d::hard::directx8
