// Stand-in of the bridge kit's runtime library DOVedoLib18: the operations the
// bridge libraries import (bridgecore/runtime.h says what each one promises),
// and the natives of the dovedo Java classes. The same source serves Linux,
// over the Win32 stand-in, and Windows, over the real COM API.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "class_names.h"
#include "libraries.h"
#include "loading_class.h"
#include "runtime.h"
#include "runtime_log.h"
#include "tables.h"

namespace {

JavaVM* g_vm = nullptr;

// What the runtime uses of Java, all looked up at its first use: a library's
// load (the runtime's own among them) loads no class, since the JDK loads
// libraries under one lock and loading a class takes others, which a thread
// waiting for that lock may hold (loading_class.h).
//
// java.lang's boxes: boot classes, kept by global references for the life of
// the process, looked up once (through FindClass, which needs no permission
// where Class.forName with the boot loader would) and never written again.
struct Box {
    jclass cls;
    jmethodID init;
};
struct Boxes {
    Box integer, boolean, floating, dbl, lng, shrt;
};
// The runtime's own dovedo classes, those of the loader that loaded it, kept
// weakly so that the runtime keeps that loader alive no more than the bridge
// libraries' loaders, with their members and the boxes. Every call that uses
// them comes from code whose classes derive from them (a proxy's, a
// listener's, a dovedo class's own), so they cannot be cleared while it runs.
struct Java {
    jclass object, variant, exception;
    jfieldID comId, eventId, variantPtr;
    jmethodID objectInit, variantInit, exceptionInit, serverEvent;
    Boxes boxes;
};

// One load of the runtime by Java: the loader of the class that loaded it,
// kept weakly, and once looked up through it what the runtime uses of Java.
// Written under the registry's lock: `java` once, before g_java points at it,
// and never again. A load gives way to the next when Java loads the runtime
// again, which the JDK does only after the previous load's loader has gone;
// its record is freed once that loader is found collected.
struct Load {
    Load* older;
    jweak loader;  // null: the boot loader
    bool found;
    Java java;
};
Load* g_load = nullptr;                    // the newest
std::atomic<const Java*> g_java{nullptr};  // &g_load->java once looked up
Boxes g_boxes;
bool g_boxesFound = false;

const Java* look_up_java(JNIEnv* env);

// Null with the lookup's error pending when it fails; a later call tries
// again. Without an environment, the calling thread's.
inline const Java* java(JNIEnv* env) {
    const Java* j = g_java.load(std::memory_order_acquire);
    return j ? j : look_up_java(env);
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
    const Java* j = java(env);
    jobject o = j ? env->NewObject(cls, init) : nullptr;
    if (!o) {
        p->Release();
        return nullptr;
    }
    env->SetIntField(o, j->comId, as_int(p));
    return o;
}

// The VARIANT of a JComVariant: null once it is closed.
VARIANT* variant_in(JNIEnv* env, const Java& j, jobject v) {
    return static_cast<VARIANT*>(as_pointer(env->GetIntField(v, j.variantPtr)));
}

template <class T>
jobject boxed(JNIEnv* env, const Box& b, T value) {
    return env->NewObject(b.cls, b.init, value);
}

// A member of one of the runtime's classes. A missing one raises its error
// naming the class, the member and its signature (JNI names a missing
// method by its name alone); other errors stand.
template <class Id>
Id member(JNIEnv* env, Id id, const char* cls, const char* name, const char* signature, bool field) {
    if (id) return id;
    const char* missingClass = field ? "java/lang/NoSuchFieldError" : "java/lang/NoSuchMethodError";
    jthrowable e = env->ExceptionOccurred();
    env->ExceptionClear();
    jclass missing = env->FindClass(missingClass);
    if (missing && e && env->IsInstanceOf(e, missing)) {
        std::string text = class_names::dotted(cls) + "." + name + (field ? " " : "") + signature;
        runtime::raise(env, missingClass, text.c_str());
    } else if (e && !env->ExceptionCheck()) {
        env->Throw(e);
    }
    if (missing) env->DeleteLocalRef(missing);
    if (e) env->DeleteLocalRef(e);
    return nullptr;
}

jfieldID field(JNIEnv* env, jclass c, const char* cls, const char* name, const char* signature) {
    return member(env, env->GetFieldID(c, name, signature), cls, name, signature, true);
}

jmethodID method(JNIEnv* env, jclass c, const char* cls, const char* name, const char* signature) {
    return member(env, env->GetMethodID(c, name, signature), cls, name, signature, false);
}

void delete_boxes(JNIEnv* env, const Boxes& b) {
    for (const Box& x : {b.integer, b.boolean, b.floating, b.dbl, b.lng, b.shrt})
        if (x.cls) env->DeleteGlobalRef(x.cls);
}

// The boxes, once for the process; false with the error pending.
bool look_up_boxes(JNIEnv* env, Boxes* out) {
    {
        runtime::Guard g;
        if (g_boxesFound) {
            *out = g_boxes;
            return true;
        }
    }
    struct Wanted {
        Box Boxes::*box;
        const char* name;
        const char* init;
    };
    static const Wanted wanted[] = {
        {&Boxes::integer, "java/lang/Integer", "(I)V"}, {&Boxes::boolean, "java/lang/Boolean", "(Z)V"},
        {&Boxes::floating, "java/lang/Float", "(F)V"},  {&Boxes::dbl, "java/lang/Double", "(D)V"},
        {&Boxes::lng, "java/lang/Long", "(J)V"},        {&Boxes::shrt, "java/lang/Short", "(S)V"},
    };
    Boxes b = {};
    bool found = true;
    for (const Wanted& w : wanted) {
        jclass local = env->FindClass(w.name);
        jmethodID init = local ? method(env, local, w.name, "<init>", w.init) : nullptr;
        // Raises OutOfMemoryError when it cannot.
        auto kept = init ? static_cast<jclass>(env->NewGlobalRef(local)) : nullptr;
        if (local) env->DeleteLocalRef(local);
        if (!kept) {
            found = false;
            break;
        }
        b.*w.box = {kept, init};
    }
    bool mine = false;
    if (found) {
        runtime::Guard g;
        if (!g_boxesFound) {
            g_boxes = b;
            g_boxesFound = mine = true;
        }
        *out = g_boxes;
    }
    if (!mine) delete_boxes(env, b);
    return found;
}

// Looks up the runtime's own classes through the loader of the newest load,
// their members and the boxes, stopping at the first failure, with no JNI
// call made while an exception is pending. Threads that look up at the same
// moment each find the same; the first to finish publishes, the others let
// their references go. An exception that the caller left pending is pending
// again after a lookup that succeeded.
const Java* look_up_java(JNIEnv* env) {
    if (!env && (!g_vm || g_vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK)) return nullptr;
    Load* load;
    jweak loaderRef = nullptr;
    {
        runtime::Guard g;
        load = g_load;
        if (load) loaderRef = load->loader;
    }
    jthrowable pending = env->ExceptionOccurred();
    if (pending) env->ExceptionClear();
    Java f = {};
    jclass listener = nullptr;
    jobject loader = loaderRef ? env->NewLocalRef(loaderRef) : nullptr;
    bool found = false;
    const char* unusable = !load                  ? "the runtime was not loaded by Java"
                           : loaderRef && !loader ? "the runtime's class loader is gone"
                                                  : nullptr;
    if (unusable)
        runtime::raise(env, "java/lang/IllegalStateException", unusable);
    else
        found = (f.object = runtime::class_through(env, loader, "dovedo/JComObject")) &&
                (f.variant = runtime::class_through(env, loader, "dovedo/JComVariant")) &&
                (f.exception = runtime::class_through(env, loader, "dovedo/JComException")) &&
                (listener = runtime::class_through(env, loader, "dovedo/JComEventListener")) &&
                (f.comId = field(env, f.object, "dovedo/JComObject", "comId", "I")) &&
                (f.eventId = field(env, listener, "dovedo/JComEventListener", "eventId", "I")) &&
                (f.variantPtr = field(env, f.variant, "dovedo/JComVariant", "ptr", "I")) &&
                (f.objectInit = method(env, f.object, "dovedo/JComObject", "<init>", "()V")) &&
                (f.variantInit = method(env, f.variant, "dovedo/JComVariant", "<init>", "()V")) &&
                (f.exceptionInit = method(env, f.exception, "dovedo/JComException", "<init>",
                                          "(IILjava/lang/String;Ljava/lang/String;)V")) &&
                (f.serverEvent = method(env, f.object, "dovedo/JComObject", "__JComServerEvent",
                                        "(Ljava/lang/String;Ljava/lang/String;[Ljava/lang/Object;)V")) &&
                look_up_boxes(env, &f.boxes);
    jclass locals[] = {f.object, f.variant, f.exception};
    jclass* kept[] = {&f.object, &f.variant, &f.exception};
    for (int i = 0; i < 3; ++i) {
        // Raises OutOfMemoryError when it cannot.
        *kept[i] = found && locals[i] ? static_cast<jclass>(env->NewWeakGlobalRef(locals[i])) : nullptr;
        found = found && *kept[i];
    }
    for (jobject local : {static_cast<jobject>(locals[0]), static_cast<jobject>(locals[1]),
                          static_cast<jobject>(locals[2]), static_cast<jobject>(listener)})
        if (local) env->DeleteLocalRef(local);
    // Until it is published the load's record is kept by its loader, which
    // this reference keeps alive: a reload frees the record of a load whose
    // loader it finds collected.
    const Java* published = nullptr;
    if (found) {
        runtime::Guard g;
        if (!load->found) {
            load->java = f;
            load->found = true;
            if (g_load == load) g_java.store(&load->java, std::memory_order_release);
            for (jclass*& k : kept) k = nullptr;  // the load's now
        }
        published = &load->java;
    }
    for (jclass* k : kept)
        if (k && *k) env->DeleteWeakGlobalRef(*k);
    if (loader) env->DeleteLocalRef(loader);
    if (pending) {
        if (published) env->Throw(pending);
        env->DeleteLocalRef(pending);
    }
    return published;
}

// Frees the records of older loads whose loader has been collected. Runs in
// JNI_OnLoad alone, which the JDK runs for one library at a time.
void free_gone_loads(JNIEnv* env) {
    Load* newest;
    {
        runtime::Guard g;
        newest = g_load;
    }
    for (Load* prev = newest; prev && prev->older;) {
        Load* l = prev->older;
        if (!l->loader || !env->IsSameObject(l->loader, nullptr)) {
            prev = l;
            continue;
        }
        {
            runtime::Guard g;
            prev->older = l->older;
        }
        for (jclass c : {l->java.object, l->java.variant, l->java.exception})
            if (c) env->DeleteWeakGlobalRef(c);
        env->DeleteWeakGlobalRef(l->loader);
        delete l;
    }
}

}  // namespace

