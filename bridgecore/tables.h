// The kinds of table that a bridge library keeps and hands to the runtime.
// Every field of IidMapEntry, TypeLibIdent, RecordTypeDesc and RecordFieldDesc
// is one 32-bit word: the runtime reads them in exactly this form.
#pragma once

#include <cstdint>

#include "platform.h"

struct IidMapEntry {
    const IID* iid;         // the interface's IID constant
    const char* javaClass;  // proxy class, slash form
};

struct TypeLibIdent {
    const GUID* libid;
    int32_t majorVersion;
    int32_t minorVersion;
    uint32_t lcid;
};

struct RecordFieldDesc {
    uint32_t varType;          // VARTYPE, zero-extended
    int32_t comOffset;         // byte offset in the COM record
    const OLECHAR* comName;    // wide COM field name
    const char* javaName;
    const char* jniSignature;
    const char* javaType;      // class in slash form, or the primitive's letter
    uint32_t reserved;
};

struct RecordTypeDesc {
    uint32_t reserved;
    int32_t comSize;
    const char* javaClass;
    const RecordFieldDesc* fieldTable;
    int32_t fieldCount;
};

static_assert(sizeof(void*) == 4, "the bridge is a 32-bit library");
static_assert(sizeof(IidMapEntry) == 8, "IidMapEntry is two words");
static_assert(sizeof(TypeLibIdent) == 16, "TypeLibIdent is four words");
static_assert(sizeof(RecordFieldDesc) == 28, "RecordFieldDesc is seven words");
static_assert(sizeof(RecordTypeDesc) == 20, "RecordTypeDesc is five words");

// The creatable classes of a library, three parallel arrays in class order
// (entry k-1 is class k). coclassLookupNames holds null for a class without
// ProgID. Defined by each library.
extern CLSID coclassClsids[];
extern const char* const coclassProgIds[];
extern const OLECHAR* const coclassLookupNames[];
extern const int coclassCount;

// The library's interface map, handed to the runtime at load and to every
// best-match conversion.
extern const IidMapEntry iidMap[];
extern const int iidMapCount;
