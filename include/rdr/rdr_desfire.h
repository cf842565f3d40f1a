/**
 * @file rdr_desfire.h
 *
 * rdr - DESFire card sessions of their own (an extension beside rdr.h).
 *
 * RDR_DESFire keeps one session for the whole process. A session opened here is an object of
 * its own on one reader: its block numbering, authentication, session key and IV live in it
 * and nowhere else, so two threads may each drive a session on their own reader at once.
 * Sessions speak the first-generation protocol (legacy authentication 0x0A, DES and two-key
 * Triple DES, the 4-byte MAC and CRC16) and the EV1 one (ISO authentication 0x1A with DES,
 * two- and three-key Triple DES, AES authentication 0xAA, CMAC over every command and answer,
 * CRC32 inside enciphered data).
 *
 * Conventions
 * - Every operation returns a status (RDR_DESFIRE_OK, or one of the RDR_DESFIRE_ codes below;
 *   a status the card gave is RDR_DESFIRE_CARD_STATUS_BASE plus the card's code).
 * - Input buffers come with their length; every output buffer comes with an in/out length:
 *   in, the room the caller gives; out, the bytes written. When the answer does not fit, the
 *   operation returns RDR_DESFIRE_BUFFER_TOO_SMALL, writes nothing into the buffer and sets
 *   the length to the room the answer needs.
 * - Three-byte numbers (application ids, offsets, lengths, sizes) are passed as uint32_t and
 *   must be below 0x1000000.
 * - Communication modes: data operations take one of RDR_DESFIRE_COMM_PLAIN, _MACED,
 *   _ENCIPHERED, or RDR_DESFIRE_COMM_FROM_FILE, which reads the file's settings from the card
 *   first (one more exchange) and applies its mode with the card's access rule: an access
 *   that the file grants freely travels plain.
 * - After an EV1 authentication every command and answer is MACed (CMAC), also those that
 *   travel plain, and the session checks the card's MAC on every answer.
 * - A failed authentication, a MAC or CRC that does not check, and a card status after an EV1
 *   authentication end the authenticated state (the card ends it too).
 * - A session is used by one thread at a time; the reader under it belongs to the session
 *   while it is open (other exports on that reader break the block numbering).
 * - Nothing is allocated per operation: the session's buffers are made at open.
 */
#ifndef RDR_RDR_DESFIRE_H
#define RDR_RDR_DESFIRE_H

#include "rdr/rdr.h"

