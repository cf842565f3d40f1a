/* A program outside the tree that uses the installed library: it opens the port named on its
 * command line, lets the library find the reader's rate and protocol, prints the model and sends
 * one keyword. Exit code 0 when the reader answered, 1 when not, 2 on a usage error. */
#include <rdr/rdr.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s PORT\n", argv[0]);
    return 2;
  }
  RDR_SetCommTimeout(NULL, 100);
  RDR_COMM comm = NULL;
  RDR_READER reader = NULL;
  /* Probe with the binary query 0x67 at the five common rates. */
  if (RDR_OpenSingle(&comm, &reader, argv[1], RDR_COMM_PROBE_QUERY | RDR_COMM_FIVE_RATES,
                     RDR_TYPE_NONE, NULL) != 1) {
    fprintf(stderr, "no reader on %s\n", argv[1]);
    return 1;
  }
  char version[8];
  char model[100];
  printf("rdr %s: %s at %d baud, %s protocol\n", RDR_GetDLLVersionStr(version),
         RDR_GetReaderType(reader, model), RDR_GetCommBaudRate(comm),
         RDR_GetCommProtocol(comm) == RDR_PROTOCOL_BINARY ? "binary" : "ascii");

  /* No data: a count of 0 in the binary protocol, an empty text in ascii. */
  uint8_t data[1] = {0};
  uint8_t answer[1025] = {0};
  RDR_SendCommandGetData(reader, "antenna on", data, answer);
  const int answered = answer[0] != 0;
  printf("antenna on: %s\n", answered ? "answered" : "no answer");

  RDR_CloseReader(reader);
  RDR_CloseComm(comm);
  return answered ? 0 : 1;
}
