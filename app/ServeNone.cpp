// --serve in a build without the live server: no option, nothing to start.
#include "app/Serve.h"

CLI::Option* AddServeOption(CLI::App& /*cli*/, std::string& /*spec*/)
{
    return nullptr;
}

void AddOpenOption(CLI::App& /*cli*/, bool& /*bOpen*/)
{
}

bool StartServing(const std::string& /*spec*/, bool /*bOpen*/, std::string& error)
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
