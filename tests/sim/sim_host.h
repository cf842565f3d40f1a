// A simulated reader and the host's line to it, at the reader's rate.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "host_line.h"

namespace simtest {

inline rdrsim::ReaderSettings Reader(rdrsim::Protocol protocol, uint32_t baud = 115200) {
  rdrsim::ReaderSettings settings;
  settings.protocol = protocol;
  settings.baud = baud;
  settings.version = "AB";
  return settings;
}

class SimHost : public ::testing::Test {
 protected:
  void Start(const rdrsim::ReaderSettings& settings) {
    sim_ = std::make_unique<rdrsim::Simulator>(settings);
    ASSERT_TRUE(sim_->Start());
    host_ = std::make_unique<HostLine>(sim_->Port());
    ASSERT_TRUE(host_->Ok());
    ASSERT_TRUE(host_->SetBaud(settings.baud));
  }

  std::unique_ptr<rdrsim::Simulator> sim_;
  std::unique_ptr<HostLine> host_;  // closed before the reader stops
};

}  // namespace simtest
