// Opening a web address in the user's browser: ShellExecuteExW on Windows, xdg-open elsewhere.
// One header, one source per platform; the opening never holds up the caller.
#pragma once

#include <functional>
#include <string>

// Asks the system to open url in the user's browser and returns at once: the asking (and on
// POSIX systems the wait for xdg-open) runs on a detached thread of its own. When the system
// cannot open it (no xdg-open, xdg-open failed, no program for web addresses), onFailure is
// called on that thread, once, with the reason; it is not called on success.
void OpenInBrowser(const std::string& url, std::function<void(const std::string& why)> onFailure);
