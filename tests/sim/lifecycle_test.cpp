// Starting, stopping and linking the simulated reader.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fstream>

#include "frames.h"
#include "sim_host.h"

namespace simtest {
namespace {

using rdrsim::Protocol;

// readlink adds no terminator, so the string is built from the returned size. A missing path or
// one that is no link gives an empty string.
std::string LinkTarget(const std::string& path) {
  std::array<char, 256> target{};
  const ssize_t size = readlink(path.c_str(), target.data(), target.size() - 1);
  return size > 0 ? std::string(target.data(), static_cast<size_t>(size)) : std::string();
}

// lstat does not follow links, so a link left dangling after Stop would still count as existing.
bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

class Lifecycle : public SimHost {};

TEST_F(Lifecycle, StartTwiceAndStopTwice) {
  Start(Reader(Protocol::kBinary));
  EXPECT_FALSE(sim_->Start());
  EXPECT_EQ(sim_->Port().rfind("/dev/pts/", 0), 0u) << sim_->Port();
  sim_->Stop();
  sim_->Stop();
}

TEST_F(Lifecycle, LinkPointsAtThePortUntilStop) {
  const std::string dir = testing::TempDir();
  // The process id keeps test runs at the same time from sharing a link.
  const std::string link = dir + "rdrsim-link-" + std::to_string(getpid());
  const std::string file = link + "-file";
  unlink(link.c_str());
  // Before Start there is no port to point at, so linking must fail.
  rdrsim::Simulator unstarted;
  EXPECT_FALSE(unstarted.LinkTo(link));

  Start(Reader(Protocol::kBinary));
  ASSERT_TRUE(sim_->LinkTo(link));
  ASSERT_TRUE(sim_->LinkTo(link)) << "its own stale link is replaced";
  EXPECT_EQ(LinkTarget(link), sim_->Port());
  // Opened through the link, the line must work like the port itself: a command written here gets
  // its answer here.
  HostLine viaLink(link);
  ASSERT_TRUE(viaLink.Ok());
  ASSERT_TRUE(viaLink.SetBaud(115200));
  ASSERT_TRUE(viaLink.Write(kDetectFrame));
  EXPECT_EQ(viaLink.Read(kDetectAnswer.size()), kDetectAnswer);

  // The temporary stream closes at the end of this statement, so the file is on disk before LinkTo
  // meets it.
  std::ofstream(file) << "not a link";
  EXPECT_FALSE(sim_->LinkTo(file)) << "a file is never replaced";
  EXPECT_TRUE(Exists(file));
  unlink(file.c_str());

  sim_->Stop();
  EXPECT_FALSE(Exists(link));
}

}  // namespace
}  // namespace simtest
