/**
 * @file rdr.h
 *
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
 *
 * Threads
 * - Per object: every channel and reader object is independent of every other, so N threads
 *   may each drive their own channel and its readers at once, with every export that takes a
 *   handle, except RDR_DESFire. Two threads must not share one channel (or readers on one
 *   channel) without a lock of the host's.
 * - DESFire sessions (rdr_desfire.h) are objects of their own, with no process-wide state:
 *   one thread at a time per session (its reader and channel with it), and sessions on
 *   different readers in as many threads at once.
 * - Process-wide state, for one thread at a time (or set before the threads start):
 *   the default response time-out (RDR_SetCommTimeout with a null channel, read by every
 *   channel opened afterwards); the DESFire state of RDR_DESFire and RDR_SetDESFireSAMTimeout
 *   / RDR_GetDESFireSAMTimeout (one session for the whole process, whichever reader it goes
 *   through); the firmware update of RDR_LoadFirmware, RDR_InitUpdateFirmware and
 *   RDR_UpdateFirmware. RDR_CloseReader and RDR_CloseComm touch the last two as well: closing
 *   the reader (or its channel) that RDR_DESFire last ran on ends its session, and closing the
 *   one a firmware update was last loaded or run for drops the update, wiping their keys;
 *   closing any other reader leaves both alone. Close that reader while no other thread is
 *   inside those exports.
 * - RDR_GetOpenFailure keeps one record per thread. RDR_DESEncrypt, RDR_DESDecrypt,
 *   RDR_GetDLLVersion, RDR_GetDLLVersionStr and RDR_DetectSerialPort keep no state and may
 *   run anywhere.
 *
 * Network ports
 * - Wherever a port name is taken, "rfc2217://HOST:PORT" opens a serial port on another
 *   machine through a port server speaking telnet with the COM-port option (RFC 2217, such
 *   as ser2net): the rate, purge, DTR, RTS and break reach the remote line, so probing and
 *   RDR_SetReaderConfig work as on a cable. "socket://HOST:PORT" is raw TCP to a port whose
 *   settings are fixed at the server: the rate set here changes nothing remote, and probing
 *   tries both protocols once, at that one rate (the channel then reports the first rate of
 *   the probe table, 9600, or the rate given with fixed settings). HOST is a name, an IPv4
 *   address or an IPv6 address in brackets. A connection that drops reads as a hang-up (the
 *   same results as a cable pulled out); a later open connects again. Neither protocol has
 *   authentication or encryption: see the README's "Network ports and security".
 */
#ifndef RDR_RDR_H
#define RDR_RDR_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(RDR_BUILDING)
#define RDR_API /* exported under undecorated names by rdr.def */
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
/** Marks an export of the library (dllimport for a Windows host). */
#define RDR_API
#endif
/** The exports' calling convention: __stdcall on 32-bit Windows, the default elsewhere. */
#define RDR_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** A channel on one serial port (opaque). */
typedef struct RdrComm_* RDR_COMM;
/** A reader on a channel (opaque). */
typedef struct RdrReader_* RDR_READER;

/* ---- Wire protocols and receive modes ------------------------------------------------ */

/** The ascii protocol: commands and answers are text lines (ReaderConfig.protocol,
 *  RDR_SetCommProtocol, RDR_GetBinProtocol). */
#define RDR_PROTOCOL_ASCII 0
/** The binary protocol: framed blocks with station address and check byte. */
#define RDR_PROTOCOL_BINARY 1
/** RDR_GetBinProtocol only: the binary protocol, its answers carrying a flag byte. */
#define RDR_PROTOCOL_BINARY_FLAG 2

/** RDR_SetCommContRcv: wait for one whole answer. */
#define RDR_RECEIVE_NORMAL 0
/** RDR_SetCommContRcv: return at once with what is buffered. */
#define RDR_RECEIVE_RAW 1
/** RDR_SetCommContRcv: assemble answers across polls (continuous read). */
#define RDR_RECEIVE_CONTINUOUS 2

/** A reader's link settings: exactly 8 bytes. */
typedef struct ReaderConfig {
  int32_t baudRate;    /**< 9600, 19200, 38400, 57600, 115200, 230400, 460800 or 968571 */
  uint8_t protocol;    /**< 0 ascii, 1 binary */
  uint8_t stationId;   /**< the reader's binary station address */
  uint8_t reserved[2]; /**< always 0 */
} ReaderConfig;

#ifdef __cplusplus
static_assert(sizeof(ReaderConfig) == 8, "ReaderConfig is 8 bytes");
#else
_Static_assert(sizeof(ReaderConfig) == 8, "ReaderConfig is 8 bytes");
#endif

/* ---- Opening and probing ------------------------------------------------------------- */

/** RDR_OpenComm flags: no probe, the rate and protocol of `config` are used. */
#define RDR_COMM_FIXED 0
/** RDR_OpenComm flags: probe every rate and both protocols, the binary probe 0x67 answered
 *  with a byte other than 0. */
#define RDR_COMM_PROBE_QUERY 1
/** RDR_OpenComm flags: probe, the binary probe "pr" answered with 0 or 1. */
#define RDR_COMM_PROBE_ZERO_ONE 2
/** RDR_OpenComm flags, added to a probe: only 9600, 115200, 460800, 57600 and 19200. */
#define RDR_COMM_FIVE_RATES 4

