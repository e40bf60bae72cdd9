#pragma once
// Bookkeeping of the connections that have not yet proved the pairing secret: who may start a
// handshake, and which one makes room when the table is full. No sockets or timers here.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

namespace kestrune {

class PendingHandshakes {
 public:
  PendingHandshakes(int perAddress, int overall);

  struct Admission {
    // The new entry's id; absent when `address` already has its full share (refused).
    std::optional<uint64_t> id;
    // The oldest entry, dropped from the table to make room; its connection must be closed.
    std::optional<uint64_t> evicted;
  };
  Admission admit(const std::string& address);
  // Ends an entry (authenticated, failed or gone); unknown ids are ignored.
  void remove(uint64_t id);

  bool contains(uint64_t id) const { return entries_.count(id) != 0; }
  size_t size() const { return entries_.size(); }

 private:
  const int perAddress_;
  const int overall_;
  uint64_t nextId_ = 1;
  std::map<uint64_t, std::string> entries_;  // ids grow, so the first is the oldest
  std::unordered_map<std::string, int> perAddressCount_;
};

}  // namespace kestrune
