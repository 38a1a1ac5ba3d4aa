// The one platform header of the bridge: Win32, COM, OLE Automation and JNI.
// On Windows these are the system's own headers; on Linux the stand-in of the
// Win32 API stands behind the same names.
#pragma once

#ifdef _WIN32
// The bridge declares the XML library's identities itself; keep the SDK's out.
#define __msxml_h__
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <ocidl.h>
#else
#include "win32api.h"
#endif

#include <jni.h>
