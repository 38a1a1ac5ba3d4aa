// Parameter and result kinds of the member wrappers. One traits type per
// kind keeps together what the kind is in Java, how it becomes a VARIANT
// element (dispatch frame) or a thunk argument (vtable frame), and what is
// freed after the call, so that each frame is one template.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runtime.h"
#include "tables.h"

namespace bridge {

inline bool is_fatal(JNIEnv* env) { return (dovedoCheckFatalError(env) & 0xFF) != 0; }

// The pointer that the proxy's comId holds, in *p; false, with the runtime's
// error pending, when the runtime cannot name the field.
inline bool com_pointer(JNIEnv* env, jobject proxy, void** p) {
    jfieldID comId = dovedoGetComId();
    if (!comId) return false;
    *p = reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(env->GetIntField(proxy, comId))));
    return true;
}

inline void throw_npe(JNIEnv* env, const char* text) {
    env->ThrowNew(dovedoFindClass(env, "java/lang/NullPointerException"), text);
}

// Raises NullPointerException "Uninitialized JComObject"; false. Kept out of
// the frames, which call it only for a proxy that holds no pointer.
[[gnu::cold, gnu::noinline]] inline bool uninitialized(JNIEnv* env) {
    throw_npe(env, "Uninitialized JComObject");
    return false;
}

// The pointer of the proxy that a member wrapper is called on; false with
// NullPointerException "Uninitialized JComObject" pending when it holds none,
// or with the runtime's error.
template <class T>
inline bool self_pointer(JNIEnv* env, jobject self, T** p) {
    void* held;
    if (!com_pointer(env, self, &held)) return false;
    *p = static_cast<T*>(held);
    return held || uninitialized(env);
}

// "Argument k is null", k the 1-based position among all Java parameters.
inline void throw_null_argument(JNIEnv* env, unsigned position) {
    char text[32];
    std::snprintf(text, sizeof text, "Argument %u is null", position);
    throw_npe(env, text);
}

// Vtable wrappers find the class of "Null Argument" through JNI itself.
inline void throw_vtable_null_argument(JNIEnv* env) {
    env->ThrowNew(env->FindClass("java/lang/NullPointerException"), "Null Argument");
}

inline VARIANT_BOOL to_variant_bool(jboolean b) { return (b & 0xFF) ? VARIANT_TRUE : VARIANT_FALSE; }

// ---------------------------------------------------------------------------
// Parameter kinds.
//
// Dispatch frame: `put` writes vt and value into the parameter's element
// (and its `scratch`, storage that lives for the call) and returns false,
// with an exception pending, when its check or its conversion fails; after a
// call that did not fail `store_back` writes an in-out value back to Java;
// `clear` frees what `put` made.
// Vtable frame: `held` is the converted value kept in the wrapper's frame,
// `hold` makes it (false: a check or the conversion failed, exception
// pending), `pass` gives the thunk argument, after a call that did not fail
// `write_back` hands what the member wrote to Java, and `release` frees it
// and copies pinned arrays back.
// `position` is the 1-based place of the parameter among the Java parameters.

// What most kinds do not need.
struct NoScratch {};
struct Plain {
    using scratch = NoScratch;
    template <class J>
    static void store_back(JNIEnv*, VARIANT&, scratch&, J) {}
    static void clear(VARIANT&, scratch&) {}
    template <class H, class J>
    static void write_back(JNIEnv*, H&, J) {}
    template <class H, class J>
    static void release(JNIEnv*, H&, J) {}
};

// Kinds whose element owns what it holds (a BSTR, a VARIANT copy).
struct Owning : Plain {
    static void clear(VARIANT& v, scratch&) { VariantClear(&v); }
};

// A value that travels as it is (widened to `Held` for the thunk).
template <class J, class Held = J>
struct ByValue : Plain {
    using jtype = J;
    using held = Held;
    static bool hold(JNIEnv*, held& h, J x, unsigned) {
        h = x;
        return true;
    }
    static Held pass(held& h) { return h; }
};

