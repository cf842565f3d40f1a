// Why an open failed, through RDR_GetOpenFailure: each way a port can refuse a host, and the
// record's life (per thread, reset by a good open).
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sim_fixture.h"

namespace rdrtest {
namespace {

namespace fs = std::filesystem;
using rdrsim::Protocol;

// The user the unprivileged opens run as when the tests run as root.
constexpr uid_t kNobody = 65534;

// The values of -1 mark fields that were never filled, so an attempt that did not get as far as
// opening the port cannot match an expected reason.
struct Outcome {
  int32_t reason = -1;
  int32_t systemError = -1;
  int32_t holderPid = -1;
  std::string path;
};

// Reads the calling thread's record, so it must run on the thread that made the open and before
// that thread's next one. The returned reason and the one in the struct must agree.
Outcome Record() {
  RDR_OpenFailure failure{};
  Outcome outcome;
  outcome.reason = RDR_GetOpenFailure(&failure);
  EXPECT_EQ(failure.reason, outcome.reason);
  outcome.systemError = failure.systemError;
  outcome.holderPid = failure.holderPid;
  outcome.path = failure.path;
  return outcome;
}

// The settings are valid, so a failure comes from the port. A channel that opens against
// expectation is closed again, so that it does not hold the port for the rest of the test.
Outcome FailedOpen(const std::string& port) {
  ReaderConfig config{9600, RDR_PROTOCOL_BINARY, 0, {0, 0}};
  RDR_COMM comm = RDR_OpenComm(port.c_str(), RDR_COMM_FIXED, &config);
  EXPECT_EQ(comm, nullptr) << port;
  if (comm != nullptr) RDR_CloseComm(comm);
  return Record();
}

// Root opens everything: the open runs in a child that has given up root for nobody. Others
// are denied a port that they have taken every permission away from.
Outcome OpenUnprivileged(const std::string& port) {
  if (geteuid() != 0) {
    chmod(port.c_str(), 0);
    return FailedOpen(port);
  }
  int channel[2];
  // Without a pipe the result keeps its -1 values, and the caller's comparison of the reason
  // fails.
  if (pipe(channel) != 0) return {};
  // The child's open fills the record in its own copy of the memory, which the parent cannot see,
  // so the numbers travel back through the pipe.
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    Outcome outcome;
    // The order matters: once the user id is no longer root, the process may not change its groups
    // any more. Supplementary groups go too, since one of them might grant access to the port, and
    // setting the real, effective and saved ids leaves no way back to root. If a step fails, no
    // open is made and the reason stays -1.
    if (setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
        setresuid(kNobody, kNobody, kNobody) == 0) {
      ReaderConfig config{9600, RDR_PROTOCOL_BINARY, 0, {0, 0}};
      RDR_OpenComm(port.c_str(), RDR_COMM_FIXED, &config);
      RDR_OpenFailure failure{};
      outcome.reason = RDR_GetOpenFailure(&failure);
      outcome.systemError = failure.systemError;
    }
    const int32_t words[2] = {outcome.reason, outcome.systemError};
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be flushed a second time.
    _exit(write(channel[1], words, sizeof words) == sizeof words ? 0 : 1);
  }
  // While the parent held its own write end, a child that died without writing would leave the
  // read below waiting forever; with it closed, the read returns end of file.
  close(channel[1]);
  int32_t words[2] = {-1, -1};
  const bool read_ok = read(channel[0], words, sizeof words) == sizeof words;
  close(channel[0]);
  int status = 0;
  // This reaps the child. Its status needs no check, because a failed write already shows as a
  // short read.
  waitpid(child, &status, 0);
  EXPECT_TRUE(read_ok);
  Outcome outcome;
  outcome.reason = words[0];
  outcome.systemError = words[1];
  // The path does not cross the pipe; it is filled in from the argument.
  outcome.path = port;
  return outcome;
}

class OpenFailure : public SimTest {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    dir_ = fs::temp_directory_path() / ("rdr-open-failure-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    SimTest::TearDown();
    // The overload with an error code does not throw, so a failed cleanup does not fail the test.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
};

struct Case {
  const char* name;
  int32_t reason;
  std::vector<int> errors;  // any of these; 0 for none
  // Makes the situation and opens; the port it returns is the path the record must name.
  std::function<std::pair<std::string, Outcome>()> run;
};

TEST_F(OpenFailure, EachWayAPortRefuses) {
  const Case cases[] = {
      {"missing",
       RDR_OPEN_NO_SUCH_PORT,
       {ENOENT},
       [this] {
         const std::string port = (dir_ / "nonexistent").string();
         return std::make_pair(port, FailedOpen(port));
       }},
      {"missing under /dev",
       RDR_OPEN_NO_SUCH_PORT,
       {ENOENT},
       [] {
         // The name is given without a directory, but the record must hold the full path that was
         // tried.
         return std::make_pair(std::string("/dev/rdr-no-such-port"),
                               FailedOpen("rdr-no-such-port"));
       }},
      {"permission denied",
       RDR_OPEN_PERMISSION_DENIED,
       {EACCES},
       [this] {
         StartReader(Reader(Protocol::kBinary, 9600));
         return std::make_pair(std::string(Port()), OpenUnprivileged(Port()));
       }},
      {"busy",
       RDR_OPEN_IN_USE,
       {EBUSY, EWOULDBLOCK},
       [this] {
         StartReader(Reader(Protocol::kBinary, 9600));
         ReaderConfig config{9600, RDR_PROTOCOL_BINARY, 0, {0, 0}};
         // This channel stays open in comm_ during the second attempt and is closed by the loop
         // below. Holder and loser are the same process, hence the test's own pid as the holder.
         comm_ = RDR_OpenComm(Port(), RDR_COMM_FIXED, &config);
         EXPECT_NE(comm_, nullptr);
         Outcome outcome = FailedOpen(Port());
         EXPECT_EQ(outcome.holderPid, getpid()) << "the lock names the holder";
         return std::make_pair(std::string(Port()), outcome);
       }},
      {"plain file",
       RDR_OPEN_NOT_SERIAL,
       {ENOTTY},
       [this] {
         const std::string port = (dir_ / "file").string();
         // An empty regular file can be opened, so the refusal comes only when it is treated as a
         // terminal, with ENOTTY.
         std::FILE* file = std::fopen(port.c_str(), "w");
         std::fclose(file);
         return std::make_pair(port, FailedOpen(port));
       }},
      {"directory",
       RDR_OPEN_NOT_SERIAL,
       {EISDIR},
       [this] { return std::make_pair(dir_.string(), FailedOpen(dir_.string())); }},
      {"dead reader",
       RDR_OPEN_NO_ANSWER,
       {0},
       [this] {
         rdrsim::ReaderSettings settings = Reader(Protocol::kBinary, 9600);
         // Here the port itself opens and only the answer is lacking, so no system error is
         // expected.
         settings.answersProbes = false;
         StartReader(settings);
         return std::make_pair(std::string(Port()), FailedOpen(Port()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [port, outcome] = c.run();
    EXPECT_EQ(outcome.reason, c.reason);
    EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), outcome.systemError), c.errors.end())
        << "errno " << outcome.systemError;
    EXPECT_EQ(outcome.path, port);
    // The channel is closed before its simulator goes away, and both are cleared so that the next
    // case starts without a reader or an open port. Cases that used neither pass through unharmed.
    if (comm_ != nullptr) RDR_CloseComm(comm_);
    comm_ = nullptr;
    sim_.reset();
  }
}

TEST_F(OpenFailure, ProbingADeadReaderSaysNoAnswer) {
  rdrsim::ReaderSettings settings = Reader(Protocol::kAscii, 9600);
  settings.answersProbes = false;
  StartReader(settings);
  EXPECT_EQ(RDR_OpenComm(Port(), RDR_COMM_PROBE_QUERY | RDR_COMM_FIVE_RATES, nullptr), nullptr);
  // With a null struct the call still returns the reason.
  EXPECT_EQ(RDR_GetOpenFailure(nullptr), RDR_OPEN_NO_ANSWER);
  RDR_COMM comm = nullptr;
  RDR_READER reader = nullptr;
  // RDR_OpenSingle writes the same record, so its missing port must replace the "no answer" left
  // by the open before it.
  EXPECT_EQ(RDR_OpenSingle(&comm, &reader, "rdr-no-such-port", RDR_COMM_PROBE_QUERY, RDR_TYPE_NONE,
                           nullptr),
            0);
  EXPECT_EQ(RDR_GetOpenFailure(nullptr), RDR_OPEN_NO_SUCH_PORT);
}

TEST_F(OpenFailure, BadNamesAndAGoodOpenResetTheRecord) {
  EXPECT_EQ(FailedOpen("").reason, RDR_OPEN_BAD_NAME);
  const Outcome tooLong = FailedOpen(std::string(200, 'x'));
  EXPECT_EQ(tooLong.reason, RDR_OPEN_BAD_NAME);
  // A name that is too long is not recorded in part; the path stays empty.
  EXPECT_EQ(tooLong.path, "");
  StartReader(Reader(Protocol::kBinary, 9600));
  comm_ = OpenFixed(9600, 1);
  ASSERT_NE(comm_, nullptr);
  // A good open replaces the earlier failure but still names the port it opened.
  const Outcome ok = Record();
  EXPECT_EQ(ok.reason, RDR_OPEN_OK);
  EXPECT_EQ(ok.systemError, 0);
  EXPECT_EQ(ok.path, Port());
}

TEST_F(OpenFailure, EachThreadKeepsItsOwnRecord) {
  FailedOpen("rdr-no-such-port");
  int32_t other = -1;
  // The join comes at once, so other is written before it is read below. The thread's own failure,
  // on a directory, has a different reason from the first one, so a shared record would show up in
  // the last check.
  std::thread([&] {
    other = RDR_GetOpenFailure(nullptr);
    FailedOpen((dir_).string());
  }).join();
  EXPECT_EQ(other, RDR_OPEN_OK) << "a new thread starts with no failure";
  EXPECT_EQ(RDR_GetOpenFailure(nullptr), RDR_OPEN_NO_SUCH_PORT);
}

// Paths and names that exist in the current directory are used as given; a network name
// passes through to the port layer as given.
TEST_F(OpenFailure, NamesRelativeToTheCurrentDirectory) {
  StartReader(Reader(Protocol::kBinary, 9600));
  fs::create_symlink(Port(), dir_ / "rdr-link");
  fs::create_directories(dir_ / "sub");
  fs::create_symlink(Port(), dir_ / "sub" / "rdr-link");
  const fs::path before = fs::current_path();
  // The current directory belongs to the whole process, so it is put back at the end, before
  // TearDown removes this one.
  fs::current_path(dir_);
  ReaderConfig config{9600, RDR_PROTOCOL_BINARY, 0, {0, 0}};
  for (const char* name : {"rdr-link", "./rdr-link", "sub/rdr-link", "../rdr-link-missing"}) {
    SCOPED_TRACE(name);
    RDR_COMM comm = RDR_OpenComm(name, RDR_COMM_FIXED, &config);
    RDR_OpenFailure failure{};
    RDR_GetOpenFailure(&failure);
    // The path must equal the name both for the three links that open and for
    // "../rdr-link-missing", which does not exist. That name keeps its form, unlike "sub/missing"
    // below, which is looked for under /dev.
    EXPECT_STREQ(failure.path, name) << "used as given";
    if (comm != nullptr) RDR_CloseComm(comm);
    EXPECT_EQ(comm != nullptr, std::string(name).find("missing") == std::string::npos);
  }
  // Only the recorded path counts here: the network name must come back without /dev in front.
  EXPECT_EQ(FailedOpen("socket://127.0.0.1:1").path, "socket://127.0.0.1:1");
  // A name with a "/" that is not here is a device under /dev, as pts/3 is.
  EXPECT_EQ(FailedOpen("sub/missing").path, "/dev/sub/missing");
  fs::current_path(before);
}

}  // namespace
}  // namespace rdrtest
