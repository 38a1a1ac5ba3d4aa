// The benchmark's COM objects, in a library of their own so that neither the
// floor natives nor the bridge can inline or devirtualise a member: the bench
// object that answers every call kind, and the best-match targets that answer
// one interface each. The natives of BenchServer make them.
#include <cstdint>
#include <string>

#include <jni.h>

#include "bench_server.h"

namespace {

void* as_pointer(jint v) { return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(v))); }
jint as_int(const void* p) { return static_cast<jint>(reinterpret_cast<uintptr_t>(p)); }

// IUnknown and IDispatch without type information; Invoke is each object's own.
class Object : public IDispatch {
public:
    virtual ~Object() = default;
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

protected:
    HRESULT answer(void* face, void** ppv) {
        *ppv = face;
        AddRef();
        return S_OK;
    }

private:
    LONG volatile refs_ = 1;
};

// Answers IUnknown, IDispatch and one more interface; has no members.
class Target final : public Object {
public:
    explicit Target(const IID& iid) : iid_(iid) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch) || IsEqualGUID(riid, iid_))
            return answer(static_cast<IDispatch*>(this), ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    const IID iid_;
};

// The members of bench::Member through Invoke, and ISAXLocator's two.
class BenchObject final : public Object, public bench::ILocator {
public:
    // text: the length of the text it answers; target: the object that its
    // enumerator property answers, whose reference it takes (or null).
    BenchObject(jint text, IUnknown* target) : target_(target) {
        for (jint i = 0; i < text; ++i) text_ += static_cast<char16_t>(u'a' + i % 26);
    }
    ~BenchObject() override {
        if (target_) target_->Release();
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return Object::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return Object::Release(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch))
            return answer(static_cast<IDispatch*>(this), ppv);
        if (IsEqualGUID(riid, bench::IID_ISAXLocator)) return answer(static_cast<bench::ILocator*>(this), ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* excep, UINT*) override {
        bool put = (flags & DISPATCH_PROPERTYPUT) != 0;
        switch (id) {
        case bench::kText:
            if (put) {
                taken_ += SysStringLen(params->rgvarg[0].bstrVal);
                return S_OK;
            }
            result->vt = VT_BSTR;
            result->bstrVal = SysAllocStringLen(text_.data(), static_cast<UINT>(text_.size()));
            return S_OK;
        case bench::kNodeValue: taken_ += params->rgvarg[0].vt; return S_OK;
        case bench::kNodeType: return integer(result, 1);
        case bench::kLength: return integer(result, 42);
        case bench::kFirstChild:
            AddRef();
            result->vt = VT_DISPATCH;
            result->pdispVal = this;
            return S_OK;
        case bench::kNewEnum:
            if (target_) target_->AddRef();
            result->vt = VT_UNKNOWN;
            result->punkVal = target_;
            return S_OK;
        case bench::kXml:
            *excep = EXCEPINFO{};
            excep->scode = E_FAIL;
            excep->bstrSource = SysAllocString(u"benchmark server");
            excep->bstrDescription = SysAllocString(u"The member failed as the benchmark asks.");
            return DISP_E_EXCEPTION;
        case bench::kRun: return S_OK;
        case bench::kRun8:
            for (UINT i = 0; i < params->cArgs; ++i) taken_ += params->rgvarg[i].lVal;
            return S_OK;
        default: return DISP_E_MEMBERNOTFOUND;
        }
    }
    HRESULT STDMETHODCALLTYPE getColumnNumber(INT* column) override {
        *column = 7;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE getLineNumber(INT* line) override {
        *line = 42;
        return S_OK;
    }

private:
    static HRESULT integer(VARIANT* result, LONG v) {
        result->vt = VT_I4;
        result->lVal = v;
        return S_OK;
    }
    std::u16string text_;
    IUnknown* target_;
    LONG taken_ = 0;  // what the puts and methods read, so that each reads its arguments
};

}  // namespace

extern "C" {

// A bench object, as its IDispatch pointer with one reference; it takes the
// reference of the target (0 for none).
JNIEXPORT jint JNICALL Java_BenchServer_newObject(JNIEnv*, jclass, jint textLength, jint target) {
    return as_int(static_cast<IDispatch*>(new BenchObject(textLength, static_cast<IUnknown*>(as_pointer(target)))));
}

// A target answering the interface whose IID stands at the address given.
JNIEXPORT jint JNICALL Java_BenchServer_newTarget(JNIEnv*, jclass, jint iidAddress) {
    return as_int(static_cast<IDispatch*>(new Target(*static_cast<const IID*>(as_pointer(iidAddress)))));
}

}  // extern "C"
