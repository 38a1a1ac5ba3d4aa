// Stand-in for the parts of the Win32, COM and OLE Automation API that the
// bridge libraries and their runtime use, for 32-bit Linux builds.
//
// Layouts follow 32-bit Windows: GUID is 16 bytes, VARIANT is 16 bytes with
// `vt` at offset 0 and the value at offset 8, BSTR is a UTF-16 string with a
// 32-bit byte-length prefix, and COM interfaces are C++ classes whose first
// word points at a vtable of __stdcall functions in declaration order.
#pragma once

#include <cstddef>
#include <cstdint>

#if !defined(__i386__)
#error "the bridge is a 32-bit library: build with -m32"
#endif

// The called function pops its own arguments, so caller and callee must agree on how many stack
// words are passed. A mismatch leaves the stack pointer wrong after the return.
#define WINAPI __attribute__((stdcall))
#define STDMETHODCALLTYPE __attribute__((stdcall))
#define STDAPI extern "C" HRESULT
#define WIN32API_EXPORT __attribute__((visibility("default")))

// LONG, INT, BOOL, HRESULT, SCODE and DISPID are all the same C++ type here, so overloads can't
// tell them apart and the compiler accepts one in place of another.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int BOOL;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef void* PVOID;
typedef void* LPVOID;
typedef void* HANDLE;
typedef void* HINSTANCE;
typedef LONG HRESULT;
typedef LONG SCODE;
typedef LONG DISPID;
typedef DWORD LCID;
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;
typedef double DATE;
// wchar_t is 32 bits wide on Linux, so char16_t is what keeps text in 16-bit units.
typedef char16_t OLECHAR;
typedef char16_t WCHAR;
// To the compiler this is the same type as LPOLESTR. A plain OLECHAR* passes as a BSTR without
// complaint, though it has no length prefix for SysStringLen to read.
typedef OLECHAR* BSTR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

// Pastes the prefix onto a literal: OLESTR("ab") becomes u"ab". The argument is not macro-expanded
// first, so the name of a macro won't work here.
#define OLESTR(s) u##s
#define TRUE 1
#define FALSE 0

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

// Compares four 32-bit words, which covers the whole GUID because its fields (4 + 2 + 2 + 8 bytes)
// leave no padding. Data2 and Data3 share the second word.
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    const uint32_t* x = reinterpret_cast<const uint32_t*>(&a);
    const uint32_t* y = reinterpret_cast<const uint32_t*>(&b);
    return x[0] == y[0] && x[1] == y[1] && x[2] == y[2] && x[3] == y[3];
}
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

// HRESULTs
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
// Failure is the sign bit alone, so S_FALSE (1) counts as success and a test against S_OK is
// stricter than SUCCEEDED.
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
// The literal is too large for a signed int and would be unsigned. The cast makes it negative
// (0x80004001 becomes -2147467263), as the sign tests above and comparisons with an HRESULT
// expect.
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_FAIL ((HRESULT)0x80004005)
#define E_UNEXPECTED ((HRESULT)0x8000FFFF)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003)
#define DISP_E_PARAMNOTFOUND ((HRESULT)0x80020004)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000A)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000E)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
#define CONNECT_E_NOCONNECTION ((HRESULT)0x80040200)
#define CONNECT_E_ADVISELIMIT ((HRESULT)0x80040201)
#define MK_E_UNAVAILABLE ((HRESULT)0x800401E3)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3)