// At its load the runtime keeps the loader of the class that loads it, and
// nothing else: its classes are found through that loader at their first use.
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    g_vm = vm;
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
    std::string name = runtime::module_file(reinterpret_cast<const void*>(&g_java));
    jobject loader;
    runtime::Loading loading = runtime::loading_loader(env, name, &loader);
    if (loading == runtime::Loading::None) runtime::fail_load(env, name, "the JVM tells of no library being loaded");
    if (loading != runtime::Loading::Found) return JNI_ERR;
    // Raises OutOfMemoryError when it cannot.
    jweak kept = loader ? env->NewWeakGlobalRef(loader) : nullptr;
    if (loader) env->DeleteLocalRef(loader);
    auto* load = !env->ExceptionCheck() ? new (std::nothrow) Load{nullptr, kept, false, {}} : nullptr;
    if (!load) {
        if (kept) env->DeleteWeakGlobalRef(kept);
        if (!env->ExceptionCheck())
            runtime::raise_in_load(env, "java/lang/OutOfMemoryError", "no memory for the runtime's load");
        return JNI_ERR;
    }
    {
        runtime::Guard g;
        load->older = g_load;
        g_load = load;
        g_java.store(nullptr, std::memory_order_release);
    }
    free_gone_loads(env);
    return JNI_VERSION_1_6;
}