/** RDR_DetectSerialPort: the list is complete. */
#define RDR_PORTS_DONE 0
/** RDR_DetectSerialPort: the machine's port list is not available. */
#define RDR_PORTS_UNAVAILABLE 1
/** RDR_DetectSerialPort: the list was too small; the names that fitted are listed. */
#define RDR_PORTS_TRUNCATED 2

/**
 * Opens a channel on a serial port.
 * @param[in] port   port name: "COM3" on Windows; on POSIX a name under /dev ("ttyUSB0",
 *                   "pts/3"), or opened as given: a path beginning with "/", "./" or "../",
 *                   or a name that exists relative to the current directory; on either a
 *                   network port "rfc2217://HOST:PORT" or "socket://HOST:PORT" (see Network
 *                   ports). At most 127 characters.
 * @param[in] flags  0: use `config` (a reader must answer by itself or answer the probe);
 *                   1: probe every rate and both protocols, binary probe 0x67;
 *                   2: probe, binary probe "pr" answered with 0 or 1; 3: both;
 *                   +4: probe only 9600, 115200, 460800, 57600 and 19200.
 * @param[in] config baud rate and protocol, read only when flags bits 0 and 1 are clear.
 * @return the channel, or null when the port cannot be opened or no reader answered
 *         (RDR_GetOpenFailure says which).
 */
RDR_API RDR_COMM RDR_CALL RDR_OpenComm(const char* port, int32_t flags, ReaderConfig* config);
/** The same as RDR_OpenComm under a second name. */
RDR_API RDR_COMM RDR_CALL RDR_OpenComm_HarborBoard(const char* port, int32_t flags,
                                                   ReaderConfig* config);
/**
 * Sends the query 0x67 and reports the reader's one-byte answer.
 * @param[in]  comm the channel.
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
/** The protocol RDR_SetCommProtocol stored: 0 ascii, 1 binary. */
RDR_API uint8_t RDR_CALL RDR_GetCommProtocol(RDR_COMM comm);
/** Sets the host side's rate (an unsupported one becomes 9600); the reader is not told. */
RDR_API void RDR_CALL RDR_SetCommBaudRate(RDR_COMM comm, int32_t baudRate);
/** The host side's rate. */
RDR_API int32_t RDR_CALL RDR_GetCommBaudRate(RDR_COMM comm);
/** Response time-out in ms; with a null handle the default for channels opened later
 *  (300 ms when the library is loaded). */
RDR_API void RDR_CALL RDR_SetCommTimeout(RDR_COMM comm, int32_t milliseconds);
/** The response time-out in ms; with a null handle the default for channels opened later. */
RDR_API int32_t RDR_CALL RDR_GetCommTimeout(RDR_COMM comm);
/** Receive mode: 1 raw (return at once with what is buffered), 2 continuous (assemble
 *  answers across polls), anything else normal. */
RDR_API void RDR_CALL RDR_SetCommContRcv(RDR_COMM comm, uint8_t mode);
/** The receive mode RDR_SetCommContRcv stored. */
RDR_API uint8_t RDR_CALL RDR_GetCommContRcv(RDR_COMM comm);
/** Discards everything pending on the port. */
RDR_API void RDR_CALL RDR_EmptyCommRcvBuffer(RDR_COMM comm);
/** RDR_CommExtFunction: RTS line on. */
#define RDR_EXT_RTS_ON 3
/** RDR_CommExtFunction: RTS line off. */
#define RDR_EXT_RTS_OFF 4
/** RDR_CommExtFunction: DTR line on. */
#define RDR_EXT_DTR_ON 5
/** RDR_CommExtFunction: DTR line off. */
#define RDR_EXT_DTR_OFF 6
/** RDR_CommExtFunction: break condition on. */
#define RDR_EXT_BREAK_ON 8
/** RDR_CommExtFunction: break condition off. */
#define RDR_EXT_BREAK_OFF 9

/** Modem lines and break: 3/4 RTS on/off, 5/6 DTR on/off, 8/9 break on/off (RDR_EXT_*). */
RDR_API void RDR_CALL RDR_CommExtFunction(RDR_COMM comm, uint32_t function);

/* ---- Reader objects ---------------------------------------------------------------- */

/** RDR_OpenReader type: open no reader that does not answer the version command. */
#define RDR_TYPE_NONE 0
/** RDR_OpenReader type: assume a Polyband reader (20 does the same). */
#define RDR_TYPE_POLYBAND 1
/** RDR_OpenReader type: assume a reader in its bootloader. */
#define RDR_TYPE_BOOTLOADER 15
/** RDR_OpenReader type: assume a Brio reader. */
#define RDR_TYPE_BRIO 16
/** RDR_OpenReader type: assume a Tav reader. */
#define RDR_TYPE_TAV 19
/** RDR_OpenReader type: assume a Polyband reader. */
#define RDR_TYPE_POLYBAND_20 20
/** RDR_OpenReader type: assume a Cobalt reader (any number not named here does the same). */
#define RDR_TYPE_COBALT 4

/**
 * Opens a reader on a channel: asks its version ("v"), picks the model class and reads its
 * station address and identification.
 * @param[in] comm    the channel the reader is on.
 * @param[in] station station address for binary frames (kept when the reader reports 0).
 * @param[in] type    the model to assume when the reader never answers the version
 *                    command: 1/20 Polyband, 15 bootloader, 16 Brio, 19 Tav, 0 none (then
 *                    a silent reader is not opened), any other Cobalt.
 * @return the reader, or null.
 */
