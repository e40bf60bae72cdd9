#pragma once
// The file descriptor logind hands out for an inhibitor: the inhibitor lasts exactly as long as
// some process keeps this descriptor open, so closing it (or exiting) releases it.
namespace kestrune {

class InhibitorLock {
 public:
  InhibitorLock() = default;
  // Takes ownership of `fd`.
  explicit InhibitorLock(int fd) : fd_(fd) {}
  ~InhibitorLock() { release(); }
  InhibitorLock(InhibitorLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InhibitorLock& operator=(InhibitorLock&& other) noexcept;
  InhibitorLock(const InhibitorLock&) = delete;
  InhibitorLock& operator=(const InhibitorLock&) = delete;

  bool held() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void release();

 private:
  int fd_ = -1;
};

}  // namespace kestrune
