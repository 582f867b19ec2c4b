/*
 * Keeps a table from type name to creator that scene loading and game code use to build nodes by
 * name, and loads a whole scene file into a fresh plain Node. The table is made on the first
 * registration and freed when its last type is removed, so create_node returns null while nothing
 * is registered. register_node_types and unregister_node_types walk an entry table forwards and
 * backwards, and NodeTypeRegistration ties that pair to an object's lifetime. create_from_resource
 * opens the file, hands the node to the XML reader and turns any failure into one log line and an
 * exception.
 */
#include "vadu/lib3d/node/registry.h"

#include <map>
#include <memory>

#include "vadu/exception.h"
#include "vadu/filesystem.h"
#include "vadu/lib3d/node/animation2d.h"
#include "vadu/lib3d/node/billboard.h"
#include "vadu/lib3d/node/box.h"
#include "vadu/lib3d/node/camera.h"
#include "vadu/lib3d/node/emitter.h"
#include "vadu/lib3d/node/gradient.h"
#include "vadu/lib3d/node/image.h"
#include "vadu/lib3d/node/light.h"
#include "vadu/lib3d/node/model_nodes.h"
#include "vadu/lib3d/node/model_skeleton.h"
#include "vadu/lib3d/node/node.h"
#include "vadu/lib3d/node/plane.h"
#include "vadu/lib3d/node/plume2d.h"
#include "vadu/lib3d/node/sphere.h"
#include "vadu/lib3d/node/sprite.h"
#include "vadu/lib3d/node/sprite_grouper.h"
#include "vadu/lib3d/node/trace.h"
#include "vadu/log.h"
#include "vadu/xml_reader.h"

