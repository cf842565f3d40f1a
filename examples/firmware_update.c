/* Updates a reader's firmware through its bootloader: the image is checked once
 * (RDR_LoadFirmware), then sent chunk by chunk (RDR_UpdateFirmware) with a progress bar.
 * The image's key comes from a file (32 hex digits).
 *
 *   firmware_update PORT IMAGE KEYFILE
 */
#include <rdr/rdr.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int ParseKey(const char* text, uint8_t key[16]) {
  for (int i = 0; i < 16; ++i, text += 2) {
    char pair[3] = {text[0], text[0] ? text[1] : 0, 0};
    char* end = NULL;
    key[i] = (uint8_t)strtoul(pair, &end, 16);
    if (pair[1] == 0 || *end != 0) return 0;
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s PORT IMAGE KEYFILE\n", argv[0]);
    return 2;
  }
  FILE* imageFile = fopen(argv[2], "rb");
  if (!imageFile) {
    fprintf(stderr, "cannot open %s\n", argv[2]);
    return 2;
  }
  fseek(imageFile, 0, SEEK_END);
  const long size = ftell(imageFile);
  fseek(imageFile, 0, SEEK_SET);
  uint8_t* image = size > 0 ? malloc((size_t)size) : NULL;
  const int read = image && fread(image, 1, (size_t)size, imageFile) == (size_t)size;
  fclose(imageFile);
  char keyText[40] = {0};
  FILE* keyFile = fopen(argv[3], "r");
  if (keyFile) {
    if (fread(keyText, 1, sizeof keyText - 1, keyFile) == 0) keyText[0] = 0;
    fclose(keyFile);
  }
  uint8_t key[16];
  if (!read || !ParseKey(keyText, key)) {
    fprintf(stderr, "cannot read the image, or KEYFILE does not hold 16 bytes in hex\n");
    free(image);
    return 2;
  }

  RDR_SetCommTimeout(NULL, 150);
  RDR_COMM comm = NULL;
  RDR_READER reader = NULL;
  if (!RDR_OpenSingle(&comm, &reader, argv[1], RDR_COMM_PROBE_QUERY, RDR_TYPE_NONE, NULL)) {
    fprintf(stderr, "no reader answered on %s\n", argv[1]);
    free(image);
    return 1;
  }
  /* The library keeps the image pointer: it stays alive until the last chunk is sent. */
  const int32_t chunks = RDR_LoadFirmware(reader, image, (int32_t)size, key, 0);
  memset(key, 0, sizeof key);
  int code = 3;
  if (chunks <= 0) {
    fprintf(stderr, "the image was not accepted (%d)\n", chunks);
  } else {
    for (int32_t sent = 0;;) {
      const uint8_t result = RDR_UpdateFirmware(reader);
      if (result == 1) { /* complete: nothing more to send */
        printf("\nfirmware updated: %d chunks\n", chunks);
        code = 0;
        break;
      }
      if (result != 0) {
        printf("\nthe bootloader refused chunk %d (result %u)\n", sent + 1, result);
        break;
      }
      ++sent;
      /* A bar of 40 marks. */
      const int marks = (int)(40L * sent / chunks);
      printf("\r[%.*s%*s] %3d%%", marks, "########################################", 40 - marks, "",
             (int)(100L * sent / chunks));
      fflush(stdout);
    }
  }
  RDR_CloseReader(reader);
  RDR_CloseComm(comm);
  free(image);
  return code;
}
