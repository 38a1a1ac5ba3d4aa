// The floor of each call kind: a hand-written JNI native that does the least
// any bridge must do for that call, and no more. One JNI transition, the
// interface pointer read with one GetIntField through a cached field ID, the
// same COM call as the bridge makes, and only the conversion that cannot be
// avoided: NewString of a BSTR result, a BSTR of a String argument, a cached
// class and constructor plus SetIntField for a new proxy, the same exception
// for a failing call. The COM objects live in other libraries, so every call
// here is an indirect call through their vtables.
#include <cstdint>
#include <string>

#include <jni.h>

#include "bench_server.h"
#include "runtime_log.h"
#include "tables.h"

namespace {

// A class kept by a global reference, with the constructor the floor calls.
struct Class {
    jclass cls = nullptr;
    jmethodID init = nullptr;
};

// Looked up once by Floor.init.
struct Cache {
    jfieldID comId, variantPtr;
    Class npe, exception, nodeType, node, object;
    // A copy of the XML bridge's class map, in its order: the runtime's log
    // holds only the last one registered.
    IidMapEntry map[128];
    IID iids[128];
    std::string names[128];
    int mapCount;
    Class entries[128];  // the proxy class of each map entry, looked up when first used
} C;

void* as_pointer(jint v) { return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(v))); }
jint as_int(const void* p) { return static_cast<jint>(reinterpret_cast<uintptr_t>(p)); }

bool look_up(JNIEnv* env, Class& c, const char* name, const char* constructor = "()V") {
    if (jclass local = env->FindClass(name)) {
        c.init = env->GetMethodID(local, "<init>", constructor);
        c.cls = c.init ? static_cast<jclass>(env->NewGlobalRef(local)) : nullptr;
        env->DeleteLocalRef(local);
    }
    return c.cls != nullptr;
}

IUnknown* pointer(JNIEnv* env, jobject proxy) {
    auto* p = static_cast<IUnknown*>(as_pointer(env->GetIntField(proxy, C.comId)));
    if (!p) env->ThrowNew(C.npe.cls, "Uninitialized JComObject");
    return p;
}

// The failure as the bridge raises it: the same exception class and constructor.
void raise(JNIEnv* env, HRESULT hr, EXCEPINFO* excep) {
    jstring description = nullptr, source = nullptr;
    SCODE scode = 0;
    if (excep) {
        if (excep->pfnDeferredFillIn) excep->pfnDeferredFillIn(excep);
        scode = excep->scode;
        if (excep->bstrDescription)
            description = env->NewString(reinterpret_cast<const jchar*>(excep->bstrDescription),
                                         static_cast<jsize>(SysStringLen(excep->bstrDescription)));
        if (excep->bstrSource)
            source = env->NewString(reinterpret_cast<const jchar*>(excep->bstrSource),
                                    static_cast<jsize>(SysStringLen(excep->bstrSource)));
        SysFreeString(excep->bstrDescription);
        SysFreeString(excep->bstrSource);
        SysFreeString(excep->bstrHelpFile);
    }
    auto e = static_cast<jthrowable>(env->NewObject(C.exception.cls, C.exception.init, static_cast<jint>(hr),
                                                    static_cast<jint>(scode), description, source));
    if (e) env->Throw(e);
}

// One late-bound call; false with the failure raised.
bool invoke(JNIEnv* env, jobject self, DISPID id, WORD flags, DISPPARAMS& params, VARIANT& result) {
    auto* p = static_cast<IDispatch*>(pointer(env, self));
    if (!p) return false;
    EXCEPINFO excep = {};
    UINT argErr;
    VariantInit(&result);
    HRESULT hr = p->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, &excep, &argErr);
    if (FAILED(hr)) {
        raise(env, hr, &excep);
        return false;
    }
    return true;
}

bool get(JNIEnv* env, jobject self, DISPID id, VARIANT& result) {
    DISPPARAMS none = {};
    return invoke(env, self, id, DISPATCH_PROPERTYGET, none, result);
}

bool put(JNIEnv* env, jobject self, DISPID id, VARIANT& value) {
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params = {&value, &named, 1, 1};
    VARIANT none;
    return invoke(env, self, id, DISPATCH_PROPERTYPUT, params, none);
}

