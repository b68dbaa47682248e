// The string table.
#include "res/Resource.h"

#include "platform/window/DialogTemplate.h"
#include "platform/window/Framework.h"

namespace {

struct StringEntry {
    UINT id;
    const char* text;
};

// Ids have to be unique, as the search stops at the first match. The ampersand marks the menu's
// access key.
const StringEntry kStrings[] = {
    {IDS_ABOUT, "&About Vantrel..."},
    {AFX_IDS_APP_TITLE, "Vantrel"},
};

}  // namespace

// An unknown id leaves text unchanged.
bool FindStringResource(UINT id, std::string& text)
{
    for (const StringEntry& entry : kStrings) {
        if (entry.id == id) {
            text = entry.text;
            return true;
        }
    }
    return false;
}
