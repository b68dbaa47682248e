// vantrel_icon_file FILE: writes icon 128 as a .ico file for the Windows resource compiler.
// Run by the build, on the build machine.
#include "res/IconFile.h"
#include "res/Resource.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

// Builds the whole icon in memory before creating the file, so a missing icon leaves an existing
// file untouched. Exit code 2 means a wrong command line, 1 any later failure.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantrel_icon_file FILE.ico\n");
        return 2;
    }
    const IconResource* pIcon = FindIconResource(IDI_APPICON);
    if (pIcon == nullptr || pIcon->images.empty()) {
        std::fprintf(stderr, "vantrel_icon_file: icon %d has no images\n", IDI_APPICON);
        return 1;
    }
    const std::vector<std::uint8_t> bytes = IconFileBytes(*pIcon);
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "vantrel_icon_file: cannot create %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    errno = 0;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that it runs even after a short write; buffered bytes may fail only
    // here.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "vantrel_icon_file: cannot write %s: %s\n", argv[1], std::strerror(errno != 0 ? errno : EIO));
        // A partly written icon must not stay behind for the resource compiler to pick up.
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