// The result's reference passes to the new proxy.
jobject new_proxy(JNIEnv* env, const Class& c, IUnknown* p) {
    if (!p) return nullptr;
    jobject o = env->NewObject(c.cls, c.init);
    if (!o) {
        p->Release();
        return nullptr;
    }
    env->SetIntField(o, C.comId, as_int(p));
    return o;
}

template <DISPID Id>
jstring string_result(JNIEnv* env, jobject self) {
    static const jchar empty[1] = {0};
    VARIANT r;
    if (!get(env, self, Id, r)) return nullptr;
    BSTR b = r.bstrVal;
    jstring s = env->NewString(b ? reinterpret_cast<const jchar*>(b) : empty, static_cast<jsize>(SysStringLen(b)));
    SysFreeString(b);
    return s;
}

template <DISPID Id>
jobject node_result(JNIEnv* env, jobject self) {
    VARIANT r;
    return get(env, self, Id, r) ? new_proxy(env, C.node, r.punkVal) : nullptr;
}

// The best match in the order the runtime promises: the entry that the type
// information describes, else the first entry whose IID the object answers.
int best_entry(IUnknown* object, void** q) {
    IDispatch* d = nullptr;
    int found = -1;
    if (SUCCEEDED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d))) && d) {
        ITypeInfo* info = nullptr;
        TYPEATTR* attr = nullptr;
        if (SUCCEEDED(d->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info)) && info) {
            if (SUCCEEDED(info->GetTypeAttr(&attr)) && attr) {
                for (int i = 0; i < C.mapCount && found < 0; ++i)
                    if (IsEqualGUID(*C.map[i].iid, attr->guid)) found = i;
                info->ReleaseTypeAttr(attr);
            }
            info->Release();
        }
        d->Release();
    }
    if (found >= 0 && SUCCEEDED(object->QueryInterface(*C.map[found].iid, q)) && *q) return found;
    for (int i = 0; i < C.mapCount; ++i)
        if (SUCCEEDED(object->QueryInterface(*C.map[i].iid, q)) && *q) return i;
    return -1;
}

}  // namespace

