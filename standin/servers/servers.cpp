// The stand-in COM objects: recording dispatch object, probe vtable object,
// class factory.
#include "servers.h"

#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace servers {

// Provides COM objects that write down how they are called and answer from a preset Reply, so that
// a test can steer and inspect both sides of a call. Factory::CreateInstance builds a Probe, an
// EventSource or a plain Recorder; Recorder::Invoke and the Probe members log a Call first and
// then act on the Reply. An EventSource also keeps connected sinks and calls them back through
// invoke_with. A Reply must be set before the call it is meant for. The call log and the reply
// share one lock per object, the sink list has its own, and liveObjects counts across threads.
std::atomic<long> liveObjects{0};
// While this is null, or on a thread not attached to the VM, raise_java_exception does nothing.
JavaVM* javaVm = nullptr;

// Listing this IID among a factory's interfaces is what makes CreateInstance build a Probe.
const IID IID_IProbe = {0x5EC0A0B1, 0x1D2E, 0x4F30, {0x9A, 0x41, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x01}};

Object::Object(std::vector<IID> iids) : iids_(std::move(iids)) { ++liveObjects; }

Object::~Object() {
    // The object owns the VARIANT in its reply, a deep copy made by setReply, so it has to be
    // freed here.
    VariantClear(&reply_.result);
    --liveObjects;
}

bool Object::answers(REFIID iid) const {
    for (const IID& i : iids_)
        if (IsEqualGUID(i, iid)) return true;
    return false;
}

