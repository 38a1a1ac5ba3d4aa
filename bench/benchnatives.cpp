// Natives of the benchmark: a lean stand-in object answering both call styles,
// the plain JNI baselines, and C++ loops of direct Invoke and vtable calls.
#include <chrono>
#include <cstdint>

#include <jni.h>

#include "servers.h"

namespace {

// The probe interface's IID (the probe library's IProbe).
const IID IID_Probe = {0x5EC0A0B1, 0x1D2E, 0x4F30, {0x9A, 0x41, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x01}};

// Answers DISPID 9 with VT_I4 42, DISPID 2 with a BSTR (get) or takes one
// (put); slot 12 of the probe interface with 42. Nothing is recorded.
class BenchObject final : public IDispatch, public servers::IProbe {
    // The count starts at 1 for the reference that the creator holds; newBenchObject passes that
    // one on to Java.
    LONG volatile ref_ = 1;

public:
    // Each IID but the probe's, IUnknown's included, gets the IDispatch face, so the call always
    // succeeds. The two faces are different base subobjects, hence the casts before the pointer is
    // stored.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualGUID(riid, IID_Probe)) *ppv = static_cast<servers::IProbe*>(this);
        else *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&ref_); }
    // Only the local n is read after the decrement, since the object may be gone by then. The
    // delete names the final class itself, so it needs no virtual destructor.
    ULONG STDMETHODCALLTYPE Release() override {
        LONG n = InterlockedDecrement(&ref_);
        if (n == 0) delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Calls other than DISPID 9 and a get of DISPID 2 return S_OK and leave result as the caller
    // initialised it. DISPID 9 answers whatever the flags are.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                     UINT*) override {
        if (id == 9) {
            result->vt = VT_I4;
            result->lVal = 42;
        } else if (id == 2 && (flags & DISPATCH_PROPERTYGET)) {
            result->vt = VT_BSTR;
            // Each get allocates a new BSTR, which the caller must free.
            result->bstrVal = SysAllocString(u"value");
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE takeInt(INT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE takeBool(VARIANT_BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE takeDouble(double) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE takeFloat(float) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE takeStrings(BSTR, BSTR, BSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE takeVariant(VARIANT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE takeVariantPtr(VARIANT*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE takeIface(IUnknown*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE takeMixed(INT, VARIANT_BOOL, double, float, BSTR, VARIANT, IUnknown*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE getInt(INT* out) override {
        *out = 42;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE getBool(VARIANT_BOOL*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE getFloat(float*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE getDouble(double*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE getString(BSTR*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE getObject(VARIANT*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE getIface(IUnknown**) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE getBest(IUnknown**) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE echoString(BSTR, BSTR*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE takeChars(const OLECHAR*, INT, const OLECHAR*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE fillBuffer(OLECHAR*, INT*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE takeRecord(void*) override { return S_OK; }
};

// Going through uint32_t keeps a high address from being sign-extended where pointers are wider:
// the jint -2147479552 becomes 0x80001000.
void* ptr(jint v) { return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(v))); }
// Set by newBenchObject, which must therefore run before plainGetInt.
jfieldID g_comId;

// The mean includes the loop's own overhead, and n must be positive: 5 ms over 1,000,000 calls
// gives 5.0. Taking the callable as a template parameter lets its body be inlined into the loop.
template <class F>
jdouble ns_per_call(jint n, F f) {
    auto t0 = std::chrono::steady_clock::now();
    for (jint i = 0; i < n; ++i) f();
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / n;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_Bench_newBenchObject(JNIEnv* env, jclass) {
    jclass c = env->FindClass("dovedo/JComObject");
    g_comId = env->GetFieldID(c, "comId", "I");
    // The cast to IDispatch fixes which face the integer stands for, and both raw loops rely on
    // it. The address must fit in 32 bits.
    return static_cast<jint>(reinterpret_cast<uintptr_t>(static_cast<IDispatch*>(new BenchObject)));
}

// The plain JNI baseline: read an int field of the object and return it.
JNIEXPORT jint JNICALL Java_Bench_plainGetInt(JNIEnv* env, jclass, jobject o) { return env->GetIntField(o, g_comId); }

// The plain JNI baseline of a string argument: the same copy into a BSTR.
JNIEXPORT void JNICALL Java_Bench_plainString(JNIEnv* env, jclass, jstring s) {
    jsize n = env->GetStringLength(s);
    // Allocates n uninitialised UTF-16 units plus a terminator, so the characters are copied once,
    // straight from the Java string.
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n));
    env->GetStringRegion(s, 0, n, reinterpret_cast<jchar*>(b));
    SysFreeString(b);
}

JNIEXPORT jdouble JNICALL Java_Bench_rawInvokeNs(JNIEnv*, jclass, jint o, jint n) {
    auto* p = static_cast<IDispatch*>(ptr(o));
    return ns_per_call(n, [p] {
        // The call's structures are set up anew in each round, so their cost is part of the
        // figure. The VT_I4 result owns nothing and needs no clearing.
        DISPPARAMS params = {};
        EXCEPINFO excep = {};
        VARIANT result;
        VariantInit(&result);
        UINT argErr;
        p->Invoke(9, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &params, &result, &excep, &argErr);
        // The empty asm counts as a use of the value and of memory, so the compiler cannot drop
        // the result as unused.
        asm volatile("" : : "r"(result.lVal) : "memory");
    });
}

JNIEXPORT jdouble JNICALL Java_Bench_rawVtableNs(JNIEnv*, jclass, jint o, jint n) {
    // The integer is an IDispatch address, so the cast goes down to BenchObject and then across to
    // IProbe, which adjusts the pointer; reading it directly as IProbe would use the wrong vtable.
    // Only an object from newBenchObject fits here.
    auto* p = static_cast<servers::IProbe*>(static_cast<BenchObject*>(static_cast<IDispatch*>(ptr(o))));
    return ns_per_call(n, [p] {
        INT v;
        p->getInt(&v);
        asm volatile("" : : "r"(v) : "memory");
    });
}

}  // extern "C"