// ---------------------------------------------------------------------------
// Module and thread set-up

DOVEDO_API RuntimeLog* dovedo_runtime_log() { return &g_log; }

DOVEDO_API int dovedoInitDLL18(int version) {
    runtime::entry_function_starts();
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

// Null, with the lookup's error pending on the calling thread, when the
// runtime's members cannot be looked up.
DOVEDO_API jfieldID dovedoGetComId() {
    const Java* j = java(nullptr);
    return j ? j->comId : nullptr;
}

DOVEDO_API jfieldID dovedoGetEventId() {
    const Java* j = java(nullptr);
    return j ? j->eventId : nullptr;
}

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
    const Java* j = java(env);
    auto e = j ? static_cast<jthrowable>(env->NewObject(j->exception, j->exceptionInit, static_cast<jint>(hr),
                                                        static_cast<jint>(scode), description, source))
               : nullptr;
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
    const Java* j = java(env);
    if (!j) return nullptr;
    VARIANT* v = variant_in(env, *j, variant);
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
    const Java* j = java(env);
    if (!j) {
        object->Release();
        return nullptr;
    }
    return new_proxy(env, j->object, j->objectInit, object);
}

jobject variant_object(JNIEnv* env, VARIANT* v) {
    const Java* found = java(env);
    if (!found) return nullptr;
    const Java& j = *found;
    const Boxes& b = j.boxes;
    switch (v->vt) {
    case VT_EMPTY:
    case VT_NULL: return nullptr;
    case VT_BSTR: return dovedoBstrToJstr(env, v->bstrVal);
    case VT_I1: return boxed(env, b.integer, static_cast<jint>(v->cVal));
    case VT_UI1: return boxed(env, b.integer, static_cast<jint>(v->bVal));
    case VT_I2: return boxed(env, b.integer, static_cast<jint>(v->iVal));
    case VT_UI2: return boxed(env, b.integer, static_cast<jint>(v->uiVal));
    case VT_I4:
    case VT_INT:
    case VT_UI4:
    case VT_UINT: return boxed(env, b.integer, static_cast<jint>(v->lVal));
    case VT_I8:
    case VT_UI8: return boxed(env, b.lng, static_cast<jlong>(v->llVal));
    case VT_BOOL: return boxed(env, b.boolean, static_cast<jboolean>(v->boolVal != 0));
    case VT_R4: return boxed(env, b.floating, v->fltVal);
    case VT_R8: return boxed(env, b.dbl, v->dblVal);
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
        if (copy) VariantCopy(variant_in(env, j, copy), v);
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
    const Java* j = java(env);
    if (!j) return 0;
    const Boxes& b = j->boxes;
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
        jobject arg;
        if (std::strcmp(type, "int") == 0) arg = boxed(env, b.integer, static_cast<jint>(value));
        else if (std::strcmp(type, "short") == 0) arg = boxed(env, b.shrt, static_cast<jshort>(value));
        else if (std::strcmp(type, "boolean") == 0) arg = boxed(env, b.boolean, static_cast<jboolean>(value != 0));
        else arg = env->NewLocalRef(reinterpret_cast<jobject>(as_pointer(value)));
        env->SetObjectArrayElement(args, i, arg);
        env->DeleteLocalRef(arg);
    }
    va_end(ap);
    jstring method = env->NewStringUTF(methodName);
    env->CallVoidMethod(target, j->serverEvent, eventClassName, method, args);
    env->DeleteLocalRef(method);
    env->DeleteLocalRef(args);
    return 1;
}

