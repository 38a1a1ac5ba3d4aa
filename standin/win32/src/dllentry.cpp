// Linked into each bridge library on Linux in place of the Windows loader's
// call of the library entry: when the shared object is loaded, its DllMain is
// registered with the loader stand-in, which delivers DLL_PROCESS_ATTACH.
#include "win32registry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

namespace {
int module_marker;

__attribute__((constructor)) void deliver_process_attach() {
    win32_register_dll_entry(&DllMain, &module_marker);
}
}  // namespace