template <VARTYPE VT>
struct IntOf : ByValue<jint, int32_t> {
    static bool put(JNIEnv*, VARIANT& v, scratch&, jint x, unsigned) {
        v.vt = VT;
        v.lVal = x;
        return true;
    }
};
using Int = IntOf<VT_I4>;
using IntInt = IntOf<VT_INT>;
using IntUI4 = IntOf<VT_UI4>;

// The VARIANT_BOOL travels widened to 32 bits.
struct Bool : ByValue<jboolean, int32_t> {
    static bool put(JNIEnv*, VARIANT& v, scratch&, jboolean x, unsigned) {
        v.vt = VT_BOOL;
        v.boolVal = to_variant_bool(x);
        return true;
    }
    static bool hold(JNIEnv*, held& h, jboolean x, unsigned) {
        h = to_variant_bool(x);
        return true;
    }
};

struct Double : ByValue<jdouble> {
    static bool put(JNIEnv*, VARIANT& v, scratch&, jdouble x, unsigned) {
        v.vt = VT_R8;
        v.dblVal = x;
        return true;
    }
};

// A float travels to the thunk widened to a double.
struct Float : ByValue<jfloat, double> {
    static bool put(JNIEnv*, VARIANT& v, scratch&, jfloat x, unsigned) {
        v.vt = VT_R4;
        v.fltVal = x;
        return true;
    }
};

// The BSTR of a String. A null String is not checked: the runtime makes a
// null BSTR of it. A null BSTR of any other String is COM's empty string,
// unless an exception is pending: then it is an allocation that failed, and
// the call does not go ahead with an empty string in its place.
inline bool to_bstr(JNIEnv* env, BSTR& b, jstring s) {
    b = dovedoJstringToBstr(env, s);
    return b || !s || !env->ExceptionCheck();
}

struct String : Owning {
    using jtype = jstring;
    static bool put(JNIEnv* env, VARIANT& v, scratch&, jstring s, unsigned) {
        v.vt = VT_BSTR;
        return to_bstr(env, v.bstrVal, s);
    }
    using held = BSTR;
    static bool hold(JNIEnv* env, held& h, jstring s, unsigned) { return to_bstr(env, h, s); }
    static BSTR pass(held& h) { return h; }
    static void release(JNIEnv*, held& h, jstring) { SysFreeString(h); }
};

// An interface class or dovedo.JComObject: the argument proxy's pointer is
// lent, without a reference of its own.
struct Iface : Plain {
    using jtype = jobject;
    static bool put(JNIEnv* env, VARIANT& v, scratch&, jobject o, unsigned position) {
        if (!o) {
            throw_null_argument(env, position);
            return false;
        }
        void* p;
        if (!com_pointer(env, o, &p)) return false;
        v.vt = VT_DISPATCH;
        v.pdispVal = static_cast<IDispatch*>(p);
        return true;
    }
    using held = void*;
    static bool hold(JNIEnv* env, held& h, jobject o, unsigned) {
        if (!o) {
            throw_vtable_null_argument(env);
            return false;
        }
        return com_pointer(env, o, &h);
    }
    static void* pass(held& h) { return h; }
};

// dovedo.JComVariant: a copy of its VARIANT. The dispatch frame refuses a
// null variant; the vtable frame hands it to the runtime, which answers an
// empty VARIANT. `ByValue` says whether the early-bound member takes the
// VARIANT itself or its address. A copy that fails (no memory for its
// string, a type the copy does not know) raises its HRESULT instead of
// sending an empty VARIANT in its place; a runtime that cannot read the
// variant leaves its error instead.
inline bool copy_variant(JNIEnv* env, VARIANT& v, jobject o) {
    VARIANT* held = dovedoGetJComVariant(env, o);
    HRESULT hr = held ? VariantCopy(&v, held) : E_UNEXPECTED;
    if (SUCCEEDED(hr)) return true;
    v.vt = VT_EMPTY;
    if (held) dovedoThrowComExceptionObject(env, hr, nullptr);
    return false;
}

