// What Win32WindowTest.cpp asks Windows itself, in plain types: the framework's headers and
// <windows.h> do not meet in one source.
#pragma once

#include <string>
#include <vector>

namespace native {

struct Rect {
    int left, top, right, bottom;
};

// The DPI Windows gives the window.
unsigned WindowDpi(void* hWnd);
// The width in pixels of the window's big or small icon (WM_GETICON); 0 when it has none.
int IconWidth(void* hWnd, bool bBig);
// Sends WM_DPICHANGED as Windows does when the window moves to a monitor of that DPI.
void SendDpiChanged(void* hWnd, unsigned dpi, const Rect& suggested);
Rect WindowRect(void* hWnd);
// Gives the edit box the size it has at dpi (its present size being the one at 96) and a font of
// 8 points at dpi: face, or the box's own face when face is empty. False when no font was made.
bool ScaleEdit(void* hEdit, unsigned dpi, const std::string& face);
// The lines the edit box shows, as it wrapped its text, in UTF-8 with no-break spaces as spaces.
std::vector<std::string> EditLines(void* hEdit);
// Puts an edit box's caret at a character (EM_SETSEL), and where it is (EM_GETSEL's start).
void SetCaret(void* hEdit, int at);
int Caret(void* hEdit);

}  // namespace native
