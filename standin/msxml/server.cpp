// The stand-in XML library as a COM server: the class factory of its
// DOMDocument40 class, its registration with the Windows stand-in, and the
// natives of comstandin.Msxml.
#include <jni.h>

#include "dom.h"
#include "win32registry.h"

using namespace msxml;

namespace {

// Makes the Document objects that COM clients ask for. The count starts at 1 for whoever calls
// new, so msxml_standin_register has to release that reference once the registry has been given
// the factory.
class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG r = InterlockedDecrement(&refs_);
        if (r == 0) delete this;
        return static_cast<ULONG>(r);
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        // A new Document has no references. The one taken here keeps it alive during
        // QueryInterface; the Release then leaves just the reference the client got, or frees the
        // document when the interface was refused, so failure needs no path of its own.
        Document* d = new Document;
        d->AddRef();
        HRESULT hr = d->QueryInterface(riid, ppv);
        d->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    LONG volatile refs_ = 1;
};

const OLECHAR* const kProgIds[] = {u"Msxml2.DOMDocument.4.0", u"Msxml2.DOMDocument.4"};

}  // namespace

extern "C" {

// Registers the class factory of DOMDocument40 (the registry keeps it) and its ProgIDs.
WIN32API_EXPORT void msxml_standin_register() {
    auto* f = new Factory;
    win32_register_class(&CLSID_DOMDocument40, f);
    f->Release();
    for (const OLECHAR* p : kProgIds) win32_register_progid(p, &CLSID_DOMDocument40);
}

// Passes null where the registration passed the factory and the CLSID. Documents already handed
// out live on by their own counts.
WIN32API_EXPORT void msxml_standin_unregister() {
    win32_register_class(&CLSID_DOMDocument40, nullptr);
    for (const OLECHAR* p : kProgIds) win32_register_progid(p, nullptr);
}

// Counts dispatch objects, so each node of a tree adds one, while the factory, which does not
// derive from Dispatch, adds none.
WIN32API_EXPORT LONG msxml_standin_live_objects() { return static_cast<LONG>(liveObjects.load()); }

JNIEXPORT void JNICALL Java_comstandin_Msxml_register(JNIEnv*, jclass) { msxml_standin_register(); }
JNIEXPORT void JNICALL Java_comstandin_Msxml_unregister(JNIEnv*, jclass) { msxml_standin_unregister(); }
JNIEXPORT jint JNICALL Java_comstandin_Msxml_liveObjects(JNIEnv*, jclass) { return msxml_standin_live_objects(); }

}  // extern "C"
