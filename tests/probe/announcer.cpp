// A JNI library of the tests' own whose JNI_OnLoad announces its thread to the
// runtime as a bridge library's does, but hands no class map over first: the
// JDK tells of a load in progress on that thread, and it is no bridge's.
#include "runtime.h"

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
    dovedoInitThread(env);
    return env->ExceptionCheck() ? JNI_ERR : JNI_VERSION_1_6;
}
