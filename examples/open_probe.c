/* Opens a reader by probing: the library tries every rate and both wire protocols until the
 * reader answers, then tells what it found.
 *
 *   open_probe PORT        e.g. open_probe /dev/ttyUSB0
 */
#include <rdr/rdr.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s PORT\n", argv[0]);
    return 2;
  }
  /* A short response time-out keeps the tries at the wrong rates quick. */
  RDR_SetCommTimeout(NULL, 150);

  RDR_COMM comm = NULL;
  RDR_READER reader = NULL;
  /* Flags 1: probe every rate and both protocols. No config is needed when probing. */
  if (!RDR_OpenSingle(&comm, &reader, argv[1], RDR_COMM_PROBE_QUERY, RDR_TYPE_NONE, NULL)) {
    fprintf(stderr, "no reader answered on %s\n", argv[1]);
    return 1;
  }

  char model[100];
  char id[32];
  const ReaderConfig config = RDR_GetReaderConfig(reader);
  printf("model     %s\n", RDR_GetReaderType(reader, model));
  printf("link      %d baud, %s protocol\n", config.baudRate,
         config.protocol == RDR_PROTOCOL_BINARY ? "binary" : "ascii");
  printf("station   %u\n", RDR_GetStationID(reader));
  printf("id        %s\n", RDR_GetDeviceID(reader, id));

  /* Readers first, then their channel. */
  RDR_CloseReader(reader);
  RDR_CloseComm(comm);
  return 0;
}