namespace vadu::lib3d::node {

namespace {

using Registry = std::map<Atom, NodeCreator>;

// Exists only while a type is registered.
std::unique_ptr<Registry>& registry()
{
    // A function-local static, so the table can be reached by registration objects built during
    // static initialisation in other files; null means no type is registered.
    static std::unique_ptr<Registry> instance;
    return instance;
}

// In registration order; the text node comes after the particle emitter.
const NodeTypeEntry engine_node_types[] = {
    {"Billboard", &create_node_of_type<Billboard>},
    {"Box", &create_node_of_type<Box>},
    {"CameraParallel", &create_node_of_type<CameraParallel>},
    {"CameraPerspective", &create_node_of_type<CameraPerspective>},
    {"Image", &create_node_of_type<Image>},
    {"Sprite", &create_node_of_type<Sprite>},
    {"SpriteGrouper", &create_node_of_type<SpriteGrouper>},
    {"Light", &create_node_of_type<Light>},
    {"ModelFixed", &create_node_of_type<ModelFixed>},
    {"ModelMorph", &create_node_of_type<ModelMorph>},
    {"ModelSkeleton", &create_node_of_type<ModelSkeleton>},
    {"Node", &create_node_of_type<Node>},
    {"Plane", &create_node_of_type<Plane>},
    {"Sphere", &create_node_of_type<Sphere>},
    {"ParticlesEmitter", &create_node_of_type<Emitter>},
    {"Animation2D", &create_node_of_type<Animation2D>},
    {"Plume2D", &create_node_of_type<Plume2D>},
    {"Gradient", &create_node_of_type<Gradient>},
    {"Trace", &create_node_of_type<Trace>},
};

} // namespace

void register_node_type(const Atom& type_name, NodeCreator creator)
{
    // Checked before anything changes, so a refused call neither creates the table nor alters it.
    if (!creator)
        throw Gluck("vadu::lib3d::node::register_node_type", "null creator for \"" + type_name.get_name() + "\"");
    // Made lazily; registering a name a second time overwrites the earlier creator instead of
    // adding a second entry.
    if (!registry())
        registry() = std::make_unique<Registry>();
    (*registry())[type_name] = creator;
}

void unregister_node_type(const Atom& type_name)
{
    if (!registry())
        return;
    // Erasing an unknown name does nothing; once the last name goes the map itself is freed, which
    // keeps the null check in create_node meaning "nothing registered".
    registry()->erase(type_name);
    if (registry()->empty())
        registry().reset();
}

Node* create_node(Node* parent, const Atom& type_name, const Atom& name)
{
    if (!registry())
        return nullptr;
    const auto found = registry()->find(type_name);
    if (found == registry()->end())
        return nullptr;
    // The creator places the node; create_node_of_type passes the parent on to the node's
    // constructor.
    return found->second(parent, name);
}

Node* create_from_resource(const Atom& name, Node* parent, const filesystem::String& path)
{
    static const char function[] = "vadu::lib3d::node::create_from_resource";
    // Made before the file is opened so the loader has a node to fill; every failure path below
    // deletes it before throwing, and only a successful load hands it to the caller.
    Node* node = new Node(name, parent);
    bool loaded = false;
    try {
        std::unique_ptr<Stream> stream = filesystem::open(path);
        // A null stream leaves loaded false, which reaches the GluckBadResource thrown after the
        // try block.
        if (stream) {
            // The root element reaches the node as a child element: "Scene" is the node
            // itself, a type name becomes its one child.
            xml::StreamResource resource(stream.get(), path);
            loaded = resource.load(*node);
        }
    } catch (const Gluck& error) {
        delete node;
        // A file the scene names (a particle system, a picture, another scene) that failed
        // is the one to report: the scene itself may be sound.
        const auto* inner = dynamic_cast<const GluckBadResource*>(&error);
        // Example: "a.scene" fails because "fx.particles" is bad; the inner exception names
        // fx.particles, so other_file is true, the log line names both paths and that exception is
        // rethrown. If it named a.scene itself, or was a plain Gluck, the scene's own
        // GluckBadResource replaces it.
        const bool other_file = inner && !(inner->get_resource().get_text() == path.get_text());
        // The description of what went wrong inside would otherwise be lost.
        String line = "Failed to load \"" + path.get_text() + "\": ";
        if (other_file)
            line += "\"" + inner->get_resource().get_text() + "\": ";
        line += error.get_description() + " (" + error.get_function() + ")\n";
        logs::note(line);
        if (other_file)
            throw;
        throw GluckBadResource(function, "error parsing resource", path);
    } catch (...) {
        delete node;
        throw;
    }
    if (!loaded) {
        delete node;
        throw GluckBadResource(function, "error parsing resource", path);
    }
    return node;
}

std::span<const NodeTypeEntry> get_engine_node_types()
{
    return engine_node_types;
}

void register_node_types(std::span<const NodeTypeEntry> types)
{
    for (const NodeTypeEntry& entry : types)
        register_node_type(Atom(entry.type_name), entry.creator);
}

void unregister_node_types(std::span<const NodeTypeEntry> types)
{
    // Walked from the end, so types are removed in the opposite order to registration.
    for (auto entry = types.rbegin(); entry != types.rend(); ++entry)
        unregister_node_type(Atom(entry->type_name));
}

// The entries are copied, so the caller's table need not outlive this object; the destructor
// unregisters exactly these names.
NodeTypeRegistration::NodeTypeRegistration(std::span<const NodeTypeEntry> types) : types_(types.begin(), types.end())
{
    register_node_types(types_);
}

NodeTypeRegistration::NodeTypeRegistration(std::span<const NodeTypeEntry> types,
                                           const std::function<bool(std::string_view)>& wanted)
{
    for (const NodeTypeEntry& entry : types) {
        // Only accepted entries are kept, so the destructor removes nothing this object did not
        // register.
        if (wanted(entry.type_name))
            types_.push_back(entry);
    }
    register_node_types(types_);
}

NodeTypeRegistration::~NodeTypeRegistration()
{
    // Removal goes by name: if another registration has since replaced a creator under one of
    // these names, that creator is removed too.
    unregister_node_types(types_);
}

} // namespace vadu::lib3d::node
