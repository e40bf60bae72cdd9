/*
 * Parses an HTTP/1.x request head by hand from a client's first bytes. parse waits until a blank
 * line appears within the byte limit, then walks the lines: the first must be "METHOD target
 * version", and each later one a "name: value" header whose name is lower-cased and whose value is
 * trimmed. Results are built in a local object and copied into the caller's head only when the
 * whole head is valid, so a failed or incomplete parse leaves it unchanged. values, path and query
 * then read the stored target and headers.
 */
#include "relay/http_request_head.h"

#include <algorithm>

namespace relay {

namespace {

// RFC 9110 token characters.
bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// An empty string is not a token, so an empty method or header name is refused.
bool isToken(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), isTokenChar); }

// Visible ASCII or obs-text, no spaces or controls.
bool isTargetChar(char c) {
  auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u != 0x7f;
}

bool isFieldValueChar(char c) {
  auto u = static_cast<unsigned char>(c);
  return u == '\t' || (u >= 0x20 && u != 0x7f);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

HttpRequestHead::Parsed malformed(std::string why) {
  return {HttpRequestHead::Status::malformed, std::move(why)};
}

}  // namespace

HttpRequestHead::Parsed HttpRequestHead::parse(std::string_view bytes, size_t maxBytes,
                                               HttpRequestHead& head) {
  const size_t end = bytes.find("\r\n\r\n");
  // A blank line beyond the limit always gives tooLarge: bytes then already reach end + 4 >
  // maxBytes; with maxBytes 8192 and the head ending at byte 9000 the answer is 431, while 500
  // bytes with no blank line yet is incomplete.
  if (end == std::string_view::npos || end + 4 > maxBytes) {
    if (bytes.size() >= maxBytes) return {Status::tooLarge, {}};
    return {Status::incomplete, {}};
  }
  // Keeping the last line's CRLF means the search below always finds an end of line.
  const std::string_view block = bytes.substr(0, end + 2);  // every line with its CRLF

  HttpRequestHead out;
  out.length = end + 4;
  size_t pos = 0;
  bool first = true;
  while (pos < block.size()) {
    const size_t eol = block.find("\r\n", pos);
    const std::string_view line = block.substr(pos, eol - pos);
    pos = eol + 2;
    // A line cannot hold a CRLF pair, but a lone CR or LF inside it is refused here.
    if (line.find('\r') != std::string_view::npos || line.find('\n') != std::string_view::npos) {
      return malformed("bare CR or LF in the request head");
    }
    if (first) {
      first = false;
      // Exactly two spaces are allowed; "GET /a b HTTP/1.1" has a third and is refused.
      const size_t sp1 = line.find(' ');
      const size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
      if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
        return malformed("request line is not \"METHOD target HTTP/1.x\"");
      }
      const std::string_view method = line.substr(0, sp1);
      const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
      const std::string_view version = line.substr(sp2 + 1);
      if (!isToken(method)) return malformed("bad method");
      // Only origin-form targets starting with '/' pass, so absolute URLs and "*" are refused.
      if (target.empty() || target.front() != '/' ||
          !std::all_of(target.begin(), target.end(), isTargetChar)) {
        return malformed("bad request target");
      }
      if (version != "HTTP/1.1" && version != "HTTP/1.0") return malformed("unsupported HTTP version");
      out.method = method;
      out.target = target;
      out.version = version;
      continue;
    }
    // A header line is never empty here: an empty line would be the first CRLF CRLF, which ends
    // the block.
    if (line.front() == ' ' || line.front() == '\t') return malformed("folded header line");
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return malformed("header line without a colon");
    const std::string_view name = line.substr(0, colon);
    if (!isToken(name)) return malformed("bad header name");
    // Spaces and tabs around the value are dropped; tabs inside it are kept.
    const std::string_view value = trim(line.substr(colon + 1));
    if (!std::all_of(value.begin(), value.end(), isFieldValueChar))
      return malformed("control character in a header value");
    // Checked before adding, so at most maxHeaders headers are stored and one more is refused.
    if (out.headers.size() == maxHeaders) return malformed("too many header lines");
    out.headers.emplace_back(lower(name), std::string(value));
  }
  if (first) return malformed("empty request line");
  head = std::move(out);
  return {Status::complete, {}};
}

// Compares exactly, so the caller must pass the name already lower-cased.
std::vector<std::string_view> HttpRequestHead::values(std::string_view lowerName) const {
  std::vector<std::string_view> out;
  for (const auto& [name, value] : headers) {
    if (name == lowerName) out.emplace_back(value);
  }
  return out;
}

// For "/room?x=1" the path is "/room" and the query "x=1"; with no '?' the path is the whole
// target.
std::string_view HttpRequestHead::path() const {
  const std::string_view t = target;
  return t.substr(0, t.find('?'));
}

std::string_view HttpRequestHead::query() const {
  const std::string_view t = target;
  const size_t q = t.find('?');
  return q == std::string_view::npos ? std::string_view() : t.substr(q + 1);
}

}  // namespace relay
