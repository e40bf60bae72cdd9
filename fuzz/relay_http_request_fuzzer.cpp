// The relay reads request heads by hand from any client: parsing must never crash, and a head it
// accepts must be exactly what it would parse again after writing it back out.
#include <string>

#include "fuzz/fuzz_check.h"
#include "relay/bearer_auth.h"
#include "relay/http_request_head.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzzing::asText(data, size);
  relay::HttpRequestHead head;
  const auto parsed = relay::HttpRequestHead::parse(bytes, 4096, head);
  if (parsed.status != relay::HttpRequestHead::Status::complete) return 0;

  fuzzing::check(head.length <= size && head.length <= 4096, "head length within input and limit");
  // A complete head's length runs through its closing blank line, so its last four bytes must be
  // "\r\n\r\n".
  fuzzing::check(bytes.substr(head.length - 4, 4) == "\r\n\r\n", "head ends at the blank line");
  fuzzing::check(!head.target.empty() && head.target.front() == '/', "target is a path");
  for (const auto& [name, value] : head.headers) {
    // Names are kept lower-cased, which is why the lookups below pass lower-case names.
    for (char c : name) fuzzing::check(!(c >= 'A' && c <= 'Z'), "header names lower-cased");
  }

  // Rebuilds the head in plain form (single spaces, ": " separators, CRLF endings). It is reparsed
  // with a 1 << 20 limit so that the 4096 cap cannot reject the rewrite, which can be longer than
  // the input.
  std::string again = head.method + " " + head.target + " " + head.version + "\r\n";
  for (const auto& [name, value] : head.headers) again += name + ": " + value + "\r\n";
  again += "\r\n";
  relay::HttpRequestHead reparsed;
  fuzzing::check(relay::HttpRequestHead::parse(again, 1 << 20, reparsed).status ==
                     relay::HttpRequestHead::Status::complete,
                 "written-out head parses");
  fuzzing::check(
      reparsed.method == head.method && reparsed.target == head.target && reparsed.headers == head.headers,
      "written-out head parses to the same fields");

  // A secret taken from the Authorization values must be one non-empty token with no spaces.
  const auto secret = relay::BearerAuth::fromAuthorization(head.values("authorization"));
  if (secret)
    fuzzing::check(!secret->empty() && secret->find(' ') == std::string::npos, "bearer secret is one token");
  // Subprotocol parsing runs only to catch crashes; its result is not checked.
  relay::BearerAuth::fromSubprotocols(head.values("sec-websocket-protocol"));
  return 0;
}
