// Watching the calls that one loaded module makes into another, for the Wine
// test: an import slot of a module is pointed at a recorder, or an export of
// a module is pointed at one before a module that imports it is loaded.
#pragma once

#include <windows.h>

namespace pe {

// The import address slot through which `module` calls `function` of `dll`,
// or null.
void** import_slot(HMODULE module, const char* dll, const char* function);

// The export address entry of `function` in `module`, or null.
DWORD* export_entry(HMODULE module, const char* function);

// Writes a slot or entry, returning its previous value.
void* replace_import(void** slot, void* replacement);
DWORD replace_export(HMODULE module, DWORD* entry, void* replacement);
void restore_export(DWORD* entry, DWORD previous);

// Whether `address` lies in the image of `module`.
bool in_module(HMODULE module, const void* address);

}  // namespace pe
