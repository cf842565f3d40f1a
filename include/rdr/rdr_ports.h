/**
 * @file rdr_ports.h
 *
 * rdr - the serial ports with what the machine knows of them (an extension beside rdr.h).
 *
 * RDR_DetectSerialPort gives the port names only. RDR_ListSerialPortsEx adds, for each
 * port, its stable name under /dev/serial/by-id, the kernel driver, and for a USB adapter
 * its vendor and product ids, serial number and the maker's texts, as Linux shows them in
 * sysfs. On Windows only the device name is known; the other fields stay empty.
 */
#ifndef RDR_RDR_PORTS_H
#define RDR_RDR_PORTS_H

#include "rdr/rdr.h"

#ifdef __cplusplus
extern "C" {
#endif

/** One serial port. Texts are zero-terminated and cut to their field's size. */
typedef struct RDR_PortInfo {
  char device[128];      /**< the path to open: "/dev/ttyUSB0" ("COM3" on Windows) */
  char byId[256];        /**< the stable name "/dev/serial/by-id/usb-..."; empty without */
  char driver[32];       /**< kernel driver: "ftdi_sio", "cdc_acm", "serial" ...; may be empty */
  char subsystem[16];    /**< bus of the device: "usb-serial", "usb", "pnp", "platform" ... */
  int32_t vendorId;      /**< USB vendor id (0x0403 ...), -1 for a port that is not USB */
  int32_t productId;     /**< USB product id, -1 for a port that is not USB */
  char serialNumber[64]; /**< USB serial number text; may be empty */
  char manufacturer[64]; /**< USB manufacturer text; may be empty */
  char product[64];      /**< USB product text; may be empty */
  char location[32];     /**< USB port path, "1-1.2:1.0"; empty for a port that is not USB */
} RDR_PortInfo;

/**
 * Lists the serial ports with their details, sorted by device name.
 * @param[in]  root     NULL or "" for this machine; otherwise a folder that holds a copy of
 *                      sys/ and dev/ to read instead (device names are still given as
 *                      seen from inside it, "/dev/ttyUSB0").
 * @param[out] ports    room for `capacity` entries; may be NULL when capacity is 0.
 * @param[in]  capacity entries in ports.
 * @return the number of ports found, which may exceed capacity (then only the first
 *         `capacity` are filled); -1 when the list is not available.
 */
RDR_API int32_t RDR_CALL RDR_ListSerialPortsEx(const char* root, RDR_PortInfo* ports,
                                               int32_t capacity);

#ifdef __cplusplus
}
#endif

#endif /* RDR_RDR_PORTS_H */
