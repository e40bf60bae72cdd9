/*
 * Converts ICE server entries and the turn-credentials answer between structs and JSON. serverJson
 * and readServer handle one server, and the public functions wrap them; the response decoder loops
 * over "iceServers" and stops at the first bad element. username and credential are written only
 * when set and read as optional strings. "urls" may be an array made wholly of strings or a single
 * string, which becomes a one-element list.
 */
#include "tolvek/protocol/ice_server.h"

#include <algorithm>

#include "tolvek/protocol/json_text.h"

namespace tolvek {

using json_text::FieldReader;
using json_text::Json;
using json_text::OrderedJson;

namespace {

OrderedJson serverJson(const IceServer& server) {
  OrderedJson out = OrderedJson::object();
  out["urls"] = server.urls;
  if (server.username) out["username"] = *server.username;
  if (server.credential) out["credential"] = *server.credential;
  return out;
}

// "urls" may be an array of strings or one string; a bad server fails through `outer`.
IceServer readServer(const Json& object, FieldReader& outer) {
  IceServer server;
  if (!object.is_object()) {
    outer.fail("ice server is not an object");
    return server;
  }
  auto urls = object.find("urls");
  if (urls != object.end() && urls->is_array() &&
      std::all_of(urls->begin(), urls->end(), [](const Json& u) { return u.is_string(); })) {
    for (const Json& u : *urls) server.urls.push_back(u.get<std::string>());
  } else if (urls != object.end() && urls->is_string()) {
    server.urls.push_back(urls->get<std::string>());
  } else {
    outer.fail("ice server without usable \"urls\"");
    return server;
  }
  FieldReader fields(object);
  server.username = fields.optionalString("username");
  server.credential = fields.optionalString("credential");
  if (!fields.ok()) outer.fail("ice server: " + fields.error());
  return server;
}

}  // namespace

std::string encodeIceServer(const IceServer& server) { return json_text::dumpWire(serverJson(server)); }

Result<IceServer> decodeIceServer(std::string_view utf8) {
  auto parsed = json_text::parseObject(utf8);
  if (!parsed) return Result<IceServer>::failure(parsed.error());
  FieldReader fields(*parsed);
  // The top-level object itself is the server, and its errors go into the reader built on that
  // same object.
  IceServer server = readServer(*parsed, fields);
  if (!fields.ok()) return Result<IceServer>::failure(fields.error());
  return server;
}

std::string encodeIceServersResponse(const IceServersResponse& response) {
  OrderedJson out = OrderedJson::object();
  OrderedJson servers = OrderedJson::array();
  for (const IceServer& server : response.iceServers) servers.push_back(serverJson(server));
  out["iceServers"] = std::move(servers);
  // stunOnly is left out when unset, so an empty optional and false encode differently.
  if (response.stunOnly) out["stunOnly"] = *response.stunOnly;
  return json_text::dumpWire(out);
}

Result<IceServersResponse> decodeIceServersResponse(std::string_view utf8) {
  using R = Result<IceServersResponse>;
  auto parsed = json_text::parseObject(utf8);
  if (!parsed) return R::failure(parsed.error());
  FieldReader fields(*parsed);
  IceServersResponse response;
  if (const Json* servers = fields.requiredArray("iceServers")) {
    for (const Json& element : *servers) {
      response.iceServers.push_back(readServer(element, fields));
      if (!fields.ok()) break;
    }
  }
  // A missing stunOnly stays empty; a failed server leaves its error in `fields`, so the response
  // is rejected as a whole.
  response.stunOnly = fields.optionalBool("stunOnly");
  if (!fields.ok()) return R::failure(fields.error());
  return response;
}

namespace IceDefaults {
const std::vector<IceServer>& stunOnly() {
  // A function-local static is built once, on the first call, and returned by reference, so every
  // caller shares one list.
  static const std::vector<IceServer> servers{IceServer{{"stun:stun.orvane.app:3478"}, {}, {}}};
  return servers;
}
}  // namespace IceDefaults

}  // namespace tolvek
