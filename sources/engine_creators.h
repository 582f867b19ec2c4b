#pragma once

// The engine's singletons a program on it builds, each by its creator, in the order they
// must come: the sound hardware registry, log, file system, loader, souls, dictionary, sound
// manager, render devices and their back end, the window, the input devices, the null and
// the sound device's hardware. They go in the reverse order.
//
// Every creator is a virtual base, so the program's most-derived class builds them: it
// derives from this list and gives only the arguments that are its own (the log's name, its
// file system, the window's size, which input devices); the others are built by default.
// What must come after them (node types, the text library) the program lists after it. The
// list is abstract (its destructor is pure), so that its own constructor builds none of them.

#include "vadu/animate/soul.h"
#include "vadu/dictionary.h"
#include "vadu/input_windows.h"
#include "vadu/lib3d/hard/directx8/creator.h"
#include "vadu/noise/directx8.h"
#include "vadu/noise/noise.h"
#include "vadu/noise/null.h"
#include "vadu/resource_loader.h"
#include "vadu/window.h"

class EngineCreators : public virtual vadu::noise::HardwareRegistry::Creator,
                       public virtual vadu::logs::Creator,
                       public virtual vadu::filesystem::Creator,
                       public virtual vadu::resource::ActiveMultithreaded::Creator,
                       public virtual vadu::animate::Soul::Creator,
                       public virtual vadu::DictionaryHolder::Creator,
                       public virtual vadu::noise::Manager::Creator,
                       public virtual vadu::lib3d::hard::Manager::Creator,
                       public virtual vadu::lib3d::hard::directx8::Creator,
                       public virtual vadu::WindowCreator,
                       public virtual vadu::input::hard::windows::Creator,
                       public virtual vadu::noise::hard::null::Creator,
                       public virtual vadu::noise::hard::directx8::Creator {
public:
    ~EngineCreators() override = 0;

protected:
    EngineCreators() {}
};

inline EngineCreators::~EngineCreators() = default;
