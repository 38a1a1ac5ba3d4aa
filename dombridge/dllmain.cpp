// The entry function of the XML bridge.
#include "runtime.h"
#include "startup.h"

// Passes the library's tables on at process attach and announces later threads.
extern const TypeLibIdent typeLibIdent;
extern const RecordTypeDesc recordTypes[];

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // The 1 must match the entry count of recordTypes, whose declaration gives no size.
    if (reason == DLL_PROCESS_ATTACH) bridge::on_process_attach(&typeLibIdent, recordTypes, 1);
    else if (reason == DLL_THREAD_ATTACH) dovedoInitThread(nullptr);
    return TRUE;
}
