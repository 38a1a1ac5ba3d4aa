// The Automation coercion of the Linux stand-in, VariantChangeType, over the
// types a bridge meets: the integer types, VT_R4, VT_R8 and VT_BOOL among each
// other and to and from VT_BSTR (decimal text; "True" and "False"), VT_EMPTY
// to the zero of any of them, and interface pointers between VT_DISPATCH and
// VT_UNKNOWN. A by-reference source is read through its pointer. VT_NULL and
// everything else (objects to values, VT_ERROR, dates, currency, arrays)
// cannot be coerced. On failure the destination is left as it was.
#include "win32api.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Floats and VT_BOOL are left out here; is_number adds them for the numeric paths.
bool is_integer(VARTYPE t) {
    switch (t) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4:
    case VT_INT: case VT_UINT: case VT_I8: case VT_UI8: return true;
    default: return false;
    }
}

// Check with this before calling number_of or to_number: their default branches take an unlisted
// type as 0 or as VT_UI8.
bool is_number(VARTYPE t) { return is_integer(t) || t == VT_R4 || t == VT_R8 || t == VT_BOOL; }

// The value of a number as a double (exact but for 64-bit values beyond 2^53).
double number_of(const VARIANT& v) {
    switch (v.vt) {
    case VT_I1: return v.cVal;
    case VT_UI1: return v.bVal;
    case VT_I2: return v.iVal;
    case VT_UI2: return v.uiVal;
    case VT_I4: case VT_INT: return v.lVal;
    case VT_UI4: case VT_UINT: return v.ulVal;
    case VT_I8: return static_cast<double>(v.llVal);
    case VT_UI8: return static_cast<double>(v.ullVal);
    case VT_R4: return v.fltVal;
    case VT_R8: return v.dblVal;
    // True is -1, all bits set, so True coerced to VT_I2 gives -1 and to text via VT_I2 gives
    // "-1".
    case VT_BOOL: return v.boolVal ? -1 : 0;
    default: return 0;
    }
}

// Sets the type of out only on success; after an overflow the caller drops out, which owns nothing
// at that point.
HRESULT to_number(double d, VARTYPE to, VARIANT& out) {
    if (to == VT_R8) {
        out.dblVal = d;
    } else if (to == VT_R4) {
        // Tested before the cast, since narrowing a double outside the range of float has no
        // defined result.
        if (std::fabs(d) > 3.402823466e38) return DISP_E_OVERFLOW;
        out.fltVal = static_cast<float>(d);
    } else if (to == VT_BOOL) {
        // No rounding comes first, so 0.25 is True although it would become 0 as an integer.
        out.boolVal = d != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    } else {
        // Rounding precedes the range check: for VT_I1, 127.4 becomes 127 and fits, while 127.5
        // becomes 128 and overflows.
        double r = std::nearbyint(d);  // half to even, as the Automation coercion rounds
        double lo, hi;
        switch (to) {
        case VT_I1: lo = -128, hi = 127; break;
        case VT_UI1: lo = 0, hi = 255; break;
        case VT_I2: lo = -32768, hi = 32767; break;
        case VT_UI2: lo = 0, hi = 65535; break;
        case VT_I4: case VT_INT: lo = -2147483648.0, hi = 2147483647.0; break;
        case VT_UI4: case VT_UINT: lo = 0, hi = 4294967295.0; break;
        case VT_I8: lo = -9223372036854775808.0, hi = 9223372036854775807.0; break;
        default: lo = 0, hi = 18446744073709551615.0; break;
        }
        // Written as a negated test so that NaN, for which both comparisons are false, also ends
        // as an overflow.
        if (!(r >= lo && r <= hi)) return DISP_E_OVERFLOW;
        // Clears all eight bytes, so those above a narrower result are zero.
        out.llVal = 0;
        switch (to) {
        case VT_I1: out.cVal = static_cast<char>(r); break;
        case VT_UI1: out.bVal = static_cast<BYTE>(r); break;
        case VT_I2: out.iVal = static_cast<SHORT>(r); break;
        case VT_UI2: out.uiVal = static_cast<USHORT>(r); break;
        case VT_I4: case VT_INT: out.lVal = static_cast<LONG>(r); break;
        case VT_UI4: case VT_UINT: out.ulVal = static_cast<ULONG>(r); break;
        case VT_I8: out.llVal = static_cast<LONGLONG>(r); break;
        default: out.ullVal = static_cast<ULONGLONG>(r); break;
        }
    }
    out.vt = to;
    return S_OK;
}

