// Stand-in COM servers for the tests: a dispatch object that records every
// Invoke in full and answers a scripted reply, a vtable object of the tests'
// own probe interface that records each slot call, class factories that make
// recorders, and a count of live objects so tests can prove nothing leaks.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include <jni.h>

#include "servers_platform.h"

namespace servers {

extern std::atomic<long> liveObjects;
// The VM on whose calling thread a fatal reply raises its Java exception.
extern JavaVM* javaVm;

// One argument as the server saw it.
struct Arg {
    VARTYPE vt = VT_EMPTY;
    LONGLONG bits = 0;        // the value field: integers, booleans, pointers, double bits
    bool hasText = false;
    OleString text;           // the BSTR's characters (by reference: the target's)
};

struct Call {
    DISPID dispid = 0;        // dispatch calls
    unsigned slot = 0;        // vtable calls
    WORD flags = 0;
    UINT cArgs = 0, cNamedArgs = 0;
    std::vector<DISPID> named;
    std::vector<Arg> args;    // rgvarg order (last argument first) or COM order for vtable calls
    bool resultNull = false;  // the result pointer was null
    bool argsNull = false;    // rgvarg was null
};

// What the next calls answer.
struct Reply {
    HRESULT hr = S_OK;
    VARIANT result{};         // deep-copied into the caller's result
    bool fillException = false;
    SCODE scode = 0;
    OleString source, description;
    bool fatal = false;       // raise a Java exception on the calling thread
    bool fatalQuery = false;  // the same from QueryInterface for anything but IUnknown
    bool hasByRefText = false;
    OleString byRefText;      // written through a VT_BYREF|VT_BSTR argument
    int rogue = 0;            // ways of breaking the COM rules, below
};

// A server that breaks the rules on purpose, for the tests of what the bridge
// makes of it.
enum Rogue {
    kLeaveResult = 1,    // success without writing the result (Invoke's VARIANT, a getter's [out])
    kFillRecord = 2,     // takeRecord fills the record, as an [out] record, over what it was given
    kOverrunBuffer = 4,  // fillBuffer ends its one unit with a NUL, one unit past the buffer's count
    // An event source makes a new connection point at each FindConnectionPoint and gives
    // the cookie of a connection undone to the next one made.
    kFreshConnectionPoints = 8,
};

class Recorder;

// Base of the stand-in objects: reference count, IIDs answered, history.
class Object {
public:
    explicit Object(std::vector<IID> iids);
    virtual ~Object();
    LONG refs() const { return ref_; }
    LONG queries() const { return queries_; }
    bool answers(REFIID iid) const;
    std::vector<Call> calls() const;
    void setReply(const Reply& r);
    // The GUID that the object's type information describes (none by default).
    void setDescribed(const IID& iid);
    bool described(IID* iid) const;
    Reply reply() const;
    HRESULT query(void* self, REFIID iid, void** ppv);
    ULONG addRef() { return InterlockedIncrement(&ref_); }
    ULONG release();

protected:
    void record(Call c);
    void raiseFatalIfAsked(const Reply& r);

private:
    LONG volatile ref_ = 1;
    LONG volatile queries_ = 0;
    std::vector<IID> iids_;
    mutable Mutex lock_;
    std::vector<Call> calls_;
    Reply reply_;
    bool hasDescribed_ = false;
    IID described_{};
};

// Answers IUnknown, IDispatch and the IIDs it is made with.
class Recorder : public IDispatch, public Object {
public:
    explicit Recorder(std::vector<IID> iids) : Object(std::move(iids)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv && IsEqualGUID(riid, IID_IDispatch)) return query(static_cast<IDispatch*>(this), IID_IUnknown, ppv);
        return query(static_cast<IDispatch*>(this), riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* excep, UINT* argErr) override;
};

// A recorder that is also an event source: one connection point, for the
// event interface it is made with. Sinks are asked for that interface when
// they are advised; raise() calls each connected sink's Invoke.
class EventSource final : public Recorder, public IConnectionPointContainer, public IConnectionPoint {
public:
    EventSource(const IID& eventIid, std::vector<IID> iids) : Recorder(std::move(iids)), eventIid_(eventIid) {}
    ~EventSource() override;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** cp) override;
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** c) override;
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
    // Raises the event on every connected sink; with `named`, one VT_I4
    // argument travels as a named argument.
    void raise(DISPID id, bool named);
    // The same with the caller's arguments, which stay the caller's.
    void raise(DISPID id, DISPPARAMS& params);
    int sinks() const;

private:
    IID eventIid_;
    mutable Mutex sinksLock_;
    std::vector<std::pair<DWORD, IDispatch*>> sinks_;
    DWORD nextCookie_ = 1;
};

// Calls Invoke on a dispatch pointer with no arguments, or with one named VT_I4 argument.
HRESULT invoke_plain(IDispatch* p, DISPID id, bool named);
// Calls Invoke as an event source does, with the caller's arguments.
HRESULT invoke_with(IDispatch* p, DISPID id, DISPPARAMS& params);