template <bool ByValue>
struct VariantOf : Owning {
    using jtype = jobject;
    static bool put(JNIEnv* env, VARIANT& v, scratch&, jobject o, unsigned position) {
        if (!o) {
            throw_null_argument(env, position);
            return false;
        }
        v.vt = VT_VARIANT;
        return copy_variant(env, v, o);
    }
    using held = VARIANT;
    static bool hold(JNIEnv* env, held& h, jobject o, unsigned) {
        h.vt = VT_EMPTY;
        return copy_variant(env, h, o);
    }
    static auto pass(held& h) {
        if constexpr (ByValue) return h;
        else return &h;
    }
    static void release(JNIEnv*, held& h, jobject) { VariantClear(&h); }
};
using Variant = VariantOf<false>;
using VariantByValue = VariantOf<true>;

// An enumeration class: its int value as VT_I4; not checked.
struct Enum : Plain {
    using jtype = jobject;
    static bool put(JNIEnv* env, VARIANT& v, scratch&, jobject o, unsigned) {
        v.vt = VT_I4;
        v.lVal = dovedoEnumeratedObjectToInt(env, o);
        return true;
    }
};

// The check of every out-parameter array: not null, and of length 1.
inline bool check_out_array(JNIEnv* env, jarray a) {
    if (!a) {
        env->ThrowNew(dovedoFindClass(env, "java/lang/NullPointerException"),
                      "Array of length 1 must be passed to retrieve out parameters, found null.");
        return false;
    }
    if (env->GetArrayLength(a) != 1) {
        env->ThrowNew(dovedoFindClass(env, "dovedo/JComException"), "Array of length 1 must be passed for OUT parameters");
        return false;
    }
    return true;
}

// An in-out String[]: element 0 goes by reference as a BSTR that the wrapper
// owns; after a call that did not fail, whatever BSTR the member left there
// comes back as element 0.
struct StringArray : Plain {
    using jtype = jobjectArray;
    struct scratch {
        BSTR local;
    };
    static bool put(JNIEnv* env, VARIANT& v, scratch& s, jobjectArray a, unsigned) {
        if (!check_out_array(env, a)) return false;
        v.vt = VT_BYREF | VT_BSTR;
        auto element = static_cast<jstring>(env->GetObjectArrayElement(a, 0));
        bool made = to_bstr(env, s.local, element);
        env->DeleteLocalRef(element);
        v.pbstrVal = &s.local;
        return made;
    }
    static void store_back(JNIEnv* env, VARIANT& v, scratch&, jobjectArray a) {
        jstring value = dovedoBstrToJstr(env, *v.pbstrVal);
        env->SetObjectArrayElement(a, 0, value);
        env->DeleteLocalRef(value);
        VariantClear(&v);
    }
    static void clear(VARIANT&, scratch& s) { SysFreeString(s.local); }
};

// A character argument: a Java short standing for a COM string. The member
// gets the address of a copy of the value followed by a NUL, so a string read
// up to its terminator ends there.
struct Char : Plain {
    using jtype = jshort;
    using held = OLECHAR[2];
    static bool hold(JNIEnv*, held& h, jshort c, unsigned) {
        h[0] = static_cast<OLECHAR>(c);
        h[1] = 0;
        return true;
    }
    static OLECHAR* pass(held& h) { return h; }
};

// A count of one UTF-16 unit's storage: outside 0..1 it would let the member
// read or write past it. `what` names the storage in the refusal.
inline bool check_unit_count(JNIEnv* env, jint count, unsigned position, const char* what) {
    if (count >= 0 && count <= 1) return true;
    char text[96];
    std::snprintf(text, sizeof text, "Argument %u: %s holds one UTF-16 unit, count %d", position, what,
                  static_cast<int>(count));
    env->ThrowNew(env->FindClass("java/lang/IllegalArgumentException"), text);
    return false;
}

