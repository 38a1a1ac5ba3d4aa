// The Linux stand-in of kernel32, ole32 and oleaut32 as far as the bridge uses
// them: interlocked counts, BSTRs, VARIANT clearing and copying, ProgID
// lookup, object creation and the loader's library-entry notifications. The
// coercion of VARIANTs is in coercion.cpp.
#include "win32registry.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

extern "C" {
const IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IConnectionPoint = {0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const IID IID_IConnectionPointContainer = {0xB196B284, 0xBAB4, 0x101A,
                                           {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
}

namespace {

// Atomic because strings are allocated and freed on several threads without a common lock. Failed
// allocations are not counted.
std::atomic<LONG> g_liveBstrs{0};
// Guards the two counters below, which have to change together.
std::mutex g_failLock;
LONG g_bstrsBeforeFailing = 0;
// Atomic so that failing_bstr can test it without taking the lock.
std::atomic<LONG> g_failingBstrs{0};

// Whether this allocation is one that a test asked to fail.
bool failing_bstr() {
    if (g_failingBstrs.load(std::memory_order_relaxed) == 0) return false;
    std::lock_guard<std::mutex> g(g_failLock);
    // Checked again under the lock, since another thread may have used up the last failure
    // meanwhile.
    if (g_failingBstrs == 0) return false;
    // With after 2 and n 1, the first two calls count this down to 0 and succeed, the third uses
    // the one failure, and the fourth succeeds again.
    if (g_bstrsBeforeFailing > 0) {
        --g_bstrsBeforeFailing;
        return false;
    }
    --g_failingBstrs;
    return true;
}
thread_local LONG t_comInits = 0;

// Orders by raw bytes, not by numeric value; the maps need only a consistent order, and a GUID has
// no padding to disturb it.
struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

// The lock guards every container here. The pointers in classes and active each own one COM
// reference.
struct Registry {
    std::mutex lock;
    std::map<std::u16string, CLSID> progIds;
    std::map<CLSID, IClassFactory*, GuidLess> classes;
    std::map<CLSID, IUnknown*, GuidLess> active;
    std::vector<std::pair<DllEntryProc, HINSTANCE>> entries;
    // Only ever appended to; clearing the ProgIDs leaves it as it is.
    std::vector<std::u16string> lookups;
};

// Built on first use, so a library's constructor that registers its entry finds it ready whatever
// the load order.
Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: libraries may call in during exit
    return *r;
}

// Replaces the reference held under key; the old one is released outside the lock.
template <class Map, class T>
void replace_entry(Map& map, const CLSID& key, T* value) {
    T* old = nullptr;
    {
        std::lock_guard<std::mutex> g(registry().lock);
        auto it = map.find(key);
        if (it != map.end()) {
            old = it->second;
            map.erase(it);
        }
        if (value) {
            // The new reference is taken before the old one is released, so registering the same
            // object again cannot drop its count to zero.
            value->AddRef();
            map[key] = value;
        }
    }
    // Release may run a destructor that calls back into the registry, and the lock is not
    // recursive.
    if (old) old->Release();
}

}  // namespace

extern "C" {

// Both functions return the new value, so exactly one of several releasing threads sees 0.
LONG WINAPI InterlockedIncrement(LONG volatile* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
LONG WINAPI InterlockedDecrement(LONG volatile* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }

// Lays out a 4-byte length in bytes, the characters and a terminator, and returns the address of
// the characters. For len 3 the block has 4 + 8 bytes, and the prefix holds 6.
BSTR WINAPI SysAllocStringLen(const OLECHAR* s, UINT len) {
    // Keeps the byte length within the 32-bit prefix. A refused length does not use up a requested
    // failure.
    if (len > 0x3FFFFFF0u) return nullptr;
    if (failing_bstr()) return nullptr;
    auto* block = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) + (len + 1) * sizeof(OLECHAR)));
    if (!block) return nullptr;
    block[0] = len * sizeof(OLECHAR);
    BSTR b = reinterpret_cast<BSTR>(block + 1);
    if (s) std::memcpy(b, s, len * sizeof(OLECHAR));
    else std::memset(b, 0, len * sizeof(OLECHAR));
    // The terminator is not part of the stored length, so zeros inside the text are kept.
    b[len] = 0;
    ++g_liveBstrs;
    return b;
}

// Stops at the first zero character. Null gives null, not an empty string.
BSTR WINAPI SysAllocString(const OLECHAR* s) {
    if (!s) return nullptr;
    UINT n = 0;
    while (s[n]) ++n;
    return SysAllocStringLen(s, n);
}

UINT WINAPI SysStringLen(BSTR s) {
    return s ? reinterpret_cast<uint32_t*>(s)[-1] / sizeof(OLECHAR) : 0;
}

// Steps back over the length prefix, so s must be the very pointer that SysAllocStringLen
// returned.
void WINAPI SysFreeString(BSTR s) {
    if (!s) return;
    --g_liveBstrs;
    std::free(reinterpret_cast<uint32_t*>(s) - 1);
}

// Releases nothing, so it suits raw memory; a VARIANT that owns a value needs VariantClear.
void WINAPI VariantInit(VARIANTARG* v) {
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
}

HRESULT WINAPI VariantClear(VARIANTARG* v) {
    if (v->vt & (VT_BYREF | VT_ARRAY)) {
        // By-reference values belong to someone else; arrays are not supported here.
    } else {
        switch (v->vt) {
        case VT_BSTR: SysFreeString(v->bstrVal); break;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            if (v->punkVal) v->punkVal->Release();
            break;
        default: break;
        }
    }
    // Only the type is reset; the old bits stay in the union and must not be read any more.
    v->vt = VT_EMPTY;
    return S_OK;
}

HRESULT WINAPI VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
    // Without this, clearing dest would destroy the source before it is read.
    if (dest == src) return S_OK;
    // Dest must therefore be initialized already. If the string copy fails below, it is left
    // VT_EMPTY.
    VariantClear(dest);
    VARIANT copy = *src;
    if (!(src->vt & (VT_BYREF | VT_ARRAY))) {
        switch (src->vt) {
        case VT_BSTR:
            // Copies by length, so embedded zeros survive. A null BSTR becomes an empty one, which
            // leaves null to mean a failed allocation.
            copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
            if (!copy.bstrVal) return E_OUTOFMEMORY;
            break;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            if (src->punkVal) src->punkVal->AddRef();
            break;
        default: break;
        }
    }
    *dest = copy;
    return S_OK;
}

