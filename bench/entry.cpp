// The entry function of the benchmark's bridge library: it starts up as a
// bridge library does, without record types.
#include "runtime.h"
#include "startup.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) bridge::on_process_attach(nullptr, nullptr, 0);
    return TRUE;
}
