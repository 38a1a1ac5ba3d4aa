// Import and export slots of a loaded 32-bit image (pe_hooks.h).
#include "pe_hooks.h"

#include <cstring>

namespace pe {
namespace {

BYTE* base_of(HMODULE module) { return reinterpret_cast<BYTE*>(module); }

// In a mapped image e_lfanew counts from the image base, so one addition reaches the NT headers.
// The 32-bit structure fits only a 32-bit image.
IMAGE_NT_HEADERS32* headers(HMODULE module) {
    auto dos = reinterpret_cast<IMAGE_DOS_HEADER*>(module);
    return reinterpret_cast<IMAGE_NT_HEADERS32*>(base_of(module) + dos->e_lfanew);
}

// Opens the pages for writing, copies, then puts their former protection back. The second
// VirtualProtect must be given somewhere to store a protection too, so old serves as both input
// and output.
void write_protected(void* at, const void* value, size_t size) {
    DWORD old;
    VirtualProtect(at, size, PAGE_READWRITE, &old);
    std::memcpy(at, value, size);
    VirtualProtect(at, size, old, &old);
}

}  // namespace

// DLL names are compared without regard to case, function names exactly. The result points into
// the module's own address table, so it holds only while the module stays loaded.
void** import_slot(HMODULE module, const char* dll, const char* function) {
    BYTE* base = base_of(module);
    const IMAGE_DATA_DIRECTORY& dir = headers(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress) return nullptr;
    for (auto d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
        if (_stricmp(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
        // The name table stays as linked; the address table holds what the loader bound.
        auto names = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
        auto slots = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + d->FirstThunk);
        // Both tables run in step, entry i of one describing entry i of the other, and a zero
        // entry ends them.
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // An import by ordinal has its high bit set and carries no name, so its value must not
            // be followed as an address.
            if (IMAGE_SNAP_BY_ORDINAL32(names->u1.Ordinal)) continue;
            auto byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

DWORD* export_entry(HMODULE module, const char* function) {
    BYTE* base = base_of(module);
    const IMAGE_DATA_DIRECTORY& dir = headers(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (!dir.VirtualAddress) return nullptr;
    auto exports = reinterpret_cast<IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    auto names = reinterpret_cast<DWORD*>(base + exports->AddressOfNames);
    auto ordinals = reinterpret_cast<WORD*>(base + exports->AddressOfNameOrdinals);
    auto functions = reinterpret_cast<DWORD*>(base + exports->AddressOfFunctions);
    // A name's index is not its function's index: if names[2] matches and ordinals[2] is 7, the
    // entry is functions[7].
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        if (std::strcmp(reinterpret_cast<const char*>(base + names[i]), function) == 0) return &functions[ordinals[i]];
    return nullptr;
}

void* replace_import(void** slot, void* replacement) {
    void* previous = *slot;
    write_protected(slot, &replacement, sizeof replacement);
    return previous;
}

// With the module at 0x10000000 and the replacement at 0x00401000, the entry becomes 0xF0401000;
// adding the base wraps back to 0x00401000. The previous value is likewise an offset, which
// restore_export takes as it is.
DWORD replace_export(HMODULE module, DWORD* entry, void* replacement) {
    DWORD previous = *entry;
    // An export entry is relative to the image base; 32-bit address arithmetic
    // wraps, so a function below the image is reached as well.
    DWORD rva = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(replacement) - reinterpret_cast<UINT_PTR>(module));
    write_protected(entry, &rva, sizeof rva);
    return previous;
}

void restore_export(DWORD* entry, DWORD previous) { write_protected(entry, &previous, sizeof previous); }

bool in_module(HMODULE module, const void* address) {
    auto begin = reinterpret_cast<const BYTE*>(module);
    return address >= begin && address < begin + headers(module)->OptionalHeader.SizeOfImage;
}

}  // namespace pe
