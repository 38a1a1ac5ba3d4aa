// What a bridge library does when it is loaded. Its entry function hands the
// class tables to the runtime, then takes for each creatable class the CLSID
// that its lookup name is registered under, where the lookup succeeds. Its
// JNI_OnLoad, which the JVM runs when Java loads the library (on the thread
// that loads it, which need not be the one that mapped it), hands the class
// map over again and announces the thread to the runtime, which learns the
// library's class loader there. It loads no class and registers no native:
// every native is found by its exported name.
#pragma once

#include "tables.h"

namespace bridge {

// records may be null (a library without record types): then no record
// types are registered.
void on_process_attach(const TypeLibIdent* typeLib, const RecordTypeDesc* records, int recordCount);

}  // namespace bridge
