// The event sinks' common behaviour.
#include "event_sink.h"

#include <cstring>

#include "kinds.h"

namespace bridge {

// Private identifier by which the runtime asks a sink for its event interface.
const IID IID_EventSinkIid = {0xB14F3C49, 0x0C7B, 0x4439, {0xA2, 0x48, 0x62, 0x29, 0xFE, 0x6D, 0x96, 0x05}};

namespace {
const char kNamedArguments[] = "Event calls with named parameters are not supported.";
const char kNoMethod[] = "Unable to locate method";
const char kBadArgument[] = "An event argument has a type that cannot be converted to its parameter's.";
const char kErrorSignature[] = "(Ljava/lang/String;Ljava/lang/String;)V";
const char kExceptionSignature[] = "(Ljava/lang/String;Ljava/lang/Throwable;)V";

// The VARTYPE whose value field each argument kind reads.
VARTYPE read_type(EventArg a) {
    switch (a) {
    case EventArg::ShortByRef: return VT_BYREF | VT_I2;
    case EventArg::Short: return VT_I2;
    case EventArg::Int: return VT_I4;
    case EventArg::String: return VT_BSTR;
    case EventArg::Object: return VT_UNKNOWN;
    }
    return VT_EMPTY;
}

// An argument as its kind reads it: the caller's VARIANT when it has the type
// the kind reads (an interface as VT_DISPATCH too), else a coerced copy in
// `own`; null when the Automation coercion cannot make it one.
const VARIANT* settled(VARIANT& v, EventArg a, VARIANT& own) {
    VARTYPE want = read_type(a);
    if (v.vt == want || (want == VT_UNKNOWN && v.vt == VT_DISPATCH)) return &v;
    if (a == EventArg::ShortByRef) want = VT_I2;  // a by-value short serves as well, read as iVal
    if (FAILED(VariantChangeType(&own, &v, 0, want))) return nullptr;
    return &own;
}

const char* java_type_name(EventArg a) {
    switch (a) {
    case EventArg::ShortByRef:
    case EventArg::Short: return "short";
    case EventArg::Int: return "int";
    case EventArg::String: return "java.lang.String";
    case EventArg::Object: return "dovedo.JComObject";
    }
    return "";
}

jmethodID method_of(JNIEnv* env, jobject target, const char* name, const char* signature) {
    jclass cls = env->GetObjectClass(target);
    jmethodID m = env->GetMethodID(cls, name, signature);
    env->DeleteLocalRef(cls);
    return m;
}
}  // namespace

EventSinkBase::EventSinkBase(jobject listener)
    : target(dovedoGetJniEnv()->NewGlobalRef(listener)), serverSide(0), eventClassName(nullptr), refCount(1) {}

EventSinkBase::EventSinkBase(jobject className, jobject source)
    : target(dovedoGetJniEnv()->NewGlobalRef(source)), serverSide(1), eventClassName(className), refCount(1) {}

HRESULT EventSinkBase::query(REFIID riid, void** ppv, const EventTable& table) {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch) || IsEqualGUID(riid, *table.iid)) {
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    if (IsEqualGUID(riid, IID_EventSinkIid)) {
        // The answer is the event interface's identifier itself, not an interface.
        *ppv = const_cast<IID*>(table.iid);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG EventSinkBase::add_ref() { return static_cast<ULONG>(InterlockedIncrement(&refCount)); }

LONG EventSinkBase::drop_ref() {
    LONG n = InterlockedDecrement(&refCount);
    if (n > 0) return n;
    // Without an environment (the JVM is going away) the references stay.
    if (JNIEnv* env = dovedoGetJniEnv()) {
        env->DeleteGlobalRef(target);
        if (eventClassName) env->DeleteGlobalRef(eventClassName);
    }
    return 0;
}

// Delivers the event of the row whose DISPID matched: looks the listener's
// method up (client mode), settles each argument as its row reads it
// (coercing one of another type), converts the arguments to Java and hands
// the event to the listener or the runtime. A due report is left in `report`
// for invoke() to make, which also clears any exception left pending: a
// missing method, an argument that cannot be coerced, or one whose conversion
// to a Java object fails is reported instead of delivered.
void EventSinkBase::deliver(JNIEnv* env, const EventRow& row, const DISPPARAMS* params, const char*& report) {
    jmethodID method = nullptr;
    if (!serverSide) {
        method = method_of(env, target, row.method, row.signature);
        if (!method) {
            env->ExceptionClear();
            if (!report) report = kNoMethod;
        }
    }
    const unsigned n = row.argCount;
    // An event must bring the arguments of its row; the sink never reads past them.
    if (n > 0 && (params->cArgs < n || !params->rgvarg)) return;
    VARIANT own[3] = {};
    const VARIANT* arg[3] = {};
    for (unsigned i = 0; i < n; ++i)
        if (!(arg[i] = settled(params->rgvarg[n - 1 - i], row.args[i], own[i])) && !report) report = kBadArgument;
    jvalue args[3] = {};
    jobject made[3] = {};  // the local references the conversions made
    for (unsigned i = 0; !report && i < n; ++i) {
        const VARIANT& v = *arg[i];
        switch (row.args[i]) {
        case EventArg::ShortByRef: args[i].s = v.vt == VT_I2 ? v.iVal : v.piVal ? *v.piVal : 0; break;
        case EventArg::Short: args[i].s = v.iVal; break;
        case EventArg::Int: args[i].i = v.lVal; break;
        case EventArg::String: args[i].l = made[i] = dovedoBstrToJstr(env, v.bstrVal); break;
        case EventArg::Object:
            // The pointer stays the caller's: the proxy gets a reference of its own.
            if (v.punkVal) v.punkVal->AddRef();
            args[i].l = made[i] = dovedoBestUnknownToJobject(env, v.punkVal, iidMap, iidMapCount);
            break;
        }
        if ((row.args[i] == EventArg::String || row.args[i] == EventArg::Object) && env->ExceptionCheck())
            report = kBadArgument;
    }
    if (!report && (serverSide || method)) {
        if (serverSide) {
            int32_t word[3];
            for (unsigned i = 0; i < n; ++i)
                word[i] = row.args[i] == EventArg::ShortByRef || row.args[i] == EventArg::Short
                              ? static_cast<int32_t>(args[i].s)
                          : row.args[i] == EventArg::Int ? args[i].i
                                                         : static_cast<int32_t>(reinterpret_cast<uintptr_t>(args[i].l));
            const char* t0 = n > 0 ? java_type_name(row.args[0]) : nullptr;
            const char* t1 = n > 1 ? java_type_name(row.args[1]) : nullptr;
            const char* t2 = n > 2 ? java_type_name(row.args[2]) : nullptr;
            switch (n) {
            case 0: OnServerSideEvent(env, target, eventClassName, 0, 0, "void", row.method); break;
            case 1: OnServerSideEvent(env, target, eventClassName, 1, 0, "void", row.method, 0, t0, word[0]); break;
            case 2:
                OnServerSideEvent(env, target, eventClassName, 2, 0, "void", row.method, 0, t0, word[0], 0, t1,
                                  word[1]);
                break;
            default:
                OnServerSideEvent(env, target, eventClassName, 3, 0, "void", row.method, 0, t0, word[0], 0, t1,
                                  word[1], 0, t2, word[2]);
                break;
            }
        } else {
            env->CallVoidMethodA(target, method, args);
        }
    }
    // Deleting local references is allowed with an exception pending.
    for (jobject o : made)
        if (o) env->DeleteLocalRef(o);
    for (VARIANT& v : own) VariantClear(&v);
}

// Calls the target's report method with the event name and `second`, when the
// target's class has it; a failed lookup leaves its exception for the caller.
void EventSinkBase::report_to_target(JNIEnv* env, const char* method, const char* signature, const char* eventName,
                                     jobject second) {
    jmethodID m = method_of(env, target, method, signature);
    if (!m) return;  // the lookup's exception is cleared by the caller
    jstring name = env->NewStringUTF(eventName);
    env->CallVoidMethod(target, m, name, second);
    env->DeleteLocalRef(name);
}

HRESULT EventSinkBase::invoke(DISPID id, const DISPPARAMS* params, const EventTable& table) {
    JNIEnv* env = dovedoGetJniEnv();
    if (!env) return S_OK;
    dovedoInitEventThread(env);
    if (serverSide && (CheckServerSideEvents(env) & 0xFF) == 0) return S_OK;
    const char* report = params && params->cNamedArgs != 0 ? kNamedArguments : nullptr;
    const char* eventName = nullptr;
    for (int r = 0; r < table.count && params; ++r) {
        if (table.rows[r].dispid != id) continue;
        deliver(env, table.rows[r], params, report);
        eventName = table.rows[r].method;
    }
    if (report && eventName) {
        env->ExceptionClear();
        jstring text = env->NewStringUTF(report);
        report_to_target(env, "JComOnEventError", kErrorSignature, eventName, text);
        env->DeleteLocalRef(text);
    } else if (eventName) {
        if (jthrowable thrown = env->ExceptionOccurred()) {
            env->ExceptionClear();
            report_to_target(env, "JComOnEventException", kExceptionSignature, eventName, thrown);
            env->DeleteLocalRef(thrown);
        }
    }
    if (env->ExceptionCheck()) env->ExceptionClear();
    return S_OK;
}

// ---------------------------------------------------------------------------

void store_event_id(JNIEnv* env, jobject listener, jfieldID eventId, void* sink) {
    env->SetIntField(listener, eventId, static_cast<jint>(reinterpret_cast<uintptr_t>(sink)));
}

namespace {
// {listener, Integer cookie}; null, with the failed allocation's exception
// pending, when either object cannot be made.
jobjectArray listener_and_cookie(JNIEnv* env, jobject listener, jint cookie) {
    jclass objectClass = env->FindClass("java/lang/Object");
    jobjectArray result = env->NewObjectArray(2, objectClass, nullptr);
    env->DeleteLocalRef(objectClass);
    if (!result) return nullptr;
    env->SetObjectArrayElement(result, 0, listener);
    jclass integerClass = env->FindClass("java/lang/Integer");
    jobject boxed = env->NewObject(integerClass, env->GetMethodID(integerClass, "<init>", "(I)V"), cookie);
    env->DeleteLocalRef(integerClass);
    if (!boxed) {
        env->DeleteLocalRef(result);
        return nullptr;
    }
    env->SetObjectArrayElement(result, 1, boxed);
    env->DeleteLocalRef(boxed);
    return result;
}

// Undoes a connection through the source class's Java method
// __JComUnadvise(JComEventListener, int); without that method the connection
// stays. Leaves no exception pending.
void undo_connection(JNIEnv* env, jobject source, jobject listener, jint cookie) {
    jclass cls = env->GetObjectClass(source);
    jmethodID unadvise = env->GetMethodID(cls, "__JComUnadvise", "(Ldovedo/JComEventListener;I)V");
    env->DeleteLocalRef(cls);
    if (unadvise) env->CallVoidMethod(source, unadvise, listener, cookie);
    env->ExceptionClear();
}
}  // namespace

jobjectArray advise_new_listener(JNIEnv* env, jobject source, IDispatch* sink) {
    jfieldID eventId = dovedoGetEventId();
    jclass listenerClass = eventId ? env->FindClass("dovedo/JComEventListener") : nullptr;
    jobject listener = listenerClass ? env->AllocObject(listenerClass) : nullptr;
    if (listenerClass) env->DeleteLocalRef(listenerClass);
    if (!listener) {
        sink->Release();
        return nullptr;
    }
    store_event_id(env, listener, eventId, sink);
    jint cookie = Java_dovedo_JComObject__1_1JComAdvise(env, source, listener);
    if (env->ExceptionCheck()) {
        // Not connected: nobody will ever release the sink's first reference.
        sink->Release();
        env->DeleteLocalRef(listener);
        return nullptr;
    }
    jobjectArray result = listener_and_cookie(env, listener, cookie);
    if (!result) {
        // Connected, but the caller can never undo it: undo it here, then let
        // the allocation's exception go on. The sink's first reference goes
        // either way; a connection that stays keeps a reference of its own.
        jthrowable failure = env->ExceptionOccurred();
        env->ExceptionClear();
        undo_connection(env, source, listener, cookie);
        sink->Release();
        env->Throw(failure);
        env->DeleteLocalRef(failure);
    }
    env->DeleteLocalRef(listener);
    return result;
}

}  // namespace bridge
