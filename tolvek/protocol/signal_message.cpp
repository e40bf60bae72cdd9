/*
 * Encodes each SignalMessage alternative as a JSON object tagged by "type" and decodes such text
 * back. Decoding reads "type" first and then dispatches on it. The finish helper turns any failure
 * recorded while reading the chosen message's fields into the result's failure, so a partly filled
 * message is never returned.
 */
#include "tolvek/protocol/signal_message.h"

#include "tolvek/protocol/json_text.h"
#include "tolvek/protocol/overloaded.h"

namespace tolvek {

using json_text::FieldReader;
using json_text::optionalOrNull;
using json_text::OrderedJson;

std::string encodeSignalMessage(const SignalMessage& message) {
  OrderedJson out = OrderedJson::object();
  std::visit(Overloaded{
                 [&](const signal::Waiting&) { out["type"] = "waiting"; },
                 [&](const signal::PeerJoined& m) {
                   out["type"] = "peer-joined";
                   out["role"] = m.role;
                 },
                 [&](const signal::PeerLeft& m) {
                   out["type"] = "peer-left";
                   out["role"] = m.role;
                 },
                 [&](const signal::Offer& m) {
                   out["type"] = "offer";
                   out["sdp"] = m.sdp;
                 },
                 [&](const signal::Answer& m) {
                   out["type"] = "answer";
                   out["sdp"] = m.sdp;
                 },
                 [&](const signal::Ice& m) {
                   out["type"] = "ice";
                   out["candidate"] = m.candidate;
                   // sdpMid and sdpMLineIndex are always written, as null when absent, so an "ice"
                   // object always has the same four keys.
                   out["sdpMid"] = optionalOrNull(m.sdpMid);
                   out["sdpMLineIndex"] = optionalOrNull(m.sdpMLineIndex);
                 },
                 [&](const signal::Reset&) { out["type"] = "reset"; },
             },
             message);
  return json_text::dumpWire(out);
}

Result<SignalMessage> decodeSignalMessage(std::string_view utf8) {
  using R = Result<SignalMessage>;
  auto parsed = json_text::parseObject(utf8);
  if (!parsed) return R::failure(parsed.error());
  FieldReader fields(*parsed);
  const std::string type = fields.requiredString("type");
  if (!fields.ok()) return R::failure(fields.error());

  // The message is built before the check. If a read failed, it holds empty or default fields and
  // is discarded.
  auto finish = [&](SignalMessage message) {
    return fields.ok() ? R(std::move(message)) : R::failure(fields.error());
  };
  // Waiting and reset read no fields, so any extra keys are ignored and cannot fail them.
  if (type == "waiting") return signal::Waiting{};
  if (type == "reset") return signal::Reset{};
  if (type == "peer-joined") return finish(signal::PeerJoined{fields.requiredString("role")});
  if (type == "peer-left") return finish(signal::PeerLeft{fields.requiredString("role")});
  if (type == "offer") return finish(signal::Offer{fields.requiredString("sdp")});
  if (type == "answer") return finish(signal::Answer{fields.requiredString("sdp")});
  if (type == "ice") {
    signal::Ice ice;
    ice.candidate = fields.requiredString("candidate");
    ice.sdpMid = fields.optionalString("sdpMid");
    // The index must be a JSON integer within int32_t, so 0.0 or "0" fails. Missing or null gives
    // no value.
    ice.sdpMLineIndex = fields.optionalInt<int32_t>("sdpMLineIndex");
    return finish(std::move(ice));
  }
  // Unrecognised type strings, including ones that differ only in case, fail here.
  return R::failure("unknown type");
}

}  // namespace tolvek
