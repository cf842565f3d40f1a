/*
 * Fills a table of typed function pointers from a DLL loaded at run time. The export lists in the
 * header drive both the lookups and the counts, so a name added there is resolved and counted with
 * no edit here.
 */
#include "exports.h"

#include <windows.h>

namespace rdrwin {

Exports dll;

namespace {

// GCC takes a cast through void (*)() as deliberate: FARPROC to a typed pointer.
template <typename Function>
void Resolve(HMODULE module, const char* name, Function& function, std::string& missing) {
  const FARPROC address = GetProcAddress(module, name);
  if (address == nullptr) {
    // The pointer stays as it was, null in a fresh table, and the lookups go on.
    missing += missing.empty() ? name : std::string(" ") + name;
    return;
  }
  function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

}  // namespace

std::string LoadExports(const char* path, Exports& exports) {
  const HMODULE module = LoadLibraryA(path);
  if (module == nullptr) return "LoadLibraryA failed";
  std::string missing;
#define RDR_EXPORT_RESOLVE(name) Resolve(module, #name, exports.name, missing);
  RDR_ALL_EXPORTS(RDR_EXPORT_RESOLVE)
#undef RDR_EXPORT_RESOLVE
  return missing;
}

int ExportCount() {
  int count = 0;
#define RDR_EXPORT_COUNT(name) ++count;
  RDR_EXPORT_LIST(RDR_EXPORT_COUNT)
  return count;
}

int ExtensionCount() {
  int count = 0;
  RDR_EXTENSION_LIST(RDR_EXPORT_COUNT)
#undef RDR_EXPORT_COUNT
  return count;
}

}  // namespace rdrwin
