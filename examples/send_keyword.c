/* Sends command keywords: the library turns each into the model's own command, so one
 * program drives every model. Here the field goes on and the card in it is asked for its
 * ATQA.
 *
 *   send_keyword PORT
 */
#include <rdr/rdr.h>
#include <stdio.h>

/* Sends one keyword without data and prints the answer; returns its length (0: none). */
static int Send(RDR_READER reader, const char* keyword) {
  if (!RDR_IsCommandAvailable(reader, keyword)) {
    printf("%-12s not on this model\n", keyword);
    return 0;
  }
  /* The variants ending in 2 take and give explicit lengths in both protocols. */
  uint8_t answer[1025];
  int32_t length = 0;
  RDR_SendCommandGetData2(reader, keyword, NULL, 0, answer, &length);
  printf("%-12s", keyword);
  if (length <= 0) printf(" no answer");
  for (int32_t i = 0; i < length; ++i) printf(" %02X", answer[i]);
  printf("\n");
  return length;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s PORT\n", argv[0]);
    return 2;
  }
  RDR_SetCommTimeout(NULL, 150);
  RDR_COMM comm = NULL;
  RDR_READER reader = NULL;
  if (!RDR_OpenSingle(&comm, &reader, argv[1], RDR_COMM_PROBE_QUERY, RDR_TYPE_NONE, NULL)) {
    fprintf(stderr, "no reader answered on %s\n", argv[1]);
    return 1;
  }
  /* In the ascii protocol answers are text ("00 44 03" as hex digits); in the binary
   * protocol bytes. Either way the reader's own status comes first. */
  Send(reader, "antenna on");
  const int answered = Send(reader, "iso reqa");

  RDR_CloseReader(reader);
  RDR_CloseComm(comm);
  return answered > 0 ? 0 : 3;
}
