// What the benchmark's COM object answers, as both its server and the floor
// natives see it: the members it serves by DISPID and the early-bound
// locator interface it also implements.
#pragma once

#include "win32api.h"

namespace bench {

// The members, under the DISPIDs by which the XML bridge's proxies call them
// (the benchmark's own bridge library calls the last two).
enum Member : DISPID {
    kNodeName = 2,      // the stand-in DOM server's nodeName, read by the floor's walk
    kNodeValue = 3,     // put: takes a VARIANT
    kNodeType = 4,      // get: VT_I4 1
    kFirstChild = 8,    // get: the object itself, with a reference
    kNextSibling = 11,  // the stand-in DOM server's nextSibling, read by the floor's walk
    kText = 24,         // get: a BSTR of the object's length; put: takes a BSTR
    kXml = 27,          // get: always fails with DISP_E_EXCEPTION and an EXCEPINFO
    kLength = 74,       // get: VT_I4 42
    kNewEnum = -4,      // get: the object's best-match target, with a reference
    kRun = 200,         // method without arguments
    kRun8 = 201,        // method with eight VT_I4 arguments
};

// The XML library's ISAXLocator, early-bound: slots 3 and 4.
constexpr IID IID_ISAXLocator = {0x9B7E472A, 0x0DE4, 0x4640, {0xBF, 0xF3, 0x84, 0xD3, 0x8A, 0x05, 0x1C, 0x31}};
struct ILocator : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE getColumnNumber(INT* column) = 0;
    virtual HRESULT STDMETHODCALLTYPE getLineNumber(INT* line) = 0;
};

}  // namespace bench