RDR_API RDR_READER RDR_CALL RDR_OpenReader(RDR_COMM comm, uint8_t station, int16_t type);
/** Destroys the reader object; its channel stays open. */
RDR_API void RDR_CALL RDR_CloseReader(RDR_READER reader);
/**
 * RDR_OpenComm and RDR_OpenReader (station 0xFF) in one call.
 * @param[out] comm   the channel; null on failure, when nothing is left open.
 * @param[out] reader the reader; null on failure.
 * @param[in]  port, flags, config as for RDR_OpenComm.
 * @param[in]  type   as for RDR_OpenReader.
 * @return 1 when both were opened, else 0.
 */
RDR_API uint8_t RDR_CALL RDR_OpenSingle(RDR_COMM* comm, RDR_READER* reader, const char* port,
                                        int32_t flags, int32_t type, ReaderConfig* config);
/**
 * The reader's version text.
 * @param[in]  reader the reader.
 * @param[out] out    100 bytes: the version text ("Unknown" for an unknown model).
 * @return out.
 */
RDR_API char* RDR_CALL RDR_GetReaderType(RDR_READER reader, char* out);

/* ---- Command exchange ------------------------------------------------------------------ */
/*
 * `command` is a raw reader command or a command keyword ("antenna on", "iso reqa", ...).
 * Output sizes: 1025 bytes for an ascii answer, 513 for a length-prefixed binary answer, 512
 * for the variants ending in 2 in the binary protocol, 256 in raw receive mode.
 * Send results: bytes written, 0 when the command does not fit, -1 when nothing was to send.
 * In the ascii protocol the variants ending in 2 read the data as a text of at most `length`
 * characters (no byte past `length` is read; a negative length sends no data).
 * Length-prefixed answers hold the length modulo 256 in byte 0, so an answer of 256 or 512
 * bytes has the count 0 as no answer has: the variants ending in 2 and RDR_GetResponseLength
 * (an extension, below) give the whole length.
 * Every send in normal receive mode, and every send-and-receive, first reads away whatever
 * arrived since the last answer, so nothing the reader sent by itself or too late is taken
 * for the next answer. An answer that arrives late, after the next command went out, cannot
 * be told from that command's answer (the wire has no sequence numbers); DESFire card frames
 * are the exception, as their block number shows it.
 */

/** Sends the model's reset command ("x"); the answer is not collected. */
RDR_API int32_t RDR_CALL RDR_ResetReader(RDR_READER reader);
/** Sends a command with zero-terminated (ascii) or length-prefixed (binary) data. */
RDR_API int32_t RDR_CALL RDR_SendCommand(RDR_READER reader, const char* command,
                                         const uint8_t* data);
/** Sends a command with `length` bytes of data. */
RDR_API int32_t RDR_CALL RDR_SendCommand2(RDR_READER reader, const char* command,
                                          const uint8_t* data, int32_t length);
/** Sends and waits (in normal receive mode, whatever the channel's mode) for the answer. */
RDR_API uint8_t* RDR_CALL RDR_SendCommandGetData(RDR_READER reader, const char* command,
                                                 const uint8_t* data, uint8_t* out);
/** RDR_SendCommandGetData with explicit data and answer lengths. */
RDR_API uint8_t* RDR_CALL RDR_SendCommandGetData2(RDR_READER reader, const char* command,
                                                  const uint8_t* data, int32_t length, uint8_t* out,
                                                  int32_t* outLength);
/** RDR_SendCommandGetData with a time-out of its own for this answer. */
RDR_API uint8_t* RDR_CALL RDR_SendCommandGetDataTimeout(RDR_READER reader, const char* command,
                                                        const uint8_t* data, uint8_t* out,
                                                        int32_t timeoutMs);
/** RDR_SendCommandGetData2 with a time-out of its own for this answer. */
RDR_API uint8_t* RDR_CALL RDR_SendCommandGetDataTimeout2(RDR_READER reader, const char* command,
                                                         const uint8_t* data, int32_t length,
                                                         uint8_t* out, int32_t* outLength,
                                                         int32_t timeoutMs);
/** Receives one answer in the channel's receive mode (raw and continuous do not wait). */
RDR_API uint8_t* RDR_CALL RDR_GetData(RDR_READER reader, uint8_t* out);
/** RDR_GetData with an explicit answer length. */
RDR_API uint8_t* RDR_CALL RDR_GetData2(RDR_READER reader, uint8_t* out, int32_t* outLength);
/** RDR_GetData with a time-out of its own for this answer. */
RDR_API uint8_t* RDR_CALL RDR_GetDataTimeout(RDR_READER reader, uint8_t* out, int32_t timeoutMs);
/** RDR_GetData2 with a time-out of its own for this answer. */
RDR_API uint8_t* RDR_CALL RDR_GetDataTimeout2(RDR_READER reader, uint8_t* out, int32_t* outLength,
                                              int32_t timeoutMs);
/** Stops a reader's continuous read (ascii protocol: "." until it answers "?"). */
RDR_API void RDR_CALL RDR_AbortContinuousRead(RDR_COMM comm);
/** RDR_AbortContinuousRead on the reader's channel. */
RDR_API void RDR_CALL RDR_AbortContinuousReadExt(RDR_READER reader);
/** @return 1 when `keyword` is a command keyword and the reader's model has a command for it. */
RDR_API uint8_t RDR_CALL RDR_IsCommandAvailable(RDR_READER reader, const char* keyword);