// Shared body for QueryInterface: self is the interface pointer to hand out, and the same pointer
// is returned whichever accepted IID was asked for. Refused queries are counted too, but one with
// a null ppv is not.
HRESULT Object::query(void* self, REFIID iid, void** ppv) {
    if (!ppv) return E_POINTER;
    InterlockedIncrement(&queries_);
    bool fatal;
    {
        // The lock covers just the read of the flag, so it is not held while the JVM is called
        // below.
        std::lock_guard<Mutex> g(lock_);
        fatal = reply_.fatalQuery;
    }
    // IUnknown still gets its normal answer when fatalQuery is set; other IIDs leave a Java
    // exception pending and are refused, even those the object would answer.
    if (fatal && !IsEqualGUID(iid, IID_IUnknown)) {
        raise_java_exception("fatal condition raised by the server");
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    if (IsEqualGUID(iid, IID_IUnknown) || answers(iid)) {
        *ppv = self;
        addRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG Object::release() {
    // The new count is kept in a local because ref_ no longer exists after the delete. Deleting
    // itself also means the object must have been created with new.
    LONG n = InterlockedDecrement(&ref_);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
}

// Returns a copy, so the caller can walk the log while other threads go on recording.
std::vector<Call> Object::calls() const {
    std::lock_guard<Mutex> g(lock_);
    return calls_;
}

void Object::setReply(const Reply& r) {
    std::lock_guard<Mutex> g(lock_);
    // Frees the old value first. The plain assignment below would overwrite it and also make
    // reply_.result share its string or pointer with the caller's VARIANT, so the emptied VARIANT
    // is put back before copy_variant makes a real copy.
    VariantClear(&reply_.result);
    VARIANT result = reply_.result;
    reply_ = r;
    reply_.result = result;
    copy_variant(&reply_.result, &r.result);
}

// The caller owns the VARIANT in the returned Reply and must call VariantClear on it, as Invoke
// and done do.
Reply Object::reply() const {
    std::lock_guard<Mutex> g(lock_);
    Reply r = reply_;
    // Resets the shared bits without freeing them, since they still belong to reply_; a
    // VariantClear here would free the stored value.
    VariantInit(&r.result);
    copy_variant(&r.result, &reply_.result);
    return r;
}

void Object::record(Call c) {
    std::lock_guard<Mutex> g(lock_);
    calls_.push_back(std::move(c));
}

// The exception is left pending in the JNI environment and does not unwind C++ code, so callers
// carry on and still have to return an HRESULT.
void raise_java_exception(const char* text) {
    JNIEnv* env = nullptr;
    if (!javaVm || javaVm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return;
    if (env->ExceptionCheck()) return;  // the one raised before stands
    env->ThrowNew(env->FindClass("java/lang/IllegalStateException"), text);
}

void Object::raiseFatalIfAsked(const Reply& r) {
    if (r.fatal) raise_java_exception("fatal condition raised by the server");
}

// Flattens a VARIANT into a type, a number and, for strings, a copy of the text. The copy is
// needed because the caller may free its string after the call. A null BSTR leaves hasText unset,
// which tells it from an empty one.
Arg arg_of(const VARIANT& v) {
    Arg a;
    a.vt = v.vt;
    a.bits = v.llVal;
    if (v.vt == VT_BSTR && v.bstrVal) {
        a.hasText = true;
        // Copies by the BSTR's stored length, so NULs inside the text survive.
        a.text.assign(v.bstrVal, SysStringLen(v.bstrVal));
    } else if (v.vt == (VT_BYREF | VT_BSTR) && v.pbstrVal && *v.pbstrVal) {
        a.hasText = true;
        a.text.assign(*v.pbstrVal, SysStringLen(*v.pbstrVal));
    }
    // These types fill just the low 32 bits of the union, and the upper half may hold leftovers,
    // so it is cut off. The value is zero-extended: a VT_I4 of -1 is recorded as 4294967295.
    // Pointers keep their low 32 bits; VT_R8 keeps all 64.
    if (v.vt == VT_I4 || v.vt == VT_INT || v.vt == VT_UI4 || v.vt == VT_ERROR || v.vt == VT_R4 ||
        v.vt == VT_BSTR || v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN || (v.vt & VT_BYREF))
        a.bits = static_cast<uint32_t>(v.lVal);
    // The 16-bit types are sign-extended instead, so VARIANT_TRUE is recorded as -1.
    if (v.vt == VT_BOOL || v.vt == VT_I2) a.bits = v.iVal;
    return a;
}

namespace {
// The live objects that are no recorders, so that a bare pointer can be told
// from a recorder's.
Mutex othersLock;
// The map is allocated once and never destroyed, so objects that die during static destruction can
// still unregister.
std::map<const void*, Object*>& others() {
    static auto* m = new std::map<const void*, Object*>;
    return *m;
}
}  // namespace

void register_object(const void* p, Object* o) {
    std::lock_guard<Mutex> g(othersLock);
    others()[p] = o;
}

void unregister_object(const void* p) {
    std::lock_guard<Mutex> g(othersLock);
    others().erase(p);
}

// The key is the address of the IProbe base, which may differ from that of the Object base.
// object_of looks up the interface pointer it is given, so both must use the same cast.
Probe::Probe(std::vector<IID> iids) : Object(std::move(iids)) { register_object(static_cast<IProbe*>(this), this); }

// Without this, a later object at the same address would be taken for this dead Probe.
Probe::~Probe() { unregister_object(static_cast<IProbe*>(this)); }

// Finds the Object behind an interface pointer. A pointer not in the map is cast unchecked, so it
// must be the IDispatch pointer of a Recorder or of a class derived from it.
Object* object_of(IUnknown* p) {
    {
        std::lock_guard<Mutex> g(othersLock);
        auto it = others().find(p);
        if (it != others().end()) return it->second;
    }
    // Every other stand-in object handed to the tests is a recorder.
    return static_cast<Recorder*>(static_cast<IDispatch*>(p));
}

// ---------------------------------------------------------------------------

HRESULT Recorder::GetTypeInfoCount(UINT* n) {
    *n = 0;
    return S_OK;
}
void Object::setDescribed(const IID& iid) {
    std::lock_guard<Mutex> g(lock_);
    hasDescribed_ = true;
    described_ = iid;
}

// Writes *iid even when it returns false, so callers must go by the return value.
bool Object::described(IID* iid) const {
    std::lock_guard<Mutex> g(lock_);
    *iid = described_;
    return hasDescribed_;
}

namespace {
// Type information that describes one interface by its GUID, and no more.
class TypeInfo final : public ITypeInfo {
    // Starts at 1, which is the reference that GetTypeInfo passes to its caller.
    LONG volatile ref_ = 1;
    IID iid_;

public:
    // Counted in liveObjects like the servers, so type information that is not released shows up
    // there as well.
    explicit TypeInfo(const IID& iid) : iid_(iid) { ++liveObjects; }
    ~TypeInfo() { --liveObjects; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&ref_); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG n = InterlockedDecrement(&ref_);
        if (n == 0) delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** attr) override {
        *attr = new TYPEATTR{};
        (*attr)->guid = iid_;
        return S_OK;
    }
    // Pairs with the new in GetTypeAttr; the two must keep using the same allocator.
    void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }
    HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT, FUNCDESC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVarDesc(UINT, VARDESC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNames(MEMBERID, BSTR*, UINT, UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT, HREFTYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT, INT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR*, UINT, MEMBERID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(PVOID, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID, BSTR*, BSTR*, DWORD*, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID, INVOKEKIND, PVOID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, PVOID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMops(MEMBERID, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib**, UINT*) override { return E_NOTIMPL; }
    void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC*) override {}
    void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC*) override {}
};
}  // namespace

HRESULT Recorder::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    IID iid;
    if (!described(&iid)) return E_NOTIMPL;
    *info = new TypeInfo(iid);
    return S_OK;
}
HRESULT Recorder::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

// Logs the call, then plays out the reply: pending Java exception, by-ref strings, exception info,
// result. A fatal reply does not cut this short; the remaining steps still run and r.hr is
// returned.
HRESULT Recorder::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excep, UINT*) {
    Call c;
    c.dispid = id;
    c.flags = flags;
    c.cArgs = params->cArgs;
    c.cNamedArgs = params->cNamedArgs;
    for (UINT i = 0; i < params->cNamedArgs; ++i) c.named.push_back(params->rgdispidNamedArgs[i]);
    // COM passes rgvarg in reverse, and that order is kept: for f(1, 2) args[0] holds 2.
    for (UINT i = 0; i < params->cArgs; ++i) c.args.push_back(arg_of(params->rgvarg[i]));
    c.resultNull = result == nullptr;
    c.argsNull = params->rgvarg == nullptr;
    // Recorded before the by-ref strings are replaced, so the log shows the text as it came in. c
    // is moved from and must not be used afterwards.
    record(std::move(c));
    Reply r = reply();
    raiseFatalIfAsked(r);
    if (r.hasByRefText)
        for (UINT i = 0; i < params->cArgs; ++i) {
            VARIANT& v = params->rgvarg[i];
            if (v.vt == (VT_BYREF | VT_BSTR)) {
                // An in-out BSTR is the callee's to free and replace; the new string then belongs
                // to the caller.
                SysFreeString(*v.pbstrVal);
                *v.pbstrVal = SysAllocStringLen(r.byRefText.data(), static_cast<UINT>(r.byRefText.size()));
            }
        }
    // Filled whatever r.hr is, so a reply can pair exception details with any HRESULT.
    if (r.fillException && excep) {
        excep->scode = r.scode;
        excep->bstrSource = SysAllocStringLen(r.source.data(), static_cast<UINT>(r.source.size()));
        excep->bstrDescription = SysAllocStringLen(r.description.data(), static_cast<UINT>(r.description.size()));
    }
    // VariantCopy clears its destination first, so *result must be initialised by the caller, as
    // invoke_with does.
    if (SUCCEEDED(r.hr) && result && !(r.rogue & kLeaveResult)) VariantCopy(result, &r.result);
    VariantClear(&r.result);
    return r.hr;
}

// ---------------------------------------------------------------------------

namespace {
Arg value_arg(VARTYPE vt, LONGLONG bits) {
    Arg a;
    a.vt = vt;
    a.bits = bits;
    return a;
}
Arg bstr_arg(BSTR b) {
    Arg a;
    a.vt = VT_BSTR;
    a.bits = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b));
    if (b) {
        a.hasText = true;
        a.text.assign(b, SysStringLen(b));
    }
    return a;
}
// Tagged VT_UNKNOWN whatever p points to; the getters use it for their out pointers as well.
Arg pointer_arg(const void* p) { return value_arg(VT_UNKNOWN, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p))); }
}  // namespace

