// Stand-in of the bridge kit's runtime library DOVedoLib18: the operations the
// bridge libraries import (bridgecore/runtime.h says what each one promises),
// and the natives of the dovedo Java classes. The same source serves Linux,
// over the Win32 stand-in, and Windows, over the real COM API.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "libraries.h"
#include "loading_class.h"
#include "runtime.h"
#include "runtime_log.h"
#include "tables.h"

namespace {

JavaVM* g_vm = nullptr;

// The runtime's own classes: the dovedo classes of the loader that loaded the
// runtime, found at its load without being initialised (another thread may be
// initialising one, waiting for that load to end) and kept weakly, so that
// the runtime keeps that loader alive no more than the bridge libraries'
// loaders. Every call that uses them comes from code whose classes derive
// from them (a proxy's, a listener's, a dovedo class's own), so they cannot
// be cleared while it runs. Written at the load, under the registry's lock.
enum Own { kObject, kVariant, kException, kListener, kOwnCount };
const char* const kOwnNames[kOwnCount] = {"dovedo/JComObject", "dovedo/JComVariant", "dovedo/JComException",
                                          "dovedo/JComEventListener"};
jclass g_own[kOwnCount];

// What the runtime uses of its own classes and of java.lang's boxes, looked
// up at first use: looking a member up initialises its class, which only a
// call after the load may do. The boxes are kept by global references; IDs
// stay valid while their class is loaded.
struct Java {
    jclass object, variant, exception;  // the weak references of g_own
    jclass integer, boolean, floating, dbl, lng, shrt;
    jfieldID comId, eventId, variantPtr;
    jmethodID objectInit, variantInit, exceptionInit, integerInit, booleanInit, floatInit, doubleInit, longInit,
        shortInit, serverEvent;
};
Java g_javaFound;
std::atomic<const Java*> g_java{nullptr};  // &g_javaFound once looked up

const Java& look_up_java(JNIEnv* env);

// Without an environment, the calling thread's.
inline const Java& java(JNIEnv* env) {
    const Java* j = g_java.load(std::memory_order_acquire);
    return j ? *j : look_up_java(env);
}

RuntimeLog g_log;
volatile bool g_serverEvents = true;
VARIANT g_emptyVariant;  // VT_EMPTY: zero-initialised

const IID IID_EventSinkIid = {0xB14F3C49, 0x0C7B, 0x4439, {0xA2, 0x48, 0x62, 0x29, 0xFE, 0x6D, 0x96, 0x05}};

thread_local bool t_comJoined = false;

// A thread that dovedoGetJniEnv attached is detached again when it ends.
struct Attachment {
    bool attached = false;
    ~Attachment() {
        if (attached && g_vm) g_vm->DetachCurrentThread();
    }
};
thread_local Attachment t_attachment;

// Set by tests to play a JVM that is going away: no thread gets an environment.
std::atomic<bool> g_vmGone{false};
// Set by tests to play a runtime that answers "" with a null BSTR.
std::atomic<bool> g_emptyAsNull{false};

void join_apartment() {
    if (t_comJoined) return;
    t_comJoined = true;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}

void* as_pointer(jint v) { return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(v))); }
jint as_int(const void* p) { return static_cast<jint>(reinterpret_cast<uintptr_t>(p)); }

// A proxy of class cls owning p, made with its no-argument constructor init.
jobject new_proxy(JNIEnv* env, jclass cls, jmethodID init, IUnknown* p) {
    jobject o = env->NewObject(cls, init);
    if (!o) {
        p->Release();
        return nullptr;
    }
    env->SetIntField(o, java(env).comId, as_int(p));
    return o;
}

VARIANT* variant_of(JNIEnv* env, jobject v) { return static_cast<VARIANT*>(as_pointer(env->GetIntField(v, java(env).variantPtr))); }

jclass global_class(JNIEnv* env, const char* name) {
    jclass local = env->FindClass(name);
    if (!local) return nullptr;
    auto kept = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return kept;
}

void delete_boxes(JNIEnv* env, const Java& j) {
    for (jclass c : {j.integer, j.boolean, j.floating, j.dbl, j.lng, j.shrt})
        if (c) env->DeleteGlobalRef(c);
}

