// Our dialog templates (DialogTemplate.h) as the bytes of a Win32 extended dialog template
// (DLGTEMPLATEEX and its DLGITEMTEMPLATEEX items), ready for CreateDialogIndirectParamW. Plain
// data: no Windows header is needed to build it.
#pragma once

#include "platform/window/DialogTemplate.h"

#include <cstdint>
#include <vector>

// The extended template of tpl, its items in template order. What the dialog manager adds on its
// own is left out: every control gets WS_CHILD and WS_VISIBLE, as the resource compiler gives
// them, and the dialog loses WS_VISIBLE (it is shown when its modal loop starts). The face
// "MS Sans Serif", a bitmap font, becomes the shell's dialog font "MS Shell Dlg" (DS_SHELLFONT),
// its scalable twin with the same metrics, so the dialog stays sharp at every scale. An SS_ICON
// static names its icon by ordinal, loaded from the module the dialog is created with. Returns
// the bytes, DWORD-aligned where the format says so.
std::vector<std::uint8_t> BuildDialogTemplateEx(const DialogTemplate& tpl);

// The window class of a trackbar, which the dialog manager knows by name only.
inline constexpr const char16_t* kTrackbarClassName = u"msctls_trackbar32";