/* ---- Timing, trace, binary protocol details ------------------------------------------ */

/** Switches response timing on for the reader's channel (it stays on). */
RDR_API void RDR_CALL RDR_StartTimer(RDR_READER reader);
/** Milliseconds from the end of sending the last timed command to its answer's first byte;
 *  0.0 while pending. */
RDR_API float RDR_CALL RDR_GetTiming(RDR_READER reader);
/** Tracing on (non-zero) or off. Reopening the port switches it off. */
RDR_API void RDR_CALL RDR_SetDebugOutputState(RDR_READER reader, uint8_t state);
/** @return 1 on, 0 off, 0xFF for a null handle. */
RDR_API uint8_t RDR_CALL RDR_GetDebugOutputState(RDR_READER reader);
/**
 * Takes the trace text: ">>" and what was sent, "<<" and what one receive read (hex bytes),
 * "&" where something did not fit. The trace is emptied.
 * @param[in]  reader the reader.
 * @param[out] out    2048 bytes.
 */
RDR_API char* RDR_CALL RDR_GetDebugOutput(RDR_READER reader, char* out);
/** The flag byte of the last binary answer, once; 0xFF when none. */
RDR_API uint8_t RDR_CALL RDR_GetBinFlag(RDR_READER reader);
/** @return 0 ascii, 1 binary, 2 binary with flag byte. */
RDR_API uint8_t RDR_CALL RDR_GetBinProtocol(RDR_READER reader);

/* ---- Reader configuration ------------------------------------------------------------- */

/**
 * Writes station address, rate and protocol into the reader and follows it on the host
 * side (the port is reopened). 968571 changes only the host side.
 * @param[in]     reader the reader.
 * @param[in,out] config normalised in place to the values used: station 0/0xFF -> 1,
 *                protocol other than 0/1 -> 0, a rate the reader cannot take -> 9600.
 */
RDR_API void RDR_CALL RDR_SetReaderConfig(RDR_READER reader, ReaderConfig* config);
/** @return the channel's rate and protocol and the reader's station address (zeros for null). */
RDR_API ReaderConfig RDR_CALL RDR_GetReaderConfig(RDR_READER reader);
/** The reader's station address. */
RDR_API uint8_t RDR_CALL RDR_GetStationID(RDR_READER reader);
/**
 * The identification read at open.
 * @param[in]  reader the reader.
 * @param[out] out    at least 20 bytes: the identification ("N/A" if none).
 * @return out.
 */
RDR_API char* RDR_CALL RDR_GetDeviceID(RDR_READER reader, char* out);
/** Stores a broadcast flag for the host (1 or 0); the library does not act on it. */
RDR_API void RDR_CALL RDR_SetBroadcast(RDR_READER reader, uint8_t flag);
/** The broadcast flag RDR_SetBroadcast stored. */
RDR_API uint8_t RDR_CALL RDR_GetBroadcast(RDR_READER reader);

/* ---- Firmware update ----------------------------------------------------------------- */

/** RDR_LoadFirmware options: the first chunk is marked 7 (else 6). */
#define RDR_FIRMWARE_FIRST_CHUNK_7 1
/** RDR_LoadFirmware: the header does not decipher to the check value. */
#define RDR_FIRMWARE_BAD_KEY (-2)
/** RDR_LoadFirmware: a null reader. */
#define RDR_FIRMWARE_NO_READER (-1)

/** RDR_UpdateFirmware: the chunk was accepted ("R"). */
#define RDR_UPDATE_ACCEPTED 0
/** RDR_UpdateFirmware: the image is complete, nothing was sent. */
#define RDR_UPDATE_COMPLETE 1
/** RDR_UpdateFirmware: the reader answered "E". */
#define RDR_UPDATE_ANSWER_E 2
/** RDR_UpdateFirmware: the reader answered "F". */
#define RDR_UPDATE_ANSWER_F 3
/** RDR_UpdateFirmware: the reader answered "X". */
#define RDR_UPDATE_ANSWER_X 4
/** RDR_UpdateFirmware: no answer to six sendings of the chunk. */
#define RDR_UPDATE_NO_ANSWER 5
/** RDR_UpdateFirmware: the reader is not in its bootloader. */
#define RDR_UPDATE_NOT_BOOTLOADER 6
/** RDR_UpdateFirmware: a null reader. */
#define RDR_UPDATE_NO_READER 7
/** RDR_UpdateFirmware: any other answer. */
#define RDR_UPDATE_OTHER_ANSWER 8
/** RDR_UpdateFirmware: the reader answered "W". */
#define RDR_UPDATE_ANSWER_W 255

/**
 * Checks an enciphered firmware image and makes it the one to send. The library keeps the
 * pointer: the image must stay unchanged and alive until the last RDR_UpdateFirmware.
 * @param[in] reader  the reader, in its bootloader.
 * @param[in] image   header block, then chunks of 256 bytes.
 * @param[in] size    bytes in image.
 * @param[in] key16   the image's 16-byte key.
 * @param[in] options bit 0: the first chunk is marked 7 (else 6).
 * @return the number of chunks; 0 for an image under 16 bytes (nothing changes) or without a
 *         whole chunk; -2 when the header does not decipher to the check value (nothing can
 *         be sent until a good load); -1 for a null reader.
 */
