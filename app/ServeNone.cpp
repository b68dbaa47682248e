// --serve in a build without the live server (the Windows build): no option, nothing to start.
#include "app/Serve.h"

CLI::Option* AddServeOption(CLI::App& /*cli*/, std::string& /*spec*/)
{
    return nullptr;
}

bool StartServing(const std::string& /*spec*/, std::string& error)
{
    error = "this build has no live server";
    return false;
}

SimBlockTap ServeBlockTap()
{
    return nullptr;
}

void StopServing()
{
}
