// Creation of COM objects and binding of proxies to interfaces.
#include "objects.h"

#include "kinds.h"

namespace bridge {

namespace {
void store_pointer(JNIEnv* env, jobject proxy, jfieldID comId, void* p) {
    env->SetIntField(proxy, comId, static_cast<jint>(reinterpret_cast<uintptr_t>(p)));
}
}  // namespace

jstring coclass_guid(JNIEnv* env, int k) { return env->NewStringUTF(coclassProgIds[k - 1]); }

namespace {
// int.class and the like, the classes whose values are no objects: JNI may not
// look a constructor up on them.
bool is_primitive(JNIEnv* env, jclass cls) {
    jclass object = env->FindClass("java/lang/Object");
    bool primitive = !env->IsAssignableFrom(cls, object);
    env->DeleteLocalRef(object);
    return primitive;
}
}  // namespace

// A null class raises NullPointerException and a primitive one, like the
// interfaces, abstract classes and arrays that AllocObject refuses,
// InstantiationException.
jobject coclass_new_object(JNIEnv* env, jclass cls) {
    if (!cls) {
        throw_npe(env, "Argument 1 is null");
        return nullptr;
    }
    if (is_primitive(env, cls)) {
        env->ThrowNew(env->FindClass("java/lang/InstantiationException"), "a primitive type has no instances");
        return nullptr;
    }
    jmethodID ctor = env->GetMethodID(cls, "<init>", "()V");
    if (jthrowable failed = env->ExceptionOccurred()) {
        env->ExceptionClear();
        env->DeleteLocalRef(failed);
        return env->AllocObject(cls);
    }
    return env->NewObject(cls, ctor);
}

// The field that receives the object is named before the object is made:
// when the runtime cannot name it, nothing is made.
jboolean coclass_create(JNIEnv* env, jobject self, jboolean active, int k) {
    dovedoInitThread(env);
    jfieldID comId = dovedoGetComId();
    if (!comId) return 0;
    IUnknown* p = nullptr;
    HRESULT hr = (active & 0xFF) ? dovedoGetActiveInstance(env, &coclassClsids[k - 1], &p)
                                 : dovedoCreateInstance(env, &coclassClsids[k - 1], &p);
    if (is_fatal(env)) return 0;
    if (FAILED(hr)) {
        dovedoThrowComExceptionObject(env, hr, nullptr);
        return 0;
    }
    store_pointer(env, self, comId, p);
    return 1;
}

jboolean load_interface(JNIEnv* env, jobject self, jobject other, jboolean allowDispatch, const IID& iid,
                        LoadStyle style) {
    dovedoInitThread(env);
    // A null proxy has no pointer to query: refuse it like a null argument
    // (the event interface's load only answers false).
    if (!other) {
        if (style != LoadStyle::Event) throw_null_argument(env, 1);
        return 0;
    }
    // The field that receives the interface is named before the query, as
    // creation names it: when the runtime cannot name it, nothing is queried.
    void* p;
    if (!com_pointer(env, other, &p)) return 0;
    jfieldID comId = dovedoGetComId();
    if (!comId) return 0;
    void* q = nullptr;
    HRESULT hr = dovedoQueryInterface(env, static_cast<IUnknown*>(p), &iid, &q);
    if (is_fatal(env)) return 0;
    bool allowed = (allowDispatch & 0xFF) != 0;
    if (FAILED(hr) && allowed && style != LoadStyle::Vtable) {
        hr = dovedoQueryInterface(env, static_cast<IUnknown*>(p), &IID_IDispatch, &q);
        if (is_fatal(env)) return 0;
    }
    if (FAILED(hr)) {
        if (!allowed && style != LoadStyle::Event) dovedoThrowComExceptionObject(env, hr, nullptr);
        return 0;
    }
    store_pointer(env, self, comId, q);
    return 1;
}

}  // namespace bridge
