// The entry function of the XML bridge: hands the class tables to the bridge
// runtime when the library is loaded, then takes for each creatable class the
// CLSID that its ProgID lookup name is registered under on this machine.
#include "runtime.h"
#include "tables.h"

extern const TypeLibIdent typeLibIdent;
extern const RecordTypeDesc recordTypes[];

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    switch (reason) {
    case DLL_PROCESS_ATTACH: {
        dovedoInitDLL18(1);
        dovedoIidMapTypes(iidMap, iidMapCount);
        dovedoRegisterRecordTypes(&typeLibIdent, recordTypes, 1);
        CLSID found;  // one local for all lookups
        for (int k = 0; k < coclassCount; ++k) {
            if (!coclassLookupNames[k]) continue;
            if (SUCCEEDED(CLSIDFromProgID(coclassLookupNames[k], &found))) coclassClsids[k] = found;
        }
        break;
    }
    case DLL_THREAD_ATTACH: dovedoInitThread(nullptr); break;
    default: break;
    }
    return TRUE;
}
