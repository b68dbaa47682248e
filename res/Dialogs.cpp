// The dialog templates: the control panel (102) and the About box (100). Positions and sizes are
// in dialog units; every window back end builds from these.
#include "res/Resource.h"

#include "platform/window/DialogTemplate.h"
#include "platform/window/Framework.h"

#include <iterator>

namespace {

// Holds the tab stop as well as the button type, so a button built from it can be reached with the
// Tab key.
constexpr DWORD kPushButton = BS_PUSHBUTTON | WS_TABSTOP;
// TBS_NOTICKS hides the tick marks that TBS_BOTH would otherwise place on both sides of the
// slider.
constexpr DWORD kSlider = TBS_HORZ | TBS_BOTH | TBS_NOTICKS | WS_TABSTOP;

// Windows takes the tab order of a dialog from the order of its controls, so moving an entry
// changes how the keyboard walks the panel. The last four numbers are x, y, width and height: the
// range caption ends at 54 + 55 = 109 and the edit field starts at 111. Entries with WS_DISABLED
// ignore input until the program enables them. The sliders share one text, so only their ids tell
// them apart.
const ControlTemplate kPanelControls[] = {
    {IDC_INTERVAL, "IDC_INTERVAL", ControlKind::Edit, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, "", 0, 111, 34, 46, 15},
    {IDC_SET_TIMER, "IDC_SET_TIMER", ControlKind::PushButton, BS_DEFPUSHBUTTON | WS_TABSTOP, "Set Timer", 0, 159, 34, 50, 14},
    {IDC_LOOP, "IDC_LOOP", ControlKind::PushButton, kPushButton, "Loop", 0, 7, 7, 50, 14},
    {IDC_PRINT_POSITION, "IDC_PRINT_POSITION", ControlKind::PushButton, kPushButton | WS_DISABLED, "Print Position", 0, 27, 63, 50, 14},
    {IDC_SAVE_PATH, "IDC_SAVE_PATH", ControlKind::PushButton, kPushButton | WS_DISABLED, "Save Path", 0, 93, 63, 50, 14},
    {IDC_GET_FILE_PATH, "IDC_GET_FILE_PATH", ControlKind::PushButton, kPushButton | WS_DISABLED, "Get File Path", 0, 159, 63, 50, 14},
    {IDC_TRACK_PATH, "IDC_TRACK_PATH", ControlKind::PushButton, kPushButton | WS_DISABLED, "Track Path", 0, 225, 63, 50, 14},
    {IDOK, "IDOK", ControlKind::PushButton, kPushButton, "OK", 0, 260, 7, 50, 14},
    {IDCANCEL, "IDCANCEL", ControlKind::PushButton, kPushButton, "Cancel", 0, 260, 23, 50, 14},
    {IDC_STATIC, "-", ControlKind::Static, SS_CENTER | SS_CENTERIMAGE | WS_BORDER, "From 0.1 to 5.0", 0, 54, 35, 55, 12},
    {IDC_POSITION, "IDC_POSITION", ControlKind::Edit, ES_MULTILINE | ES_CENTER | ES_AUTOHSCROLL | WS_TABSTOP | WS_DISABLED, "", 0, 19, 146, 273, 39},
    {IDC_TILT_SLIDER, "IDC_TILT_SLIDER", ControlKind::Trackbar, kSlider | WS_DISABLED, "Slider1", 0, 26, 98, 249, 16},
    {IDC_TILT_LABEL, "IDC_TILT_LABEL", ControlKind::Static, SS_CENTER | WS_GROUP | WS_DISABLED, "Google Tilt View : 0-->70", 0, 103, 86, 95, 10},
    {IDC_RANGE_SLIDER, "IDC_RANGE_SLIDER", ControlKind::Trackbar, kSlider | WS_DISABLED, "Slider1", 0, 26, 127, 249, 17},
    {IDC_RANGE_LABEL, "IDC_RANGE_LABEL", ControlKind::Static, SS_CENTER | SS_CENTERIMAGE | WS_GROUP | WS_DISABLED, "Range View", 0, 100, 114, 97, 10},
    {IDC_STATUS, "IDC_STATUS", ControlKind::Static, SS_CENTER | SS_CENTERIMAGE | SS_SUNKEN | WS_BORDER | WS_GROUP, "Static", 0, 77, 7, 159, 15},
};

// The first three entries share IDC_STATIC and so cannot be told apart by id. The number after the
// text is an icon id, set only for the icon control.
const ControlTemplate kAboutControls[] = {
    {IDC_STATIC, "-", ControlKind::StaticIcon, SS_ICON, "", IDI_APPICON, 11, 17, 20, 20},
    {IDC_STATIC, "-", ControlKind::Static, SS_LEFT | SS_NOPREFIX | WS_GROUP, "Vantrel Version 1.0", 0, 40, 10, 119, 8},
    {IDC_STATIC, "-", ControlKind::Static, SS_LEFT | WS_GROUP, "Flight sim to globe link", 0, 40, 25, 119, 8},
    {IDOK, "IDOK", ControlKind::PushButton, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, "OK", 0, 178, 7, 50, 14},
};

// Controls have to fit inside the size given here: on the panel the buttons at the right end at
// 260 + 50 = 310 of 320, and the position field ends at 146 + 39 = 185 of 200. Only the panel has
// WS_VISIBLE; the About box has to be shown by whoever creates it.
const DialogTemplate kDialogs[] = {
    {IDD_PANEL, "Vantrel", "MS Sans Serif", 8, 0, 0, 320, 200,
     WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, WS_EX_APPWINDOW, kPanelControls},
    {IDD_ABOUT, "About Vantrel", "MS Sans Serif", 8, 0, 0, 235, 55,
     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, kAboutControls},
};

}  // namespace

// The result points into the constant table, so it stays valid while the program runs and must not
// be freed. An unknown id gives null.
const DialogTemplate* FindDialogTemplate(UINT id)
{
    for (const DialogTemplate& dialog : kDialogs)
        if (dialog.id == id)
            return &dialog;
    return nullptr;
}
