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

// The JVM runs this on the thread that loads the library, before any native
// of the library can run, while it holds the lock under which the JDK loads
// every library. The map is handed over again first, so that the
// announcement that follows is taken for this copy's load whichever thread
// mapped the library first; the runtime learns the copy's class loader
// there, and when it cannot, leaves the error pending and the load fails.
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
    dovedoIidMapTypes(iidMap, iidMapCount);
    dovedoInitThread(env);
    return env->ExceptionCheck() ? JNI_ERR : JNI_VERSION_1_6;
}
