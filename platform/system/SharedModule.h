// A shared library loaded at run time from a full path, and the folder of the running program to
// look for one in. POSIX only: the Windows build links its one window back end.
#pragma once

#include <string>

// The folder that holds the running program's file, links resolved; empty (why says so) when the
// system does not tell.
std::string ProgramFolder(std::string& why);

// Loads the library at path, which must be absolute, with every symbol bound now (a library
// that needs one the system lacks fails here, not at a later call); its own dependencies are
// found the system's usual way. It stays loaded until the process ends. Null, with why in the
// loader's words, when it cannot.
void* OpenSharedModule(const std::string& path, std::string& why);

// The address the module exports under that name; null when it exports none.
void* SharedModuleSymbol(void* pModule, const char* pszName);
