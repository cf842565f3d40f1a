// rdr firmware PORT IMAGE --key HEX: sends an enciphered firmware image to a reader in its
// bootloader, chunk by chunk, with a progress bar.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "commands.h"
#include "common/update_result_text.h"
#include "exit_codes.h"
#include "key_input.h"
#include "report.h"
#include "session.h"

namespace rdrtool {

namespace {

// Loads an enciphered image into the library and then has it sent one chunk per call, drawing
// progress on stderr. AddFirmware binds the options to a shared FirmwareArgs and its callback only
// stores an action; RunFirmware does the work when that action is called. It checks the key and
// the file before opening the session, so a usage error never touches the port. The load must come
// first, because its result is the number of chunks that the update loop is measured against.
// Results are put in the shared document along the way, so a failed run still reports how far it
// got.
struct FirmwareArgs {
  std::string port;
  std::string image;
  std::string keyHex;
  std::string keyFile;
  int options = 0;
};

// The load result doubles as the chunk count when it is above zero, so RunFirmware asks for this
// text only at zero or below.
const char* LoadMessage(int32_t result) {
  switch (result) {
    case RDR_FIRMWARE_NO_READER:
      return "no reader to load the image for";
    case RDR_FIRMWARE_BAD_KEY:
      return "the image does not decipher with this key (wrong key, or not a firmware image)";
    case 0:
      return "the image holds no whole chunk: nothing to send";
    default:
      return "loaded";
  }
}

// Expects done between 0 and total, so that neither run of characters gets a negative length.
// Integer division rounds the filled part down: 50 of 200 chunks gives 50 * 30 / 200 = 7 hashes
// and 23 dots. A total of zero draws a full bar instead of dividing by zero. On a terminal the
// carriage return redraws the same line; elsewhere each call writes a line of its own.
void DrawProgress(int done, int total, double secondsLeft, bool tty) {
  constexpr int kWidth = 30;
  const int filled = total > 0 ? done * kWidth / total : kWidth;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kWidth - filled), '.');
  std::fprintf(stderr, "%s[%s] %d/%d chunks, %.1f s left%s", tty ? "\r" : "", bar.c_str(), done,
               total, secondsLeft, tty ? "" : "\n");
  std::fflush(stderr);
}

int RunFirmware(const FirmwareArgs& args, const CommonOptions& common) {
  Json& document = Doc();
  // Every key is set before the first return, so the document has the same keys however the run
  // ends.
  for (const char* key : {"model", "image_bytes", "load_result", "chunks", "sent", "update_result",
                          "message", "complete", "seconds"}) {
    document.Set(key, Json());
  }
  auto key = ReadKey(args.keyHex, args.keyFile, {16}, "firmware key");
  if (!key) return kExitUsage;
  std::ifstream file(args.image, std::ios::binary);
  if (!file) return Fail(kExitUsage, "usage", "cannot read " + args.image);
  // The library keeps a pointer to the image: it lives until the last chunk is out.
  const Bytes image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto session = OpenSession(args.port, common);
  if (!session) return NoReader();
  const int32_t chunks =
      RDR_LoadFirmware(session->Reader(), image.data(), static_cast<int32_t>(image.size()),
                       key->data(), static_cast<uint8_t>(args.options));
  // Set ahead of the check on chunks, so that a refused image still reports the model, its size
  // and the load result.
  document.Set("model", session->Model());
  document.Set("image_bytes", static_cast<int64_t>(image.size()));
  document.Set("load_result", static_cast<int64_t>(chunks));
  std::FILE* out = HumanOut(common);
  if (chunks <= 0) {
    document.Set("message", LoadMessage(chunks));
    return Fail(kExitRefused, "firmware_refused", LoadMessage(chunks));
  }
  std::fprintf(out, "%s: %d chunks to send to %s\n", args.image.c_str(), chunks,
               session->Model().c_str());
  const bool tty = isatty(STDERR_FILENO) != 0;
  const auto start = std::chrono::steady_clock::now();
  int sent = 0;
  uint8_t result = 0;
  DrawProgress(0, chunks, 0, tty);
  // Each call handles the next chunk, and any result but RDR_UPDATE_ACCEPTED ends the loop,
  // including the one for completion. The result is kept for the verdict below.
  while ((result = RDR_UpdateFirmware(session->Reader())) == RDR_UPDATE_ACCEPTED) {
    ++sent;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The mean time per chunk so far, times the chunks left: 10 of 40 sent in 5 s gives 0.5 * 30 =
    // 15 s. The increment above keeps sent from being zero here.
    DrawProgress(sent, chunks, elapsed / sent * (chunks - sent), tty);
  }
  if (tty) std::fprintf(stderr, "\n");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Success needs both the library's completion result and an accepted answer counted for every
  // loaded chunk.
  const bool complete = result == RDR_UPDATE_COMPLETE && sent == chunks;
  document.Set("chunks", static_cast<int64_t>(chunks));
  document.Set("sent", sent);
  document.Set("update_result", static_cast<unsigned>(result));
  document.Set("message", rdrtools::UpdateResultText(result));
  document.Set("complete", complete);
  document.Set("seconds", seconds);
  if (!common.json && complete) {
    std::printf("firmware update complete: %d chunks in %.1f s\n", sent, seconds);
  }
  if (!complete) {
    // Result 7 is reported as a missing answer with the no-reader exit code; all the others count
    // as a refusal. The chunk named is the one after the last accepted: with 12 sent, chunk 13.
    const int code = Fail(result == 7 ? kExitNoReader : kExitRefused,
                          result == 7 ? "no_answer" : "firmware_refused",
                          "chunk " + std::to_string(sent + 1) + " of " + std::to_string(chunks) +
                              ": " + rdrtools::UpdateResultText(result));
    if (result != 6 && result != 7) {
      std::fprintf(stderr, "rdr: run the update again to start over from the first chunk\n");
    }
    return code;
  }
  return kExitOk;
}

}  // namespace

void AddFirmware(CLI::App& app, const CommonOptions& common, Action& action) {
  CLI::App* sub =
      AddSubcommand(app, "firmware", "Update a reader's firmware through its bootloader");
  auto args = std::make_shared<FirmwareArgs>();
  sub->add_option("PORT", args->port, "Serial port (may be left out with RDR_PORT set)");
  sub->add_option("IMAGE", args->image, "Enciphered firmware image")->required();
  auto* keyHex = sub->add_option("--key", args->keyHex, "The image's 16-byte key in hex");
  auto* keyFile = sub->add_option("--key-file", args->keyFile,
                                  "Read the key from this file instead (kept out of the process "
                                  "list and shell history)");
  keyHex->excludes(keyFile);
  // The range check makes the later cast to uint8_t lossless.
  sub->add_option("--options", args->options, "Options byte (bit 0: first chunk marked 7)")
      ->check(CLI::Range(0, 255));
  // The shared pointer is captured by value because the options write into args after AddFirmware
  // has returned; common and action are held by reference and must outlive the parse. The excludes
  // rule above rejects both key options together, and this check rejects having neither.
  sub->callback([&, args] {
    if (args->keyHex.empty() && args->keyFile.empty()) {
      throw CLI::RequiredError("--key or --key-file");
    }
    action = [&, args] { return RunFirmware(*args, common); };
  });
}

}  // namespace rdrtool