// The tests' probe interface, early-bound: one method per slot from 3.
struct IProbe : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE takeInt(INT) = 0;
    virtual HRESULT STDMETHODCALLTYPE takeBool(VARIANT_BOOL) = 0;
    virtual HRESULT STDMETHODCALLTYPE takeDouble(double) = 0;
    virtual HRESULT STDMETHODCALLTYPE takeFloat(float) = 0;
    virtual HRESULT STDMETHODCALLTYPE takeStrings(BSTR, BSTR, BSTR) = 0;
    virtual HRESULT STDMETHODCALLTYPE takeVariant(VARIANT) = 0;
    virtual HRESULT STDMETHODCALLTYPE takeVariantPtr(VARIANT*) = 0;
    virtual HRESULT STDMETHODCALLTYPE takeIface(IUnknown*) = 0;
    virtual HRESULT STDMETHODCALLTYPE takeMixed(INT, VARIANT_BOOL, double, float, BSTR, VARIANT, IUnknown*) = 0;
    virtual HRESULT STDMETHODCALLTYPE getInt(INT*) = 0;
    virtual HRESULT STDMETHODCALLTYPE getBool(VARIANT_BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE getFloat(float*) = 0;
    virtual HRESULT STDMETHODCALLTYPE getDouble(double*) = 0;
    virtual HRESULT STDMETHODCALLTYPE getString(BSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE getObject(VARIANT*) = 0;
    virtual HRESULT STDMETHODCALLTYPE getIface(IUnknown**) = 0;
    virtual HRESULT STDMETHODCALLTYPE getBest(IUnknown**) = 0;
    virtual HRESULT STDMETHODCALLTYPE echoString(BSTR, BSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE takeChars(const OLECHAR* counted, INT count, const OLECHAR* uncounted) = 0;
    virtual HRESULT STDMETHODCALLTYPE fillBuffer(OLECHAR* buffer, INT* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE takeRecord(void* record) = 0;
};
extern const IID IID_IProbe;

// Records each slot call; results come from the reply's VARIANT: its value
// field for the scalar getters, its BSTR copied for getString, the VARIANT
// copied for getObject, its pointer (with a reference) for the interface getters.
class Probe : public IProbe, public Object {
public:
    explicit Probe(std::vector<IID> iids);
    ~Probe() override;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override { return query(static_cast<IProbe*>(this), riid, ppv); }
    ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }
    HRESULT STDMETHODCALLTYPE takeInt(INT) override;
    HRESULT STDMETHODCALLTYPE takeBool(VARIANT_BOOL) override;
    HRESULT STDMETHODCALLTYPE takeDouble(double) override;
    HRESULT STDMETHODCALLTYPE takeFloat(float) override;
    HRESULT STDMETHODCALLTYPE takeStrings(BSTR, BSTR, BSTR) override;
    HRESULT STDMETHODCALLTYPE takeVariant(VARIANT) override;
    HRESULT STDMETHODCALLTYPE takeVariantPtr(VARIANT*) override;
    HRESULT STDMETHODCALLTYPE takeIface(IUnknown*) override;
    HRESULT STDMETHODCALLTYPE takeMixed(INT, VARIANT_BOOL, double, float, BSTR, VARIANT, IUnknown*) override;
    HRESULT STDMETHODCALLTYPE getInt(INT*) override;
    HRESULT STDMETHODCALLTYPE getBool(VARIANT_BOOL*) override;
    HRESULT STDMETHODCALLTYPE getFloat(float*) override;
    HRESULT STDMETHODCALLTYPE getDouble(double*) override;
    HRESULT STDMETHODCALLTYPE getString(BSTR*) override;
    HRESULT STDMETHODCALLTYPE getObject(VARIANT*) override;
    HRESULT STDMETHODCALLTYPE getIface(IUnknown**) override;
    HRESULT STDMETHODCALLTYPE getBest(IUnknown**) override;
    HRESULT STDMETHODCALLTYPE echoString(BSTR, BSTR*) override;
    HRESULT STDMETHODCALLTYPE takeChars(const OLECHAR*, INT, const OLECHAR*) override;
    HRESULT STDMETHODCALLTYPE fillBuffer(OLECHAR*, INT*) override;
    HRESULT STDMETHODCALLTYPE takeRecord(void*) override;

private:
    HRESULT done(unsigned slot, std::vector<Arg> args);
};

// Makes a Recorder (or a Probe when IID_IProbe is among the IIDs, or an
// EventSource once events() named its event interface) for each
// CreateInstance; the last object made is kept for the tests to inspect. A
// fatal factory raises a Java exception on the calling thread and fails.
class Factory final : public IClassFactory {
public:
    explicit Factory(std::vector<IID> iids, bool fatal = false) : iids_(std::move(iids)), fatal_(fatal) {}
    void events(const IID& eventIid) {
        eventIid_ = eventIid;
        events_ = true;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&ref_); }
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
    IUnknown* last() const { return last_; }

private:
    LONG volatile ref_ = 1;
    std::vector<IID> iids_;
    bool fatal_;
    bool events_ = false;
    IID eventIid_{};
    IUnknown* last_ = nullptr;  // not counted: tests read it while the object lives
};

// Objects other than recorders register the pointer they are known by.
void register_object(const void* p, Object* o);
void unregister_object(const void* p);

// A stand-in for any early-bound interface (slot_recorder.cpp): words[s] is
// the number of 32-bit stack words that the member of slot s takes.
IUnknown* new_slot_recorder(std::vector<IID> iids, const std::vector<int>& words);
// How a slot recorder writes its reply through the last word: I Z F D L V P, or 0.
void set_slot_out(IUnknown* p, char kind);
// Called inside each call of a slot recorder with the words it received, so
// that a test reads (or writes) what they point at while the caller's
// storage lives; null for none.
using SlotHook = void (*)(void* context, unsigned slot, const uint32_t* words, unsigned n);
void set_slot_hook(IUnknown* p, SlotHook hook, void* context);

Arg arg_of(const VARIANT& v);
// The bits of a double or float as an Arg holds them.
LONGLONG double_bits(double d);
LONGLONG float_bits(float f);
void raise_java_exception(const char* text);
Object* object_of(IUnknown* p);

}  // namespace servers