// Variant types
enum VARENUM : VARTYPE {
    VT_EMPTY = 0, VT_NULL = 1, VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_CY = 6,
    VT_DATE = 7, VT_BSTR = 8, VT_DISPATCH = 9, VT_ERROR = 10, VT_BOOL = 11,
    VT_VARIANT = 12, VT_UNKNOWN = 13, VT_DECIMAL = 14, VT_I1 = 16, VT_UI1 = 17,
    VT_UI2 = 18, VT_UI4 = 19, VT_I8 = 20, VT_UI8 = 21, VT_INT = 22, VT_UINT = 23,
    // VT_ARRAY and VT_BYREF are flags added to a base type: VT_BYREF | VT_BSTR is 0x4008, and
    // masking with VT_TYPEMASK gives back 8, VT_BSTR.
    VT_RECORD = 36, VT_ARRAY = 0x2000, VT_BYREF = 0x4000, VT_TYPEMASK = 0x0FFF
};
// True is -1, all 16 bits set, so a VARIANT_BOOL holding it does not equal TRUE, which is 1.
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

// These four are separate bits, so one Invoke can carry several: a method call that may also be a
// property read passes 1 | 2 = 3.
#define DISPATCH_METHOD 1
#define DISPATCH_PROPERTYGET 2
#define DISPATCH_PROPERTYPUT 4
#define DISPATCH_PROPERTYPUTREF 8
#define DISPID_UNKNOWN (-1)
#define DISPID_VALUE 0
#define DISPID_PROPERTYPUT (-3)
#define DISPID_NEWENUM (-4)
#define LOCALE_USER_DEFAULT 0x0400

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_ALL 0x17
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_MULTITHREADED 0x0

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

struct IUnknown;
struct IDispatch;
struct ITypeInfo;

struct VARIANT {
    // Says which union member below is meaningful; the others only reinterpret the same bytes.
    VARTYPE vt;
    // The reserved words are needed for the layout: i386 aligns 64-bit struct members to 4 bytes,
    // so without them the union would start at offset 4 instead of 8.
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        // As the first union member, this is the one that empty braces initialise, so VARIANT v{}
        // is VT_EMPTY with all eight value bytes zero.
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        float* pfltVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        VARIANT* pvarVal;
        PVOID byref;
        char cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        // Two 4-byte pointers fill the eight value bytes exactly; wider ones would break the size
        // check below.
        struct { PVOID pvRecord; PVOID pRecInfo; } rec;
    };
};
typedef VARIANT VARIANTARG;
static_assert(sizeof(VARIANT) == 16, "VARIANT is 16 bytes");
static_assert(offsetof(VARIANT, lVal) == 8, "VARIANT value at offset 8");

// Named arguments come first in rgvarg, and rgdispidNamedArgs[i] names rgvarg[i]. cArgs counts
// both kinds: with cArgs 3 and cNamedArgs 1, rgvarg[0] is named and the other two are positional.
struct DISPPARAMS {
    VARIANTARG* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    // The caller of Invoke owns the three strings once the call has failed with DISP_E_EXCEPTION,
    // and must free them with SysFreeString.
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    PVOID pvReserved;
    HRESULT (WINAPI* pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};
static_assert(sizeof(EXCEPINFO) == 32, "EXCEPINFO is 32 bytes");

// Declaration order fixes the vtable slots: these are 0 to 2 and derived interfaces start at 3. A
// virtual destructor here would add entries and shift every later slot.
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};

struct IDispatch : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                                    LCID lcid, DISPID* rgDispId) = 0;
    virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                             DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                             EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
};

// Type information, as far as a caller reads it: the described type's GUID.
struct TYPEATTR {
    GUID guid;
    LCID lcid;
    DWORD reserved[16];
};

