// What a window back end built as a module of its own (a shared library the program loads only
// when it opens its desktop window) exports: a version number and one factory, both with plain C
// signatures, looked up by name. The module's entry file defines them; the program's desktop
// start-up looks them up; nothing else includes this.
#pragma once

#include "platform/window/WindowBackend.h"

// Raised whenever WindowBackend, the dialog templates or the framework types that cross it
// change shape, so that a module of another build is refused instead of called.
constexpr int kWindowModuleVersion = 1;

extern "C" {

// kWindowModuleVersion as the module was built.
int vantrel_window_module_version();

// Starts the toolkit on the display and returns the back end, owned by the caller (deleting it
// shuts the toolkit down); from then on SIGINT, SIGTERM and SIGHUP end its dialogs as Cancel
// does. Null when the display cannot be opened, or on a second call in the process.
WindowBackend* vantrel_window_module_open(const char* pszProgramName);
}

constexpr const char* kWindowModuleVersionSymbol = "vantrel_window_module_version";
constexpr const char* kWindowModuleOpenSymbol = "vantrel_window_module_open";
using WindowModuleVersionFn = int (*)();
using WindowModuleOpenFn = WindowBackend* (*)(const char*);
