// rdr desfire PORT ...: DESFire card work: an info view and the common operations, each in a
// card session of its own (--aid selects an application, --key authenticates in it).
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "desfire_command.h"
#include "desfire_keys.h"
#include "exit_codes.h"
#include "report.h"

namespace rdrtool {

namespace {

// An operation's input travels behind a count byte.
constexpr size_t kMaxInput = 255;

// One instance is shared by the file subcommands of a call: CLI11 writes the options into it while
// parsing, and the work function reads it later, when the action runs. Since one subcommand runs
// per call, a field can serve several of them.
struct FileArgs {
  // AddDesfire sets this to -1 before parsing, which means no file was named. The commands with a
  // required FILE overwrite it with 0 to 31, so their narrowing to uint8_t loses nothing.
  int file = 0;
  // Counts bytes for read and write, but records for the records command.
  uint32_t offset = 0;
  // Also holds --count of the records command, where 0 likewise means all that remain after the
  // offset.
  uint32_t length = 0;  // 0: to the end
  std::string data;
  bool text = false;
  int64_t amount = 0;
  // Used by the op command alone; the value commands carry their operation number in their lambda.
  int op = 0;
};

// Only the text form is trimmed, so the hex keeps the true length: the bytes 48 69 00 00 appear in
// full as data, while the text is "Hi". The document is filled in both output modes, and the early
// return merely suppresses the console lines.
void ShowData(const CommonOptions& common, Json& document, const Bytes& data) {
  document.Set("data", ToHex(data));
  // A text in a file is usually followed by the file's unused zero bytes.
  Bytes trimmed = data;
  while (!trimmed.empty() && trimmed.back() == 0) trimmed.pop_back();
  auto text = Printable(trimmed);
  if (text) document.Set("text", *text);
  if (common.json) return;
  std::printf("%s\n", data.empty() ? "(no data)" : ToHex(data, true).c_str());
  if (text) std::printf("\"%s\"\n", text->c_str());
}

// On bad hex the error has already been reported through Fail when the empty optional comes back,
// so callers just return kExitUsage. Write and AddRecord call this before OpenFile, so bad input
// is turned down before a file is touched.
std::optional<Bytes> DataArgument(const FileArgs& args) {
  if (args.text) return Bytes(args.data.begin(), args.data.end());
  auto bytes = ParseHex(args.data);
  if (!bytes) Fail(kExitUsage, "usage", "DATA is not hexadecimal (use --text for text)");
  return bytes;
}

// Backup, value and record files change only on commit.
int Commit(DesfireCard& card, const CommonOptions& common, Json& document,
           const FileSettings& file) {
  // Type 0 is a standard data file, whose writes take effect at once, so there is nothing to
  // commit and no commit step is reported.
  if (file.type == 0) return kExitOk;
  return Step(common, document, "commit", "commit", card.Commit()) ? kExitOk : kExitRefused;
}

// Collects the whole range in pieces and shows it only when each piece has succeeded; on a refusal
// the bytes read so far are dropped and only the failed step is reported.
int Read(DesfireCard& card, const CommonOptions& common, Json& document, const FileArgs& args) {
  auto file = OpenFile(card, common, document, static_cast<uint8_t>(args.file));
  if (!file) return kExitRefused;
  uint32_t length = args.length;
  // The comparison keeps the unsigned subtraction from wrapping. With a size of 32, offset 10
  // gives 22 bytes, and offset 32 or more gives 0, which skips the loop and shows no data. A
  // length given by the user is not compared with the file size here.
  if (length == 0) length = file->size > args.offset ? file->size - args.offset : 0;
  Bytes data;
  for (uint32_t done = 0; done < length;) {
    // With a MaxTransfer of 32 and a length of 80 the pieces are 32, 32 and 16. The loop ends only
    // if MaxTransfer is above zero, because done advances by the piece asked for.
    const uint32_t piece = std::min(card.MaxTransfer(), length - done);
    const DesfireResult result = card.ReadData(file->number, args.offset + done, piece);
    if (!result.Ok()) {
      Step(common, document, "read", "read", result);
      return kExitRefused;
    }
    data.insert(data.end(), result.data.begin(), result.data.end());
    done += piece;
  }
  ShowData(common, document, data);
  return kExitOk;
}

// Sends the data in pieces and commits once at the end, so that a backup file takes over the
// pieces together. A refused piece returns before the commit. Empty data sends no piece, but is
// still reported as a write of 0 bytes and goes on to Commit.
int Write(DesfireCard& card, const CommonOptions& common, Json& document, const FileArgs& args) {
  auto data = DataArgument(args);
  if (!data) return kExitUsage;
  auto file = OpenFile(card, common, document, static_cast<uint8_t>(args.file));
  if (!file) return kExitRefused;
  for (size_t done = 0; done < data->size();) {
    const size_t piece = std::min<size_t>(card.MaxTransfer(), data->size() - done);
    const Bytes part(data->begin() + static_cast<long>(done),
                     data->begin() + static_cast<long>(done + piece));
    const DesfireResult result =
        card.WriteData(file->number, args.offset + static_cast<uint32_t>(done), part);
    if (!result.Ok()) {
      Step(common, document, "write", "write", result);
      return kExitRefused;
    }
    done += piece;
  }
  // The pieces are not reported one by one; this made-up success result stands for the whole
  // write, so a long write shows as a single step.
  Step(common, document, "write", "write " + std::to_string(data->size()) + " bytes",
       DesfireResult{DesfireResult::Kind::kOk, 0, 0, {}});
  return Commit(card, common, document, *file);
}

// Takes operations 25 to 28: 25 only shows the value, the others book an amount, commit it and
// then show the new value. Any other number would index outside kNames.
int Value(DesfireCard& card, const CommonOptions& common, Json& document, const FileArgs& args,
          int op) {
  auto file = OpenFile(card, common, document, static_cast<uint8_t>(args.file));
  if (!file) return kExitRefused;
  if (op != 25) {
    static const char* const kNames[] = {"credit", "debit", "limited credit"};
    // Operation 26 maps to index 0 (credit), 27 to 1 (debit) and 28 to 2 (limited credit), so the
    // order of the names must follow the operation numbers.
    const char* name = kNames[op - 26];
    if (!Step(common, document, "booking", std::string(name) + " " + std::to_string(args.amount),
              card.Book(op, file->number, static_cast<uint32_t>(args.amount)))) {
      return kExitRefused;
    }
    // The booking has to be committed before the value is read below, or the number shown would
    // not be the one the card keeps.
    if (Commit(card, common, document, *file) != kExitOk) return kExitRefused;
  }
  const DesfireResult value = card.GetValue(file->number);
  // The size test guards the four-byte access below; a reply that is too short ends as refused
  // even if its status is ok.
  if (!value.Ok() || value.data.size() < 4) {
    Step(common, document, "value", "value", value);
    return kExitRefused;
  }
  // A value file holds a signed 32-bit number, so the cast matters for negative values: 0xFFFFFFFF
  // becomes -1.
  const auto number = static_cast<int32_t>(Le(value.data.data(), 4));
  document.Set("value", static_cast<int64_t>(number));
  if (!common.json) std::printf("value %d\n", number);
  return kExitOk;
}

// Unlike Read, asks for the whole range in one call and leaves the transfer to ReadRecords, which
// gets the complete file settings. The reply is one run of bytes that is cut into records here.
int Records(DesfireCard& card, const CommonOptions& common, Json& document, const FileArgs& args) {
  auto file = OpenFile(card, common, document, static_cast<uint8_t>(args.file));
  if (!file) return kExitRefused;
  // Set ahead of the checks, so that the document has a records list even when the file is refused
  // below.
  document.Set("records", Json::Array());
  // A record size of 0 must be stopped here: the loop below steps by that size and would not end.
  if (file->recordSize == 0) {
    return Fail(kExitRefused, "refused",
                "file " + std::to_string(args.file) + " is no record file");
  }
  uint32_t count = args.length;
  // With 5 records and an offset of 2 this gives 3; an offset of 5 or more gives 0 instead of
  // wrapping, and no read command is sent.
  if (count == 0) count = file->records > args.offset ? file->records - args.offset : 0;
  Json list = Json::Array();
  if (count > 0) {
    const DesfireResult result = card.ReadRecords(*file, args.offset, count);
    if (!Step(common, document, "read_records", "read " + std::to_string(count) + " records",
              result)) {
      return kExitRefused;
    }
    // Only whole records are taken. With a record size of 16, a reply of 50 bytes gives the
    // records at 0, 16 and 32, and the last 2 bytes are left out.
    for (size_t at = 0; at + file->recordSize <= result.data.size(); at += file->recordSize) {
      const Bytes record(result.data.begin() + static_cast<long>(at),
                         result.data.begin() + static_cast<long>(at + file->recordSize));
      list.Add(ToHex(record));
      if (!common.json) std::printf("  %s\n", ToHex(record, true).c_str());
    }
  } else if (!common.json) {
    std::printf("no records\n");
  }
  document.Set("records", list);
  return kExitOk;
}

// The record goes to the card in one call and is not split as in Write. Its length is not compared
// with the file's record size here. Without the commit at the end the new record would not take
// effect.
int AddRecord(DesfireCard& card, const CommonOptions& common, Json& document,
              const FileArgs& args) {
  auto data = DataArgument(args);
  if (!data) return kExitUsage;
  auto file = OpenFile(card, common, document, static_cast<uint8_t>(args.file));
  if (!file) return kExitRefused;
  if (!Step(common, document, "write_record", "write record",
            card.WriteRecord(file->number, *data))) {
    return kExitRefused;
  }
  return Commit(card, common, document, *file);
}

// Clearing is a pending change like a record write, so the commit that follows is part of the
// operation.
int Clear(DesfireCard& card, const CommonOptions& common, Json& document, const FileArgs& args) {
  auto file = OpenFile(card, common, document, static_cast<uint8_t>(args.file));
  if (!file) return kExitRefused;
  if (!Step(common, document, "clear", "clear records", card.ClearRecords(file->number))) {
    return kExitRefused;
  }
  return Commit(card, common, document, *file);
}

// Runs an operation by its bare number and shows whatever it returns. No commit is sent
// afterwards, whatever the operation changed.
int Op(DesfireCard& card, const CommonOptions& common, Json& document, const FileArgs& args) {
  auto input = ParseHex(args.data);
  // The option's validator makes the same test during parsing; repeated here, it keeps the
  // dereference below valid and the length within the count byte.
  if (!input || input->size() > kMaxInput) {
    return Fail(kExitUsage, "usage",
                "HEX must be at most " + std::to_string(kMaxInput) + " bytes in hexadecimal");
  }
  // Opening the file is wanted for its effect on the card object, not for the settings it returns.
  // With the default of -1 this is skipped and the operation runs without a current file.
  if (args.file >= 0 && !OpenFile(card, common, document, static_cast<uint8_t>(args.file))) {
    return kExitRefused;
  }
  const DesfireResult result = card.Run(args.op, *input);
  // Stored before the result is judged, so a refused operation is identified in the document too.
  document.Set("op", args.op);
  const bool ok = Step(common, document, "result", "op " + std::to_string(args.op), result);
  if (ok) ShowData(common, document, result.data);
  return ok ? kExitOk : kExitRefused;
}

using FileWork = int (*)(DesfireCard&, const CommonOptions&, Json&, const FileArgs&);

// Works in two stages. The CLI11 callback runs during parsing and merely stores the action; the
// stored action later opens the card session through WithCard and calls the work in it. The shared
// pointers are captured by value to keep the arguments alive until then, while common and action
// are captured by reference and must outlive the parser's callbacks.
CLI::App* AddCardCommand(CLI::App& parent, const char* name, const char* description,
                         const std::shared_ptr<DesfireArgs>& card,
                         const std::shared_ptr<FileArgs>& file, const CommonOptions& common,
                         Action& action, const std::function<int(DesfireCard&, Json&)>& work) {
  CLI::App* sub = AddSubcommand(parent, name, description);
  sub->callback([&common, &action, card, file, work, name] {
    // Thrown while parsing, so a forbidden combination ends as a usage error before an action
    // exists. The name is compared as a string, because comparing the pointers would not compare
    // the text.
    if (std::string(name) == "op" && card->UsesSession()) {
      throw CLI::ValidationError(
          "op", "runs RDR_DESFire's own operations: it takes no --key-type, --auth or --apdu");
    }
    action = [&common, card, file, work] {
      return WithCard(*card, common,
                      [&](DesfireCard& c, const CardContext&, Json& doc) { return work(c, doc); });
    };
  });
  return sub;
}

// Adapts a plain work function to AddCardCommand by binding the common options and the shared file
// arguments. A null dataHelp marks a command without input, which then gets neither DATA nor
// --text.
void AddFileCommand(CLI::App& parent, const char* name, const char* description,
                    const std::shared_ptr<DesfireArgs>& card, const std::shared_ptr<FileArgs>& file,
                    const CommonOptions& common, Action& action, FileWork work,
                    const char* dataHelp = nullptr) {
  CLI::App* sub = AddCardCommand(
      parent, name, description, card, file, common, action,
      [&common, file, work](DesfireCard& c, Json& doc) { return work(c, common, doc, *file); });
  sub->add_option("FILE", file->file, "File number")->required()->check(CLI::Range(0, 31));
  if (dataHelp != nullptr) {
    sub->add_option("DATA", file->data, dataHelp)->required();
    sub->add_flag("--text", file->text, "DATA is text, not hex");
  }
}

// The operation number is bound into the lambda at registration, so the four value commands share
// one work function. Only those that book, which means all but 25, ask for an amount.
void AddValueCommand(CLI::App& parent, const char* name, const char* description, int op,
                     const std::shared_ptr<DesfireArgs>& card,
                     const std::shared_ptr<FileArgs>& file, const CommonOptions& common,
                     Action& action) {
  CLI::App* sub = AddCardCommand(
      parent, name, description, card, file, common, action,
      [&common, file, op](DesfireCard& c, Json& doc) { return Value(c, common, doc, *file, op); });
  sub->add_option("FILE", file->file, "File number")->required()->check(CLI::Range(0, 31));
  if (op != 25) {
    sub->add_option("AMOUNT", file->amount, "Amount")->required()->check(CLI::NonNegativeNumber);
  }
}

}  // namespace

// Registers the command tree around two shared argument sets: the card options, which belong to
// desfire itself, and the file options of its subcommands. Nothing touches a card here; parsing
// fills the sets and leaves one action behind for the caller to run.
void AddDesfire(CLI::App& app, const CommonOptions& common, Action& action) {
  CLI::App* sub = AddSubcommand(app, "desfire", "DESFire card operations");
  auto card = std::make_shared<DesfireArgs>();
  auto file = std::make_shared<FileArgs>();
  sub->add_option("PORT", card->port, "Serial port (default $RDR_PORT)");
  sub->add_option("--aid", card->aidHex, "Select this application first (3 bytes in hex)");
  sub->add_option("--key-no", card->keyNo, "Authenticate with this key number (default 0)")
      ->check(CLI::Range(0, 13));
  auto* keyHex =
      sub->add_option("--key", card->keyHex,
                      "Authenticate with this key (8, 16 or 24 bytes in hex; see --key-type)");
  auto* keyFile = sub->add_option("--key-file", card->keyFile,
                                  "Read the key from this file instead (kept out of the process "
                                  "list and shell history)");
  // CLI11 then reports an error if both are given, so there is no question which key wins.
  keyHex->excludes(keyFile);
  sub->add_option("--key-type", card->keyType,
                  "The key's type: aes, 3k3des, 2k3des or des (default: by its length)")
      ->check(CLI::IsMember(kKeyTypeNames));
  sub->add_option("--auth", card->auth,
                  "Authenticate with iso (0x1A), aes (0xAA) or legacy (0x0A; default: aes for "
                  "AES keys, iso for 3K3DES, legacy for DES and 2K3DES)")
      ->check(CLI::IsMember(kAuthNames));
  sub->add_flag("--apdu", card->apdu,
                "Wrap the card's commands in ISO 7816-4 APDUs (90 INS 00 00 Lc data 00)");
  sub->require_subcommand(1);
  sub->footer(
      "Every call is a card session of its own: the card is activated, then --aid selected and\n"
      "--key authenticated, then the operation runs. Backup, value and record changes are\n"
      "committed.\n"
      "\n"
      "With --key-type, --auth or --apdu, and for uid, free-memory, file-ids, key-version,\n"
      "create-application, delete-application, change-key, format, change-key-settings and\n"
      "set-configuration, the operations run in a DESFire session of their own (rdr_desfire.h:\n"
      "EV1 secure messaging with CMAC and CRC32 after an iso or aes authentication, each file's\n"
      "communication mode read from the card). Without them they run through RDR_DESFire, the\n"
      "specified dispatcher, as before; op always does. format, set-configuration and\n"
      "change-key-settings that clear bit 0 or 3 cannot be undone: they run only with --yes.");

  CLI::App* info =
      AddSubcommand(*sub, "info", "Version, applications, key settings, files and their settings");
  info->callback([&common, &action, card] {
    action = [&common, card] {
      return WithCard(
          *card, common,
          [&](DesfireCard& c, const CardContext& context, Json& doc) {
            return DesfireInfo(c, context, common, doc);
          },
          false,
          {{"version", Json()}, {"card_key_settings", Json()}, {"applications", Json::Array()}});
    };
  });

  // The work is empty because selecting is part of opening the session: the positional AID is
  // stored in the same field as --aid, and WithCard selects it before the work is called.
  CLI::App* select = AddCardCommand(*sub, "select", "Select an application", card, file, common,
                                    action, [](DesfireCard&, Json&) { return kExitOk; });
  select->add_option("AID", card->aidHex, "Application (3 bytes in hex)")->required();

  CLI::App* auth = AddSubcommand(*sub, "auth", "Authenticate with --key-no and --key");
  auth->callback([&common, &action, card] {
    // The session authenticates only if it has a key, so without this test the command could
    // report success having proved nothing. Either source of the key will do.
    if (card->keyHex.empty() && card->keyFile.empty()) {
      throw CLI::RequiredError("--key or --key-file");
    }
    action = [&common, card] {
      return WithCard(*card, common,
                      [](DesfireCard&, const CardContext&, Json&) { return kExitOk; });
    };
  });

  AddFileCommand(*sub, "read", "Read a data file", card, file, common, action, Read);
  // AddFileCommand returns nothing, so the subcommand is looked up again by name to add options;
  // the lookup throws if it is made before the registration.
  sub->get_subcommand("read")->add_option("--offset", file->offset, "First byte");
  sub->get_subcommand("read")->add_option("--length", file->length, "Bytes (0: to the end)");
  AddFileCommand(*sub, "write", "Write a data file", card, file, common, action, Write,
                 "The bytes in hex");
  sub->get_subcommand("write")->add_option("--offset", file->offset, "First byte");
  // The numbers 25 to 28 are what Value branches on; they have to stay in line with its table of
  // names.
  AddValueCommand(*sub, "value", "Show a value file's value", 25, card, file, common, action);
  AddValueCommand(*sub, "credit", "Credit a value file", 26, card, file, common, action);
  AddValueCommand(*sub, "debit", "Debit a value file", 27, card, file, common, action);
  AddValueCommand(*sub, "limited-credit", "Limited credit on a value file", 28, card, file, common,
                  action);
  AddFileCommand(*sub, "records", "Read records, oldest first", card, file, common, action,
                 Records);
  sub->get_subcommand("records")->add_option("--offset", file->offset, "Skip the newest N");
  // Shares the length field with read's --length, which is why Records takes its count from there.
  sub->get_subcommand("records")->add_option("--count", file->length, "Records (0: all)");
  AddFileCommand(*sub, "add-record", "Write a record", card, file, common, action, AddRecord,
                 "The record in hex");
  AddFileCommand(*sub, "clear", "Clear a record file", card, file, common, action, Clear);

  AddDesfireEv1(*sub, card, common, action);
  AddDesfireSettings(*sub, card, common, action);

  // Replaces the struct's default of 0, which is a valid file number, so that Op can tell a
  // missing --file from file 0.
  file->file = -1;
  CLI::App* op = AddCardCommand(
      *sub, "op", "Run one RDR_DESFire operation", card, file, common, action,
      [&common, file](DesfireCard& c, Json& doc) { return Op(c, common, doc, *file); });
  op->add_option("N", file->op, "Operation number")->required()->check(CLI::Range(0, 255));
  // Checked while the arguments are parsed, so that a bad input opens no card session.
  const CLI::Validator inputHex(
      [](const std::string& text) -> std::string {
        // A CLI11 validator returns an empty string to accept and a message to reject, so the two
        // faults get messages of their own and the final return means the input is good.
        const auto bytes = ParseHex(text);
        if (!bytes) return "HEX is not whole pairs of hexadecimal digits: " + text;
        if (bytes->size() > kMaxInput) {
          return "HEX must be at most " + std::to_string(kMaxInput) + " bytes";
        }
        return {};
      },
      "HEX");
  op->add_option("HEX", file->data, "The operation's input in hex")->check(inputHex);
  op->add_option("--file", file->file, "Make this file current first (by its settings)")
      ->check(CLI::Range(0, 31));
}

}  // namespace rdrtool
