/*
 * Builds, at compile time, the command table of each reader model from two short lists: keyword
 * codes with their command text, and ISO keyword codes. MakeTable turns the lists into an array
 * indexed by code and a bit mask, and IsWellFormed then checks the results in a static_assert. At
 * run time TableFor hands a table to TranslateCommand, which reads a null text as a keyword the
 * model lacks. The header must stay included, since its extern declarations give these constexpr
 * objects external linkage; without them other sources could not link to the tables.
 */
#include "reader/translation_tables.h"

#include <initializer_list>

namespace rdr {

namespace {

// One entry of a plain command list, used only while a table is being built.
struct PlainCommand {
  int32_t code;
  // The table keeps this pointer and not a copy, so it must point to a string literal or other
  // static storage.
  const char* text;
};

// Runs in constant evaluation for the tables below, so a bad code stops the build instead of
// damaging a table.
constexpr ModelTable MakeTable(std::initializer_list<PlainCommand> plain,
                               std::initializer_list<int32_t> iso, uint8_t ratsFrameBits,
                               HltaForm hlta) {
  // Starts with null texts and no ISO bits, so a keyword left out of both lists counts as lacking.
  ModelTable table;
  for (const PlainCommand& command : plain) {
    // at() checks the index: a code outside the array throws, which is not allowed in a constant
    // expression. A code listed twice keeps its last text without any error.
    table.plain.at(static_cast<size_t>(command.code)) = command.text;
  }
  for (int32_t code : iso) {
    // The shift binds tighter than the OR. A code three above kFirstIsoKeyword sets 1u << 3, or
    // 0x0008. The mask has 16 bits, so the cast would drop the bit of a code 16 or more above the
    // first.
    table.isoKeywords = static_cast<uint16_t>(table.isoKeywords | 1u << (code - kFirstIsoKeyword));
  }
  // Nonzero in the tables that list kKeywordIsoRats and 0 in the others; IsWellFormed does not
  // compare the two.
  table.ratsFrameBits = ratsFrameBits;
  table.hlta = hlta;
  return table;
}

// A table is well formed when no ISO code carries a plain command and "iso hlta" has a form
// exactly when the model has it.
constexpr bool IsWellFormed(const ModelTable& table) {
  // TranslateCommand tests for ISO codes before it looks at plain, so a text stored under one
  // would never be sent.
  for (int32_t code = kFirstIsoKeyword; code <= kLastIsoKeyword; ++code) {
    if (table.plain[static_cast<size_t>(code)] != nullptr) return false;
  }
  // Comparing the two booleans catches both mistakes: "iso hlta" listed with kNone, and a form
  // given without the keyword.
  return table.HasIso(kKeywordIsoHlta) == (table.hlta != HltaForm::kNone);
}

}  // namespace

// The "\r" in the multilist text belongs to the command and is copied with it, so that command is
// two characters long.
constexpr ModelTable kCommandsPolyband10 = MakeTable(
    {
        {kKeywordReset, "x"},         {kKeywordSelect, "s"},         {kKeywordVersion, "v"},
        {kKeywordAntennaOn, "pon"},   {kKeywordAntennaOff, "poff"},  {kKeywordUseIso14443a, "oa"},
        {kKeywordUseIso14443b, "ob"}, {kKeywordUseAll, "ot"},        {kKeywordUseIso15693, "ov"},
        {kKeywordUseIcodeEpc, "oe"},  {kKeywordUseIcode, "oi"},      {kKeywordUseSr176, "os"},
        {kKeywordLockBlock, "k"},     {kKeywordReadUserport, "pr"},  {kKeywordWriteUserport, "pw"},
        {kKeywordReadRegister, "rp"}, {kKeywordWriteRegister, "wp"}, {kKeywordMultiselect, "m"},
        {kKeywordMultilist, "m\r"},   {kKeywordContinuousRead, "c"}, {kKeywordTransferData, "t"},
        {kKeywordLogin, "l"},         {kKeywordReadBlock, "rb"},     {kKeywordWriteBlock, "wb"},
        {kKeywordReadVblock, "rv"},   {kKeywordWriteVblock, "wv"},   {kKeywordIncVblock, "+"},
        {kKeywordDecVblock, "-"},     {kKeywordCopyVblock, "="},     {kKeywordLedGreen, "dg"},
        {kKeywordLedRed, "dr"},       {kKeywordLedOff, "dn"},        {kKeywordHighspeedSelect, "h"},
        {kKeywordUseIcodeUid, "od"},
    },
    {kKeywordIsoReqa, kKeywordIsoReqb, kKeywordIsoWupa, kKeywordIsoWupb, kKeywordIsoApdu,
     kKeywordIsoAttrib, kKeywordIsoHlta, kKeywordIsoHltb, kKeywordIsoRats, kKeywordIsoPps,
     kKeywordIsoSel1, kKeywordIsoSel2, kKeywordIsoSel3, kKeywordIsoSlotmarker},
    0x80, HltaForm::kLong);

// Differs from Polyband in its plain list only: it adds kKeywordWriteMasterkey and lacks the ISO
// 15693 and the three Icode selections. The ISO list, frame bits and hlta form are the same.
constexpr ModelTable kCommandsBrio20 = MakeTable(
    {
        {kKeywordReset, "x"},           {kKeywordSelect, "s"},
        {kKeywordVersion, "v"},         {kKeywordAntennaOn, "pon"},
        {kKeywordAntennaOff, "poff"},   {kKeywordUseIso14443a, "oa"},
        {kKeywordUseIso14443b, "ob"},   {kKeywordUseAll, "ot"},
        {kKeywordUseSr176, "os"},       {kKeywordLockBlock, "k"},
        {kKeywordReadUserport, "pr"},   {kKeywordWriteUserport, "pw"},
        {kKeywordReadRegister, "rp"},   {kKeywordWriteRegister, "wp"},
        {kKeywordWriteMasterkey, "wm"}, {kKeywordMultiselect, "m"},
        {kKeywordMultilist, "m\r"},     {kKeywordContinuousRead, "c"},
        {kKeywordTransferData, "t"},    {kKeywordLogin, "l"},
        {kKeywordReadBlock, "rb"},      {kKeywordWriteBlock, "wb"},
        {kKeywordReadVblock, "rv"},     {kKeywordWriteVblock, "wv"},
        {kKeywordIncVblock, "+"},       {kKeywordDecVblock, "-"},
        {kKeywordCopyVblock, "="},      {kKeywordLedGreen, "dg"},
        {kKeywordLedRed, "dr"},         {kKeywordLedOff, "dn"},
        {kKeywordHighspeedSelect, "h"},
    },
    {kKeywordIsoReqa, kKeywordIsoReqb, kKeywordIsoWupa, kKeywordIsoWupb, kKeywordIsoApdu,
     kKeywordIsoAttrib, kKeywordIsoHlta, kKeywordIsoHltb, kKeywordIsoRats, kKeywordIsoPps,
     kKeywordIsoSel1, kKeywordIsoSel2, kKeywordIsoSel3, kKeywordIsoSlotmarker},
    0x80, HltaForm::kLong);

// Cobalt keeps its registers under "re"/"we" and has only the type A half of the ISO set.
constexpr ModelTable kCommandsCobalt10 = MakeTable(
    {
        {kKeywordReset, "x"},           {kKeywordSelect, "s"},        {kKeywordVersion, "v"},
        {kKeywordAntennaOn, "pon"},     {kKeywordAntennaOff, "poff"}, {kKeywordReadUserport, "pr"},
        {kKeywordWriteUserport, "pw"},  {kKeywordReadRegister, "re"}, {kKeywordWriteRegister, "we"},
        {kKeywordWriteMasterkey, "wm"}, {kKeywordMultiselect, "m"},   {kKeywordMultilist, "m\r"},
        {kKeywordContinuousRead, "c"},  {kKeywordTransferData, "t"},  {kKeywordLogin, "l"},
        {kKeywordReadBlock, "rb"},      {kKeywordWriteBlock, "wb"},   {kKeywordReadVblock, "rv"},
        {kKeywordWriteVblock, "wv"},    {kKeywordIncVblock, "+"},     {kKeywordDecVblock, "-"},
        {kKeywordCopyVblock, "="},
    },
    {kKeywordIsoReqa, kKeywordIsoWupa, kKeywordIsoApdu, kKeywordIsoHlta, kKeywordIsoRats,
     kKeywordIsoSel1, kKeywordIsoSel2, kKeywordIsoSel3},
    0x20, HltaForm::kShort);

// Has no multiselect, multilist, transfer or vblock commands, so those keywords translate to an
// empty command. The empty ISO list requires HltaForm::kNone.
constexpr ModelTable kCommandsTav10 = MakeTable(
    {
        {kKeywordReset, "x"},
        {kKeywordSelect, "s"},
        {kKeywordVersion, "v"},
        {kKeywordAntennaOn, "pon"},
        {kKeywordAntennaOff, "poff"},
        {kKeywordReadUserport, "pr"},
        {kKeywordWriteUserport, "pw"},
        {kKeywordReadRegister, "rp"},
        {kKeywordWriteRegister, "wp"},
        {kKeywordContinuousRead, "c"},
        {kKeywordLogin, "l"},
        {kKeywordReadBlock, "rb"},
        {kKeywordWriteBlock, "wb"},
        {kKeywordLedGreen, "dg"},
        {kKeywordLedRed, "dr"},
        {kKeywordLedOff, "dn"},
    },
    {}, 0, HltaForm::kNone);

// Keywords other than these two become empty commands while a reader is in its bootloader.
constexpr ModelTable kCommandsBootloader01 =
    MakeTable({{kKeywordReset, "x"}, {kKeywordVersion, "v"}}, {}, 0, HltaForm::kNone);

// Leaves each text null, so no keyword is ever translated into a command for an unidentified
// reader.
constexpr ModelTable kCommandsUnknown = MakeTable({}, {}, 0, HltaForm::kNone);

// The tables are named one by one, so a new table is checked only once it is added here.
static_assert(IsWellFormed(kCommandsPolyband10) && IsWellFormed(kCommandsBrio20) &&
              IsWellFormed(kCommandsCobalt10) && IsWellFormed(kCommandsTav10) &&
              IsWellFormed(kCommandsBootloader01) && IsWellFormed(kCommandsUnknown));

}  // namespace rdr
