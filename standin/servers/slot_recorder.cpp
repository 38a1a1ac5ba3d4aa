// A stand-in object for any early-bound interface: the test names, per vtable
// slot, how many 32-bit stack words the member takes, and every call records
// its slot and the raw words it received. Results are written through the
// last word (the [out, retval] pointer) in the form the test asks for; a
// test's hook may look behind the words during the call.
#include <cstring>
#include <utility>

#include "servers.h"

namespace servers {

namespace {

constexpr unsigned kMaxSlot = 130;
constexpr unsigned kMaxWords = 24;

struct SlotObject;

struct SlotObject {
    void** vtable;
    class SlotState* state;
    void* table[kMaxSlot + 1];
};

// The state behind a slot object: counts, history, reply. It frees the
// object when the last reference goes.
class SlotState final : public Object {
public:
    SlotState(std::vector<IID> iids, SlotObject* owner) : Object(std::move(iids)), owner_(owner) {
        register_object(owner, this);
    }
    ~SlotState() override {
        unregister_object(owner_);
        delete owner_;
    }
    void recordCall(Call c) { record(std::move(c)); }
    void raiseFatal(const Reply& r) { raiseFatalIfAsked(r); }
    char outKind = 0;  // how the result goes through the last word; 0: not at all
    SlotHook hook = nullptr;
    void* hookContext = nullptr;

private:
    SlotObject* owner_;
};

HRESULT STDMETHODCALLTYPE slot_query(SlotObject* self, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || self->state->answers(riid)) {
        *ppv = self;
        self->state->addRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE slot_addref(SlotObject* self) { return self->state->addRef(); }

ULONG STDMETHODCALLTYPE slot_release(SlotObject* self) { return self->state->release(); }

void write_out(const Reply& r, char kind, void* out) {
    switch (kind) {
    case 'I': *static_cast<INT*>(out) = r.result.lVal; break;
    case 'Z': *static_cast<VARIANT_BOOL*>(out) = r.result.boolVal; break;
    case 'F': *static_cast<float*>(out) = r.result.fltVal; break;
    case 'D': *static_cast<double*>(out) = r.result.dblVal; break;
    case 'L': *static_cast<BSTR*>(out) = SysAllocStringLen(r.result.bstrVal, SysStringLen(r.result.bstrVal)); break;
    case 'V': copy_variant(static_cast<VARIANT*>(out), &r.result); break;
    case 'P':
        *static_cast<IUnknown**>(out) = r.result.punkVal;
        if (r.result.punkVal) r.result.punkVal->AddRef();
        break;
    default: break;
    }
}

HRESULT record_call(SlotObject* self, unsigned slot, const uint32_t* words, unsigned n) {
    Call c;
    c.slot = slot;
    for (unsigned i = 0; i < n; ++i) {
        Arg a;
        a.vt = VT_UI4;
        a.bits = words[i];
        c.args.push_back(a);
    }
    self->state->recordCall(std::move(c));
    if (self->state->hook) self->state->hook(self->state->hookContext, slot, words, n);
    Reply r = self->state->reply();
    self->state->raiseFatal(r);
    if (SUCCEEDED(r.hr) && self->state->outKind && n > 0)
        write_out(r, self->state->outKind, reinterpret_cast<void*>(static_cast<uintptr_t>(words[n - 1])));
    VariantClear(&r.result);
    return r.hr;
}

template <std::size_t>
using Word = uint32_t;

template <unsigned Slot, class Seq>
struct SlotFunction;

// A member of Slot that takes sizeof...(I) stack words and pops them.
template <unsigned Slot, std::size_t... I>
struct SlotFunction<Slot, std::index_sequence<I...>> {
    static HRESULT STDMETHODCALLTYPE call(SlotObject* self, Word<I>... w) {
        const uint32_t words[] = {0, w...};
        return record_call(self, Slot, words + 1, sizeof...(I));
    }
};

template <unsigned Slot, std::size_t... W>
void* const* words_row(std::index_sequence<W...>) {
    static void* const row[] = {reinterpret_cast<void*>(&SlotFunction<Slot, std::make_index_sequence<W>>::call)...};
    return row;
}

// functions[slot][words]
template <std::size_t... S>
const void* const* const* function_table(std::index_sequence<S...>) {
    static const void* const* const table[] = {
        reinterpret_cast<const void* const*>(words_row<S>(std::make_index_sequence<kMaxWords + 1>{}))...};
    return table;
}

const void* const* const* functions() {
    static const void* const* const* t = function_table(std::make_index_sequence<kMaxSlot + 1>{});
    return t;
}

}  // namespace

// Slots with a negative word count are not filled (the object's interface
// lacks them); slots 0 to 2 are always IUnknown's.
IUnknown* new_slot_recorder(std::vector<IID> iids, const std::vector<int>& words) {
    auto* o = new SlotObject;
    o->state = new SlotState(std::move(iids), o);
    o->vtable = o->table;
    std::memset(o->table, 0, sizeof o->table);
    o->table[0] = reinterpret_cast<void*>(&slot_query);
    o->table[1] = reinterpret_cast<void*>(&slot_addref);
    o->table[2] = reinterpret_cast<void*>(&slot_release);
    for (unsigned s = 3; s < words.size() && s <= kMaxSlot; ++s)
        if (words[s] >= 0 && words[s] <= static_cast<int>(kMaxWords))
            o->table[s] = const_cast<void*>(functions()[s][words[s]]);
    return reinterpret_cast<IUnknown*>(o);
}

void set_slot_out(IUnknown* p, char kind) { reinterpret_cast<SlotObject*>(p)->state->outKind = kind; }

void set_slot_hook(IUnknown* p, SlotHook hook, void* context) {
    SlotState* state = reinterpret_cast<SlotObject*>(p)->state;
    state->hook = hook;
    state->hookContext = context;
}

}  // namespace servers
