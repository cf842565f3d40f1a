/*
 * Resolves the selected level to its application, files, keys and settings, and moves transfers
 * that span several frames. The lookups go through App(), so one selected identifier decides
 * whether a command reaches the card's own key and settings or an application's. SendChained
 * queues answer frames and ReceiveChained opens a collection; Continue then serves either from the
 * session on each further frame.
 */
#include "desfire_session.h"

#include <algorithm>

namespace rdrsim {

DesfireApplication* DesfireContext::App() {
  return session.selected == kPiccAid ? nullptr : FindApp(session.selected);
}

DesfireApplication* DesfireContext::FindApp(const DesfireAid& aid) {
  for (DesfireApplication& app : card.applications) {
    if (app.aid == aid) return &app;
  }
  return nullptr;
}

DesfireFile* DesfireContext::FindFile(uint8_t fileNo) {
  DesfireApplication* app = App();
  if (!app) return nullptr;
  const auto it = app->files.find(fileNo);
  return it == app->files.end() ? nullptr : &it->second;
}

size_t DesfireContext::KeyCount() {
  DesfireApplication* app = App();
  return app ? app->keys.size() : 1;
}

TypedKey* DesfireContext::Key(uint8_t keyNo) {
  DesfireApplication* app = App();
  if (!app) return keyNo == 0 ? &card.piccKey : nullptr;
  return keyNo < app->keys.size() ? &app->keys[keyNo] : nullptr;
}

// Hands out a reference into the store, so ChangeKeySettings writes the new byte through it.
uint8_t& DesfireContext::KeySettings() {
  DesfireApplication* app = App();
  return app ? app->keySettings : card.piccKeySettings;
}

Bytes Status(DesfireStatus status) {
  return {static_cast<uint8_t>(status)};
}

Bytes Ok(std::span<const uint8_t> data) {
  Bytes answer = Status(DesfireStatus::kOk);
  answer.insert(answer.end(), data.begin(), data.end());
  return answer;
}

Bytes SendChained(DesfireContext& ctx, const Bytes& plain, size_t frameData) {
  // Frames left from an earlier answer must go first, or they would come out ahead of this one.
  ctx.session.outgoing.clear();
  // Under EV1 the CMAC follows the data and is split with it.
  Bytes data = plain;
  if (ctx.session.ev1 && !ctx.session.ev1->Sealed()) {
    const auto mac = ctx.session.ev1->AnswerMac(plain);
    data.insert(data.end(), mac.begin(), mac.end());
  }
  size_t offset = 0;
  // The body runs once even for empty data, which yields a bare success status. With 59 data
  // bytes, an 8-byte MAC and frameData 59, it makes an 0xAF frame of 59 and an 0x00 frame of 8. A
  // frameData of zero would never advance.
  do {
    const size_t n = std::min(frameData, data.size() - offset);
    const bool last = offset + n == data.size();
    Bytes frame = Status(last ? DesfireStatus::kOk : DesfireStatus::kAdditionalFrame);
    frame.insert(frame.end(), data.begin() + static_cast<std::ptrdiff_t>(offset),
                 data.begin() + static_cast<std::ptrdiff_t>(offset + n));
    ctx.session.outgoing.push_back(std::move(frame));
    offset += n;
  } while (offset < data.size());
  Bytes first = std::move(ctx.session.outgoing.front());
  ctx.session.outgoing.pop_front();
  return first;
}

namespace {

Bytes Complete(DesfireContext& ctx) {
  // The chain leaves the session before finish runs, so an overlong payload drops it and finish
  // can start another transfer.
  IncomingChain chain = std::move(*ctx.session.incoming);
  ctx.session.incoming.reset();
  if (chain.payload.size() > chain.expected) return Status(DesfireStatus::kLengthError);
  if (chain.payload.size() < chain.expected) {
    ctx.session.incoming = std::move(chain);
    return Status(DesfireStatus::kAdditionalFrame);
  }
  return chain.finish(ctx, chain.payload);
}

}  // namespace

Bytes ReceiveChained(DesfireContext& ctx, size_t expected, std::span<const uint8_t> first,
                     Finish finish) {
  ctx.session.incoming = IncomingChain{expected, Bytes(first.begin(), first.end()), finish};
  return Complete(ctx);
}

Bytes Continue(DesfireContext& ctx, std::span<const uint8_t> data) {
  // Queued answer frames come before a collection, and the host must ask for them with an empty
  // frame; data here discards the rest.
  if (!ctx.session.outgoing.empty()) {
    if (!data.empty()) {
      ctx.session.outgoing.clear();
      return Status(DesfireStatus::kLengthError);
    }
    Bytes frame = std::move(ctx.session.outgoing.front());
    ctx.session.outgoing.pop_front();
    return frame;
  }
  if (ctx.session.incoming) {
    Bytes& payload = ctx.session.incoming->payload;
    payload.insert(payload.end(), data.begin(), data.end());
    return Complete(ctx);
  }
  return Status(DesfireStatus::kIllegalCommand);
}

}  // namespace rdrsim
