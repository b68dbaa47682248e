// Dialogs, strings and icons held as data. The resource files in res/ define them; every window
// back end builds its windows from the same templates, so geometry and styles live in one place.
#pragma once

#include "platform/system/Types.h"

#include <cstdint>
#include <span>
#include <string>

// Window and control styles, with their Win32 values.
enum : DWORD {
    WS_POPUP = 0x80000000u,
    WS_VISIBLE = 0x10000000u,
    WS_DISABLED = 0x08000000u,
    WS_CAPTION = 0x00C00000u,
    WS_BORDER = 0x00800000u,
    WS_SYSMENU = 0x00080000u,
    WS_GROUP = 0x00020000u,
    WS_TABSTOP = 0x00010000u,
    WS_MINIMIZEBOX = 0x00020000u,  // on a top-level window the bit means the minimize box
    WS_EX_APPWINDOW = 0x00040000u,
    DS_MODALFRAME = 0x80u,
    DS_SETFONT = 0x40u,

    ES_CENTER = 0x1u,
    ES_MULTILINE = 0x4u,
    ES_AUTOHSCROLL = 0x80u,
    ES_READONLY = 0x800u,

    SS_LEFT = 0x0u,
    SS_CENTER = 0x1u,
    SS_ICON = 0x3u,
    SS_NOPREFIX = 0x80u,
    SS_CENTERIMAGE = 0x200u,
    SS_SUNKEN = 0x1000u,

    BS_PUSHBUTTON = 0x0u,
    BS_DEFPUSHBUTTON = 0x1u,

    TBS_HORZ = 0x0u,
    TBS_BOTH = 0x8u,
    TBS_NOTICKS = 0x10u,
};

enum class ControlKind {
    Edit,
    PushButton,  // BS_DEFPUSHBUTTON in style marks the default button
    Static,      // text
    StaticIcon,  // shows iconId
    Trackbar,
};

// One control, in template (tab) order. id is -1 for controls without one (IDC_STATIC).
struct ControlTemplate {
    int id;
    const char* name;  // the IDC_ name, or "-"
    ControlKind kind;
    DWORD style;  // WS_, ES_, SS_, BS_ and TBS_ bits
    const char* text;
    int iconId;  // for StaticIcon
    int x, y, cx, cy;  // dialog units
};

struct DialogTemplate {
    UINT id;
    const char* caption;
    const char* fontName;
    int pointSize;
    int x, y, cx, cy;  // dialog units
    DWORD style;
    DWORD exStyle;
    std::span<const ControlTemplate> controls;
};

// A 16-colour image: one palette index (0..15) per pixel, rows top to bottom; index 16 marks a
// transparent pixel.
struct IconImage {
    int width;
    int height;
    const std::uint8_t* pixels;  // width * height entries
};

struct IconResource {
    UINT id;
    const std::uint32_t* palette;  // 16 entries, 0xRRGGBB
    std::span<const IconImage> images;  // largest first
};

// Looked up by the framework; defined by the resource files. Each returns null (or false) for an
// unknown id.
const DialogTemplate* FindDialogTemplate(UINT id);
bool FindStringResource(UINT id, std::string& text);
const IconResource* FindIconResource(UINT id);
