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

// The JVM runs this on the thread that loaded the library, in the context of
// the class loader that loaded it, before any native of the library can run:
// announcing the thread here lets the runtime learn that loader, which the
// entry function could not tell it (no JNI call may be made there).
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
    dovedoInitThread(env);
    for (const bridge::NativeGroup* g = bridge::shadowedOverloads; g->cls; ++g) {
        jclass c = env->FindClass(g->cls);
        if (!c || env->RegisterNatives(c, g->methods, g->count) != 0) return JNI_ERR;
        env->DeleteLocalRef(c);
    }
    return JNI_VERSION_1_6;
}
