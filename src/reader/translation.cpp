#include "reader/translation.h"

#include <cstring>

#include "reader/iso_blocks.h"
#include "reader/keywords.h"
#include "reader/translation_tables.h"

namespace rdr {

namespace {

constexpr char kTransferCommand[] = "t";

void SetCommand(char* command, const char* text) {
  // Model commands are a few characters; the buffer holds kTranslateBufferSize.
  std::memcpy(command, text, std::strlen(text) + 1);
}

}  // namespace

bool TranslateCommand(ReaderModel model, uint8_t protocol, char* command, uint8_t* data,
                      size_t* length) {
  if (command == nullptr) return false;
  const int32_t code = LookupKeyword(command);
  if (code == kKeywordNone) return false;

  const ModelTable& table = TableFor(model);
  if (!IsIsoKeyword(code)) {
    const char* plain = table.plain[static_cast<size_t>(code)];
    SetCommand(command, plain != nullptr ? plain : "");
    return false;
  }
  if (!table.HasIso(code) || data == nullptr || length == nullptr) {
    command[0] = '\0';
    return false;
  }
  const bool ascii = protocol == 0;
  if (BuildIsoBlock(code, table, ascii, data, length)) {
    SetCommand(command, kTransferCommand);
    return true;
  }
  // An empty command with data would still send the data alone, so the whole request goes.
  command[0] = '\0';
  data[0] = 0;
  *length = 0;
  return true;
}

}  // namespace rdr