// Nested calls return S_FALSE but count too, so each needs its own CoUninitialize.
HRESULT WINAPI CoInitializeEx(LPVOID, DWORD) { return t_comInits++ == 0 ? S_OK : S_FALSE; }
void WINAPI CoUninitialize() {
    if (t_comInits > 0) --t_comInits;
}

HRESULT WINAPI CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    if (!progId || !clsid) return E_INVALIDARG;
    std::lock_guard<std::mutex> g(registry().lock);
    // Recorded before the search, so names that are not registered appear in the list as well.
    registry().lookups.emplace_back(progId);
    auto it = registry().progIds.find(progId);
    if (it == registry().progIds.end()) return CO_E_CLASSSTRING;
    *clsid = it->second;
    return S_OK;
}

HRESULT WINAPI CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    {
        std::lock_guard<std::mutex> g(registry().lock);
        auto it = registry().classes.find(clsid);
        if (it != registry().classes.end()) {
            factory = it->second;
            // The extra reference keeps the factory alive after the lock is given up, even if it
            // is unregistered meanwhile. CreateInstance then runs unlocked and may use the
            // registry.
            factory->AddRef();
        }
    }
    if (!factory) return REGDB_E_CLASSNOTREG;
    HRESULT hr = factory->CreateInstance(outer, riid, ppv);
    factory->Release();
    return hr;
}

HRESULT WINAPI GetActiveObject(REFCLSID clsid, PVOID, IUnknown** ppunk) {
    if (!ppunk) return E_POINTER;
    std::lock_guard<std::mutex> g(registry().lock);
    auto it = registry().active.find(clsid);
    if (it == registry().active.end()) {
        *ppunk = nullptr;
        return MK_E_UNAVAILABLE;
    }
    *ppunk = it->second;
    // Taken under the lock, before a replacement could release the registry's own reference.
    it->second->AddRef();
    return S_OK;
}

// Names are compared exactly, including case; progId must not be null.
void win32_register_progid(LPCOLESTR progId, const CLSID* clsid) {
    std::lock_guard<std::mutex> g(registry().lock);
    if (clsid) registry().progIds[progId] = *clsid;
    else registry().progIds.erase(progId);
}

void win32_clear_progids() {
    std::lock_guard<std::mutex> g(registry().lock);
    registry().progIds.clear();
}

void win32_register_class(const CLSID* clsid, IClassFactory* factory) {
    replace_entry(registry().classes, *clsid, factory);
}

void win32_register_active(const CLSID* clsid, IUnknown* object) {
    replace_entry(registry().active, *clsid, object);
}

void win32_register_dll_entry(DllEntryProc entry, HINSTANCE module) {
    {
        std::lock_guard<std::mutex> g(registry().lock);
        registry().entries.emplace_back(entry, module);
    }
    // Called outside the lock because the entry may use the registry. The library already counts
    // as loaded by then.
    entry(module, DLL_PROCESS_ATTACH, nullptr);
}

void win32_unregister_dll_entry(HINSTANCE module) {
    DllEntryProc entry = nullptr;
    {
        std::lock_guard<std::mutex> g(registry().lock);
        auto& entries = registry().entries;
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->second == module) {
                entry = it->first;
                // Removed before the detach call, so a thread attach delivered from here on no
                // longer finds it. An unknown module is ignored.
                entries.erase(it);
                break;
            }
    }
    if (entry) entry(module, DLL_PROCESS_DETACH, nullptr);
}

void win32_deliver_thread_attach() {
    std::vector<std::pair<DllEntryProc, HINSTANCE>> entries;
    {
        std::lock_guard<std::mutex> g(registry().lock);
        // Works on a copy, so an entry may register or unregister libraries while the
        // notifications go out.
        entries = registry().entries;
    }
    for (auto& e : entries) e.first(e.second, DLL_THREAD_ATTACH, nullptr);
}

int win32_loaded_libraries() {
    std::lock_guard<std::mutex> g(registry().lock);
    return static_cast<int>(registry().entries.size());
}

int win32_lookup_count() {
    std::lock_guard<std::mutex> g(registry().lock);
    return static_cast<int>(registry().lookups.size());
}

// Points into the stored string, so copy the name before another lookup can move it. An index out
// of range, negative ones included, throws std::out_of_range.
const OLECHAR* win32_lookup_name(int i) {
    std::lock_guard<std::mutex> g(registry().lock);
    return registry().lookups.at(static_cast<size_t>(i)).c_str();
}

LONG win32_live_bstrs() { return g_liveBstrs.load(); }
// Replaces an earlier request; n of 0 cancels it, and after of 0 starts with the next allocation.
void win32_fail_bstr_allocations(LONG after, LONG n) {
    std::lock_guard<std::mutex> g(g_failLock);
    g_bstrsBeforeFailing = after;
    g_failingBstrs = n;
}
LONG win32_thread_com_inits() { return t_comInits; }

}  // extern "C"
