/*
 * Admits handshakes under a per-address and an overall cap, keeping the id table and the
 * per-address counts in step so remove() undoes admit().
 */
#include "kestrune/lan/pending_handshakes.h"

namespace kestrune {

PendingHandshakes::PendingHandshakes(int perAddress, int overall)
    : perAddress_(perAddress), overall_(overall) {}

PendingHandshakes::Admission PendingHandshakes::admit(const std::string& address) {
  Admission admission;
  auto count = perAddressCount_.find(address);
  // A cap of zero or less refuses everyone; both ids stay empty.
  if (perAddress_ <= 0 || overall_ <= 0 ||
      (count != perAddressCount_.end() && count->second >= perAddress_)) {
    return admission;
  }
  // With overall 2 and ids 1 and 2 held, a third admission evicts 1 and takes id 3.
  if (int(entries_.size()) >= overall_) {
    admission.evicted = entries_.begin()->first;
    remove(*admission.evicted);
  }
  admission.id = nextId_++;
  entries_.emplace(*admission.id, address);
  ++perAddressCount_[address];
  return admission;
}

void PendingHandshakes::remove(uint64_t id) {
  auto entry = entries_.find(id);
  if (entry == entries_.end()) return;
  auto count = perAddressCount_.find(entry->second);
  if (--count->second == 0) perAddressCount_.erase(count);
  entries_.erase(entry);
}

}  // namespace kestrune
