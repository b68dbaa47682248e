// What a message box shows of the printed text: no program name before a line, and a port in use
// explained with what to do.
#include "app/BoxWords.h"

#include <gtest/gtest.h>

namespace {

// Passes printed text to BoxWordsOf and checks what comes back. The table's rows must match in
// full, while the port-in-use text is only searched for words it must or must not hold, so the
// wording around them is free.
struct BoxCase {
    const char* name;
    const char* printed;
    const char* shown;
};

// The second row also has the prefix in mid-line, where it stays, and ends without a newline,
// which must not be added.
const BoxCase kCases[] = {
    {"the folder lock, prefix off",
     "vantrel: Vantrel is already running in this folder (C:\\Users\\a\\Documents\\Vantrel) and uses its files\n",
     "Vantrel is already running in this folder (C:\\Users\\a\\Documents\\Vantrel) and uses its files\n"},
    {"every line loses it, other text stays",
     "vantrel: first\nkept as it is: vantrel: inside\nvantrel: last", "first\nkept as it is: vantrel: inside\nlast"},
    {"version text unchanged", "Vantrel 1.0.0.1\n", "Vantrel 1.0.0.1\n"},
    {"another listen failure unchanged", "vantrel: --serve: cannot listen on 127.0.0.1:80: access denied\n",
     "--serve: cannot listen on 127.0.0.1:80: access denied\n"},
};

TEST(BoxWords, PrefixComesOffEachLine)
{
    for (const BoxCase& c : kCases)
        EXPECT_EQ(BoxWordsOf(c.printed), c.shown) << c.name;
}

TEST(BoxWords, PortInUseSaysWhatItMeansAndWhatToDo)
{
    const std::string shown = BoxWordsOf("vantrel: --serve: cannot listen on 127.0.0.1:8127: the port is in use\n");
    // The colon matters here and in the next check: the suggested command itself holds vantrel and
    // --serve, each followed by a space.
    EXPECT_EQ(shown.find("vantrel:"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("--serve:"), std::string::npos) << shown;
    // The input names only port 8127, so 8128 has to come from BoxWordsOf.
    for (const char* words : {"127.0.0.1:8127", "another Vantrel", "Close the other Vantrel",
                              "from a command line", "vantrel --serve 8128 --open"})
        EXPECT_NE(shown.find(words), std::string::npos) << words << " in:\n" << shown;
}

}  // namespace
