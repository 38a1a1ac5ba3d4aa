// The entry function of the editor control bridge. The library has no record
// types and no type-library identity to register.
#include "runtime.h"
#include "startup.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) bridge::on_process_attach(nullptr, nullptr, 0);
    else if (reason == DLL_THREAD_ATTACH) dovedoInitThread(nullptr);
    return TRUE;
}
