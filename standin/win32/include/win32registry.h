// What the Linux stand-in of Windows offers beyond the Win32 API itself: the
// registry of ProgIDs, class factories and running objects that stand-in COM
// servers and tests fill, the library-entry notifications of the loader, and
// counters of live BSTRs so tests can prove that nothing leaks.
#pragma once

#include "win32api.h"

extern "C" {
typedef BOOL(WINAPI* DllEntryProc)(HINSTANCE, DWORD, LPVOID);

// ProgID registry read by CLSIDFromProgID. A null clsid removes the name.
WIN32API_EXPORT void win32_register_progid(LPCOLESTR progId, const CLSID* clsid);
WIN32API_EXPORT void win32_clear_progids();

// Class factories used by CoCreateInstance; the registry holds a reference.
// A null factory removes the class.
WIN32API_EXPORT void win32_register_class(const CLSID* clsid, IClassFactory* factory);
// Running objects answered by GetActiveObject; the registry holds a reference.
// A null object removes the entry.
WIN32API_EXPORT void win32_register_active(const CLSID* clsid, IUnknown* object);

// The loader: a library's entry function is registered when the library is
// loaded (and receives DLL_PROCESS_ATTACH then); tests deliver thread attach.
WIN32API_EXPORT void win32_register_dll_entry(DllEntryProc entry, HINSTANCE module);
// The library is being unloaded: it gets DLL_PROCESS_DETACH and no further notifications.
WIN32API_EXPORT void win32_unregister_dll_entry(HINSTANCE module);
WIN32API_EXPORT void win32_deliver_thread_attach();
// Number of libraries whose entry function is registered: loaded and not yet unloaded.
WIN32API_EXPORT int win32_loaded_libraries();

// The names CLSIDFromProgID was asked for, in order; i from 0.
WIN32API_EXPORT int win32_lookup_count();
WIN32API_EXPORT const OLECHAR* win32_lookup_name(int i);

// Number of BSTRs allocated and not yet freed.
WIN32API_EXPORT LONG win32_live_bstrs();
// After `after` more BSTR allocations, the next n fail, as they would with the
// memory exhausted.
WIN32API_EXPORT void win32_fail_bstr_allocations(LONG after, LONG n);
// Number of CoInitializeEx calls on the calling thread not yet undone.
WIN32API_EXPORT LONG win32_thread_com_inits();
}