// The count of the character argument before it.
struct CharCount : ByValue<jint, int32_t> {
    static bool hold(JNIEnv* env, held& h, jint x, unsigned position) {
        h = x;
        return check_unit_count(env, x, position, "a character argument");
    }
};

// The short[] of an out buffer pair: pinned for the call, but the member
// writes into a buffer of the wrapper's own with room for the one unit and a
// terminator, so that a member that ends what it writes with a NUL stays
// inside it. The unit goes back into element 0 whatever the call's result.
struct ShortArray : Plain {
    using jtype = jshortArray;
    struct held {
        jshort* pinned;
        OLECHAR units[2];
    };
    static bool hold(JNIEnv* env, held& h, jshortArray a, unsigned) {
        if (!check_out_array(env, a)) return false;
        h.pinned = env->GetShortArrayElements(a, nullptr);
        if (!h.pinned) return false;
        h.units[0] = static_cast<OLECHAR>(h.pinned[0]);
        h.units[1] = 0;
        return true;
    }
    static OLECHAR* pass(held& h) { return h.units; }
    static void release(JNIEnv* env, held& h, jshortArray a) {
        h.pinned[0] = static_cast<jshort>(h.units[0]);
        env->ReleaseShortArrayElements(a, h.pinned, 0);
    }
};

// The int[] of an out buffer pair: the buffer's count, pinned for the call and
// copied back whatever its result; it may not exceed the buffer's one unit.
struct IntArray : Plain {
    using jtype = jintArray;
    using held = jint*;
    static bool hold(JNIEnv* env, held& h, jintArray a, unsigned position) {
        if (!check_out_array(env, a)) return false;
        h = env->GetIntArrayElements(a, nullptr);
        if (!h) return false;
        if (check_unit_count(env, h[0], position, "the out buffer")) return true;
        env->ReleaseIntArrayElements(a, h, JNI_ABORT);
        return false;
    }
    static jint* pass(held& h) { return h; }
    static void release(JNIEnv* env, held& h, jintArray a) { env->ReleaseIntArrayElements(a, h, 0); }
};

// The record as a member left it, back into the Java object's fields by the
// field table: a BSTR field as a String (a null BSTR as null), any other as
// its 32-bit value. A null record object is left alone; the copy stops at the
// first JNI failure, with its exception pending.
inline void record_to_java(JNIEnv* env, const unsigned char* com, jobject o, int count,
                           const RecordFieldDesc* fields) {
    if (!o) return;
    jclass cls = env->GetObjectClass(o);
    for (int i = 0; i < count; ++i) {
        const RecordFieldDesc& f = fields[i];
        jfieldID id = env->GetFieldID(cls, f.javaName, f.jniSignature);
        if (!id) break;
        if (f.varType == VT_BSTR) {
            BSTR b;
            std::memcpy(&b, com + f.comOffset, sizeof b);
            jstring s = b ? dovedoBstrToJstr(env, b) : nullptr;
            if (b && !s) break;
            env->SetObjectField(o, id, s);
            if (s) env->DeleteLocalRef(s);
        } else {
            int32_t x;
            std::memcpy(&x, com + f.comOffset, sizeof x);
            env->SetIntField(o, id, x);
        }
    }
    env->DeleteLocalRef(cls);
}

