/*
 * Rewrites printed text line by line: the prefix comes off first, then a line that both starts and
 * ends like the port failure gives way to advice naming the same place.
 */
#include "app/BoxWords.h"

#include <cstddef>

namespace {

constexpr const char* kProgramPrefix = "vantrel: ";
constexpr const char* kListenFailure = "--serve: cannot listen on ";
constexpr const char* kPortInUse = ": the port is in use";

// The port-in-use line in plain words; the line itself when it is not one.
std::string ExplainedLine(const std::string& line)
{
    const std::string failure = kListenFailure;
    const std::string inUse = kPortInUse;
    // The size test keeps the two fixed parts from overlapping, so the lengths subtracted below
    // cannot wrap around.
    if (line.rfind(failure, 0) != 0 || line.size() < failure.size() + inUse.size() ||
        line.compare(line.size() - inUse.size(), inUse.size(), inUse) != 0)
        return line;
    const std::string where = line.substr(failure.size(), line.size() - failure.size() - inUse.size());
    return "Vantrel cannot serve the live map on " + where +
           ": another program uses that port, most likely another Vantrel with the live map.\n\n"
           "Close the other Vantrel, then start this one again. Or start Vantrel from a command line "
           "(cmd or PowerShell) with another port, for example:\n\n"
           "    vantrel --serve 8128 --open";
}

}  // namespace

std::string BoxWordsOf(const std::string& printed)
{
    const std::string prefix = kProgramPrefix;
    std::string words;
    std::size_t start = 0;
    while (start < printed.size()) {
        std::size_t end = printed.find('\n', start);
        const bool bNewline = end != std::string::npos;
        if (!bNewline)
            end = printed.size();
        std::string line = printed.substr(start, end - start);
        // Must come before ExplainedLine, which looks for the failure text at the very start of
        // the line.
        if (line.rfind(prefix, 0) == 0)
            line.erase(0, prefix.size());
        words += ExplainedLine(line) + (bNewline ? "\n" : "");
        // For "a" without a newline this gives 2, past the size of 1, and the loop ends; "a\n"
        // gives 2, its size, so no empty line is added.
        start = end + 1;
    }
    return words;
}