// Threads that look up at the same moment each find the same IDs; the first
// to finish publishes them, the others let their references go.
const Java& look_up_java(JNIEnv* env) {
    static const Java none = {};
    if (!env && (!g_vm || g_vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK)) return none;
    Java f = {};
    jclass listener;
    {
        runtime::Guard g;
        f.object = g_own[kObject];
        f.variant = g_own[kVariant];
        f.exception = g_own[kException];
        listener = g_own[kListener];
    }
    if (!f.object) return none;  // the runtime was not loaded by Java
    // A call that left an exception pending gets it back after the lookups.
    jthrowable pending = env->ExceptionOccurred();
    if (pending) env->ExceptionClear();
    f.integer = global_class(env, "java/lang/Integer");
    f.boolean = global_class(env, "java/lang/Boolean");
    f.floating = global_class(env, "java/lang/Float");
    f.dbl = global_class(env, "java/lang/Double");
    f.lng = global_class(env, "java/lang/Long");
    f.shrt = global_class(env, "java/lang/Short");
    if (!env->ExceptionCheck()) {
        f.comId = env->GetFieldID(f.object, "comId", "I");
        f.eventId = env->GetFieldID(listener, "eventId", "I");
        f.variantPtr = env->GetFieldID(f.variant, "ptr", "I");
        f.objectInit = env->GetMethodID(f.object, "<init>", "()V");
        f.variantInit = env->GetMethodID(f.variant, "<init>", "()V");
        f.exceptionInit = env->GetMethodID(f.exception, "<init>", "(IILjava/lang/String;Ljava/lang/String;)V");
        f.integerInit = env->GetMethodID(f.integer, "<init>", "(I)V");
        f.booleanInit = env->GetMethodID(f.boolean, "<init>", "(Z)V");
        f.floatInit = env->GetMethodID(f.floating, "<init>", "(F)V");
        f.doubleInit = env->GetMethodID(f.dbl, "<init>", "(D)V");
        f.longInit = env->GetMethodID(f.lng, "<init>", "(J)V");
        f.shortInit = env->GetMethodID(f.shrt, "<init>", "(S)V");
        f.serverEvent = env->GetMethodID(f.object, "__JComServerEvent",
                                         "(Ljava/lang/String;Ljava/lang/String;[Ljava/lang/Object;)V");
    }
    bool published = false;
    if (!env->ExceptionCheck()) {
        runtime::Guard g;
        if (!g_java.load(std::memory_order_relaxed) && g_own[kObject] == f.object) {
            g_javaFound = f;
            g_java.store(&g_javaFound, std::memory_order_release);
            published = true;
        }
    }
    if (!published) delete_boxes(env, f);
    if (pending) {
        if (!env->ExceptionCheck()) env->Throw(pending);
        env->DeleteLocalRef(pending);
    }
    const Java* j = g_java.load(std::memory_order_acquire);
    return j ? *j : none;
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    g_vm = vm;
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
    jobject loader;
    bool found = bridge::loading_loader(env, &loader);
    jclass own[kOwnCount] = {};
    for (int i = 0; found && i < kOwnCount; ++i) {
        jclass c = bridge::class_through(env, loader, kOwnNames[i]);
        own[i] = c ? static_cast<jclass>(env->NewWeakGlobalRef(c)) : nullptr;
        if (c) env->DeleteLocalRef(c);
        found = own[i] != nullptr;
    }
    if (loader) env->DeleteLocalRef(loader);
    // Loaded again by a new loader, the runtime looks its members up again.
    Java old = {};
    if (found) {
        runtime::Guard g;
        for (int i = 0; i < kOwnCount; ++i) std::swap(own[i], g_own[i]);
        if (g_java.load(std::memory_order_relaxed)) old = g_javaFound;
        g_java.store(nullptr, std::memory_order_relaxed);
    }
    for (jclass c : own)
        if (c) env->DeleteWeakGlobalRef(c);
    delete_boxes(env, old);
    return found ? JNI_VERSION_1_6 : JNI_ERR;
}

// ---------------------------------------------------------------------------
// Module and thread set-up

DOVEDO_API RuntimeLog* dovedo_runtime_log() { return &g_log; }

DOVEDO_API int dovedoInitDLL18(int version) {
    ++g_log.initDllCalls;
    g_log.initDllVersion = version;
    return 1;
}