// A character from 0x80 up becomes 0x7f, which strtod cannot read, so such text fails to parse
// instead of losing characters. A null BSTR gives an empty string.
std::string ascii(BSTR b) {
    std::string s;
    for (UINT i = 0, n = SysStringLen(b); i < n; ++i) s.push_back(b[i] < 0x80 ? static_cast<char>(b[i]) : '\x7f');
    return s;
}

// Trims spaces at both ends, then parses: "  42 " becomes "42" and goes through to_number, with
// its rounding and range checks.
HRESULT from_text(BSTR b, VARTYPE to, VARIANT& out) {
    std::string s = ascii(b);
    size_t first = s.find_first_not_of(' '), last = s.find_last_not_of(' ');
    s = first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
    // The words count only for a VT_BOOL target and only in these four spellings; "True" to VT_I4
    // is a type mismatch. Numeric text still reaches VT_BOOL through to_number, so "-1" is True.
    if (to == VT_BOOL && (s == "True" || s == "true" || s == "False" || s == "false")) {
        out.boolVal = s[0] == 'T' || s[0] == 't' ? VARIANT_TRUE : VARIANT_FALSE;
        out.vt = VT_BOOL;
        return S_OK;
    }
    char* end = nullptr;
    double d = s.empty() ? 0 : std::strtod(s.c_str(), &end);
    // The empty case must be tested first because end is still null then. Otherwise the whole text
    // has to be consumed: "12x" leaves end at the x and is refused.
    if (s.empty() || *end != '\0') return DISP_E_TYPEMISMATCH;
    return to_number(d, to, out);
}

HRESULT to_text(const VARIANT& v, VARIANT& out) {
    // Room enough for the longest result, a signed 64-bit integer or a 15-digit double with sign
    // and exponent.
    char text[40];
    // The 64-bit integers are printed from their own fields, because number_of would turn
    // 9007199254740993 into 9007199254740992. Seven and fifteen digits keep binary noise out of
    // the text: the float 0.1 prints as 0.1.
    if (v.vt == VT_BOOL) std::snprintf(text, sizeof text, "%s", v.boolVal ? "True" : "False");
    else if (v.vt == VT_I8) std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v.llVal));
    else if (v.vt == VT_UI8) std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(v.ullVal));
    else if (v.vt == VT_R4) std::snprintf(text, sizeof text, "%.7g", static_cast<double>(v.fltVal));
    else if (v.vt == VT_R8) std::snprintf(text, sizeof text, "%.15g", v.dblVal);
    else std::snprintf(text, sizeof text, "%.0f", number_of(v));
    OLECHAR wide[40];
    UINT n = 0;
    // The text is ASCII, so widening each character is enough; n ends as the length without the
    // terminator.
    for (; text[n]; ++n) wide[n] = static_cast<OLECHAR>(text[n]);
    out.bstrVal = SysAllocStringLen(wide, n);
    if (!out.bstrVal) return E_OUTOFMEMORY;
    out.vt = VT_BSTR;
    return S_OK;
}

// QueryInterface hands out a new reference, which out owns; the source keeps its own. A null
// pointer stays null and succeeds under the new type.
HRESULT to_interface(IUnknown* p, VARTYPE to, VARIANT& out) {
    out.punkVal = nullptr;
    if (p) {
        HRESULT hr = p->QueryInterface(to == VT_DISPATCH ? IID_IDispatch : IID_IUnknown,
                                       reinterpret_cast<void**>(&out.punkVal));
        if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    }
    out.vt = to;
    return S_OK;
}

