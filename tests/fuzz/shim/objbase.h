// Native stand-in for the COM calls engine/handles.h declares (see windows.h).
#pragma once

#include "windows.h"

inline HRESULT CoInitializeEx(void*, DWORD) { ShimUnreached(); }
inline void CoUninitialize() { ShimUnreached(); }