DOVEDO_API int dovedoInitThread(JNIEnv* env) {
    // Without an environment the thread is one that attached to the library:
    // any thread of the process, COM's own apartment host among them, which
    // must stay free to choose its apartment. It is counted, not joined.
    if (!env) {
        __atomic_add_fetch(&g_log.initThreadNullEnv, 1, __ATOMIC_SEQ_CST);
        return 1;
    }
    // A library's JNI_OnLoad announces the thread that loads it, so that the
    // runtime learns its class loader (libraries.h). Only that: the loading
    // thread keeps its own choice of apartment.
    if (runtime::announce_load(env)) return 1;
    join_apartment();
    return 1;
}

DOVEDO_API int dovedoInitEventThread(JNIEnv*) {
    join_apartment();
    return 1;
}

DOVEDO_API void dovedo_runtime_refuse_environments(int refuse) { g_vmGone = refuse != 0; }
DOVEDO_API void dovedo_runtime_empty_strings_as_null(int on) { g_emptyAsNull = on != 0; }

DOVEDO_API JNIEnv* dovedoGetJniEnv() {
    if (!g_vm || g_vmGone) return nullptr;
    JNIEnv* env = nullptr;
    jint rc = g_vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
    if (rc == JNI_EDETACHED) {
        if (g_vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return nullptr;
        t_attachment.attached = true;
    }
    return env;
}

// ---------------------------------------------------------------------------
// Class tables

DOVEDO_API int dovedoIidMapTypes(const IidMapEntry* map, int count) {
    runtime::log_class_map(map, count);
    return runtime::register_library(map, count) ? 1 : 0;
}

DOVEDO_API int dovedoRegisterRecordTypes(const TypeLibIdent* lib, const RecordTypeDesc* records, int count) {
    runtime::log_record_types(lib, records, count);
    return 1;
}

// ---------------------------------------------------------------------------
// Objects and fields

DOVEDO_API jfieldID dovedoGetComId() { return java(nullptr).comId; }
DOVEDO_API jfieldID dovedoGetEventId() { return java(nullptr).eventId; }

DOVEDO_API HRESULT dovedoCreateInstance(JNIEnv*, const CLSID* clsid, IUnknown** out) {
    return CoCreateInstance(*clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(out));
}

DOVEDO_API HRESULT dovedoGetActiveInstance(JNIEnv*, const CLSID* clsid, IUnknown** out) {
    return GetActiveObject(*clsid, nullptr, out);
}

DOVEDO_API HRESULT dovedoQueryInterface(JNIEnv*, IUnknown* object, const IID* iid, void** out) {
    *out = nullptr;
    if (!object) return E_POINTER;
    return object->QueryInterface(*iid, out);
}

// ---------------------------------------------------------------------------
// Calls and failures

DOVEDO_API unsigned char dovedoCheckFatalError(JNIEnv* env) { return env->ExceptionCheck() ? 1 : 0; }

DOVEDO_API void dovedoThrowComExceptionObject(JNIEnv* env, HRESULT hr, EXCEPINFO* excep) {
    jstring description = nullptr, source = nullptr;
    SCODE scode = 0;
    if (excep) {
        if (excep->pfnDeferredFillIn) excep->pfnDeferredFillIn(excep);
        scode = excep->scode;
        if (excep->bstrDescription) description = dovedoBstrToJstr(env, excep->bstrDescription);
        if (excep->bstrSource) source = dovedoBstrToJstr(env, excep->bstrSource);
        SysFreeString(excep->bstrDescription);
        SysFreeString(excep->bstrSource);
        SysFreeString(excep->bstrHelpFile);
        excep->bstrDescription = excep->bstrSource = excep->bstrHelpFile = nullptr;
    }
    const Java& j = java(env);
    auto e = static_cast<jthrowable>(env->NewObject(j.exception, j.exceptionInit, static_cast<jint>(hr),
                                                                static_cast<jint>(scode), description, source));
    if (e) env->Throw(e);
}

DOVEDO_API jclass dovedoFindClass(JNIEnv* env, const char* name) { return env->FindClass(name); }

DOVEDO_API HRESULT dovedoInvokeHelper(JNIEnv*, IDispatch* object, DISPID dispid, DISPPARAMS* params, WORD flags,
                                      EXCEPINFO* excep, UINT* argErr, VARIANT* result) {
    if (!object) return E_POINTER;
    return object->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, flags, params, result, excep, argErr);
}

DOVEDO_API HRESULT dovedoVtableInvoker(JNIEnv*, VtableThunk thunk, IUnknown* object, ...) {
    va_list ap;
    va_start(ap, object);
    HRESULT hr = thunk(object, ap);
    va_end(ap);
    return hr;
}

