/* Reads a DESFire data file after authentication: activation of the card with the ISO
 * keywords, then through RDR_DESFire the block number reset, the application's selection,
 * the authentication with its key, the file's settings and the read itself. The key comes
 * from a file (32 hex digits), never from the program.
 *
 *   desfire_read PORT AID KEYFILE FILE      e.g. desfire_read /dev/ttyUSB0 010203 key0.hex 1
 *
 * This example speaks the binary protocol: every input and result is a count byte followed
 * by that many bytes.
 */
#include <rdr/rdr.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
  kOpAuthenticate = 1,
  kOpSelect = 9,
  kOpFileSettings = 13,
  kOpRead = 21,
  kOpCurrentFile = 32,
  kOpResetBlock = 47
};

/* Hex digits into bytes; the count, or -1 for anything else than `count` bytes. */
static int ParseHex(const char* text, uint8_t* bytes, int count) {
  int n = 0;
  for (; n < count && text[0] != 0 && text[1] != 0; ++n, text += 2) {
    char pair[3] = {text[0], text[1], 0};
    char* end = NULL;
    bytes[n] = (uint8_t)strtoul(pair, &end, 16);
    if (*end != 0) return -1;
  }
  while (*text == '\n' || *text == '\r' || *text == ' ') ++text;
  return n == count && *text == 0 ? n : -1;
}

/* One reader keyword with data; the answer's length, its first byte the reader's status. */
static int32_t Keyword(RDR_READER reader, const char* keyword, const uint8_t* data, int32_t length,
                       uint8_t* answer) {
  int32_t answered = 0;
  RDR_SendCommandGetData2(reader, keyword, data, length, answer, &answered);
  return answered;
}

/* ISO 14443-3 type A activation, cascade level by level, then RATS into ISO 14443-4. */
static int Activate(RDR_READER reader) {
  uint8_t answer[1025];
  Keyword(reader, "antenna off", NULL, 0, answer); /* a card left active goes idle */
  Keyword(reader, "antenna on", NULL, 0, answer);
  if (Keyword(reader, "iso reqa", NULL, 0, answer) < 3 || answer[0] != 0) return 0;
  const char* levels[] = {"iso sel1", "iso sel2", "iso sel3"};
  for (int level = 0; level < 3; ++level) {
    const uint8_t anticollision[] = {0x20};
    if (Keyword(reader, levels[level], anticollision, 1, answer) != 6 || answer[0] != 0) return 0;
    uint8_t select[6] = {0x70};
    memcpy(select + 1, answer + 1, 5); /* the level's UID bytes and their check byte */
    if (Keyword(reader, levels[level], select, 6, answer) < 2 || answer[0] != 0) return 0;
    if ((answer[1] & 0x04) == 0) break; /* SAK: no further cascade level */
  }
  const uint8_t rats[] = {0x00};
  return Keyword(reader, "iso rats", rats, 1, answer) > 1 && answer[0] == 0;
}

/* One DESFire operation; true when the card answered success (count, 0x00, data). */
static int Desfire(RDR_READER reader, int op, const uint8_t* input, uint8_t count, uint8_t* out) {
  uint8_t in[256];
  in[0] = count;
  if (count > 0) memcpy(in + 1, input, count);
  RDR_DESFire(reader, op, in, out);
  return out[0] >= 1 && out[1] == 0x00;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s PORT AID KEYFILE FILE\n", argv[0]);
    return 2;
  }
  uint8_t aid[3];
  uint8_t key[16];
  char keyText[64] = {0};
  FILE* keyFile = fopen(argv[3], "r");
  const size_t keyLength = keyFile ? fread(keyText, 1, sizeof keyText - 1, keyFile) : 0;
  if (keyFile) fclose(keyFile);
  if (ParseHex(argv[2], aid, 3) != 3 || keyLength == 0 || ParseHex(keyText, key, 16) != 16) {
    fprintf(stderr, "AID is 3 bytes in hex, KEYFILE holds 16 bytes in hex\n");
    return 2;
  }
  const uint8_t file = (uint8_t)atoi(argv[4]);

  RDR_SetCommTimeout(NULL, 150);
  RDR_COMM comm = NULL;
  RDR_READER reader = NULL;
  /* Flags 1: probe every rate and both protocols. */
  if (!RDR_OpenSingle(&comm, &reader, argv[1], RDR_COMM_PROBE_QUERY, RDR_TYPE_NONE, NULL)) {
    fprintf(stderr, "no reader answered on %s\n", argv[1]);
    return 1;
  }
  int code = 3;
  uint8_t out[513];
  if (RDR_GetCommProtocol(comm) != 1) {
    fprintf(stderr, "this example speaks the binary protocol\n");
  } else if (!Activate(reader)) {
    fprintf(stderr, "no ISO 14443-4 card in the field\n");
  } else {
    RDR_DESFire(reader, kOpResetBlock, NULL, out);
    uint8_t auth[17] = {0}; /* key number 0, then the 16-byte key */
    memcpy(auth + 1, key, 16);
    memset(key, 0, sizeof key); /* the key is not kept longer than needed */
    const uint8_t number[1] = {file};
    if (!Desfire(reader, kOpSelect, aid, 3, out)) {
      fprintf(stderr, "application not selected\n");
    } else if (!Desfire(reader, kOpAuthenticate, auth, 17, out)) {
      fprintf(stderr, "authentication refused\n");
    } else if (!Desfire(reader, kOpFileSettings, number, 1, out) || out[0] < 8) {
      fprintf(stderr, "no file %u\n", file);
    } else {
      /* Settings: type, communication, access rights (2), size (3, low byte first). The
       * current file makes the read travel as the file's settings say. */
      const uint32_t size = out[6] | out[7] << 8 | (uint32_t)out[8] << 16;
      const uint8_t current[4] = {file, out[3], out[4], out[5]};
      const uint32_t length = size < 230 ? size : 230;
      const uint8_t read[6] = {0, 0, 0, (uint8_t)length, (uint8_t)(length >> 8), 0};
      if (Desfire(reader, kOpCurrentFile, current, 4, out) &&
          Desfire(reader, kOpRead, read, 6, out)) {
        printf("file %u, %u bytes:", file, out[0] - 1);
        for (int i = 2; i <= out[0]; ++i) printf(" %02X", out[i]);
        printf("\n\"");
        for (int i = 2; i <= out[0] && out[i] != 0; ++i)
          putchar(out[i] >= 32 && out[i] < 127 ? out[i] : '.');
        printf("\"\n");
        code = 0;
      } else {
        fprintf(stderr, "read refused\n");
      }
    }
    memset(auth, 0, sizeof auth);
  }
  RDR_CloseReader(reader);
  RDR_CloseComm(comm);
  return code;
}