struct ITypeInfo : IUnknown {
    // The block handed out belongs to the type information and goes back through ReleaseTypeAttr
    // on the same object.
    virtual HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** attr) = 0;
    // Slots 4 to 18; the bridge never calls them.
    virtual HRESULT STDMETHODCALLTYPE GetTypeComp(void**) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT, void**) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVarDesc(UINT, void**) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNames(DISPID, BSTR*, UINT, UINT*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT, DWORD*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT, INT*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR*, UINT, DISPID*) = 0;
    virtual HRESULT STDMETHODCALLTYPE Invoke(PVOID, DISPID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDocumentation(DISPID, BSTR*, BSTR*, DWORD*, BSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDllEntry(DISPID, DWORD, BSTR*, BSTR*, WORD*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRefTypeInfo(DWORD, ITypeInfo**) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddressOfMember(DISPID, DWORD, PVOID*) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, PVOID*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMops(DISPID, BSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetContainingTypeLib(void**, UINT*) = 0;
    // Must stay at slot 19, which is why the unused members above are declared; removing or
    // reordering one would send this call to the wrong function.
    virtual void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* attr) = 0;
};

struct IClassFactory : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;
};

// The two connection interfaces name each other, so they need declaring first. The enumerator
// types stay incomplete and can be used only through pointers.
struct IConnectionPoint;
struct IEnumConnectionPoints;
struct IEnumConnections;
struct IConnectionPointContainer;

struct IConnectionPoint : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* piid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** ppcpc) = 0;
    // The cookie written here identifies the connection and is what Unadvise takes to end it.
    virtual HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** ppEnum) = 0;
};

struct IConnectionPointContainer : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** ppEnum) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;
};

extern "C" {
// The explicit extern matters: inside the braces of a linkage block, a const object without it
// would be a definition private to each source file.
WIN32API_EXPORT extern const IID IID_NULL;
WIN32API_EXPORT extern const IID IID_IUnknown;
WIN32API_EXPORT extern const IID IID_IDispatch;
WIN32API_EXPORT extern const IID IID_IClassFactory;
WIN32API_EXPORT extern const IID IID_IConnectionPoint;
WIN32API_EXPORT extern const IID IID_IConnectionPointContainer;

// kernel32
WIN32API_EXPORT LONG WINAPI InterlockedIncrement(LONG volatile* p);
// Returns the new value, so a reference count can act on the result being 0 without reading the
// variable again, which another thread may have changed.
WIN32API_EXPORT LONG WINAPI InterlockedDecrement(LONG volatile* p);

// oleaut32
WIN32API_EXPORT BSTR WINAPI SysAllocString(const OLECHAR* s);
// The length is in 16-bit units, not bytes: three units give a byte prefix of 6. Embedded NULs are
// kept, unlike with SysAllocString, which stops at the first.
WIN32API_EXPORT BSTR WINAPI SysAllocStringLen(const OLECHAR* s, UINT len);
WIN32API_EXPORT UINT WINAPI SysStringLen(BSTR s);
WIN32API_EXPORT void WINAPI SysFreeString(BSTR s);
// Sets the type to VT_EMPTY without freeing anything, so using it on a VARIANT that still owns a
// string or reference leaks that.
WIN32API_EXPORT void WINAPI VariantInit(VARIANTARG* v);
// Frees or releases according to vt, so the VARIANT must have been initialised; stray bytes in vt
// could make it free a garbage pointer.
WIN32API_EXPORT HRESULT WINAPI VariantClear(VARIANTARG* v);
// Clears the destination before copying, so that too must be initialised. Strings are duplicated
// and interface pointers gain a reference, so each copy needs its own VariantClear.
WIN32API_EXPORT HRESULT WINAPI VariantCopy(VARIANTARG* dest, const VARIANTARG* src);
WIN32API_EXPORT HRESULT WINAPI VariantChangeType(VARIANTARG* dest, VARIANTARG* src, USHORT flags, VARTYPE vt);

// ole32
WIN32API_EXPORT HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coinit);
WIN32API_EXPORT void WINAPI CoUninitialize();
WIN32API_EXPORT HRESULT WINAPI CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
WIN32API_EXPORT HRESULT WINAPI CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD ctx, REFIID riid,
                                                LPVOID* ppv);
// The pointer returned carries a reference that the caller must release.
WIN32API_EXPORT HRESULT WINAPI GetActiveObject(REFCLSID clsid, PVOID reserved, IUnknown** ppunk);
}
