// The entry function of the probe library: it hands its class map to the
// runtime and refreshes its CLSIDs from the ProgID lookups, as a bridge
// library does.
#include "runtime.h"
#include "tables.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        dovedoIidMapTypes(iidMap, iidMapCount);
        CLSID found;
        for (int k = 0; k < coclassCount; ++k)
            if (coclassLookupNames[k] && SUCCEEDED(CLSIDFromProgID(coclassLookupNames[k], &found)))
                coclassClsids[k] = found;
    }
    return TRUE;
}
