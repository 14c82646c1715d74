// The plug-in library as the filter holds it: found beside tessel.so (or at ../tessel/ from it, where
// `cmake --install` puts it), loaded once per process, its parameters read once, and released when
// the host deinitialises the filter and no instance is left.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frei0r/controls.h"
#include "host/host.h"
#include "scene/plugin.h"

namespace tessel::frei0r {

// Where the plug-in library is looked for: $TESSEL_PLUGIN when set, else CRVTessel.AEX in the folder
// of tessel.so, else ../tessel/CRVTessel.AEX from there. The first that exists; the second when
// none does (for the message).
std::string FindPluginLibrary();

// Loads the library and reads the parameter table, once per process (f0r_init and every entry point
// that needs the table call it). A library that cannot be loaded is said once; the table then holds
// only the filter's own parameters and every instance passes frames through.
void EnsureLoaded();

// The parameter table (EnsureLoaded first). Stays valid, unchanged, for the life of tessel.so.
const std::vector<Control>& Controls();

// The plug-in's version for f0r_get_plugin_info (0.0 when it is not loaded).
int PluginMajorVersion();
int PluginMinorVersion();

// f0r_deinit: the library is released now, or when the last instance goes.
void Deinit();

// The instance whose registration scenes and controls are checked against (never rendered; only
// read). Null when the plug-in is not loaded.
const host::Host* Registration();

// An effect instance of the loaded plug-in, its parameters registered, ready to render; null (after
// saying why once) when the plug-in is not loaded or refused set-up. Any thread may ask; every
// instance given out keeps the library loaded until released (releasing null does nothing).
std::unique_ptr<host::Host> NewEffectInstance();
void ReleaseEffectInstance(std::unique_ptr<host::Host> instance);

} // namespace tessel::frei0r
