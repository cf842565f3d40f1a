#include "api/secrets.h"

#include <atomic>

#include "api/process_desfire_context.h"
#include "reader/firmware.h"
#include "reader/reader_class.h"

namespace rdr {
namespace {

// The line a process-wide secret was last used on. Atomic, as a reader of another thread may
// close while RDR_DESFire runs on this one; the pointers are compared, never followed.
struct Line {
  std::atomic<const CReaderClass*> reader{nullptr};
  std::atomic<const CCommSerial*> comm{nullptr};

  void Note(const CReaderClass* r) {
    if (r == nullptr) return;
    reader.store(r);
    comm.store(r->comm);
  }
  // True, and forgotten, when `r` or `c` is the line noted, or when no line was noted (the
  // secret was set up without one: any close ends it, as no line can claim it).
  bool Ends(const CReaderClass* r, const CCommSerial* c) {
    const CReaderClass* noted = reader.load();
    const CCommSerial* notedComm = comm.load();
    const bool ends = (noted == nullptr && notedComm == nullptr) || (r != nullptr && noted == r) ||
                      (c != nullptr && notedComm == c);
    if (ends) {
      reader.store(nullptr);
      comm.store(nullptr);
    }
    return ends;
  }
};

Line desfireLine;
Line firmwareLine;

void Forget(const CReaderClass* reader, const CCommSerial* comm) {
  if (desfireLine.Ends(reader, comm)) ProcessDesfireContext().EndAllSessions();
  if (firmwareLine.Ends(reader, comm)) UnloadFirmware();
}

}  // namespace

void NoteDesfireLine(const CReaderClass* reader) {
  desfireLine.Note(reader);
}
void NoteFirmwareLine(const CReaderClass* reader) {
  firmwareLine.Note(reader);
}

void ForgetReaderSecrets(const CReaderClass* reader) {
  Forget(reader, nullptr);
}
void ForgetChannelSecrets(const CCommSerial* comm) {
  Forget(nullptr, comm);
}

}  // namespace rdr