namespace {
// The connection point of the source proxy's object for the event interface
// that the listener's sink serves. E_UNEXPECTED with the lookup's error
// pending when the runtime's members cannot be looked up.
HRESULT find_connection(JNIEnv* env, jobject source, jobject listener, IUnknown** sink, IConnectionPoint** cp) {
    const Java* j = java(env);
    if (!j) return E_UNEXPECTED;
    *sink = static_cast<IUnknown*>(as_pointer(env->GetIntField(listener, j->eventId)));
    auto* object = static_cast<IUnknown*>(as_pointer(env->GetIntField(source, j->comId)));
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
        if (!env->ExceptionCheck()) dovedoThrowComExceptionObject(env, hr, nullptr);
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
    if (FAILED(hr) && !env->ExceptionCheck()) dovedoThrowComExceptionObject(env, hr, nullptr);
}

// The sink's first reference, the one whose address eventId holds. A
// connection still made keeps the sink alive through its own reference, for
// as long as the source keeps the connection.
extern "C" JNIEXPORT void JNICALL Java_dovedo_JComEventListener__1_1JComReleaseSink(JNIEnv* env, jobject self) {
    const Java* j = java(env);
    if (!j) return;
    auto* sink = static_cast<IUnknown*>(as_pointer(env->GetIntField(self, j->eventId)));
    env->SetIntField(self, j->eventId, 0);
    if (sink) sink->Release();
}

extern "C" JNIEXPORT void JNICALL Java_dovedo_JComObject_setServerSideEvents(JNIEnv*, jclass, jboolean on) {
    g_serverEvents = on != 0;
}

// ---------------------------------------------------------------------------
// dovedo.JComObject and dovedo.JComVariant

extern "C" JNIEXPORT void JNICALL Java_dovedo_JComObject_release(JNIEnv* env, jobject self) {
    const Java* j = java(env);
    if (!j) return;
    auto* p = static_cast<IUnknown*>(as_pointer(env->GetIntField(self, j->comId)));
    env->SetIntField(self, j->comId, 0);
    if (p) p->Release();
}

namespace {
// The VARIANT of a JComVariant that has not been closed, and in *java what
// the runtime uses of Java; after close() the call raises
// IllegalStateException and answers null, as it does with the lookup's error
// when that fails.
VARIANT* open_variant(JNIEnv* env, jobject self, const Java** java_ = nullptr) {
    const Java* j = java(env);
    if (!j) return nullptr;
    if (java_) *java_ = j;
    VARIANT* v = variant_in(env, *j, self);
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
    const Java* j;
    VARIANT* v = open_variant(env, self, &j);
    if (!v) return;
    VariantClear(v);
    auto* p = o ? static_cast<IDispatch*>(as_pointer(env->GetIntField(o, j->comId))) : nullptr;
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
