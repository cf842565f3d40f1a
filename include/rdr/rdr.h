/*
 * rdr - reader access library.
 *
 * Drives contactless card readers on a serial port: opening and probing the port, the two
 * wire protocols (ascii lines and binary frames), reader objects and command keywords,
 * reader configuration, firmware update and DESFire card sessions.
 *
 * Conventions
 * - Every export takes and returns plain values, texts (char*) and byte buffers (uint8_t*).
 *   The host provides every buffer; a function that fills one also returns it.
 * - In the ascii protocol data and answers are zero-terminated texts; in the binary protocol
 *   they are length-prefixed (byte 0 is the count). The variants ending in 2 take and return
 *   an explicit int32 length instead.
 * - A null handle makes an export do nothing and return a neutral value (0, an emptied
 *   buffer, or 0xFF for a few state queries). A time-out is an empty answer.
 * - No export throws, starts a thread or takes a lock: a channel and its readers are used
 *   by one thread at a time.
 */
#ifndef RDR_RDR_H
#define RDR_RDR_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(RDR_BUILDING)
#define RDR_API __declspec(dllexport)
#else
#define RDR_API __declspec(dllimport)
#endif
#if defined(_M_IX86) || defined(__i386__)
#define RDR_CALL __stdcall
#else
#define RDR_CALL
#endif
#else
#if defined(RDR_BUILDING)
#define RDR_API __attribute__((visibility("default")))
#else
#define RDR_API
#endif
#define RDR_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** A channel on one serial port (opaque). */
typedef struct RdrComm_* RDR_COMM;
/** A reader on a channel (opaque). */
typedef struct RdrReader_* RDR_READER;

/** A reader's link settings: exactly 8 bytes. */
typedef struct ReaderConfig {
  int32_t baudRate; /**< 9600, 19200, 38400, 57600, 115200, 230400, 460800 or 968571 */
  uint8_t protocol; /**< 0 ascii, 1 binary */
  uint8_t stationId;
  uint8_t reserved[2];
} ReaderConfig;

#ifdef __cplusplus
static_assert(sizeof(ReaderConfig) == 8, "ReaderConfig is 8 bytes");
#else
_Static_assert(sizeof(ReaderConfig) == 8, "ReaderConfig is 8 bytes");
#endif

/* ---- Opening and probing ------------------------------------------------------------- */

/**
 * Opens a channel on a serial port.
 * @param[in] port   port name: "COM3" on Windows; on POSIX a name under /dev ("ttyUSB0")
 *                   or, beginning with "/", a path opened as given. At most 127 characters.
 * @param[in] flags  0: use `config` (a reader must answer by itself or answer the probe);
 *                   1: probe every rate and both protocols, binary probe 0x67;
 *                   2: probe, binary probe "pr" answered with 0 or 1; 3: both;
 *                   +4: probe only 9600, 115200, 460800, 57600 and 19200.
 * @param[in] config baud rate and protocol, read only when flags bits 0 and 1 are clear.
 * @return the channel, or null when the port cannot be opened or no reader answered.
 */
RDR_API RDR_COMM RDR_CALL RDR_OpenComm(const char* port, int32_t flags, ReaderConfig* config);
/** The same as RDR_OpenComm under a second name. */
RDR_API RDR_COMM RDR_CALL RDR_OpenComm_HarborBoard(const char* port, int32_t flags,
                                                   ReaderConfig* config);
/**
 * Sends the query 0x67 and reports the reader's one-byte answer.
 * @param[out] out at least 2 bytes; a one-character text, empty when no (or a 0) answer.
 * @return out.
 */
RDR_API char* RDR_CALL RDR_DetectReader(RDR_COMM comm, char* out);
/**
 * Lists the machine's serial ports as zero-separated names ending with an empty entry.
 * @param[out] list     the names, e.g. "ttyS0\0ttyUSB0\0\0".
 * @param[in]  capacity size of list in bytes.
 * @return 0 done, 1 the port list is not available, 2 list too small (the names that fitted
 *         are listed).
 */
RDR_API uint8_t RDR_CALL RDR_DetectSerialPort(char* list, int32_t capacity);

/* ---- Channel settings ---------------------------------------------------------------- */

/** Closes the port and destroys the channel (close its readers first). */
RDR_API void RDR_CALL RDR_CloseComm(RDR_COMM comm);
/** Closes the port only; every setting stays for RDR_WakeupComm. */
RDR_API void RDR_CALL RDR_SleepComm(RDR_COMM comm);
/** Reopens the port at the stored rate and protocol; 1 on success. Tracing is off after. */
RDR_API uint8_t RDR_CALL RDR_WakeupComm(RDR_COMM comm);
/** The OS handle of the port (POSIX: the file descriptor); null while closed. */
RDR_API void* RDR_CALL RDR_GetCommDeviceHandle(RDR_COMM comm);
/** Sets how the library frames and parses: 0 ascii, 1 binary (anything else is 0).
 *  @return the value stored (also for a null handle, which stores nothing). */
RDR_API uint8_t RDR_CALL RDR_SetCommProtocol(RDR_COMM comm, uint8_t protocol);
RDR_API uint8_t RDR_CALL RDR_GetCommProtocol(RDR_COMM comm);
/** Sets the host side's rate (an unsupported one becomes 9600); the reader is not told. */
RDR_API void RDR_CALL RDR_SetCommBaudRate(RDR_COMM comm, int32_t baudRate);
RDR_API int32_t RDR_CALL RDR_GetCommBaudRate(RDR_COMM comm);
/** Response time-out in ms; with a null handle the default for channels opened later
 *  (300 ms when the library is loaded). */
RDR_API void RDR_CALL RDR_SetCommTimeout(RDR_COMM comm, int32_t milliseconds);
RDR_API int32_t RDR_CALL RDR_GetCommTimeout(RDR_COMM comm);
/** Receive mode: 1 raw (return at once with what is buffered), 2 continuous (assemble
 *  answers across polls), anything else normal. */
RDR_API void RDR_CALL RDR_SetCommContRcv(RDR_COMM comm, uint8_t mode);
RDR_API uint8_t RDR_CALL RDR_GetCommContRcv(RDR_COMM comm);
/** Discards everything pending on the port. */
RDR_API void RDR_CALL RDR_EmptyCommRcvBuffer(RDR_COMM comm);
/** Modem lines and break: 3/4 RTS on/off, 5/6 DTR on/off, 8/9 break on/off. */
RDR_API void RDR_CALL RDR_CommExtFunction(RDR_COMM comm, uint32_t function);

/* ---- Library information ------------------------------------------------------------- */

/** @return 4155. */
RDR_API int32_t RDR_CALL RDR_GetDLLVersion(void);
/**
 * @param[out] buffer at least 8 bytes, or null for a new block that the caller frees with
 *                    free().
 * @return buffer holding "4.1.5.5"; null when a block could not be allocated.
 */
RDR_API char* RDR_CALL RDR_GetDLLVersionStr(char* buffer);

/* ---- Cryptography ------------------------------------------------------------------ */

#ifdef __cplusplus
}
#endif

#endif /* RDR_RDR_H */
