// Every fuzz target in an ordinary build: its seed corpus replayed input by input, then a few
// thousand inputs made from the seeds by a seeded random mutator, so the targets' properties are
// checked in every test run and not only where libFuzzer is available.
#include "FuzzTarget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

std::vector<std::pair<std::string, FuzzEntry>>& FuzzTargets()
{
    static std::vector<std::pair<std::string, FuzzEntry>> s_targets;
    return s_targets;
}

namespace {

std::vector<std::string> Seeds(const std::string& target)
{
    std::vector<std::string> seeds;
    const std::filesystem::path dir = std::filesystem::path(VANTREL_FUZZ_CORPUS_DIR) / target;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        std::ifstream in(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::sort(seeds.begin(), seeds.end());
    return seeds;
}

// A copy of seed with a few bytes changed, inserted, removed or duplicated.
std::string Mutate(const std::string& seed, std::mt19937& rng)
{
    std::string s = seed;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        const std::size_t at = s.empty() ? 0 : rng() % s.size();
        switch (rng() % 5) {
        case 0:
            if (!s.empty())
                s[at] = static_cast<char>(rng());
            break;
        case 1:
            s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(rng()));
            break;
        case 2:
            if (!s.empty())
                s.erase(at, 1 + rng() % 4);
            break;
        case 3:
            if (!s.empty())
                s.insert(at, s.substr(at, 1 + rng() % 8));
            break;
        default:
            if (!s.empty())
                s[at] = "0123456789.,-+e\n\r "[rng() % 19];
            break;
        }
    }
    return s;
}

class FuzzCorpusTest : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzCorpusTest, SeedsAndMutationsKeepTheProperties)
{
    FuzzEntry entry = nullptr;
    for (const auto& [name, fn] : FuzzTargets())
        if (name == GetParam())
            entry = fn;
    ASSERT_NE(entry, nullptr) << "no fuzz target " << GetParam();
    const std::vector<std::string> seeds = Seeds(GetParam());
    ASSERT_GE(seeds.size(), 3u) << "the seed corpus of " << GetParam() << " is missing";
    for (const std::string& seed : seeds)
        entry(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size());
    std::mt19937 rng(20240601);
    for (int i = 0; i < 3000; ++i) {
        const std::string input = Mutate(seeds[rng() % seeds.size()], rng);
        entry(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    }
}

// The request path's target is linked where the live server is built.
const std::string kTargets[] = {"dispatch", "flightgear_packet", "xplane_datagram", "traffic_answer", "replay_file", "set_timer", "format",
                                 "export_name",
#if defined(VANTREL_FUZZ_REQUEST)
                                 "request",
#endif
};

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpusTest, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
