/*
 * Walks the running executable's import tables to the slot holding a function's address and
 * overwrites that pointer. Calls made through this slot are redirected; other modules keep their
 * own tables. Both public functions look the slot up by name, so a restore needs the same names
 * and the pointer PatchImport returned.
 */
#include "import_fixture.h"

#include <cstring>

// The entry of dll!function in this executable's import address table.
static void** FindImportSlot(const char* dll, const char* function) {
  BYTE* base = (BYTE*)GetModuleHandleA(NULL);
  IMAGE_DOS_HEADER* dos = (IMAGE_DOS_HEADER*)base;
  IMAGE_NT_HEADERS* nt = (IMAGE_NT_HEADERS*)(base + dos->e_lfanew);
  IMAGE_DATA_DIRECTORY dir =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return NULL;
  IMAGE_IMPORT_DESCRIPTOR* desc =
      (IMAGE_IMPORT_DESCRIPTOR*)(base + dir.VirtualAddress);
  for (; desc->Name != 0; desc++) {
    if (_stricmp((const char*)(base + desc->Name), dll) != 0) continue;
    // The loader fills FirstThunk with addresses, while this parallel array keeps the names; equal
    // indexes belong together.
    IMAGE_THUNK_DATA* names =
        (IMAGE_THUNK_DATA*)(base + desc->OriginalFirstThunk);
    IMAGE_THUNK_DATA* slots = (IMAGE_THUNK_DATA*)(base + desc->FirstThunk);
    for (; names->u1.AddressOfData != 0; names++, slots++) {
      // Imported by number, so there is no name to compare.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      IMAGE_IMPORT_BY_NAME* byName =
          (IMAGE_IMPORT_BY_NAME*)(base + names->u1.AddressOfData);
      if (strcmp((const char*)byName->Name, function) == 0)
        return (void**)&slots->u1.Function;
    }
  }
  return NULL;
}

static void WriteSlot(void** slot, void* value) {
  DWORD old;
  // The table may be read-only; the old protection returns after the write.
  VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
  *slot = value;
  VirtualProtect(slot, sizeof *slot, old, &old);
}

void* PatchImport(const char* dll, const char* function, void* replacement) {
  void** slot = FindImportSlot(dll, function);
  if (slot == NULL) return NULL;
  void* original = *slot;
  WriteSlot(slot, replacement);
  return original;
}

void RestoreImport(const char* dll, const char* function, void* original) {
  void** slot = FindImportSlot(dll, function);
  // A null original means nothing was patched.
  if (slot != NULL && original != NULL) WriteSlot(slot, original);
}