// Keeps the exact bit pattern, so values can be compared without rounding: 1.0 gives
// 0x3FF0000000000000.
LONGLONG double_bits(double d) {
    LONGLONG x;
    std::memcpy(&x, &d, sizeof x);
    return x;
}

// Goes through an unsigned type so that negative floats are not sign-extended: -1.0f gives
// 0xBF800000, that is 3212836864, the same bits arg_of records for a VT_R4.
LONGLONG float_bits(float f) {
    uint32_t x;
    std::memcpy(&x, &f, sizeof x);
    return x;
}

// Common path of the Probe members: log the slot and arguments, raise the Java exception if asked,
// return the reply's HRESULT. The reply's value is dropped here, so the getters fetch the reply
// again.
HRESULT Probe::done(unsigned slot, std::vector<Arg> args) {
    Call c;
    c.slot = slot;
    c.args = std::move(args);
    record(std::move(c));
    Reply r = reply();
    raiseFatalIfAsked(r);
    VariantClear(&r.result);
    return r.hr;
}

// Numbering starts at 3 because the first three slots of a COM vtable, 0 to 2, belong to IUnknown.
HRESULT Probe::takeInt(INT x) { return done(3, {value_arg(VT_I4, x)}); }
HRESULT Probe::takeBool(VARIANT_BOOL b) { return done(4, {value_arg(VT_BOOL, b)}); }
HRESULT Probe::takeDouble(double d) { return done(5, {value_arg(VT_R8, double_bits(d))}); }
HRESULT Probe::takeFloat(float f) { return done(6, {value_arg(VT_R4, float_bits(f))}); }
HRESULT Probe::takeStrings(BSTR a, BSTR b, BSTR c) { return done(7, {bstr_arg(a), bstr_arg(b), bstr_arg(c)}); }
HRESULT Probe::takeVariant(VARIANT v) { return done(8, {arg_of(v)}); }
// Logs the pointer as well as the VARIANT behind it, so v must not be null.
HRESULT Probe::takeVariantPtr(VARIANT* v) { return done(9, {pointer_arg(v), arg_of(*v)}); }
HRESULT Probe::takeIface(IUnknown* p) { return done(10, {pointer_arg(p)}); }
// Arguments are logged in declaration order, unlike the reversed ones in Recorder::Invoke.
HRESULT Probe::takeMixed(INT i, VARIANT_BOOL b, double d, float f, BSTR s, VARIANT v, IUnknown* p) {
    return done(11, {value_arg(VT_I4, i), value_arg(VT_BOOL, b), value_arg(VT_R8, double_bits(d)),
                     value_arg(VT_R4, float_bits(f)), bstr_arg(s), arg_of(v), pointer_arg(p)});
}

