// The identity of the wrapped type library and the one record type that
// crosses to Java, _xml_error, as the runtime reads them.
#include "tables.h"

namespace {
const GUID LIBID_MSXML2 = {0xF5078F18, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};

const char kString[] = "Ljava/lang/String;";
const char kStringClass[] = "java/lang/String";
}  // namespace

extern const TypeLibIdent typeLibIdent = {&LIBID_MSXML2, 4, 0, 0};

extern const RecordFieldDesc xmlErrorFields[] = {
    {VT_UINT, 0, OLESTR("_nLine"), "_nLine", "I", "I", 0},
    {VT_BSTR, 4, OLESTR("_pchBuf"), "_pchBuf", kString, kStringClass, 0},
    {VT_UINT, 8, OLESTR("_cchBuf"), "_cchBuf", "I", "I", 0},
    {VT_UINT, 12, OLESTR("_ich"), "_ich", "I", "I", 0},
    {VT_BSTR, 16, OLESTR("_pszFound"), "_pszFound", kString, kStringClass, 0},
    {VT_BSTR, 20, OLESTR("_pszExpected"), "_pszExpected", kString, kStringClass, 0},
    {VT_UI4, 24, OLESTR("_reserved1"), "_reserved1", "I", "I", 0},
    {VT_UI4, 28, OLESTR("_reserved2"), "_reserved2", "I", "I", 0},
};
extern const int xmlErrorFieldCount = 8;

extern const RecordTypeDesc recordTypes[] = {
    {0, 32, "com/msxml4/_xml_error", xmlErrorFields, 8},
};
