/* A continuous read: the reader looks for cards by itself and sends the UID of each it finds,
 * again and again, until it is stopped. The host only receives.
 *
 *   continuous_read PORT [COUNT]     stops after COUNT results (default 5)
 */
#include <rdr/rdr.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: %s PORT [COUNT]\n", argv[0]);
    return 2;
  }
  const int wanted = argc == 3 ? atoi(argv[2]) : 5;
  RDR_SetCommTimeout(NULL, 150);
  RDR_COMM comm = NULL;
  RDR_READER reader = NULL;
  if (!RDR_OpenSingle(&comm, &reader, argv[1], RDR_COMM_PROBE_QUERY, RDR_TYPE_NONE, NULL)) {
    fprintf(stderr, "no reader answered on %s\n", argv[1]);
    return 1;
  }
  if (!RDR_IsCommandAvailable(reader, "continuous read")) {
    fprintf(stderr, "this model has no continuous read\n");
    return 3;
  }
  const int binary = RDR_GetCommProtocol(comm) == RDR_PROTOCOL_BINARY;

  /* The command has no answer of its own: the results follow, each received as an answer.
   * (A host with other work sets receive mode 2 instead, which assembles each result across
   * polls that do not wait.) */
  RDR_SendCommand2(reader, "continuous read", NULL, 0);
  int results = 0;
  int quiet = 0;
  while (results < wanted && quiet < 50) {
    uint8_t result[1025];
    int32_t length = 0;
    /* Waits up to 100 ms for the next result. */
    RDR_GetDataTimeout2(reader, result, &length, 100);
    if (length <= 0) {
      ++quiet;
      continue;
    }
    quiet = 0;
    ++results;
    printf("result %d:", results);
    if (binary) {
      for (int32_t i = 0; i < length; ++i) printf(" %02X", result[i]);
    } else {
      printf(" %.*s", (int)length, (const char*)result);
    }
    printf("\n");
  }

  /* Stop the reader: an ascii reader stops on the abort, a binary one is reset. */
  RDR_AbortContinuousRead(comm);
  if (binary) RDR_ResetReader(reader);
  RDR_CloseReader(reader);
  RDR_CloseComm(comm);
  return results == wanted ? 0 : 3;
}
