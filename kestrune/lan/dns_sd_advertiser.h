#pragma once
// Advertises one DNS-SD service for as long as it lives. Without a running daemon it logs that
// and registers once the daemon appears; on a name conflict it moves to the next free name.
//
// Threading: create and destroy it on a thread with a Qt event loop; the DNS-SD library runs
// its own thread, which only posts back to that one.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QLoggingCategory;

namespace kestrune {

class DnsSdAdvertiser {
 public:
  struct Service {
    std::string name;
    std::string type;  // "_orvane._tcp"
    uint16_t port = 0;
    std::vector<std::pair<std::string, std::string>> txt;
  };

  DnsSdAdvertiser(Service service, const QLoggingCategory& log);
  // Withdraws the service.
  ~DnsSdAdvertiser();
  DnsSdAdvertiser(const DnsSdAdvertiser&) = delete;
  DnsSdAdvertiser& operator=(const DnsSdAdvertiser&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace kestrune