#ifdef __cplusplus
extern "C" {
#endif

/** A DESFire session on one reader (opaque). */
typedef struct RdrDESFireSession_* RDR_DESFIRE_SESSION;

/* ---- Statuses -------------------------------------------------------------------------- */

#define RDR_DESFIRE_OK 0                 /**< done */
#define RDR_DESFIRE_TIMEOUT 1            /**< the reader gave no answer in time */
#define RDR_DESFIRE_READER_FAILURE 2     /**< the reader answered with an error of its own */
#define RDR_DESFIRE_MAC_FAILED 3         /**< the card's MAC (or CMAC) did not check */
#define RDR_DESFIRE_CRC_FAILED 4         /**< the CRC inside enciphered data did not check */
#define RDR_DESFIRE_BAD_ANSWER 5         /**< truncated, overlong, or a chain that changed form */
#define RDR_DESFIRE_BAD_ARGUMENT 6       /**< an argument out of its range */
#define RDR_DESFIRE_BUFFER_TOO_SMALL 7   /**< the answer does not fit the caller's buffer */
#define RDR_DESFIRE_NOT_AUTHENTICATED 8  /**< the operation needs an authentication first */
#define RDR_DESFIRE_NULL_HANDLE 9        /**< a null session (or reader) */
#define RDR_DESFIRE_AUTH_FAILED 10       /**< the card's answer did not prove the key */
#define RDR_DESFIRE_NO_MEMORY 11         /**< the session could not be allocated */
#define RDR_DESFIRE_ACTIVATION_FAILED 12 /**< no card answered the activation keywords */
/** A status from the card: this base plus the card's status byte (0x100 to 0x1FF). */
#define RDR_DESFIRE_CARD_STATUS_BASE 0x100
/** Whether a status is one the card gave. */
#define RDR_DESFIRE_IS_CARD_STATUS(status) \
  ((status) >= RDR_DESFIRE_CARD_STATUS_BASE && (status) <= RDR_DESFIRE_CARD_STATUS_BASE + 0xFF)
/** The card's status byte inside such a status. */
#define RDR_DESFIRE_CARD_CODE(status) ((status)&0xFF)

/* Card status bytes worth a name (given back as RDR_DESFIRE_CARD_STATUS_BASE + code). */
#define RDR_DESFIRE_CARD_NO_CHANGES 0x0C            /**< no changes to commit or abort */
#define RDR_DESFIRE_CARD_OUT_OF_MEMORY 0x0E         /**< not enough memory on the card */
#define RDR_DESFIRE_CARD_ILLEGAL_COMMAND 0x1C       /**< command not supported */
#define RDR_DESFIRE_CARD_INTEGRITY_ERROR 0x1E       /**< CRC or MAC wrong at the card */
#define RDR_DESFIRE_CARD_NO_SUCH_KEY 0x40           /**< key number not there */
#define RDR_DESFIRE_CARD_LENGTH_ERROR 0x7E          /**< command length wrong */
#define RDR_DESFIRE_CARD_PERMISSION_DENIED 0x9D     /**< the keys or settings forbid it */
#define RDR_DESFIRE_CARD_PARAMETER_ERROR 0x9E       /**< a parameter out of range */
#define RDR_DESFIRE_CARD_APPLICATION_NOT_FOUND 0xA0 /**< no application with that id */
#define RDR_DESFIRE_CARD_AUTHENTICATION_ERROR 0xAE  /**< authentication refused, or needed */
#define RDR_DESFIRE_CARD_BOUNDARY_ERROR 0xBE        /**< beyond the file or value limits */
#define RDR_DESFIRE_CARD_COMMAND_ABORTED 0xCA       /**< the chain before was not finished */
#define RDR_DESFIRE_CARD_DUPLICATE_ERROR 0xDE       /**< the application or file exists */
#define RDR_DESFIRE_CARD_FILE_NOT_FOUND 0xF0        /**< no file with that number */

/* ---- Session options --------------------------------------------------------------------- */

/** Transport: the card's native frames in the reader's transparent exchange. */
#define RDR_DESFIRE_TRANSPORT_NATIVE 0
/** Transport: ISO 7816-4 wrapped APDUs, 90 INS 00 00 Lc data 00, answered data 91 SW2. */
#define RDR_DESFIRE_TRANSPORT_ISO 1

/** Open flag: activate the card first (ISO 14443-3 and -4 through the reader's keywords). */
#define RDR_DESFIRE_ACTIVATE 0x01

/* Key types. Key lengths: DES 8 (or 16 with equal halves), 2K3DES 16, 3K3DES 24, AES 16. */
#define RDR_DESFIRE_KEY_DES 0    /**< single DES */
#define RDR_DESFIRE_KEY_2K3DES 1 /**< two-key Triple DES */
#define RDR_DESFIRE_KEY_3K3DES 2 /**< three-key Triple DES */
#define RDR_DESFIRE_KEY_AES 3    /**< AES-128 */

/* Authentications, by their command bytes. */
#define RDR_DESFIRE_AUTH_LEGACY 0x0A /**< first generation: DES and 2K3DES keys */
#define RDR_DESFIRE_AUTH_ISO 0x1A    /**< EV1 ISO: DES, 2K3DES and 3K3DES keys */
#define RDR_DESFIRE_AUTH_AES 0xAA    /**< EV1 AES: AES keys */

/* Communication modes, the values of the card's communication settings byte. */
#define RDR_DESFIRE_COMM_PLAIN 0x00      /**< plain data */
#define RDR_DESFIRE_COMM_MACED 0x01      /**< plain data with a MAC */
#define RDR_DESFIRE_COMM_ENCIPHERED 0x03 /**< enciphered data with a CRC inside */
/** Not a card value: the mode of the file's own settings, read from the card first. */
#define RDR_DESFIRE_COMM_FROM_FILE 0xFF

/** No ISO file id (for the isoFileId arguments). */
#define RDR_DESFIRE_NO_ISO_ID (-1)

/** The most data one read or write carries (and the room a session keeps for it). */
#define RDR_DESFIRE_MAX_DATA 8192
/** The most data one enciphered read or write carries after an EV1 authentication. */
#define RDR_DESFIRE_MAX_ENCIPHERED 1000

/* ---- Opening and closing ----------------------------------------------------------------- */

/**
 * Opens a session on a reader.
 * @param[in]  reader    the reader whose card channel the session uses.
 * @param[in]  transport RDR_DESFIRE_TRANSPORT_NATIVE or RDR_DESFIRE_TRANSPORT_ISO.
 * @param[in]  flags     RDR_DESFIRE_ACTIVATE to activate the card first; 0 takes it as active
 *                       already (the first frame carries block number 0; the card's first
 *                       answer sets the numbering from then on).
 * @param[out] status    may be NULL; RDR_DESFIRE_OK, or why no session was opened.
 * @return the session, or NULL.
 */
RDR_API RDR_DESFIRE_SESSION RDR_CALL RDR_OpenDESFireSession(RDR_READER reader, int32_t transport,
                                                            int32_t flags, int32_t* status);
/** Wipes the session's keys and frees it; the card stays as it is. NULL does nothing. */
RDR_API void RDR_CALL RDR_CloseDESFireSession(RDR_DESFIRE_SESSION session);
/**
 * A short English text for a status ("ok", "card status AE" ...).
 * @param[in] status a status of an operation.
 * @return a constant text; never NULL.
 */
RDR_API const char* RDR_CALL RDR_DFStatusText(int32_t status);
/**
 * Whether the session is authenticated.
 * @param[in] session the session.
 * @return 1 authenticated, 0 not (or a null session).
 */
RDR_API int32_t RDR_CALL RDR_DFIsAuthenticated(RDR_DESFIRE_SESSION session);
/**
 * Sends one command as given (plain, with additional frames both ways) and returns the answer.
 * The session's authentication is not applied and ends (the card drops it on most commands).
 * @param[in]     session   the session.
 * @param[in]     command   command byte and its data.
 * @param[in]     length    bytes in command, 1 to RDR_DESFIRE_MAX_DATA.
 * @param[out]    answer    the card's final status byte, then the data of every frame.
 * @param[in,out] answerLength room in answer; bytes written.
 * @return RDR_DESFIRE_OK when the card answered (whatever its status), or a session status.
 */
RDR_API int32_t RDR_CALL RDR_DFTransceive(RDR_DESFIRE_SESSION session, const uint8_t* command,
                                          int32_t length, uint8_t* answer, int32_t* answerLength);

/* ---- Authentication and keys ------------------------------------------------------------- */

/**
 * Authenticates with a key of the selected application (or the card).
 * @param[in] session   the session.
 * @param[in] mode      RDR_DESFIRE_AUTH_LEGACY, RDR_DESFIRE_AUTH_ISO or RDR_DESFIRE_AUTH_AES.
 * @param[in] keyNo     the key number, 0 to 13.
 * @param[in] keyType   one of RDR_DESFIRE_KEY_; it must suit the mode.
 * @param[in] key       the key.
 * @param[in] keyLength its length for the key type.
 * @return RDR_DESFIRE_OK, a card status (0xAE: wrong key), RDR_DESFIRE_AUTH_FAILED ...
 */
RDR_API int32_t RDR_CALL RDR_DFAuthenticate(RDR_DESFIRE_SESSION session, int32_t mode,
                                            uint8_t keyNo, int32_t keyType, const uint8_t* key,
                                            int32_t keyLength);
/**
 * Reads the key settings of the selected application (or the card).
 * @param[in]  session  the session.
 * @param[out] settings the key settings byte.
 * @param[out] maxKeys  the key count, with the key type in bits 7-6 (0x40 3K3DES, 0x80 AES).
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFGetKeySettings(RDR_DESFIRE_SESSION session, uint8_t* settings,
                                              uint8_t* maxKeys);
/**
 * Changes the key settings (sent enciphered; needs the authentication with the master key).
 * @param[in] session  the session.
 * @param[in] settings the new key settings byte.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFChangeKeySettings(RDR_DESFIRE_SESSION session, uint8_t settings);
/**
 * Changes a key (ChangeKey 0xC4, enciphered under the session).
 * At the card level (application 000000) key 0 may change its type: the session adds the
 * type bits (0x40 3K3DES, 0x80 AES) to the key number itself. The new key's version travels
 * in its own byte (AES) or in the parity bits of the key (DES types).
 * @param[in] session    the session, authenticated with the key that may change keyNo.
 * @param[in] keyNo      the key to change, 0 to 13.
 * @param[in] newType    the new key's type (one of RDR_DESFIRE_KEY_).
 * @param[in] newKey     the new key.
 * @param[in] newLength  its length for the type.
 * @param[in] newVersion the new key's version.
 * @param[in] oldKey     the key's present value when it is not the authenticated key
 *                       (NULL when it is).
 * @param[in] oldLength  the old key's length (0 with NULL).
 * @return a status. Changing the authenticated key ends the authentication.
 */
RDR_API int32_t RDR_CALL RDR_DFChangeKey(RDR_DESFIRE_SESSION session, uint8_t keyNo,
                                         int32_t newType, const uint8_t* newKey, int32_t newLength,
                                         uint8_t newVersion, const uint8_t* oldKey,
                                         int32_t oldLength);
/**
 * Reads a key's version.
 * @param[in]  session the session.
 * @param[in]  keyNo   the key number.
 * @param[out] version the version.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFGetKeyVersion(RDR_DESFIRE_SESSION session, uint8_t keyNo,
                                             uint8_t* version);

/* ---- Card and applications --------------------------------------------------------------- */

/**
 * Selects an application (000000 the card level); ends the authentication.
 * @param[in] session the session.
 * @param[in] aid     the application id.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFSelectApplication(RDR_DESFIRE_SESSION session, uint32_t aid);
/**
 * Creates an application (0xCA), with the EV1 key type and ISO identifiers when given.
 * @param[in] session      the session, at the card level.
 * @param[in] aid          the new application id.
 * @param[in] keySettings  its key settings byte.
 * @param[in] keyCount     its number of keys, 1 to 14.
 * @param[in] keyType      the type of all its keys (one of RDR_DESFIRE_KEY_; DES and 2K3DES
 *                         are one card type).
 * @param[in] isoFileId    its ISO file id, or RDR_DESFIRE_NO_ISO_ID.
 * @param[in] dfName       its ISO DF name (1 to 16 bytes), or NULL.
 * @param[in] dfNameLength the name's length (0 with NULL).
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFCreateApplication(RDR_DESFIRE_SESSION session, uint32_t aid,
                                                 uint8_t keySettings, uint8_t keyCount,
                                                 int32_t keyType, int32_t isoFileId,
                                                 const uint8_t* dfName, int32_t dfNameLength);
/**
 * Deletes an application.
 * @param[in] session the session.
 * @param[in] aid     the application id.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFDeleteApplication(RDR_DESFIRE_SESSION session, uint32_t aid);
/**
 * Lists the card's application ids.
 * @param[in]     session the session, at the card level.
 * @param[out]    aids    the ids.
 * @param[in,out] count   room in aids (entries); entries written.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFGetApplicationIDs(RDR_DESFIRE_SESSION session, uint32_t* aids,
                                                 int32_t* count);
/**
 * Lists the applications that have ISO DF names (GetDFNames 0x6D).
 * @param[in]     session the session, at the card level.
 * @param[out]    out     one record per application: its length n (1 byte), then n bytes:
 *                        application id (3, low first), ISO file id (2, low first), DF name.
 * @param[in,out] outLength room in out; bytes written.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFGetDFNames(RDR_DESFIRE_SESSION session, uint8_t* out,
                                          int32_t* outLength);
/**
 * Reads the card's version (GetVersion 0x60): hardware 7, software 7, UID, batch and date 14.
 * @param[in]     session   the session.
 * @param[out]    out       the 28 bytes.
 * @param[in,out] outLength room in out; bytes written.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFGetVersion(RDR_DESFIRE_SESSION session, uint8_t* out,
                                          int32_t* outLength);
/**
 * Reads the card's real UID (GetCardUID 0x51, enciphered; needs an EV1 authentication).
 * @param[in]     session   the session.
 * @param[out]    uid       the UID (7 bytes).
 * @param[in,out] uidLength room in uid; bytes written.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFGetCardUID(RDR_DESFIRE_SESSION session, uint8_t* uid,
                                          int32_t* uidLength);
/**
 * Reads the card's free memory (GetFreeMemory 0x6E).
 * @param[in]  session the session.
 * @param[out] bytes   free bytes.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFGetFreeMemory(RDR_DESFIRE_SESSION session, uint32_t* bytes);
/**
 * Erases every application (FormatPICC 0xFC; needs the card master key).
 * @param[in] session the session.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFFormatPICC(RDR_DESFIRE_SESSION session);
/**
 * Sets a card configuration (SetConfiguration 0x5C, enciphered; card master key).
 * @param[in] session the session.
 * @param[in] option  0x00 card settings, 0x01 default key, 0x02 ATS ...
 * @param[in] data    the option's data.
 * @param[in] length  its length, 1 to 32.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFSetConfiguration(RDR_DESFIRE_SESSION session, uint8_t option,
                                                const uint8_t* data, int32_t length);

/* ---- Files ------------------------------------------------------------------------------- */

/**
 * Lists the file numbers of the selected application (GetFileIDs 0x6F).
 * @param[in]     session the session.
 * @param[out]    ids     the file numbers.
 * @param[in,out] count   room in ids; entries written.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFGetFileIDs(RDR_DESFIRE_SESSION session, uint8_t* ids,
                                          int32_t* count);
/**
 * Lists the ISO file ids of the selected application (GetISOFileIDs 0x61).
 * @param[in]     session the session.
 * @param[out]    ids     the ISO file ids.
 * @param[in,out] count   room in ids; entries written.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFGetISOFileIDs(RDR_DESFIRE_SESSION session, uint16_t* ids,
                                             int32_t* count);
/**
 * Reads a file's settings (GetFileSettings 0xF5) as the card sends them: file type, comm
 * settings, access rights (2, low first), then by type: size (3), or lower limit, upper
 * limit, limited credit value (4 each) and limited credit enabled (1), or record size, max
 * records and current records (3 each).
 * @param[in]     session   the session.
 * @param[in]     fileNo    the file number.
 * @param[out]    out       the settings.
 * @param[in,out] outLength room in out; bytes written.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFGetFileSettings(RDR_DESFIRE_SESSION session, uint8_t fileNo,
                                               uint8_t* out, int32_t* outLength);
/**
 * Changes a file's communication settings and access rights (0x5F).
 * @param[in] session      the session.
 * @param[in] fileNo       the file number.
 * @param[in] commSettings the new communication settings (one of the card's COMM values).
 * @param[in] accessRights the new access rights: read, write, read-and-write, change key in
 *                         bits 15-12, 11-8, 7-4, 3-0.
 * @param[in] commMode     how the command travels: RDR_DESFIRE_COMM_ENCIPHERED under the
 *                         change key, RDR_DESFIRE_COMM_PLAIN when that access is free.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFChangeFileSettings(RDR_DESFIRE_SESSION session, uint8_t fileNo,
                                                  uint8_t commSettings, uint16_t accessRights,
                                                  int32_t commMode);
/**
 * Creates a standard data file (0xCD).
 * @param[in] session      the session.
 * @param[in] fileNo       the file number, 0 to 31.
 * @param[in] isoFileId    its ISO file id, or RDR_DESFIRE_NO_ISO_ID.
 * @param[in] commSettings its communication settings.
 * @param[in] accessRights its access rights.
 * @param[in] size         its size in bytes.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFCreateStdDataFile(RDR_DESFIRE_SESSION session, uint8_t fileNo,
                                                 int32_t isoFileId, uint8_t commSettings,
                                                 uint16_t accessRights, uint32_t size);
/**
 * Creates a backup data file (0xCB).
 * @param[in] session      the session.
 * @param[in] fileNo       the file number, 0 to 31.
 * @param[in] isoFileId    its ISO file id, or RDR_DESFIRE_NO_ISO_ID.
 * @param[in] commSettings its communication settings.
 * @param[in] accessRights its access rights.
 * @param[in] size         its size in bytes.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFCreateBackupDataFile(RDR_DESFIRE_SESSION session, uint8_t fileNo,
                                                    int32_t isoFileId, uint8_t commSettings,
                                                    uint16_t accessRights, uint32_t size);
/**
 * Creates a value file (0xCC).
 * @param[in] session       the session.
 * @param[in] fileNo        the file number, 0 to 31.
 * @param[in] commSettings  its communication settings.
 * @param[in] accessRights  its access rights.
 * @param[in] lowerLimit    the lowest value.
 * @param[in] upperLimit    the highest value.
 * @param[in] value         the value it starts with.
 * @param[in] limitedCredit 1 to allow limited credit, 0 not.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFCreateValueFile(RDR_DESFIRE_SESSION session, uint8_t fileNo,
                                               uint8_t commSettings, uint16_t accessRights,
                                               int32_t lowerLimit, int32_t upperLimit,
                                               int32_t value, uint8_t limitedCredit);
/**
 * Creates a linear record file (0xC1).
 * @param[in] session      the session.
 * @param[in] fileNo       the file number, 0 to 31.
 * @param[in] isoFileId    its ISO file id, or RDR_DESFIRE_NO_ISO_ID.
 * @param[in] commSettings its communication settings.
 * @param[in] accessRights its access rights.
 * @param[in] recordSize   bytes per record.
 * @param[in] maxRecords   the number of records.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFCreateLinearRecordFile(RDR_DESFIRE_SESSION session, uint8_t fileNo,
                                                      int32_t isoFileId, uint8_t commSettings,
                                                      uint16_t accessRights, uint32_t recordSize,
                                                      uint32_t maxRecords);
/**
 * Creates a cyclic record file (0xC0).
 * @param[in] session      the session.
 * @param[in] fileNo       the file number, 0 to 31.
 * @param[in] isoFileId    its ISO file id, or RDR_DESFIRE_NO_ISO_ID.
 * @param[in] commSettings its communication settings.
 * @param[in] accessRights its access rights.
 * @param[in] recordSize   bytes per record.
 * @param[in] maxRecords   the number of records (one more than can be read).
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFCreateCyclicRecordFile(RDR_DESFIRE_SESSION session, uint8_t fileNo,
                                                      int32_t isoFileId, uint8_t commSettings,
                                                      uint16_t accessRights, uint32_t recordSize,
                                                      uint32_t maxRecords);
/**
 * Deletes a file.
 * @param[in] session the session.
 * @param[in] fileNo  the file number.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFDeleteFile(RDR_DESFIRE_SESSION session, uint8_t fileNo);

/* ---- Data and records -------------------------------------------------------------------- */

/**
 * Reads from a data file (0xBD).
 * @param[in]     session   the session.
 * @param[in]     fileNo    the file number.
 * @param[in]     offset    the first byte.
 * @param[in]     length    bytes to read, 1 to RDR_DESFIRE_MAX_DATA (0: to the file's end).
 * @param[in]     commMode  one of RDR_DESFIRE_COMM_.
 * @param[out]    out       the data.
 * @param[in,out] outLength room in out; bytes written.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFReadData(RDR_DESFIRE_SESSION session, uint8_t fileNo,
                                        uint32_t offset, uint32_t length, int32_t commMode,
                                        uint8_t* out, int32_t* outLength);
/**
 * Writes into a data file (0x3D); a backup file takes it at the commit.
 * @param[in] session  the session.
 * @param[in] fileNo   the file number.
 * @param[in] offset   the first byte.
 * @param[in] data     the data.
 * @param[in] length   its length, 1 to RDR_DESFIRE_MAX_DATA.
 * @param[in] commMode one of RDR_DESFIRE_COMM_.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFWriteData(RDR_DESFIRE_SESSION session, uint8_t fileNo,
                                         uint32_t offset, const uint8_t* data, int32_t length,
                                         int32_t commMode);
/**
 * Reads records (0xBB), the oldest of those asked for first.
 * @param[in]     session   the session.
 * @param[in]     fileNo    the file number.
 * @param[in]     first     the first record to read, counted from the newest (0).
 * @param[in]     count     the number of records (0: all from first on).
 * @param[in]     commMode  one of RDR_DESFIRE_COMM_.
 * @param[out]    out       the records, one after the other.
 * @param[in,out] outLength room in out; bytes written.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFReadRecords(RDR_DESFIRE_SESSION session, uint8_t fileNo,
                                           uint32_t first, uint32_t count, int32_t commMode,
                                           uint8_t* out, int32_t* outLength);
/**
 * Writes into a new record (0x3B); it counts after the commit.
 * @param[in] session  the session.
 * @param[in] fileNo   the file number.
 * @param[in] offset   the first byte inside the record.
 * @param[in] data     the data.
 * @param[in] length   its length, 1 to RDR_DESFIRE_MAX_DATA.
 * @param[in] commMode one of RDR_DESFIRE_COMM_.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFWriteRecord(RDR_DESFIRE_SESSION session, uint8_t fileNo,
                                           uint32_t offset, const uint8_t* data, int32_t length,
                                           int32_t commMode);
/**
 * Clears a record file (0xEB); it takes effect at the commit.
 * @param[in] session the session.
 * @param[in] fileNo  the file number.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFClearRecordFile(RDR_DESFIRE_SESSION session, uint8_t fileNo);

/* ---- Values and transactions ------------------------------------------------------------- */

/**
 * Reads a value file (0x6C).
 * @param[in]  session  the session.
 * @param[in]  fileNo   the file number.
 * @param[in]  commMode one of RDR_DESFIRE_COMM_.
 * @param[out] value    the value.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFGetValue(RDR_DESFIRE_SESSION session, uint8_t fileNo,
                                        int32_t commMode, int32_t* value);
/**
 * Credits a value file (0x0C); it counts after the commit.
 * @param[in] session  the session.
 * @param[in] fileNo   the file number.
 * @param[in] amount   the amount, 0 or more.
 * @param[in] commMode one of RDR_DESFIRE_COMM_.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFCredit(RDR_DESFIRE_SESSION session, uint8_t fileNo, int32_t amount,
                                      int32_t commMode);
/**
 * Debits a value file (0xDC); it counts after the commit.
 * @param[in] session  the session.
 * @param[in] fileNo   the file number.
 * @param[in] amount   the amount, 0 or more.
 * @param[in] commMode one of RDR_DESFIRE_COMM_.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFDebit(RDR_DESFIRE_SESSION session, uint8_t fileNo, int32_t amount,
                                     int32_t commMode);
/**
 * Credits a value file by at most the debits since the last commit (0x1C).
 * @param[in] session  the session.
 * @param[in] fileNo   the file number.
 * @param[in] amount   the amount, 0 or more.
 * @param[in] commMode one of RDR_DESFIRE_COMM_.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFLimitedCredit(RDR_DESFIRE_SESSION session, uint8_t fileNo,
                                             int32_t amount, int32_t commMode);
/**
 * Commits the changes to backup, value and record files of the application (0xC7).
 * @param[in] session the session.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFCommitTransaction(RDR_DESFIRE_SESSION session);
/**
 * Drops the changes since the last commit (0xA7).
 * @param[in] session the session.
 * @return a status.
 */
RDR_API int32_t RDR_CALL RDR_DFAbortTransaction(RDR_DESFIRE_SESSION session);

#ifdef __cplusplus
}
#endif

#endif /* RDR_RDR_DESFIRE_H */