extern "C" {

// Caches what the floors use; answers the number of entries of the XML
// bridge's class map, which the runtime holds as the last one registered.
JNIEXPORT jint JNICALL Java_Floor_init(JNIEnv* env, jclass) {
    jclass object = env->FindClass("dovedo/JComObject");
    jclass variant = env->FindClass("dovedo/JComVariant");
    if (!object || !variant) return 0;
    C.comId = env->GetFieldID(object, "comId", "I");
    C.variantPtr = env->GetFieldID(variant, "ptr", "I");
    if (!look_up(env, C.npe, "java/lang/NullPointerException") ||
        !look_up(env, C.exception, "dovedo/JComException", "(IILjava/lang/String;Ljava/lang/String;)V") ||
        !look_up(env, C.nodeType, "com/msxml4/DOMNodeType", "(I)V") ||
        !look_up(env, C.node, "com/msxml4/IXMLDOMNode") || !look_up(env, C.object, "dovedo/JComObject"))
        return 0;
    // The runtime's copy of the last map registered, read under its lock.
    dovedo_runtime_read_log(
        [](const RuntimeLog& log, void*) {
            if (log.iidMapCount > static_cast<int>(sizeof C.entries / sizeof C.entries[0])) return;
            C.mapCount = log.iidMapCount;
            for (int i = 0; i < C.mapCount; ++i) {
                C.iids[i] = *log.iidMap[i].iid;
                C.names[i] = log.iidMap[i].javaClass;
                C.map[i] = {&C.iids[i], C.names[i].c_str()};
            }
        },
        nullptr);
    return C.mapCount;
}

// The address of map entry i's IID, and its proxy class.
JNIEXPORT jint JNICALL Java_Floor_mapIid(JNIEnv*, jclass, jint i) { return as_int(C.map[i].iid); }
JNIEXPORT jstring JNICALL Java_Floor_mapClass(JNIEnv* env, jclass, jint i) {
    return env->NewStringUTF(C.map[i].javaClass);
}

JNIEXPORT jint JNICALL Java_Floor_intLate(JNIEnv* env, jclass, jobject self) {
    VARIANT r;
    return get(env, self, bench::kLength, r) ? r.lVal : 0;
}

JNIEXPORT jint JNICALL Java_Floor_intEarly(JNIEnv* env, jclass, jobject self) {
    auto* p = static_cast<bench::ILocator*>(pointer(env, self));
    if (!p) return 0;
    INT line;
    HRESULT hr = p->getLineNumber(&line);
    if (FAILED(hr)) {
        raise(env, hr, nullptr);
        return 0;
    }
    return line;
}

JNIEXPORT jstring JNICALL Java_Floor_text(JNIEnv* env, jclass, jobject self) {
    return string_result<bench::kText>(env, self);
}

JNIEXPORT void JNICALL Java_Floor_setText(JNIEnv* env, jclass, jobject self, jstring s) {
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = nullptr;
    if (s) {
        jsize n = env->GetStringLength(s);
        v.bstrVal = SysAllocStringLen(nullptr, static_cast<UINT>(n));
        env->GetStringRegion(s, 0, n, reinterpret_cast<jchar*>(v.bstrVal));
    }
    put(env, self, bench::kText, v);
    SysFreeString(v.bstrVal);
}

// The server only borrows an argument for the call, so the Java variant's
// VARIANT goes as it is, without a copy of its own.
JNIEXPORT void JNICALL Java_Floor_setNodeValue(JNIEnv* env, jclass, jobject self, jobject variant) {
    VARIANT v = *static_cast<VARIANT*>(as_pointer(env->GetIntField(variant, C.variantPtr)));
    put(env, self, bench::kNodeValue, v);
}

JNIEXPORT jobject JNICALL Java_Floor_firstChild(JNIEnv* env, jclass, jobject self) {
    return node_result<bench::kFirstChild>(env, self);
}

JNIEXPORT jobject JNICALL Java_Floor_newEnum(JNIEnv* env, jclass, jobject self) {
    VARIANT r;
    if (!get(env, self, bench::kNewEnum, r) || !r.punkVal) return nullptr;
    void* q = nullptr;
    int i = best_entry(r.punkVal, &q);
    if (i < 0) return new_proxy(env, C.object, r.punkVal);
    r.punkVal->Release();
    Class& c = C.entries[i];
    if (!c.cls && !look_up(env, c, C.map[i].javaClass)) {
        static_cast<IUnknown*>(q)->Release();
        return nullptr;
    }
    return new_proxy(env, c, static_cast<IUnknown*>(q));
}

JNIEXPORT jobject JNICALL Java_Floor_nodeType(JNIEnv* env, jclass, jobject self) {
    VARIANT r;
    return get(env, self, bench::kNodeType, r) ? env->NewObject(C.nodeType.cls, C.nodeType.init, r.lVal) : nullptr;
}

JNIEXPORT jstring JNICALL Java_Floor_xml(JNIEnv* env, jclass, jobject self) {
    return string_result<bench::kXml>(env, self);
}

JNIEXPORT void JNICALL Java_Floor_run(JNIEnv* env, jclass, jobject self) {
    DISPPARAMS none = {};
    VARIANT r;
    invoke(env, self, bench::kRun, DISPATCH_METHOD, none, r);
}

JNIEXPORT void JNICALL Java_Floor_run8(JNIEnv* env, jclass, jobject self, jint a1, jint a2, jint a3, jint a4,
                                       jint a5, jint a6, jint a7, jint a8) {
    const jint in[8] = {a1, a2, a3, a4, a5, a6, a7, a8};
    VARIANT argv[8];
    for (int k = 0; k < 8; ++k) {  // the last argument first
        argv[7 - k].vt = VT_I4;
        argv[7 - k].lVal = in[k];
    }
    DISPPARAMS params = {argv, nullptr, 8, 0};
    VARIANT r;
    invoke(env, self, bench::kRun8, DISPATCH_METHOD, params, r);
}

// The walk over the stand-in DOM server.
JNIEXPORT jstring JNICALL Java_Floor_nodeName(JNIEnv* env, jclass, jobject self) {
    return string_result<bench::kNodeName>(env, self);
}

JNIEXPORT jobject JNICALL Java_Floor_nextSibling(JNIEnv* env, jclass, jobject self) {
    return node_result<bench::kNextSibling>(env, self);
}

}  // extern "C"
