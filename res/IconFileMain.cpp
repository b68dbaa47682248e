// vantrel_icon_file FILE: writes icon 128 as a .ico file for the Windows resource compiler.
// Run by the build, on the build machine.
#include "res/IconFile.h"
#include "res/Resource.h"

#include <cstdio>
#include <vector>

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
        std::fprintf(stderr, "vantrel_icon_file: cannot create %s\n", argv[1]);
        return 1;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "vantrel_icon_file: cannot write %s\n", argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
