// What every fuzz target is written with: the entry point (libFuzzer's in a fuzzing build, a
// registered function otherwise, so that the corpus test can replay the seeds in every build)
// and the check that stops the run with a message when a property does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// Stops the process, naming the property that failed: libFuzzer keeps the input as a crash, the
// corpus test fails.
#define VANTREL_FUZZ_CHECK(condition, what)                                                      \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, __FILE__, __LINE__); \
            std::abort();                                                                        \
        }                                                                                        \
    } while (false)

using FuzzEntry = int (*)(const std::uint8_t* data, std::size_t size);

#if defined(VANTREL_FUZZ_ENGINE)
#define VANTREL_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#else
// The targets linked into a program, by name (the name of their seed folder under corpus/).
std::vector<std::pair<std::string, FuzzEntry>>& FuzzTargets();

struct FuzzRegistration {
    FuzzRegistration(const char* name, FuzzEntry entry) { FuzzTargets().emplace_back(name, entry); }
};

#define VANTREL_FUZZ_TARGET(name)                                                 \
    static int FuzzTarget_##name(const std::uint8_t* data, std::size_t size);     \
    static const FuzzRegistration s_fuzzRegistration_##name(#name, FuzzTarget_##name); \
    static int FuzzTarget_##name(const std::uint8_t* data, std::size_t size)
#endif
