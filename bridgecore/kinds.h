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

inline void* com_pointer(JNIEnv* env, jobject proxy) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(
        env->GetIntField(proxy, dovedoGetComId()))));
}

inline void throw_npe(JNIEnv* env, const char* text) {
    env->ThrowNew(dovedoFindClass(env, "java/lang/NullPointerException"), text);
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
// with an exception pending, when its check fails; after a call that did not
// fail `store_back` writes an in-out value back to Java; `clear` frees what
// `put` made.
// Vtable frame: `held` is the converted value kept in the wrapper's frame,
// `hold` makes it (false: a check failed, exception pending), `pass` gives
// the thunk argument, `release` frees it and copies pinned arrays back.
// `position` is the 1-based place of the parameter among the Java parameters.

// What most kinds do not need.
struct NoScratch {};
struct Plain {
    using scratch = NoScratch;
    template <class J>
    static void store_back(JNIEnv*, VARIANT&, scratch&, J) {}
    static void clear(VARIANT&, scratch&) {}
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

// A null String is not checked: the runtime makes a null BSTR of it.
struct String : Owning {
    using jtype = jstring;
    static bool put(JNIEnv* env, VARIANT& v, scratch&, jstring s, unsigned) {
        v.vt = VT_BSTR;
        v.bstrVal = dovedoJstringToBstr(env, s);
        return true;
    }
    using held = BSTR;
    static bool hold(JNIEnv* env, held& h, jstring s, unsigned) {
        h = dovedoJstringToBstr(env, s);
        return true;
    }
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
        v.vt = VT_DISPATCH;
        v.pdispVal = static_cast<IDispatch*>(com_pointer(env, o));
        return true;
    }
    using held = void*;
    static bool hold(JNIEnv* env, held& h, jobject o, unsigned) {
        if (!o) {
            throw_vtable_null_argument(env);
            return false;
        }
        h = com_pointer(env, o);
        return true;
    }
    static void* pass(held& h) { return h; }
};

// dovedo.JComVariant: a copy of its VARIANT. The dispatch frame refuses a
// null variant; the vtable frame hands it to the runtime, which answers an
// empty VARIANT. `ByValue` says whether the early-bound member takes the
// VARIANT itself or its address.
template <bool ByValue>
struct VariantOf : Owning {
    using jtype = jobject;
    static bool put(JNIEnv* env, VARIANT& v, scratch&, jobject o, unsigned position) {
        if (!o) {
            throw_null_argument(env, position);
            return false;
        }
        v.vt = VT_VARIANT;
        VariantCopy(&v, dovedoGetJComVariant(env, o));
        return true;
    }
    using held = VARIANT;
    static bool hold(JNIEnv* env, held& h, jobject o, unsigned) {
        h.vt = VT_EMPTY;
        VariantCopy(&h, dovedoGetJComVariant(env, o));
        return true;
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
        s.local = dovedoJstringToBstr(env, element);
        env->DeleteLocalRef(element);
        v.pbstrVal = &s.local;
        return true;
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

// The count of the character argument before it: the storage holds one unit,
// so a count outside 0..1 would let the member read past it.
inline bool check_char_count(JNIEnv* env, jint count, unsigned position) {
    if (count >= 0 && count <= 1) return true;
    char text[96];
    std::snprintf(text, sizeof text, "Argument %u: a character argument holds one UTF-16 unit, count %d", position,
                  static_cast<int>(count));
    env->ThrowNew(env->FindClass("java/lang/IllegalArgumentException"), text);
    return false;
}

struct CharCount : ByValue<jint, int32_t> {
    static bool hold(JNIEnv* env, held& h, jint x, unsigned position) {
        h = x;
        return check_char_count(env, x, position);
    }
};

// short[] and int[] out arrays: checked, pinned for the call, copied back and
// unpinned after it whatever its result.
template <class A, class E, E* (JNIEnv::*Pin)(A, jboolean*), void (JNIEnv::*Unpin)(A, E*, jint)>
struct PinnedArray : Plain {
    using jtype = A;
    using held = E*;
    static bool hold(JNIEnv* env, held& h, A a, unsigned) {
        if (!check_out_array(env, a)) return false;
        h = (env->*Pin)(a, nullptr);
        return h != nullptr;
    }
    static E* pass(held& h) { return h; }
    static void release(JNIEnv* env, held& h, A a) {
        if (h) (env->*Unpin)(a, h, 0);
    }
};
using ShortArray = PinnedArray<jshortArray, jshort, &JNIEnv::GetShortArrayElements, &JNIEnv::ReleaseShortArrayElements>;

// The int[] of a character buffer carries its count: at most the one unit.
struct IntArray : PinnedArray<jintArray, jint, &JNIEnv::GetIntArrayElements, &JNIEnv::ReleaseIntArrayElements> {
    static bool hold(JNIEnv* env, held& h, jintArray a, unsigned position) {
        if (!PinnedArray::hold(env, h, a, position)) return false;
        if (check_char_count(env, h[0], position)) return true;
        env->ReleaseIntArrayElements(a, h, JNI_ABORT);
        return false;
    }
};

// A record argument: the Java object copied into a zeroed COM record by the
// field table; the record's strings are freed after the call. `Record`
// provides size, fields() and count.
template <class Record>
struct RecordOf : Plain {
    using jtype = jobject;
    struct held {
        alignas(8) unsigned char com[Record::size];
        alignas(8) unsigned char scratch[32];
        uint32_t word;
    };
    static bool hold(JNIEnv* env, held& h, jobject o, unsigned) {
        std::memset(&h, 0, sizeof h);
        dovedoDirectCopyJObjectToComRecord(env, o, h.com, Record::count, Record::fields(), h.scratch, &h.word);
        return true;
    }
    static void* pass(held& h) { return h.com; }
    static void release(JNIEnv*, held& h, jobject) { dovedoClearDirectRecord(Record::fields(), Record::count, h.com); }
};

// ---------------------------------------------------------------------------
// Result kinds. `failure` is the value of every failure path. Dispatch frame:
// `from_variant` converts the result VARIANT and clears it where the VARIANT
// owns what was converted. Vtable frame: `local` is the result local,
// `prepare` readies it before the call, `take` converts and frees it.

struct Void {
    using jtype = void;
    static void failure() {}
    static void from_variant(JNIEnv*, VARIANT&, const char*) {}
    using local = int;  // no result local reaches the member
    static void prepare(local&) {}
    static void take(JNIEnv*, local&, const char*) {}
};

template <class J>
struct Scalar {
    using jtype = J;
    static J failure() { return 0; }
};

struct IntResult : Scalar<jint> {
    static jint from_variant(JNIEnv*, VARIANT& v, const char*) { return v.lVal; }
    using local = int32_t;
    static void prepare(local&) {}
    static jint take(JNIEnv*, local& r, const char*) { return r; }
};

struct BoolResult : Scalar<jboolean> {
    static jboolean from_variant(JNIEnv*, VARIANT& v, const char*) { return v.boolVal != 0 ? 1 : 0; }
    using local = VARIANT_BOOL;
    static void prepare(local&) {}
    static jboolean take(JNIEnv*, local& r, const char*) { return r != 0 ? 1 : 0; }
};

struct FloatResult : Scalar<jfloat> {
    static jfloat from_variant(JNIEnv*, VARIANT& v, const char*) { return v.fltVal; }
    using local = float;
    static void prepare(local&) {}
    static jfloat take(JNIEnv*, local& r, const char*) { return r; }
};

struct DoubleResult : Scalar<jdouble> {
    static jdouble from_variant(JNIEnv*, VARIANT& v, const char*) { return v.dblVal; }
    using local = double;
    static void prepare(local&) {}
    static jdouble take(JNIEnv*, local& r, const char*) { return r; }
};

struct StringResult : Scalar<jstring> {
    static jstring failure() { return nullptr; }
    static jstring from_variant(JNIEnv* env, VARIANT& v, const char*) {
        jstring s = dovedoBstrToJstr(env, v.bstrVal);
        VariantClear(&v);
        return s;
    }
    using local = BSTR;
    static void prepare(local&) {}
    static jstring take(JNIEnv* env, local& r, const char*) {
        jstring s = dovedoBstrToJstr(env, r);
        SysFreeString(r);
        return s;
    }
};

struct ObjectResult {
    using jtype = jobject;
    static jobject failure() { return nullptr; }
    static jobject from_variant(JNIEnv* env, VARIANT& v, const char*) {
        jobject o = dovedoVariantObject(env, &v);
        VariantClear(&v);
        return o;
    }
    using local = VARIANT;
    static void prepare(local& r) { VariantInit(&r); }
    static jobject take(JNIEnv* env, local& r, const char*) {
        jobject o = dovedoVariantObject(env, &r);
        VariantClear(&r);
        return o;
    }
};

// An interface result: the reference passes to the new proxy of the declared class.
struct IfaceResult {
    using jtype = jobject;
    static jobject failure() { return nullptr; }
    static jobject from_variant(JNIEnv* env, VARIANT& v, const char* cls) {
        return dovedoUnknownToInterfaceObject(env, v.punkVal, cls);
    }
    using local = IUnknown*;
    static void prepare(local&) {}
    static jobject take(JNIEnv* env, local& r, const char* cls) { return dovedoUnknownToInterfaceObject(env, r, cls); }
};

// A best-match result: the runtime picks the proxy class from the library's map.
struct BestResult {
    using jtype = jobject;
    static jobject failure() { return nullptr; }
    static jobject from_variant(JNIEnv* env, VARIANT& v, const char*) {
        return dovedoBestUnknownToJobject(env, v.punkVal, iidMap, iidMapCount);
    }
    using local = IUnknown*;
    static void prepare(local&) {}
    static jobject take(JNIEnv* env, local& r, const char*) {
        return dovedoBestUnknownToJobject(env, r, iidMap, iidMapCount);
    }
};

struct EnumResult {
    using jtype = jobject;
    static jobject failure() { return nullptr; }
    static jobject from_variant(JNIEnv* env, VARIANT& v, const char* cls) {
        return dovedoIntToEnumeratedObject(env, v.lVal, cls);
    }
};

}  // namespace bridge