// The getters answer from the reply's VARIANT; on failure they leave *out alone.
#define PROBE_GET(slot, body)                       \
    {                                               \
        HRESULT hr = done(slot, {pointer_arg(out)}); \
        Reply r = reply();                          \
        if (FAILED(hr) || (r.rogue & kLeaveResult)) { \
            VariantClear(&r.result);                \
            return hr;                              \
        }                                           \
        body;                                       \
        VariantClear(&r.result);                    \
        return hr;                                  \
    }

// The reply copy is cleared right after the body runs, so getString allocates a string of its own
// and the interface getters take a reference first, skipping AddRef for a null pointer.
// kLeaveResult returns success with *out untouched.
HRESULT Probe::getInt(INT* out) PROBE_GET(12, *out = r.result.lVal)
HRESULT Probe::getBool(VARIANT_BOOL* out) PROBE_GET(13, *out = r.result.boolVal)
HRESULT Probe::getFloat(float* out) PROBE_GET(14, *out = r.result.fltVal)
HRESULT Probe::getDouble(double* out) PROBE_GET(15, *out = r.result.dblVal)
HRESULT Probe::getString(BSTR* out) PROBE_GET(16, *out = SysAllocStringLen(r.result.bstrVal, SysStringLen(r.result.bstrVal)))
HRESULT Probe::getObject(VARIANT* out) PROBE_GET(17, VariantCopy(out, &r.result))
HRESULT Probe::getIface(IUnknown** out) PROBE_GET(18, (*out = r.result.punkVal) && ((*out)->AddRef(), true))
HRESULT Probe::getBest(IUnknown** out) PROBE_GET(19, (*out = r.result.punkVal) && ((*out)->AddRef(), true))
#undef PROBE_GET

HRESULT Probe::echoString(BSTR s, BSTR* out) {
    HRESULT hr = done(20, {bstr_arg(s), pointer_arg(out)});
    // Answers with a copy of the argument rather than the reply's value, and leaves *out alone on
    // failure.
    if (SUCCEEDED(hr)) *out = SysAllocStringLen(s, SysStringLen(s));
    return hr;
}

// The counted string's first unit and count, the uncounted one's first unit
// and whether a NUL follows it.
HRESULT Probe::takeChars(const OLECHAR* counted, INT count, const OLECHAR* uncounted) {
    // Reads uncounted[1], so that buffer needs two readable units: "x" records VARIANT_TRUE, "xy"
    // VARIANT_FALSE. counted[0] is read even when count is 0.
    return done(21, {value_arg(VT_UI2, counted[0]), value_arg(VT_I4, count), value_arg(VT_UI2, uncounted[0]),
                     value_arg(VT_BOOL, uncounted[1] == 0 ? VARIANT_TRUE : VARIANT_FALSE)});
}

