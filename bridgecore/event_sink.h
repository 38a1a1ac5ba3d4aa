// The event sinks' common behaviour: a reference-counted IDispatch for one
// event interface that delivers each event to a Java listener (client mode)
// or hands it to the runtime for the source proxy (server mode), and the two
// natives that make sinks. A library names its sink class and gives its event
// table; everything else is here.
#pragma once

#include <cstring>
#include <new>

#include "runtime.h"

namespace bridge {

// Where an event argument comes from and what it becomes in Java.
enum class EventArg : unsigned char {
    ShortByRef,  // short: the 16-bit integer that piVal points at
    Short,       // short: iVal
    Int,         // int: lVal
    String,      // String: bstrVal
    Object,      // dovedo.JComObject: best match of punkVal
};

// One event. Java argument i comes from rgvarg[argCount - 1 - i].
struct EventRow {
    DISPID dispid;
    const char* method;
    const char* signature;
    unsigned argCount;
    EventArg args[3];
};

struct EventTable {
    const IID* iid;          // the event interface
    const char* dottedName;  // Java class of the event interface, dotted
    const EventRow* rows;
    int count;
};

extern const IID IID_EventSinkIid;

// The sink's state and behaviour; a library's sink class derives from
// EventSink<Itself> and provides `static const EventTable events`.
class EventSinkBase : public IDispatch {
public:
    explicit EventSinkBase(jobject listener);               // client mode
    EventSinkBase(jobject eventClassName, jobject source);  // server mode; takes over the class name's reference
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

protected:
    HRESULT query(REFIID riid, void** ppv, const EventTable& table);
    ULONG add_ref();
    LONG drop_ref();            // the count after the decrement; at 0 the global references are gone
    HRESULT invoke(DISPID id, const DISPPARAMS* params, const EventTable& table);

private:
    jobject target;             // global reference: the listener, or the source proxy
    unsigned char serverSide;
    jobject eventClassName;     // global reference in server mode, else null
    LONG volatile refCount;

    void deliver(JNIEnv* env, const EventRow& row, const DISPPARAMS* params, const char*& report);
    void report_to_target(JNIEnv* env, const char* method, const char* signature, const char* eventName,
                          jobject second);
};

template <class Impl>
class EventSink : public EventSinkBase {
public:
    using EventSinkBase::EventSinkBase;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override { return query(riid, ppv, Impl::events); }
    ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG n = drop_ref();
        if (n > 0) return static_cast<ULONG>(n);
        delete static_cast<Impl*>(this);
        return 0;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return invoke(id, params, Impl::events);
    }
};

void store_event_id(JNIEnv* env, jobject listener, jfieldID eventId, void* sink);
jobjectArray advise_new_listener(JNIEnv* env, jobject source, IDispatch* sink);

// __JComEventListenerInit: a client-mode sink for the listener, its address
// in eventId. The field is named before the sink is made: when the runtime
// cannot name it, nothing is made and its error stands.
template <class Impl>
jboolean event_listener_init(JNIEnv* env, jobject self) {
    dovedoInitThread(env);
    jfieldID eventId = dovedoGetEventId();
    if (!eventId) return 0;
    Impl* sink = new (std::nothrow) Impl(self);
    store_event_id(env, self, eventId, static_cast<IDispatch*>(sink));
    return 1;
}

// __RemoteEventAdd: a server-mode sink connected to the source proxy's object;
// {listener, Integer cookie}, or null when the name is not the event class's.
template <class Impl>
jobjectArray remote_event_add(JNIEnv* env, jobject self, jstring eventClass) {
    if (!eventClass) return nullptr;
    const char* name = env->GetStringUTFChars(eventClass, nullptr);
    if (!name) return nullptr;
    Impl* sink = nullptr;
    if (std::strcmp(name, Impl::events.dottedName) == 0) {
        // The class name's global reference is made only once the memory is there.
        if (void* memory = ::operator new(sizeof(Impl), std::nothrow))
            sink = new (memory) Impl(env->NewGlobalRef(eventClass), self);
    }
    env->ReleaseStringUTFChars(eventClass, name);
    if (!sink) return nullptr;
    return advise_new_listener(env, self, static_cast<IDispatch*>(sink));
}

}  // namespace bridge
