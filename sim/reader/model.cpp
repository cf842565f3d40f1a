/*
 * Picks the reader model from the text its version string begins with.
 */
#include <string_view>

#include "rdrsim/sim.h"

namespace rdrsim {

Model ModelOf(const std::string& version) {
  const std::string_view text(version);
  const std::string_view head = text.substr(0, text.find('.'));
  const auto headOf = [&](std::string_view rule) {
    // The rule must begin with the head, not the reverse: "Brio" alone matches "Brio 2", "Brio
    // 21.0" does not. An empty head would match every rule.
    return !head.empty() && rule.starts_with(head);
  };
  if (headOf("Bootloader 0") || headOf("Bootloader 1")) return Model::kBootloader;
  if (headOf("Brio 2")) return Model::kBrio;
  if (headOf("Tav 1")) return Model::kTav;
  if (text.starts_with("Cobalt 1")) return Model::kCobalt;
  if (text.starts_with("Polyband 1")) return Model::kPolyband;
  return Model::kUnknown;
}

}  // namespace rdrsim