// Records the count it was given; writes 'Z' and a count of 1 back, also on
// failure (a rogue one a NUL after the 'Z' as well).
HRESULT Probe::fillBuffer(OLECHAR* buffer, INT* count) {
    // Must come before the writes below, so that the log holds the caller's own first unit and
    // count.
    HRESULT hr = done(22, {value_arg(VT_UI2, buffer[0]), value_arg(VT_I4, *count)});
    buffer[0] = u'Z';
    // The buffer needs room for one unit, or for two when this flag is set.
    if (reply().rogue & kOverrunBuffer) buffer[1] = 0;
    *count = 1;
    return hr;
}

// The probe record: an int at 0, a BSTR at 4. A rogue member fills it as an
// [out] record, writing 7 and a new BSTR over what it was given.
HRESULT Probe::takeRecord(void* record) {
    auto* r = static_cast<unsigned char*>(record);
    INT a;
    BSTR b;
    // Copying bytes at fixed offsets keeps the layout independent of the compiler's padding.
    std::memcpy(&a, r, sizeof a);
    std::memcpy(&b, r + 4, sizeof b);
    HRESULT hr = done(23, {value_arg(VT_I4, a), bstr_arg(b)});
    // Happens even when hr is a failure. The BSTR passed in is overwritten without being freed,
    // and the new one is left to the caller.
    if (reply().rogue & kFillRecord) {
        a = 7;
        b = SysAllocString(OLESTR("filled by the member"));
        std::memcpy(r, &a, sizeof a);
        std::memcpy(r + 4, &b, sizeof b);
    }
    return hr;
}

// ---------------------------------------------------------------------------

HRESULT invoke_with(IDispatch* p, DISPID id, DISPPARAMS& params) {
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO excep = {};
    UINT argErr = 0;
    HRESULT hr = p->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, &excep, &argErr);
    VariantClear(&result);
    return hr;
}

namespace {
// No arguments, or one named VT_I4 argument.
struct PlainParams {
    VARIANT arg;
    DISPID name = 1;
    DISPPARAMS params = {};
    explicit PlainParams(bool named) {
        arg.vt = VT_I4;
        arg.lVal = 1;
        if (named) params = {&arg, &name, 1, 1};
    }
};
}  // namespace

HRESULT invoke_plain(IDispatch* p, DISPID id, bool named) {
    PlainParams a(named);
    return invoke_with(p, id, a.params);
}

EventSource::~EventSource() {
    // Gives back the references that Advise kept for sinks never unadvised.
    for (auto& s : sinks_) s.second->Release();
}

HRESULT EventSource::QueryInterface(REFIID riid, void** ppv) {
    // Answered before the base class is asked, so this path neither counts as a query nor heeds
    // fatalQuery.
    if (ppv && IsEqualGUID(riid, IID_IConnectionPointContainer)) {
        *ppv = static_cast<IConnectionPointContainer*>(this);
        addRef();
        return S_OK;
    }
    return Recorder::QueryInterface(riid, ppv);
}

namespace {
// A connection point of its own for one FindConnectionPoint: the connections
// are the source's.
class FreshPoint final : public IConnectionPoint {
public:
    // Holds a reference on the source, so the source outlives a connection point that a client
    // still keeps.
    explicit FreshPoint(EventSource* source) : source_(source) { source_->AddRef(); }
    ~FreshPoint() { source_->Release(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IConnectionPoint)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&ref_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG n = InterlockedDecrement(&ref_);
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override { return source_->GetConnectionInterface(iid); }
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** c) override {
        return source_->GetConnectionPointContainer(c);
    }
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override { return source_->Advise(sink, cookie); }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override { return source_->Unadvise(cookie); }
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

private:
    EventSource* source_;
    LONG volatile ref_ = 1;
};
}  // namespace

HRESULT EventSource::FindConnectionPoint(REFIID riid, IConnectionPoint** cp) {
    if (!IsEqualGUID(riid, eventIid_)) {
        *cp = nullptr;
        return CONNECT_E_NOCONNECTION;
    }
    // With this flag two lookups give different pointers, yet a cookie from one works on the
    // other, because both forward to the same source.
    if (reply().rogue & kFreshConnectionPoints) {
        *cp = new FreshPoint(this);
        return S_OK;
    }
    *cp = this;
    addRef();
    return S_OK;
}

