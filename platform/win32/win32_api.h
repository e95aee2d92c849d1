// The Win32 headers, included one way everywhere in the backend. Include this
// after platform/platform.h: the interface names a few user32 constants
// that the headers define as macros.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <windowsx.h>

// Platform::ReplaceFile is the interface's name; the Win32 macro of the same
// name would rename it.
#ifdef ReplaceFile
#undef ReplaceFile
#endif