// ---------------------------------------------------------------------------
// Conversions

DOVEDO_API BSTR dovedoJstringToBstr(JNIEnv* env, jstring s) {
    if (!s) return nullptr;
    jsize n = env->GetStringLength(s);
    if (n == 0 && g_emptyAsNull) return nullptr;  // COM reads a null BSTR as the empty string
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n));
    if (!b) {
        env->ThrowNew(env->FindClass("java/lang/OutOfMemoryError"), "no memory for the BSTR of a String");
        return nullptr;
    }
    env->GetStringRegion(s, 0, n, reinterpret_cast<jchar*>(b));
    return b;
}

DOVEDO_API jstring dovedoBstrToJstr(JNIEnv* env, BSTR s) {
    static const jchar empty[1] = {0};
    if (!s) return env->NewString(empty, 0);
    return env->NewString(reinterpret_cast<const jchar*>(s), static_cast<jsize>(SysStringLen(s)));
}

DOVEDO_API VARIANT* dovedoGetJComVariant(JNIEnv* env, jobject variant) {
    if (!variant) return &g_emptyVariant;
    VARIANT* v = variant_of(env, variant);
    return v ? v : &g_emptyVariant;
}

namespace {
// The proxy of class `name` owning `object`, for the library registered with
// `map`, or when it is null the library whose constant the name is.
jobject interface_object(JNIEnv* env, IUnknown* object, const char* name, const IidMapEntry* map) {
    if (!object) return nullptr;
    runtime::FoundClass c = runtime::find_class(env, name, "()V", map);
    if (!c.cls) {
        object->Release();
        return nullptr;
    }
    jobject o = new_proxy(env, c.cls, c.init, object);
    runtime::release_class(env, c);
    return o;
}

// The map entry of the interface that the object's type information
// describes, or -1.
int described_entry(IUnknown* object, const IidMapEntry* map, int count) {
    IDispatch* d = nullptr;
    if (FAILED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d))) || !d) return -1;
    int found = -1;
    ITypeInfo* info = nullptr;
    if (SUCCEEDED(d->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info)) && info) {
        TYPEATTR* attr = nullptr;
        if (SUCCEEDED(info->GetTypeAttr(&attr)) && attr) {
            for (int i = 0; i < count && found < 0; ++i)
                if (IsEqualGUID(*map[i].iid, attr->guid)) found = i;
            info->ReleaseTypeAttr(attr);
        }
        info->Release();
    }
    d->Release();
    return found;
}

// The best match over a library's map. A server whose queries reach into the
// JVM may leave an exception pending: the conversion then stops before its
// first JNI call, and the object is let go.
jobject best_object(JNIEnv* env, IUnknown* object, const IidMapEntry* map, int count) {
    if (!object) return nullptr;
    void* bound = nullptr;
    int entry = described_entry(object, map, count);
    if (entry >= 0 && (FAILED(object->QueryInterface(*map[entry].iid, &bound)) || !bound)) entry = -1;
    for (int i = 0; i < count && entry < 0; ++i)
        if (SUCCEEDED(object->QueryInterface(*map[i].iid, &bound)) && bound) entry = i;
    if (entry >= 0) {
        object->Release();
        object = static_cast<IUnknown*>(bound);
    }
    if (env->ExceptionCheck()) {
        object->Release();
        return nullptr;
    }
    if (entry >= 0) return interface_object(env, object, map[entry].javaClass, map);
    const Java& j = java(env);
    return new_proxy(env, j.object, j.objectInit, object);
}

