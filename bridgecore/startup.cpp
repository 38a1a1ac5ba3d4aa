// Start-up of a bridge library.
#include "startup.h"

#include "runtime.h"

namespace bridge {

void on_process_attach(const TypeLibIdent* typeLib, const RecordTypeDesc* records, int recordCount) {
    dovedoInitDLL18(1);
    dovedoIidMapTypes(iidMap, iidMapCount);
    if (records) dovedoRegisterRecordTypes(typeLib, records, recordCount);
    CLSID found;  // one local for all lookups
    for (int k = 0; k < coclassCount; ++k) {
        if (!coclassLookupNames[k]) continue;
        if (SUCCEEDED(CLSIDFromProgID(coclassLookupNames[k], &found))) coclassClsids[k] = found;
    }
}

}  // namespace bridge