RDR_API int32_t RDR_CALL RDR_LoadFirmware(RDR_READER reader, const uint8_t* image, int32_t size,
                                          const uint8_t* key16, uint8_t options);
/** Rewinds to the first chunk of the loaded image. */
RDR_API void RDR_CALL RDR_InitUpdateFirmware(void);
/**
 * Deciphers and sends the next chunk (binary protocol).
 * @return 0 accepted ("R"), 1 image complete (nothing sent), 2 "E", 3 "F", 4 "X",
 *         5 no answer to six sendings, 6 the reader is not in its bootloader, 7 null reader,
 *         8 any other answer, 255 "W".
 */
RDR_API uint8_t RDR_CALL RDR_UpdateFirmware(RDR_READER reader);

/* ---- Library information ------------------------------------------------------------- */

/** @return 4155. */
RDR_API int32_t RDR_CALL RDR_GetDLLVersion(void);
/**
 * @param[out] buffer at least 8 bytes, or null for a new block that the caller frees with
 *                    free().
 * @return buffer holding "4.1.5.5"; null when a block could not be allocated.
 */
RDR_API char* RDR_CALL RDR_GetDLLVersionStr(char* buffer);

/* ---- DESFire ------------------------------------------------------------------------ */

/*
 * RDR_DESFire runs one DESFire card operation through the reader's transparent exchange "t"
 * (or, in the SAM operations, one command to the reader's SAM). The host activates the card
 * with reader commands first, then resets the block number (47), selects the application
 * (9), authenticates (1) and names the current file (32).
 *
 * Input and output follow the channel's protocol:
 *   ascii  - a zero-terminated text, every byte as two hexadecimal digits;
 *   binary - a count byte followed by that many bytes.
 * Results:
 *   card success     "00" and the card's data (binary: count, 0x00, data)
 *   card error       "D", the card's status and any data (binary: count, 'D', status, data)
 *   SAM error        "S" and the SAM's status word (binary: count 3, 'S', SW1, SW2)
 *   a single letter  (binary: count 1, the letter):
 *     ? unknown operation or input of a length it does not take   T no answer from the reader
 *     F an answer of the wrong form or length                       C a MAC or CRC check failed
 *     R a length out of range (reads and writes up to 230 bytes)
 *     X the card's or SAM's answer does not prove the key          O SAM form of 4 without SAM
 *
 * Operations (the low byte of op): 1 authenticate (key number and 16-byte key; a DES key is
 * given twice), 2 change key settings, 3 get key settings, 4 change key (key number, key
 * settings, old key, new key), 5 get key version, 6 create application, 7 delete
 * application, 8 get application identifiers, 9 select application, 10 format the card,
 * 11 get version, 12 get file identifiers, 13 get file settings, 14 change the current
 * file's settings, 15 to 19 create a standard, backup, value, linear or cyclic record file
 * (the current file's number, setting and rights, then the host's fields), 20 delete file,
 * 21 read data, 22 read records, 23 write data, 24 write record, 25 get value, 26 credit,
 * 27 debit, 28 limited credit, 29 clear record file, 30 commit, 31 abort transaction,
 * 32 set the current file (number, communication setting, access rights low and high byte;
 * no card traffic), 47 reset the block number, 68 send a card command given whole. Reads,
 * writes and values travel plain, MACed or enciphered as the current file's settings and
 * access rights say. Every other number answers "?".
 *
 * SAM (secure access module) in one of the reader's four contact slots, through the reader's
 * command "e":
 *   66 select the slot (one byte; above 3 selects 0); 67 speed byte the next activation
 *   adopts (one byte; 0 none); both answer with the byte.
 *   0  activate the slot's SAM with a mode byte and answer the slot's mode: 1 the SAM
 *      authenticates the card and keeps the session, doing every MAC and cipher step; 2 the
 *      SAM authenticates the card and hands the session key to the library; 3 SAM active,
 *      card keys from the host; 0 (or above 3) power the slot down, the host does all.
 *      With mode 1 or 2, operation 1 takes the SAM form: card key number, option (bit 0:
 *      diversify), SAM key number and version, with bit 0 seven diversification bytes; and
 *      operation 4 the SAM form: card key number, then the request of SAM command 53.
 *   48 to 64  one SAM command each; the answer is the SAM's data and status word unchanged:
 *      48 DC (2 bytes), 50 64 (P1), 52 6C (P1), 53 C4 (P1, 4 key references, with P1 bit 1
 *      or 2 seven diversification bytes), 54 60, 56 5A (3 bytes), 57 D5, 58 71 (8 bytes),
 *      59 0A (P1, 10 bytes or with P1 bit 0 18), 60 0A (8 bytes), 61 5C (1 to 234 bytes),
 *      62 7C (1 to 230), 63 DD (length of 3 bytes, low first, at most 230, then 8 to 238
 *      cryptogram bytes), 64 ED (1 to 230); more data than that gives "R".
 *   55 authenticate the host to the SAM: mode M, SAM key number, key version, the 16-byte
 *      host key and seven diversification bytes; M 0 needs the first 19 bytes, M with bit 0
 *      (diversified key) all 26, M with bit 2 only three (the SAM's first answer is the
 *      result: the host goes on with the SAM itself). Answers "9000", "S" and the status word,
 *      or "X" when the SAM does not prove the key.
 *   49, 51  write a key entry (C1) or key usage counter entry (CC): M, P1, P2 and the entry;
 *      the library adds the CRC and enciphers under the session of 55. M 0xFE sends it plain;
 *      any other M needs that session (or, for 49 after a pass-through 55, the 72 bytes the
 *      host enciphered itself), else "?".
 * SAM answers that break the T=1 block give "T" (none), "F" (no block) or "C" (check byte).
 *
 * The session state (block number, authentication, session key, current file, SAM slot and
 * modes) is shared by the whole process: one RDR_DESFire call at a time, whatever the number
 * of readers.
 */