jobject variant_object(JNIEnv* env, VARIANT* v) {
    const Java& j = java(env);
    switch (v->vt) {
    case VT_EMPTY:
    case VT_NULL: return nullptr;
    case VT_BSTR: return dovedoBstrToJstr(env, v->bstrVal);
    case VT_I1: return env->NewObject(j.integer, j.integerInit, static_cast<jint>(v->cVal));
    case VT_UI1: return env->NewObject(j.integer, j.integerInit, static_cast<jint>(v->bVal));
    case VT_I2: return env->NewObject(j.integer, j.integerInit, static_cast<jint>(v->iVal));
    case VT_UI2: return env->NewObject(j.integer, j.integerInit, static_cast<jint>(v->uiVal));
    case VT_I4:
    case VT_INT:
    case VT_UI4:
    case VT_UINT: return env->NewObject(j.integer, j.integerInit, static_cast<jint>(v->lVal));
    case VT_I8:
    case VT_UI8: return env->NewObject(j.lng, j.longInit, static_cast<jlong>(v->llVal));
    case VT_BOOL: return env->NewObject(j.boolean, j.booleanInit, static_cast<jboolean>(v->boolVal != 0));
    case VT_R4: return env->NewObject(j.floating, j.floatInit, v->fltVal);
    case VT_R8: return env->NewObject(j.dbl, j.doubleInit, v->dblVal);
    case VT_DISPATCH:
    case VT_UNKNOWN:
        // No library is named, so no class map: a plain JComObject, which
        // any loader's proxy can load. The caller clears the VARIANT; the
        // object keeps a reference of its own.
        if (!v->punkVal) return nullptr;
        v->punkVal->AddRef();
        return new_proxy(env, j.object, j.objectInit, v->punkVal);
    default: {
        jobject copy = env->NewObject(j.variant, j.variantInit);
        if (copy) VariantCopy(variant_of(env, copy), v);
        return copy;
    }
    }
}

}  // namespace

DOVEDO_API jobject dovedoVariantObject(JNIEnv* env, VARIANT* v) { return variant_object(env, v); }

DOVEDO_API jobject dovedoIntToEnumeratedObject(JNIEnv* env, int value, const char* enumClass) {
    runtime::FoundClass c = runtime::find_class(env, enumClass, "(I)V", nullptr);
    if (!c.cls) return nullptr;
    jobject o = env->NewObject(c.cls, c.init, static_cast<jint>(value));
    runtime::release_class(env, c);
    return o;
}

DOVEDO_API int dovedoEnumeratedObjectToInt(JNIEnv* env, jobject value) {
    if (!value) return 0;
    jclass cls = env->GetObjectClass(value);
    jfieldID f = env->GetFieldID(cls, "value", "I");
    env->DeleteLocalRef(cls);
    return f ? env->GetIntField(value, f) : 0;
}

DOVEDO_API jobject dovedoUnknownToInterfaceObject(JNIEnv* env, IUnknown* object, const char* interfaceClass) {
    return interface_object(env, object, interfaceClass, nullptr);
}

DOVEDO_API jobject dovedoBestUnknownToJobject(JNIEnv* env, IUnknown* object, const IidMapEntry* map, int count) {
    return best_object(env, object, map, count);
}

DOVEDO_API int dovedoDirectCopyJObjectToComRecord(JNIEnv* env, jobject record, void* comRecord, int fieldCount,
                                                  const RecordFieldDesc* fields, void*, void*) {
    if (!record) return 0;
    jclass cls = env->GetObjectClass(record);
    auto* base = static_cast<char*>(comRecord);
    bool copied = true;
    for (int i = 0; i < fieldCount && copied; ++i) {
        const RecordFieldDesc& f = fields[i];
        jfieldID id = env->GetFieldID(cls, f.javaName, f.jniSignature);
        if (!id) {
            copied = false;
        } else if (f.varType == VT_BSTR) {
            auto s = static_cast<jstring>(env->GetObjectField(record, id));
            BSTR b = dovedoJstringToBstr(env, s);
            std::memcpy(base + f.comOffset, &b, sizeof b);
            copied = b || !s || !env->ExceptionCheck();
            if (s) env->DeleteLocalRef(s);
        } else {
            int32_t x = env->GetIntField(record, id);
            std::memcpy(base + f.comOffset, &x, sizeof x);
        }
    }
    env->DeleteLocalRef(cls);
    // A copy stopped half-way leaves nothing behind: the strings copied so far go.
    if (!copied) dovedoClearDirectRecord(fields, fieldCount, comRecord);
    return copied ? 1 : 0;
}

