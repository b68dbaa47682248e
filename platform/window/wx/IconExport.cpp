// Writes icon 128 as PNG files for the desktop menu: DIR/<size>x<size>/apps/vantrel.png for each
// of its images (the layout of an icon theme such as hicolor). Run by the build.
#include "platform/window/wx/WxIcons.h"

#include "res/Resource.h"

#include <wx/filename.h>
#include <wx/init.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ICON-THEME-DIR\n", argc > 0 ? argv[0] : "vantrel_icon_export");
        return 2;
    }
    wxInitializer initializer;
    if (!initializer.IsOk()) {
        std::fprintf(stderr, "cannot start wxWidgets\n");
        return 1;
    }
    wxImage::AddHandler(new wxPNGHandler);
    const IconResource* pIcon = FindIconResource(IDI_APPICON);
    if (!pIcon || pIcon->images.empty()) {
        std::fprintf(stderr, "icon %d has no images\n", IDI_APPICON);
        return 1;
    }
    for (const IconImage& image : pIcon->images) {
        wxImage png = IconResourceImage(*pIcon, image.width);
        const wxString size = wxString::Format("%dx%d", image.width, image.height);
        wxFileName path(wxString::FromUTF8(argv[1]), "vantrel.png");
        path.AppendDir(size);
        path.AppendDir("apps");
        if (!png.IsOk() || !path.Mkdir(wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL) ||
            !png.SaveFile(path.GetFullPath(), wxBITMAP_TYPE_PNG)) {
            std::fprintf(stderr, "cannot write %s\n", path.GetFullPath().utf8_string().c_str());
            return 1;
        }
    }
    return 0;
}
