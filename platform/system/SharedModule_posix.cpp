// Loadable modules through the dynamic loader (dlopen); the program's folder from
// /proc/self/exe, the kernel's own link to the file it runs.
#include "platform/system/SharedModule.h"

#include <dlfcn.h>

#include <filesystem>

std::string ProgramFolder(std::string& why)
{
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !program.is_absolute()) {
        why = "cannot tell the program's folder (/proc/self/exe: " + (ec ? ec.message() : std::string("not a path")) + ")";
        return std::string();
    }
    return program.parent_path().string();
}

void* OpenSharedModule(const std::string& path, std::string& why)
{
    if (path.empty() || path[0] != '/') {
        why = path + ": not a full path";
        return nullptr;
    }
    // RTLD_LOCAL: the module's symbols (and its toolkit's) stay out of the program's lookups.
    void* pModule = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (pModule == nullptr) {
        const char* pszError = dlerror();
        why = pszError ? pszError : "the loader gave no reason";
    }
    return pModule;
}

void* SharedModuleSymbol(void* pModule, const char* pszName)
{
    return pModule ? dlsym(pModule, pszName) : nullptr;
}