DOVEDO_API int dovedoClearDirectRecord(const RecordFieldDesc* fields, int fieldCount, void* comRecord) {
    auto* base = static_cast<char*>(comRecord);
    for (int i = 0; i < fieldCount; ++i) {
        if (fields[i].varType != VT_BSTR) continue;
        BSTR b;
        std::memcpy(&b, base + fields[i].comOffset, sizeof b);
        SysFreeString(b);
        b = nullptr;
        std::memcpy(base + fields[i].comOffset, &b, sizeof b);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Events

DOVEDO_API unsigned char CheckServerSideEvents(JNIEnv*) { return g_serverEvents ? 1 : 0; }

// Hands a server-mode event to the source proxy's Java side, as
// JComObject.__JComServerEvent(eventClassName, methodName, Object[] args).
// Each argument arrives as (0, Java type name, 32-bit value): "int", "short"
// and "boolean" as values, any other type ("java.lang.String",
// "dovedo.JComObject") as a Java object reference.
DOVEDO_API int OnServerSideEvent(JNIEnv* env, jobject target, jobject eventClassName, int argCount, int,
                                 const char*, const char* methodName, ...) {
    const Java& j = java(env);
    jclass objectClass = env->FindClass("java/lang/Object");
    jobjectArray args = objectClass ? env->NewObjectArray(argCount, objectClass, nullptr) : nullptr;
    env->DeleteLocalRef(objectClass);
    if (!args) return 0;
    va_list ap;
    va_start(ap, methodName);
    for (int i = 0; i < argCount; ++i) {
        (void)va_arg(ap, int32_t);
        const char* type = va_arg(ap, const char*);
        int32_t value = va_arg(ap, int32_t);
        jobject boxed;
        if (std::strcmp(type, "int") == 0) boxed = env->NewObject(j.integer, j.integerInit, static_cast<jint>(value));
        else if (std::strcmp(type, "short") == 0)
            boxed = env->NewObject(j.shrt, j.shortInit, static_cast<jshort>(value));
        else if (std::strcmp(type, "boolean") == 0)
            boxed = env->NewObject(j.boolean, j.booleanInit, static_cast<jboolean>(value != 0));
        else boxed = env->NewLocalRef(reinterpret_cast<jobject>(as_pointer(value)));
        env->SetObjectArrayElement(args, i, boxed);
        env->DeleteLocalRef(boxed);
    }
    va_end(ap);
    jstring method = env->NewStringUTF(methodName);
    env->CallVoidMethod(target, j.serverEvent, eventClassName, method, args);
    env->DeleteLocalRef(method);
    env->DeleteLocalRef(args);
    return 1;
}

namespace {
// The connection point of the source proxy's object for the event interface
// that the listener's sink serves.
HRESULT find_connection(JNIEnv* env, jobject source, jobject listener, IUnknown** sink, IConnectionPoint** cp) {
    const Java& j = java(env);
    *sink = static_cast<IUnknown*>(as_pointer(env->GetIntField(listener, j.eventId)));
    auto* object = static_cast<IUnknown*>(as_pointer(env->GetIntField(source, j.comId)));
    if (!*sink || !object) return E_POINTER;
    const IID* eventIid = nullptr;
    HRESULT hr = (*sink)->QueryInterface(IID_EventSinkIid, reinterpret_cast<void**>(const_cast<IID**>(&eventIid)));
    if (FAILED(hr)) return hr;
    IConnectionPointContainer* container = nullptr;
    hr = object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    if (FAILED(hr)) return hr;
    hr = container->FindConnectionPoint(*eventIid, cp);
    container->Release();
    return hr;
}

}  // namespace

DOVEDO_API jint JNICALL Java_dovedo_JComObject__1_1JComAdvise(JNIEnv* env, jobject source, jobject listener) {
    IUnknown* sink;
    IConnectionPoint* cp = nullptr;
    HRESULT hr = find_connection(env, source, listener, &sink, &cp);
    DWORD cookie = 0;
    if (SUCCEEDED(hr)) {
        hr = cp->Advise(sink, &cookie);
        cp->Release();
    }
    if (FAILED(hr)) {
        dovedoThrowComExceptionObject(env, hr, nullptr);
        return 0;
    }
    return static_cast<jint>(cookie);
}

extern "C" JNIEXPORT void JNICALL Java_dovedo_JComObject__1_1JComUnadvise(JNIEnv* env, jobject source, jobject listener,
                                                               jint cookie) {
    IUnknown* sink;
    IConnectionPoint* cp = nullptr;
    HRESULT hr = find_connection(env, source, listener, &sink, &cp);
    if (SUCCEEDED(hr)) {
        hr = cp->Unadvise(static_cast<DWORD>(cookie));
        cp->Release();
    }
    if (FAILED(hr)) dovedoThrowComExceptionObject(env, hr, nullptr);
}

// The sink's first reference, the one whose address eventId holds. A
// connection still made keeps the sink alive through its own reference, for
// as long as the source keeps the connection.
extern "C" JNIEXPORT void JNICALL Java_dovedo_JComEventListener__1_1JComReleaseSink(JNIEnv* env, jobject self) {
    auto* sink = static_cast<IUnknown*>(as_pointer(env->GetIntField(self, java(env).eventId)));
    env->SetIntField(self, java(env).eventId, 0);
    if (sink) sink->Release();
}

extern "C" JNIEXPORT void JNICALL Java_dovedo_JComObject_setServerSideEvents(JNIEnv*, jclass, jboolean on) {
    g_serverEvents = on != 0;
}

// ---------------------------------------------------------------------------
// dovedo.JComObject and dovedo.JComVariant

extern "C" JNIEXPORT void JNICALL Java_dovedo_JComObject_release(JNIEnv* env, jobject self) {
    auto* p = static_cast<IUnknown*>(as_pointer(env->GetIntField(self, java(env).comId)));
    env->SetIntField(self, java(env).comId, 0);
    if (p) p->Release();
}

namespace {
// The VARIANT of a JComVariant that has not been closed; after close() the
// call raises IllegalStateException and answers null.
VARIANT* open_variant(JNIEnv* env, jobject self) {
    VARIANT* v = variant_of(env, self);
    if (!v) env->ThrowNew(env->FindClass("java/lang/IllegalStateException"), "the JComVariant is closed");
    return v;
}
}  // namespace

extern "C" JNIEXPORT jint JNICALL Java_dovedo_JComVariant_alloc(JNIEnv*, jclass) {
    auto* v = new (std::nothrow) VARIANT;
    if (!v) return 0;
    __atomic_add_fetch(&g_log.liveVariants, 1, __ATOMIC_SEQ_CST);
    VariantInit(v);
    return as_int(v);
}

extern "C" JNIEXPORT void JNICALL Java_dovedo_JComVariant_free(JNIEnv*, jclass, jint ptr) {
    auto* v = static_cast<VARIANT*>(as_pointer(ptr));
    if (!v) return;
    VariantClear(v);
    delete v;
    __atomic_sub_fetch(&g_log.liveVariants, 1, __ATOMIC_SEQ_CST);
}

extern "C" JNIEXPORT void JNICALL Java_dovedo_JComVariant_setString(JNIEnv* env, jobject self, jstring s) {
    VARIANT* v = open_variant(env, self);
    if (!v) return;
    VariantClear(v);
    v->bstrVal = dovedoJstringToBstr(env, s);
    v->vt = VT_BSTR;
}

extern "C" JNIEXPORT void JNICALL Java_dovedo_JComVariant_setInt(JNIEnv* env, jobject self, jint vt, jint x) {
    VARIANT* v = open_variant(env, self);
    if (!v) return;
    VariantClear(v);
    v->vt = static_cast<VARTYPE>(vt);
    if (vt == VT_BOOL) v->boolVal = x ? VARIANT_TRUE : VARIANT_FALSE;
    else v->lVal = x;
}

extern "C" JNIEXPORT void JNICALL Java_dovedo_JComVariant_setDouble(JNIEnv* env, jobject self, jdouble x) {
    VARIANT* v = open_variant(env, self);
    if (!v) return;
    VariantClear(v);
    v->vt = VT_R8;
    v->dblVal = x;
}

extern "C" JNIEXPORT void JNICALL Java_dovedo_JComVariant_setObject(JNIEnv* env, jobject self, jobject o) {
    VARIANT* v = open_variant(env, self);
    if (!v) return;
    VariantClear(v);
    auto* p = o ? static_cast<IDispatch*>(as_pointer(env->GetIntField(o, java(env).comId))) : nullptr;
    if (p) p->AddRef();
    v->pdispVal = p;
    v->vt = VT_DISPATCH;
}

extern "C" JNIEXPORT jint JNICALL Java_dovedo_JComVariant_getVt(JNIEnv* env, jobject self) {
    VARIANT* v = open_variant(env, self);
    return v ? v->vt : 0;
}

extern "C" JNIEXPORT jobject JNICALL Java_dovedo_JComVariant_toObject(JNIEnv* env, jobject self) {
    VARIANT* v = open_variant(env, self);
    if (!v) return nullptr;
    VARIANT copy;
    VariantInit(&copy);
    VariantCopy(&copy, v);
    jobject o = variant_object(env, &copy);
    VariantClear(&copy);
    return o;
}
