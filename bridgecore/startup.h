// What a bridge library's entry function does when the library is loaded:
// hand the class tables to the runtime, then take for each creatable class the
// CLSID that its lookup name is registered under, where the lookup succeeds.
#pragma once

#include "tables.h"

namespace bridge {

// records may be null (a library without record types): then no record
// types are registered.
void on_process_attach(const TypeLibIdent* typeLib, const RecordTypeDesc* records, int recordCount);

}  // namespace bridge