/* Operation numbers of RDR_DESFire (see above). */
/** RDR_DESFire: activate the current slot's SAM in a mode (RDR_SAM_*); SAM access. */
#define RDR_DF_ACTIVATE_SAM 0
/** RDR_DESFire: authenticate to the card, host key or SAM form. */
#define RDR_DF_AUTHENTICATE 1
/** RDR_DESFire: change the key settings. */
#define RDR_DF_CHANGE_KEY_SETTINGS 2
/** RDR_DESFire: get the key settings. */
#define RDR_DF_GET_KEY_SETTINGS 3
/** RDR_DESFire: change a key, host or SAM form. */
#define RDR_DF_CHANGE_KEY 4
/** RDR_DESFire: get a key's version. */
#define RDR_DF_GET_KEY_VERSION 5
/** RDR_DESFire: create an application. */
#define RDR_DF_CREATE_APPLICATION 6
/** RDR_DESFire: delete an application. */
#define RDR_DF_DELETE_APPLICATION 7
/** RDR_DESFire: get the application identifiers. */
#define RDR_DF_GET_APPLICATION_IDS 8
/** RDR_DESFire: select an application. */
#define RDR_DF_SELECT_APPLICATION 9
/** RDR_DESFire: format the card. */
#define RDR_DF_FORMAT_CARD 10
/** RDR_DESFire: get the card's version. */
#define RDR_DF_GET_VERSION 11
/** RDR_DESFire: get the file identifiers. */
#define RDR_DF_GET_FILE_IDS 12
/** RDR_DESFire: get a file's settings. */
#define RDR_DF_GET_FILE_SETTINGS 13
/** RDR_DESFire: change the current file's settings. */
#define RDR_DF_CHANGE_FILE_SETTINGS 14
/** RDR_DESFire: create a standard data file. */
#define RDR_DF_CREATE_STD_DATA_FILE 15
/** RDR_DESFire: create a backup data file. */
#define RDR_DF_CREATE_BACKUP_DATA_FILE 16
/** RDR_DESFire: create a value file. */
#define RDR_DF_CREATE_VALUE_FILE 17
/** RDR_DESFire: create a linear record file. */
#define RDR_DF_CREATE_LINEAR_RECORD_FILE 18
/** RDR_DESFire: create a cyclic record file. */
#define RDR_DF_CREATE_CYCLIC_RECORD_FILE 19
/** RDR_DESFire: delete a file. */
#define RDR_DF_DELETE_FILE 20
/** RDR_DESFire: read data. */
#define RDR_DF_READ_DATA 21
/** RDR_DESFire: read records. */
#define RDR_DF_READ_RECORDS 22
/** RDR_DESFire: write data. */
#define RDR_DF_WRITE_DATA 23
/** RDR_DESFire: write a record. */
#define RDR_DF_WRITE_RECORD 24
/** RDR_DESFire: get a value. */
#define RDR_DF_GET_VALUE 25
/** RDR_DESFire: credit a value. */
#define RDR_DF_CREDIT 26
/** RDR_DESFire: debit a value. */
#define RDR_DF_DEBIT 27
/** RDR_DESFire: limited credit. */
#define RDR_DF_LIMITED_CREDIT 28
/** RDR_DESFire: clear a record file. */
#define RDR_DF_CLEAR_RECORD_FILE 29
/** RDR_DESFire: commit the transaction. */
#define RDR_DF_COMMIT_TRANSACTION 30
/** RDR_DESFire: abort the transaction. */
#define RDR_DF_ABORT_TRANSACTION 31
/** RDR_DESFire: set the current file (no card traffic). */
#define RDR_DF_SET_CURRENT_FILE 32
/** RDR_DESFire: reset the block number (no card traffic). */
#define RDR_DF_RESET_BLOCK_NUMBER 47
/** RDR_DESFire: SAM command DC. */
#define RDR_DF_SAM_DISABLE_CRYPTO 48
/** RDR_DESFire: SAM command C1, a protected key entry. */
#define RDR_DF_SAM_CHANGE_KEY_ENTRY 49
/** RDR_DESFire: SAM command 64. */
#define RDR_DF_SAM_GET_KEY_ENTRY 50
/** RDR_DESFire: SAM command CC, a protected key usage counter entry. */
#define RDR_DF_SAM_CHANGE_KUC_ENTRY 51
/** RDR_DESFire: SAM command 6C. */
#define RDR_DF_SAM_GET_KUC_ENTRY 52
/** RDR_DESFire: SAM command C4. */
#define RDR_DF_SAM_CHANGE_KEY_PICC 53
/** RDR_DESFire: SAM command 60. */
#define RDR_DF_SAM_GET_VERSION 54
/** RDR_DESFire: authenticate the host to the SAM. */
#define RDR_DF_SAM_AUTHENTICATE_HOST 55
/** RDR_DESFire: SAM command 5A. */
#define RDR_DF_SAM_SELECT_APPLICATION 56
/** RDR_DESFire: SAM command D5. */
#define RDR_DF_SAM_DUMP_SESSION_KEY 57
/** RDR_DESFire: SAM command 71. */
#define RDR_DF_SAM_LOAD_INIT_VECTOR 58
/** RDR_DESFire: SAM command 0A, first step. */
#define RDR_DF_SAM_AUTHENTICATE_PICC_FIRST 59
/** RDR_DESFire: SAM command 0A, second step. */
#define RDR_DF_SAM_AUTHENTICATE_PICC_SECOND 60
/** RDR_DESFire: SAM command 5C. */
#define RDR_DF_SAM_VERIFY_MAC 61
/** RDR_DESFire: SAM command 7C. */
#define RDR_DF_SAM_GENERATE_MAC 62
/** RDR_DESFire: SAM command DD. */
#define RDR_DF_SAM_DECIPHER_DATA 63
/** RDR_DESFire: SAM command ED. */
#define RDR_DF_SAM_ENCIPHER_DATA 64
/** RDR_DESFire: select the SAM slot. */
#define RDR_DF_SAM_SELECT_SLOT 66
/** RDR_DESFire: the speed byte the next activation adopts. */
#define RDR_DF_SAM_SPEED 67
/** RDR_DESFire: send a card command given whole. */
#define RDR_DF_SEND_CARD_COMMAND 68