HRESULT EventSource::GetConnectionInterface(IID* iid) {
    *iid = eventIid_;
    return S_OK;
}

HRESULT EventSource::GetConnectionPointContainer(IConnectionPointContainer** c) {
    *c = this;
    addRef();
    return S_OK;
}

HRESULT EventSource::Advise(IUnknown* sink, DWORD* cookie) {
    void* p = nullptr;
    // Runs before sinksLock_ is taken, so the sink's code is not called under the lock. The
    // reference gained here stays with the list until Unadvise or the destructor releases it.
    HRESULT hr = sink->QueryInterface(eventIid_, &p);
    if (FAILED(hr)) return CONNECT_E_NOCONNECTION;
    const bool reuse = (reply().rogue & kFreshConnectionPoints) != 0;
    std::lock_guard<Mutex> g(sinksLock_);
    *cookie = nextCookie_++;
    if (reuse) {
        // The lowest cookie that no connection holds.
        for (*cookie = 1;; ++*cookie) {
            // With cookies 1 and 3 in use, 1 is found taken and the search stops at 2. Under this
            // flag a released cookie can thus come to mean a different connection.
            bool taken = false;
            for (auto& s : sinks_) taken = taken || s.first == *cookie;
            if (!taken) break;
        }
    }
    sinks_.emplace_back(*cookie, static_cast<IDispatch*>(p));
    return S_OK;
}

HRESULT EventSource::Unadvise(DWORD cookie) {
    IDispatch* gone = nullptr;
    {
        std::lock_guard<Mutex> g(sinksLock_);
        for (auto it = sinks_.begin(); it != sinks_.end(); ++it)
            if (it->first == cookie) {
                gone = it->second;
                sinks_.erase(it);
                break;
            }
    }
    if (!gone) return CONNECT_E_NOCONNECTION;
    // Released outside the lock, since this may destroy the sink and run code that calls back into
    // the source.
    gone->Release();
    return S_OK;
}

void EventSource::raise(DISPID id, bool named) {
    PlainParams a(named);
    raise(id, a.params);
}

// Calls the sinks from a snapshot without holding the lock, so a sink may advise or unadvise while
// handling the event. One removed during the round still gets this event; one added does not.
void EventSource::raise(DISPID id, DISPPARAMS& params) {
    std::vector<IDispatch*> targets;
    {
        std::lock_guard<Mutex> g(sinksLock_);
        for (auto& s : sinks_) {
            // The extra reference keeps a sink alive until its turn, even if it is unadvised
            // meanwhile.
            s.second->AddRef();
            targets.push_back(s.second);
        }
    }
    for (IDispatch* t : targets) {
        // The HRESULT is ignored, so a failing sink does not stop the rest. They all share params,
        // so a by-ref change made by one is seen by the next.
        invoke_with(t, id, params);
        t->Release();
    }
}

int EventSource::sinks() const {
    std::lock_guard<Mutex> g(sinksLock_);
    return static_cast<int>(sinks_.size());
}

// ---------------------------------------------------------------------------

HRESULT Factory::QueryInterface(REFIID riid, void** ppv) {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory)) {
        *ppv = this;
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG Factory::Release() {
    LONG n = InterlockedDecrement(&ref_);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
}

HRESULT Factory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // Checked before anything is built, so a fatal factory creates no object.
    if (fatal_) {
        raise_java_exception("fatal condition raised by the factory");
        return E_FAIL;
    }
    bool probe = false;
    for (const IID& i : iids_) probe = probe || IsEqualGUID(i, IID_IProbe);
    // IProbe among the IIDs wins over events_. The casts fix which base's IUnknown is used; for a
    // Probe it must be the IProbe one, the address it registered for object_of.
    IUnknown* o = probe     ? static_cast<IUnknown*>(static_cast<IProbe*>(new Probe(iids_)))
                  : events_ ? static_cast<IUnknown*>(static_cast<IDispatch*>(new EventSource(eventIid_, iids_)))
                            : static_cast<IUnknown*>(static_cast<IDispatch*>(new Recorder(iids_)));
    HRESULT hr = o->QueryInterface(riid, ppv);
    last_ = o;
    // Drops the factory's own reference; the one taken by a successful query belongs to the
    // caller.
    o->Release();
    return hr;
}

}  // namespace servers
