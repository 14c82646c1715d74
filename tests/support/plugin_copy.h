// Test support: private copies of the built plug-in.
//
// The library keeps module-wide state (the refresh budget, the parameter count) for as long as it
// stays loaded, and the dynamic loader hands out an already loaded library again. A test that needs
// the state of a freshly loaded library loads its own copy: a new file is a new library.
#pragma once

#include <string>

namespace tessel::testing {

// A new empty folder under the system's temporary folder; removed at process exit.
std::string MakeTempDir();

// Copies the built CRVTessel.AEX into a new temporary folder (under its own name) and returns the
// copy's path.
std::string FreshPluginCopy();

} // namespace tessel::testing