/* Result letters of RDR_DESFire (see above). */
/** RDR_DESFire result: unknown operation, or input of a length it does not take. */
#define RDR_RESULT_INVALID_INPUT '?'
/** RDR_DESFire result: no answer from the reader. */
#define RDR_RESULT_NO_ANSWER 'T'
/** RDR_DESFire result: an answer of the wrong form or length. */
#define RDR_RESULT_WRONG_FORM 'F'
/** RDR_DESFire result: a MAC or CRC check failed. */
#define RDR_RESULT_CHECK_FAILED 'C'
/** RDR_DESFire result: a length out of range. */
#define RDR_RESULT_OUT_OF_RANGE 'R'
/** RDR_DESFire result: the card's or SAM's answer does not prove the key. */
#define RDR_RESULT_NO_PROOF 'X'
/** RDR_DESFire result: SAM form of operation 4 without a SAM session. */
#define RDR_RESULT_NO_SAM_SESSION 'O'
/** RDR_DESFire result: in front of a card status other than 0x00. */
#define RDR_RESULT_CARD_ERROR 'D'
/** RDR_DESFire result: in front of a SAM status word other than the one expected. */
#define RDR_RESULT_SAM_ERROR 'S'

/* SAM modes of a slot, the input and result of RDR_DF_ACTIVATE_SAM. */
/** SAM mode: the slot is powered down, the host does all cryptography. */
#define RDR_SAM_OFF 0
/** SAM mode: the SAM authenticates the card and keeps the session, doing every MAC and cipher step.
 */
#define RDR_SAM_SESSION 1
/** SAM mode: the SAM authenticates the card and hands the session key to the library. */
#define RDR_SAM_KEY_TO_HOST 2
/** SAM mode: the SAM is active, card keys come from the host. */
#define RDR_SAM_HOST_KEYS 3

/**
 * Runs one DESFire operation. The channel's trace is off for the call.
 * @param[in]  reader the reader the card is in front of.
 * @param[in]  op     the operation number; only its low byte counts.
 * @param[in,out] in  the operation's input (see above); null counts as empty. Operations 0
 *                    and 4 may write into it: never pass a constant.
 * @param[out] out    the result; sized as for RDR_SendCommandGetData (1025 bytes ascii,
 *                    513 binary).
 * @return out; emptied (first byte 0) for a null reader.
 */
RDR_API uint8_t* RDR_CALL RDR_DESFire(RDR_READER reader, int32_t op, uint8_t* in, uint8_t* out);

/**
 * Sets the time-out byte that every SAM command carries to the reader (the reader's unit;
 * 16 until changed). It holds for the whole process.
 * @param[in] value the time-out; only its low byte is kept.
 * @return the stored byte.
 */
RDR_API uint8_t RDR_CALL RDR_SetDESFireSAMTimeout(int32_t value);
/**
 * @return the time-out byte of the SAM commands.
 */
RDR_API uint8_t RDR_CALL RDR_GetDESFireSAMTimeout(void);

/* ---- Cryptography ------------------------------------------------------------------ */

/*
 * Flags of RDR_DESEncrypt and RDR_DESDecrypt (bits 4 and up are ignored):
 *   1 no chaining (ECB), which also drops flag 8;
 *   2 RDR_DESEncrypt deciphers instead (RDR_DESDecrypt ignores it);
 *   4 two-key Triple DES E(K1) D(K2) E(K1) with a 16-byte key; clear: DES with 8 bytes;
 *   8 the initial chaining value is out[0..7] as it is on entry; clear: eight zero bytes.
 * Only whole 8-byte blocks from the start of `in` are processed; the bytes after the last
 * one are neither read nor written. `in` and `out` may be the same buffer (then, under flag
 * 8, the initial value is the first block of `in`).
 */