// A record argument: the Java object copied into a zeroed COM record by the
// field table. The member may fill the record, as its [out] contract allows,
// overwriting the strings copied in: a copy of the record as it went in keeps
// them, so that both its strings and the member's are freed after the call.
// After a call that did not fail the record as the member left it goes back
// to the Java object's fields. `Record` provides size, fields() and count.
template <class Record>
struct RecordOf : Plain {
    using jtype = jobject;
    struct held {
        alignas(8) unsigned char com[Record::size];
        alignas(8) unsigned char in[Record::size];
        alignas(8) unsigned char scratch[32];
        uint32_t word;
    };
    static bool hold(JNIEnv* env, held& h, jobject o, unsigned) {
        std::memset(&h, 0, sizeof h);
        // A copy stopped by a failed allocation leaves OutOfMemoryError pending.
        if (!dovedoDirectCopyJObjectToComRecord(env, o, h.com, Record::count, Record::fields(), h.scratch, &h.word) &&
            env->ExceptionCheck()) {
            dovedoClearDirectRecord(Record::fields(), Record::count, h.com);
            return false;
        }
        std::memcpy(h.in, h.com, sizeof h.com);
        return true;
    }
    static void* pass(held& h) { return h.com; }
    static void write_back(JNIEnv* env, held& h, jobject o) {
        record_to_java(env, h.com, o, Record::count, Record::fields());
    }
    static void release(JNIEnv*, held& h, jobject) {
        // A string the member left in place is freed once, with the copy.
        for (int i = 0; i < Record::count; ++i) {
            const RecordFieldDesc& f = Record::fields()[i];
            if (f.varType == VT_BSTR && std::memcmp(h.com + f.comOffset, h.in + f.comOffset, sizeof(BSTR)) == 0)
                std::memset(h.com + f.comOffset, 0, sizeof(BSTR));
        }
        dovedoClearDirectRecord(Record::fields(), Record::count, h.in);
        dovedoClearDirectRecord(Record::fields(), Record::count, h.com);
    }
};

// ---------------------------------------------------------------------------
// Result kinds. `failure` is the value of every failure path.
// Dispatch frame: `reads` is the VARTYPE whose value field `from_variant`
// reads (VT_VARIANT: the whole VARIANT, whatever its type), `empty` the value
// of a VT_EMPTY or VT_NULL result; `from_variant` converts the result VARIANT
// and clears it where the VARIANT owns what was converted.
// Vtable frame: `local` is the result local, zeroed before the call, so that
// a member that does not write it gives the empty value; `prepare` readies
// it, `take` converts and frees it, `discard` frees it unconverted.

struct Void {
    using jtype = void;
    static constexpr VARTYPE reads = VT_VARIANT;  // never looked at
    static void failure() {}
    // Whatever the server wrote there is freed unread; most write nothing.
    static void from_variant(JNIEnv*, VARIANT& v, const char*) {
        if (v.vt != VT_EMPTY) VariantClear(&v);
    }
    using local = int;  // no result local reaches the member
    static void prepare(local&) {}
    static void take(JNIEnv*, local&, const char*) {}
    static void discard(local&) {}
};

// `reads_as_is` says which result types `from_variant` reads without a coercion.
template <VARTYPE VT>
struct ReadsOne {
    static constexpr VARTYPE reads = VT;
    static bool reads_as_is(VARTYPE vt) { return vt == VT; }
};

template <class J, VARTYPE VT>
struct Scalar : ReadsOne<VT> {
    using jtype = J;
    static J failure() { return 0; }
    static J empty(JNIEnv*) { return 0; }
    template <class L>
    static void prepare(L&) {}
    template <class L>
    static void discard(L&) {}
};

// The 32-bit integer types are read as their bits, unsigned ones included;
// only other types go through the coercion.
struct IntResult : Scalar<jint, VT_I4> {
    static bool reads_as_is(VARTYPE vt) { return vt == VT_I4 || vt == VT_INT || vt == VT_UI4 || vt == VT_UINT; }
    static jint from_variant(JNIEnv*, VARIANT& v, const char*) { return v.lVal; }
    using local = int32_t;
    static jint take(JNIEnv*, local& r, const char*) { return r; }
};

struct BoolResult : Scalar<jboolean, VT_BOOL> {
    static jboolean from_variant(JNIEnv*, VARIANT& v, const char*) { return v.boolVal != 0 ? 1 : 0; }
    using local = VARIANT_BOOL;
    static jboolean take(JNIEnv*, local& r, const char*) { return r != 0 ? 1 : 0; }
};

