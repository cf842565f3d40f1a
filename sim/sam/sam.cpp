// The SAM's contact interface: power, ATR, PPS and the T=1 block protocol around the command
// processor.
#include "rdrsim/sam.h"

#include <algorithm>

#include "sam_atr.h"
#include "sam_core.h"
#include "sam_t1.h"

namespace rdrsim {

using sam::BlockKind;

// The public header states these sizes on its own; a mismatch with the key store stops the build.
static_assert(SimulatedSam::kKeyEntries == sam::kEntries);
static_assert(SimulatedSam::kKeyPositions == sam::kPositions);

struct SimulatedSam::Impl {
  SamSettings settings;
  sam::SamCore core;
  bool powered = false;
  bool ppsAllowed = false;  // only as the first exchange after the ATR
  uint8_t expected = 0;     // N(S) of the host's next I-block
  uint8_t own = 0;          // N(S) of the SAM's next I-block
  Bytes lastSent;

  // Every T=1 block leaves through here, so `lastSent` is what OnBlock repeats when the host sends
  // an R-block. The ATR and the PPS answer are not kept.
  Bytes Send(Bytes block) {
    lastSent = block;
    return block;
  }

  // Carries the number of the I-block the SAM is waiting for, along with the error bits.
  Bytes RBlock(uint8_t error) {
    const uint8_t pcb = sam::kPcbR | (expected != 0 ? sam::kPcbRSequence : 0) | error;
    return Send(sam::MakeBlock(pcb, {}));
  }

  // Takes unchained blocks only: a bit beside the sequence bit, such as the one for chaining, is
  // refused. The numbers alternate between 0 and 1 and move only after both checks, so a refused
  // block changes nothing and a command sent twice with the same number runs once.
  Bytes OnIBlock(const sam::T1Block& block) {
    if ((block.pcb & ~sam::kPcbSequence) != 0) return RBlock(sam::kRErrorOther);
    if (((block.pcb & sam::kPcbSequence) != 0 ? 1 : 0) != expected) {
      return RBlock(sam::kRErrorOther);
    }
    expected ^= 1;
    Bytes answer = core.Process(block.inf);
    const uint8_t pcb = own != 0 ? sam::kPcbSequence : 0;
    own ^= 1;
    return Send(sam::MakeBlock(pcb, answer));
  }

  // An accepted request is echoed with the response bit set. A size request must name 1 to kMaxInf
  // bytes, and a resynchronisation puts both sequence numbers back to 0 without touching the
  // core's sessions.
  Bytes OnSBlock(const sam::T1Block& block) {
    const uint8_t type = block.pcb & ~(sam::kPcbS | sam::kSResponse);
    const bool request = (block.pcb & sam::kSResponse) == 0;
    if (request && type == sam::kSIfs && block.inf.size() == 1 && block.inf[0] != 0 &&
        block.inf[0] <= sam::kMaxInf) {
      return Send(sam::MakeBlock(block.pcb | sam::kSResponse, block.inf));
    }
    if (request && type == sam::kSResynch && block.inf.empty()) {
      expected = 0;
      own = 0;
      return Send(sam::MakeBlock(block.pcb | sam::kSResponse, {}));
    }
    return RBlock(sam::kRErrorOther);
  }
};

SimulatedSam::SimulatedSam(SamSettings settings) : impl_(std::make_unique<Impl>()) {
  impl_->settings = settings;
}
SimulatedSam::~SimulatedSam() = default;
SimulatedSam::SimulatedSam(SimulatedSam&&) noexcept = default;
SimulatedSam& SimulatedSam::operator=(SimulatedSam&&) noexcept = default;

// Also serves as a reset when already powered: sessions, sequence numbers and the block to repeat
// start afresh.
Bytes SimulatedSam::PowerOn() {
  Impl& s = *impl_;
  s.core.EndSessions();
  s.powered = true;
  s.ppsAllowed = true;
  s.expected = 0;
  s.own = 0;
  s.lastSent.clear();
  return sam::AtrOf(s.settings.atr);
}

void SimulatedSam::PowerOff() {
  impl_->powered = false;
  impl_->core.EndSessions();
}

bool SimulatedSam::Powered() const {
  return impl_->powered;
}

Bytes SimulatedSam::Transmit(const Bytes& bytes) {
  if (impl_->ppsAllowed && !bytes.empty() && bytes[0] == 0xFF) return OnPps(bytes);
  return OnBlock(bytes);
}

Bytes SimulatedSam::OnPps(const Bytes& request) {
  Impl& s = *impl_;
  if (!s.powered || !s.ppsAllowed) return {};
  // The one chance is spent even if the PPS is refused; a later 0xFF is handled as a block.
  s.ppsAllowed = false;
  return sam::PpsAnswer(request, s.settings.refusePps);
}

Bytes SimulatedSam::OnBlock(const Bytes& t1Block) {
  Impl& s = *impl_;
  if (!s.powered) return {};
  // Any block closes the PPS window, even one that fails to parse below.
  s.ppsAllowed = false;
  std::optional<sam::T1Block> block = sam::ParseBlock(t1Block);
  if (!block) return s.RBlock(sam::kRErrorEdc);
  if (block->nad != 0 || block->inf.size() > sam::kMaxInf) return s.RBlock(sam::kRErrorOther);
  switch (sam::KindOf(block->pcb)) {
    case BlockKind::kI:
      return s.OnIBlock(*block);
    case BlockKind::kS:
      return s.OnSBlock(*block);
    case BlockKind::kR:
      break;
  }
  // Nothing has been sent since power-on, so there is nothing to repeat.
  if (s.lastSent.empty()) return s.RBlock(sam::kRErrorOther);
  return s.lastSent;
}

void SimulatedSam::SetKey(uint8_t entry, const uint8_t key[16], uint8_t version) {
  SetKey(entry, 0, key, version);
}

// `key` must point to at least as many bytes as sam::Key holds.
void SimulatedSam::SetKey(uint8_t entry, size_t position, const uint8_t key[16], uint8_t version) {
  sam::Key k;
  std::copy_n(key, k.size(), k.begin());
  impl_->core.Keys().SetKey(entry, position, k, version);
}

SamSettings SimulatedSam::Settings() const {
  return impl_->settings;
}
// A new ATR shows at the next PowerOn, a changed refusePps at the next PPS.
void SimulatedSam::Update(const SamSettings& settings) {
  impl_->settings = settings;
}

}  // namespace rdrsim