/** RDR_DESEncrypt and RDR_DESDecrypt flags: no chaining (ECB); also drops RDR_DES_IV. */
#define RDR_DES_ECB 1
/** RDR_DESEncrypt flags: decipher instead (RDR_DESDecrypt ignores it). */
#define RDR_DES_REVERSE 2
/** RDR_DESEncrypt and RDR_DESDecrypt flags: two-key Triple DES with a 16-byte key. */
#define RDR_DES_TRIPLE 4
/** RDR_DESEncrypt and RDR_DESDecrypt flags: the initial value is out[0..7] on entry. */
#define RDR_DES_IV 8

/**
 * Encrypts with DES or two-key Triple DES in CBC (or ECB) mode.
 * @param[in]  flags  see above.
 * @param[in]  key    8 bytes, or 16 with flag 4 (parity bits are ignored).
 * @param[in]  in     the plaintext.
 * @param[in]  length bytes of `in`; below 8 nothing is done.
 * @param[in,out] out the initial value on entry under flag 8; the cryptogram of the whole
 *                    blocks of `in` on return.
 * @return out; nothing is read or written when key, in or out is null.
 */
RDR_API uint8_t* RDR_CALL RDR_DESEncrypt(int32_t flags, const uint8_t* key, const uint8_t* in,
                                         int32_t length, uint8_t* out);
/**
 * Decrypts with DES or two-key Triple DES in CBC (or ECB) mode; the inverse of
 * RDR_DESEncrypt with the same key, initial value and flags other than 2.
 * @param[in]  flags  see above.
 * @param[in]  key    8 bytes, or 16 with flag 4 (parity bits are ignored).
 * @param[in]  in     the cryptogram.
 * @param[in]  length bytes of `in`; below 8 nothing is done.
 * @param[in,out] out the initial value on entry under flag 8; the plaintext of the whole
 *                    blocks of `in` on return.
 * @return out; nothing is read or written when key, in or out is null.
 */
RDR_API uint8_t* RDR_CALL RDR_DESDecrypt(int32_t flags, const uint8_t* key, const uint8_t* in,
                                         int32_t length, uint8_t* out);

/* ---- Extensions ---------------------------------------------------------------------- */

/* Why an open failed: the reason codes of RDR_GetOpenFailure. */
#define RDR_OPEN_OK 0                 /**< the last open succeeded (or none was tried) */
#define RDR_OPEN_NO_SUCH_PORT 1       /**< no device of that name */
#define RDR_OPEN_PERMISSION_DENIED 2  /**< the user may not open it (Linux: dialout group) */
#define RDR_OPEN_IN_USE 3             /**< another program holds the port */
#define RDR_OPEN_NOT_SERIAL 4         /**< a file, directory or other device */
#define RDR_OPEN_NO_ANSWER 5          /**< it opened; no reader answered at the settings tried */
#define RDR_OPEN_CONNECTION_REFUSED 6 /**< a network port's host refused the connection */
#define RDR_OPEN_TIMED_OUT 7          /**< a network port's host did not answer in time */
#define RDR_OPEN_BAD_NAME 8           /**< an empty or too long port name */
#define RDR_OPEN_NO_MEMORY 9          /**< the channel could not be allocated */
#define RDR_OPEN_SYSTEM_ERROR 10      /**< another system error: see systemError */

/** The calling thread's last open: what failed, and where. */
typedef struct RDR_OpenFailure {
  int32_t reason;      /**< an RDR_OPEN_ code */
  int32_t systemError; /**< errno (POSIX) or GetLastError (Windows); 0 when none */
  int32_t holderPid;   /**< RDR_OPEN_IN_USE: the holder, 0 when no lock shows it */
  char path[160];      /**< the device path tried, empty when none was formed */
} RDR_OpenFailure;

#ifdef __cplusplus
static_assert(sizeof(RDR_OpenFailure) == 172, "RDR_OpenFailure is 172 bytes");
#else
_Static_assert(sizeof(RDR_OpenFailure) == 172, "RDR_OpenFailure is 172 bytes");
#endif

/**
 * Tells why the calling thread's last RDR_OpenComm, RDR_OpenComm_HarborBoard, RDR_OpenSingle
 * or RDR_WakeupComm failed. Each thread has its own record; every open sets it, success too.
 * RDR_OpenSingle whose reader does not answer its version request gives RDR_OPEN_NO_ANSWER.
 * @param[out] out the whole record; may be null.
 * @return the reason, an RDR_OPEN_ code (RDR_OPEN_OK after a successful open).
 */
RDR_API int32_t RDR_CALL RDR_GetOpenFailure(RDR_OpenFailure* out);

/**
 * The whole length of the last answer received on the reader's channel: bytes in the binary
 * protocol, characters in the ascii protocol (a zero byte inside the line counted), the
 * block (count byte and bytes) in raw receive mode; 0 when the last receive got none. The
 * count byte of the length-prefixed variants is the length modulo 256, so there a count of 0
 * is either no answer or one of 256 or 512 bytes: this tells them apart.
 * @return the length; 0 for a null handle.
 */
RDR_API int32_t RDR_CALL RDR_GetResponseLength(RDR_READER reader);

#ifdef __cplusplus
}
#endif

#endif /* RDR_RDR_H */