struct FloatResult : Scalar<jfloat, VT_R4> {
    static jfloat from_variant(JNIEnv*, VARIANT& v, const char*) { return v.fltVal; }
    using local = float;
    static jfloat take(JNIEnv*, local& r, const char*) { return r; }
};

struct DoubleResult : Scalar<jdouble, VT_R8> {
    static jdouble from_variant(JNIEnv*, VARIANT& v, const char*) { return v.dblVal; }
    using local = double;
    static jdouble take(JNIEnv*, local& r, const char*) { return r; }
};

// The results that are Java objects: null on failure.
template <VARTYPE VT>
struct Reference : ReadsOne<VT> {
    using jtype = jobject;
    static jobject failure() { return nullptr; }
    static jobject empty(JNIEnv*) { return nullptr; }
};

struct StringResult : Scalar<jstring, VT_BSTR> {
    static jstring empty(JNIEnv* env) { return dovedoBstrToJstr(env, nullptr); }
    static jstring from_variant(JNIEnv* env, VARIANT& v, const char*) {
        jstring s = dovedoBstrToJstr(env, v.bstrVal);
        VariantClear(&v);
        return s;
    }
    using local = BSTR;
    static jstring take(JNIEnv* env, local& r, const char*) {
        jstring s = dovedoBstrToJstr(env, r);
        SysFreeString(r);
        return s;
    }
    static void discard(local& r) { SysFreeString(r); }
};

// An Object result: an interface pointer becomes the best-matching proxy over
// the library's own class map, so that its class is this library's even where
// the runtime cannot tell who calls; any other value is what the runtime makes
// of it. The VARIANT is cleared after: the proxy holds a reference of its own.
struct ObjectResult : Reference<VT_VARIANT> {
    static jobject from_variant(JNIEnv* env, VARIANT& v, const char*) {
        jobject o;
        if ((v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) && v.punkVal) {
            v.punkVal->AddRef();
            o = dovedoBestUnknownToJobject(env, v.punkVal, iidMap, iidMapCount);
        } else {
            o = dovedoVariantObject(env, &v);
        }
        VariantClear(&v);
        return o;
    }
    using local = VARIANT;
    static void prepare(local& r) { VariantInit(&r); }
    static jobject take(JNIEnv* env, local& r, const char* cls) { return from_variant(env, r, cls); }
    static void discard(local& r) { VariantClear(&r); }
};

// Interface results, read from punkVal: a VT_DISPATCH result serves as well.
struct InterfaceReference : Reference<VT_UNKNOWN> {
    static bool reads_as_is(VARTYPE vt) { return vt == VT_UNKNOWN || vt == VT_DISPATCH; }
    using local = IUnknown*;
    static void prepare(local&) {}
    static void discard(local& r) {
        if (r) r->Release();
    }
};

// An interface result: the reference passes to the new proxy of the declared class.
struct IfaceResult : InterfaceReference {
    static jobject from_variant(JNIEnv* env, VARIANT& v, const char* cls) {
        return dovedoUnknownToInterfaceObject(env, v.punkVal, cls);
    }
    static jobject take(JNIEnv* env, local& r, const char* cls) { return dovedoUnknownToInterfaceObject(env, r, cls); }
};

// A best-match result: the runtime picks the proxy class from the library's map.
struct BestResult : InterfaceReference {
    static jobject from_variant(JNIEnv* env, VARIANT& v, const char*) {
        return dovedoBestUnknownToJobject(env, v.punkVal, iidMap, iidMapCount);
    }
    static jobject take(JNIEnv* env, local& r, const char*) {
        return dovedoBestUnknownToJobject(env, r, iidMap, iidMapCount);
    }
};

struct EnumResult : Reference<VT_I4> {
    static jobject from_variant(JNIEnv* env, VARIANT& v, const char* cls) {
        return dovedoIntToEnumeratedObject(env, v.lVal, cls);
    }
};

}  // namespace bridge
