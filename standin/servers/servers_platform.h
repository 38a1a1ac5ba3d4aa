// What the stand-in servers take from the platform, the one place where the
// two builds differ: on Linux COM comes from the Win32 stand-in; on Windows
// from the system's headers, where mingw-w64's win32 thread model has no
// std::mutex (a critical section takes its place) and VariantCopy takes a
// source that is not const.
#pragma once

#include <string>

#ifdef _WIN32
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <ocidl.h>
#include <olectl.h>

namespace servers {
class Mutex {
public:
    Mutex() { InitializeCriticalSection(&cs_); }
    ~Mutex() { DeleteCriticalSection(&cs_); }
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    void lock() { EnterCriticalSection(&cs_); }
    void unlock() { LeaveCriticalSection(&cs_); }

private:
    CRITICAL_SECTION cs_;
};
}  // namespace servers
#else
#include <mutex>

#include "win32api.h"

namespace servers {
using Mutex = std::mutex;
}  // namespace servers
#endif

namespace servers {
// Text as COM holds it: UTF-16 units of the platform's OLECHAR.
using OleString = std::basic_string<OLECHAR>;

inline HRESULT copy_variant(VARIANT* to, const VARIANT* from) { return VariantCopy(to, const_cast<VARIANT*>(from)); }
}  // namespace servers