// The value that a by-reference VARIANT points at, not owned: BSTRs and
// interfaces stay where they are.
HRESULT dereferenced(const VARIANT& v, VARIANT& value) {
    value = VARIANT{};
    if (!(v.vt & VT_BYREF)) {
        value = v;
        return S_OK;
    }
    // A reference without a target is refused before any read through it.
    if (!v.byref) return E_INVALIDARG;
    VARTYPE t = v.vt & VT_TYPEMASK;
    switch (t) {
    // Types of one width share a read: the bits go into the union through one member and are later
    // read through the member that belongs to t. A VT_R4, for instance, travels as lVal.
    case VT_I1: case VT_UI1: value.bVal = *v.pbVal; break;
    case VT_I2: case VT_UI2: case VT_BOOL: value.iVal = *v.piVal; break;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: value.lVal = *v.plVal; break;
    case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: value.llVal = *reinterpret_cast<LONGLONG*>(v.byref); break;
    case VT_BSTR: value.bstrVal = *v.pbstrVal; break;
    case VT_DISPATCH: case VT_UNKNOWN: value.punkVal = *v.ppunkVal; break;
    // The inner VARIANT brings its own type and may itself be by reference, hence the recursion.
    case VT_VARIANT: return dereferenced(*v.pvarVal, value);
    default: return DISP_E_TYPEMISMATCH;
    }
    value.vt = t;
    return S_OK;
}

}  // namespace

// Builds the whole result in out before touching dest, so dest and src may be the same VARIANT and
// each early return leaves dest alone.
extern "C" HRESULT WINAPI VariantChangeType(VARIANTARG* dest, VARIANTARG* src, USHORT, VARTYPE to) {
    if (!dest || !src) return E_INVALIDARG;
    // Only borrows what the source owns, so it must not be cleared.
    VARIANT from;
    HRESULT hr = dereferenced(*src, from);
    if (FAILED(hr)) return hr;
    VARIANT out{};
    if (to == VT_EMPTY || to == VT_NULL) {
        if (from.vt != VT_EMPTY && from.vt != VT_NULL) return DISP_E_TYPEMISMATCH;
        out.vt = to;
    } else if (from.vt == to) {
        // VariantCopy duplicates a BSTR or adds a reference, so out survives the clearing of dest
        // even in place. This branch also lets through types that have no coercion, such as a date
        // to a date.
        hr = VariantCopy(&out, &from);
    } else if (to == VT_BSTR) {
        if (from.vt == VT_EMPTY) {
            // Empty becomes a zero-length BSTR, not a null one, so null can only mean a failed
            // allocation.
            out.bstrVal = SysAllocStringLen(nullptr, 0);
            out.vt = VT_BSTR;
            hr = out.bstrVal ? S_OK : E_OUTOFMEMORY;
        } else {
            hr = is_number(from.vt) ? to_text(from, out) : DISP_E_TYPEMISMATCH;
        }
    } else if (to == VT_DISPATCH || to == VT_UNKNOWN) {
        if (from.vt == VT_EMPTY) hr = to_interface(nullptr, to, out);
        else if (from.vt == VT_DISPATCH || from.vt == VT_UNKNOWN) hr = to_interface(from.punkVal, to, out);
        else hr = DISP_E_TYPEMISMATCH;
    } else if (is_number(to)) {
        // Zero goes through to_number as well, which makes it False for VT_BOOL.
        if (from.vt == VT_EMPTY) hr = to_number(0, to, out);
        else if (from.vt == VT_BSTR) hr = from_text(from.bstrVal, to, out);
        else hr = is_number(from.vt) ? to_number(number_of(from), to, out) : DISP_E_TYPEMISMATCH;
    } else {
        // The target type itself is unknown here; a known target with an unfit source gives
        // DISP_E_TYPEMISMATCH instead.
        return DISP_E_BADVARTYPE;
    }
    // Nothing in out needs freeing here: the helpers store an owned value only when they succeed.
    if (FAILED(hr)) return hr;
    // In place, this frees what the source owned; the new value is already made.
    VariantClear(dest);
    *dest = out;
    return S_OK;
}
