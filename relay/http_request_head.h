#pragma once
// The request line and headers of one HTTP/1.x request, parsed by hand from the first bytes a
// client sends. The relay reads only this much before it routes the connection: to a room's
// WebSocket, to the TURN-credentials answer, or to an error status.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace relay {

struct HttpRequestHead {
  enum class Status {
    complete,    // `head` is filled
    incomplete,  // wait for more bytes
    malformed,   // answer 400
    tooLarge,    // no blank line within the limit: answer 431
  };
  struct Parsed {
    Status status = Status::incomplete;
    std::string error;  // why it is malformed
  };

  std::string method;
  std::string target;                                        // as sent: path and query
  std::string version;                                       // "HTTP/1.1" or "HTTP/1.0"
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, values trimmed
  size_t length = 0;                                         // bytes up to and including the blank line

  static constexpr size_t maxHeaders = 100;

  // Parses the head at the start of `bytes`. Bytes after the blank line (a body) are ignored.
  static Parsed parse(std::string_view bytes, size_t maxBytes, HttpRequestHead& head);

  // Every value of the header `lowerName`, in order of appearance.
  std::vector<std::string_view> values(std::string_view lowerName) const;
  // The path part of the target, and the query after "?" (empty when none).
  std::string_view path() const;
  std::string_view query() const;
};

}  // namespace relay
