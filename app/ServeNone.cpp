// --serve in a build without the live server: no option, nothing to start.
#include "app/Serve.h"

void AddServeOption(CLI::App& /*cli*/, std::string& /*spec*/, bool& /*bOpen*/)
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
