/*
 * Stores a rate and protocol for each port as text lines, newest change last, in a file that is
 * read again at each lookup, so no state is held in memory. A port name becomes a key through
 * CacheKey before it is compared. RememberSettings and ForgetSettings look first and call Update
 * only when the file would change; Update rewrites the whole list through WriteEntries. Without a
 * cache directory lookups miss and updates do nothing, and the Windows versions behave that way
 * throughout.
 */
#include "settings_cache.h"

#ifdef _WIN32

// The Windows tool keeps no cache: every port is opened as the command says, or probed.
namespace rdrtool {

std::string CacheKey(const std::string& port) {
  return port;
}
std::optional<CachedSettings> LookUpSettings(const std::string&) {
  return std::nullopt;
}
void RememberSettings(const std::string&, const CachedSettings&) {}
void ForgetSettings(const std::string&) {}

}  // namespace rdrtool

#else

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "port_name.h"
#include "rdr/rdr.h"

namespace rdrtool {

namespace {

// Enough for every port of a machine; the oldest entries go first.
constexpr size_t kMaxEntries = 64;

struct Entry {
  CachedSettings settings;
  std::string key;
};

// A base directory that is not absolute counts as unset, so the cache does not move with the
// working directory. An empty result means no cache, and callers must test for it before they
// append "/ports".
std::string CacheDirectory() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/rdr";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/rdr";
  return "";
}

std::vector<Entry> ReadEntries(const std::string& file) {
  std::vector<Entry> entries;
  std::ifstream in(file);
  std::string line;
  while (entries.size() < kMaxEntries && std::getline(in, line)) {
    std::istringstream fields(line);
    Entry entry;
    std::string protocol;
    if (!(fields >> entry.settings.baud >> protocol)) continue;
    // The key is the whole rest of the line, so a path with spaces stays intact. With nothing left
    // it stays empty and the line is dropped below.
    fields >> std::ws;
    std::getline(fields, entry.key);
    if (!IsReaderRate(entry.settings.baud) || (protocol != "ascii" && protocol != "binary") ||
        entry.key.empty()) {
      continue;
    }
    entry.settings.protocol = protocol == "binary" ? 1 : 0;
    entries.push_back(entry);
  }
  return entries;
}

// Written beside the old file and renamed over it, so that a reader never sees half a file.
void WriteEntries(const std::string& directory, const std::vector<Entry>& entries) {
  const std::string parent = directory.substr(0, directory.rfind('/'));
  // Failure is ignored here because the directories usually exist already; if one is really
  // missing, mkstemp fails and nothing is written.
  mkdir(parent.c_str(), 0700);
  mkdir(directory.c_str(), 0700);
  std::string temporary = directory + "/ports.XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return;
  std::string text;
  for (const Entry& entry : entries) {
    text += std::to_string(entry.settings.baud) +
            (entry.settings.protocol == RDR_PROTOCOL_BINARY ? " binary " : " ascii ") + entry.key +
            "\n";
  }
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!written || rename(temporary.c_str(), (directory + "/ports").c_str()) != 0) {
    unlink(temporary.c_str());
  }
}

void Update(const std::string& port, const std::optional<CachedSettings>& settings) {
  const std::string directory = CacheDirectory();
  if (directory.empty()) return;
  const std::string key = CacheKey(port);
  std::vector<Entry> entries;
  for (const Entry& entry : ReadEntries(directory + "/ports")) {
    if (entry.key != key) entries.push_back(entry);
  }
  if (settings) entries.push_back({*settings, key});
  // One removal is enough: at most 64 entries were read and one was added, so 65 is the worst
  // case.
  if (entries.size() > kMaxEntries) entries.erase(entries.begin());
  WriteEntries(directory, entries);
}

}  // namespace

std::string CacheKey(const std::string& port) {
  // The library's rule: paths, network names and names found here are taken as given.
  struct stat info {};
  // lstat also finds a link whose target is gone, so a link's name stays usable as a key.
  const bool asGiven = port[0] == '/' || port.rfind("./", 0) == 0 || port.rfind("../", 0) == 0 ||
                       port.find("://") != std::string::npos || lstat(port.c_str(), &info) == 0;
  const std::string path = asGiven ? port : "/dev/" + port;
  if (path[0] == '/' || path.find("://") != std::string::npos) return path;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  // In /home/u, "./rdr0" becomes "/home/u/rdr0"; a leading "../" is kept as it stands.
  return std::string(cwd) + "/" + (path.rfind("./", 0) == 0 ? path.substr(2) : path);
}

std::optional<CachedSettings> LookUpSettings(const std::string& port) {
  const std::string directory = CacheDirectory();
  if (directory.empty()) return std::nullopt;
  const std::string key = CacheKey(port);
  for (const Entry& entry : ReadEntries(directory + "/ports")) {
    if (entry.key == key) return entry.settings;
  }
  return std::nullopt;
}

void RememberSettings(const std::string& port, const CachedSettings& settings) {
  const auto known = LookUpSettings(port);
  // Unchanged settings are not rewritten, so an entry's age counts from its last change, not its
  // last use.
  if (known && known->baud == settings.baud && known->protocol == settings.protocol) return;
  Update(port, settings);
}

void ForgetSettings(const std::string& port) {
  if (LookUpSettings(port)) Update(port, std::nullopt);
}

}  // namespace rdrtool

#endif
