/*
 * Lets one test table serve both protocols: data is written once as hex digits, then sent as those
 * digits in ascii or as the bytes they stand for in a binary frame. Answers come back stripped of
 * their framing, so the same comparison fits either protocol.
 */
#include "host_exchange.h"

#include <cstdio>

namespace simtest {

Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  // Digits are taken in pairs, so an odd one at the end is ignored.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string ToHex(const Bytes& bytes) {
  std::string hex;
  char pair[3];
  for (uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", byte);
    hex += pair;
  }
  return hex;
}

Bytes Command(rdrsim::Protocol protocol, const std::string& text, const std::string& hex,
              const std::string& tail, uint8_t station) {
  if (protocol == rdrsim::Protocol::kAscii) return Text(text + hex + tail);
  Bytes payload = Text(text);
  const Bytes data = FromHex(hex);
  payload.insert(payload.end(), data.begin(), data.end());
  payload.insert(payload.end(), tail.begin(), tail.end());
  return HostFrame(station, payload);
}

Bytes ReadAnswer(HostLine& host, rdrsim::Protocol protocol, bool flagByte, int timeoutMs) {
  if (protocol == rdrsim::Protocol::kAscii) {
    Bytes line = host.ReadUntil(Text("\r\n"), timeoutMs);
    if (line.size() < 2) return {};
    line.resize(line.size() - 2);
    return line;
  }
  const Bytes header = host.Read(3, timeoutMs);
  if (header.size() < 3) return {};
  // LEN holds the low byte of the size, with 0 for 256, and a first byte of 0x82 adds 256: 0x82
  // with LEN 44 means 300 bytes.
  const size_t count = (header[2] == 0 ? 256 : header[2]) + (header[0] == 0x82 ? 256 : 0);
  // The two extra bytes are BCC and ETX, read here so that the next answer starts at its own first
  // byte.
  const Bytes rest = host.Read(count + 2, timeoutMs);
  if (rest.size() < count + 2) return {};
  const size_t skip = flagByte ? 1 : 0;
  return Bytes(rest.begin() + static_cast<std::ptrdiff_t>(skip),
               rest.begin() + static_cast<std::ptrdiff_t>(count));
}

}  // namespace simtest
