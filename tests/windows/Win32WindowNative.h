// What Win32WindowTest.cpp asks Windows itself, in plain types: the framework's headers and
// <windows.h> do not meet in one source.
#pragma once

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
// Puts an edit box's caret at a character (EM_SETSEL), and where it is (EM_GETSEL's start).
void SetCaret(void* hEdit, int at);
int Caret(void* hEdit);

}  // namespace native
