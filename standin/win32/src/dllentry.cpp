// Linked into each bridge library on Linux in place of the Windows loader's
// call of the library entry: when the shared object is loaded, its DllMain is
// registered with the loader stand-in, which delivers DLL_PROCESS_ATTACH; when
// it is unloaded (the JVM unloads a library with its class loader), the entry
// gets DLL_PROCESS_DETACH and is forgotten.
#include "win32registry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

namespace {
int module_marker;

__attribute__((constructor)) void deliver_process_attach() {
    win32_register_dll_entry(&DllMain, &module_marker);
}

__attribute__((destructor)) void deliver_process_detach() { win32_unregister_dll_entry(&module_marker); }
}  // namespace
