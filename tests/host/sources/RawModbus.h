// A Modbus TCP server written from the protocol, with no library in between, that can answer
// the way real devices sometimes do: late, from the wrong unit, with a lying length, or with an
// exception for some addresses. Holding registers only (functions 3, 6 and 16), on a free
// loopback port; one thread per connection, so a slow answer to one client holds up only it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace orv::test {

// Answers register requests on background threads while a test changes registers and faults from
// its own. Start binds the socket and launches Accept, which gives each connection a Serve thread
// that reads a frame, copies the mode, builds the answer, waits and sends. The mutex guards
// registers and mode; the stop flag and the request counter are atomics. Accept, ReadFull and Wait
// look at the flag at least every 20 ms, which is what lets Stop join the threads.
class RawModbusServer {
 public:
  struct Mode {
    double readDelay = 0;   // seconds before each read is answered
    double writeDelay = 0;  // seconds before each write is answered (the value is taken at once)
    int answerUnit = -1;    // the unit id answers carry; -1: the one asked
    bool lyingLength = false;  // MBAP length 0xFFFF
    std::set<int> refusedReads;  // a read touching one of these gets exception 2
  };

  RawModbusServer() : holding_(65536, 0) {}
  ~RawModbusServer() { Stop(); }

  // Port 0 lets the system pick, and getsockname then reads the choice back for Port(). A false
  // return leaves any opened socket in listener_ for Stop to close.
  bool Start(int port = 0) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 16) != 0) return false;
    socklen_t n = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    // Cleared before the thread exists: after an earlier Stop the flag is still true and Accept
    // would return at once.
    stop_ = false;
    acceptor_ = std::thread([this] { Accept(); });
    return true;
  }

  // The acceptor is joined first because it alone adds to clients_, so the list can then be walked
  // without a lock. The listener closes last, as Accept polls it. A second call finds nothing to
  // join or close.
  void Stop() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& t : clients_)
      if (t.joinable()) t.join();
    clients_.clear();
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
  }

  int Port() const { return port_; }
  void SetMode(const Mode& mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    mode_ = mode;
  }
  void SetHolding(int address, uint16_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_[size_t(address)] = value;
  }
  uint16_t Holding(int address) {
    std::lock_guard<std::mutex> lock(mutex_);
    return holding_[size_t(address)];
  }
  uint64_t Requests() const { return requests_; }

 private:
  void Accept() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd >= 0) clients_.emplace_back([this, fd] { Serve(fd); });
    }
  }

  bool ReadFull(int fd, uint8_t* out, size_t n) {
    size_t done = 0;
    while (done < n) {
      if (stop_) return false;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t got = recv(fd, out + done, n - done, 0);
      if (got <= 0) return false;
      done += size_t(got);
    }
    return true;
  }

  void Wait(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!stop_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  static void Put16(std::vector<uint8_t>& v, int x) {
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
  }

  void Serve(int fd) {
    for (;;) {
      uint8_t header[7];
      if (!ReadFull(fd, header, 7)) break;
      // The length counts the unit id, already read as the header's seventh byte, so a register
      // read with length 6 has 5 bytes left. The lower limit of 2 guarantees that pdu[0] exists.
      const int length = (header[4] << 8) | header[5];
      if (length < 2 || length > 254) break;
      std::vector<uint8_t> pdu(size_t(length - 1));
      if (!ReadFull(fd, pdu.data(), pdu.size())) break;
      ++requests_;
      // One copy serves the whole request, so a SetMode during the delay affects later requests
      // only, and the lock is not held while waiting.
      Mode mode;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        mode = mode_;
      }
      const int fc = pdu[0];
      const int address = pdu.size() >= 3 ? (pdu[1] << 8) | pdu[2] : 0;
      // For function 6 these two bytes are the value to write, not a count.
      const int count = pdu.size() >= 5 ? (pdu[3] << 8) | pdu[4] : 0;
      std::vector<uint8_t> answer;
      double delay = 0;
      auto exception = [&](int code) { answer = {uint8_t(fc | 0x80), uint8_t(code)}; };
      // At most 125 registers fit, since the answer carries 2 * count in one byte.
      if (fc == 3 && pdu.size() == 5 && count >= 1 && count <= 125 && address + count <= 65536) {
        delay = mode.readDelay;
        bool refused = false;
        for (int a = address; a < address + count; ++a) refused = refused || mode.refusedReads.count(a);
        if (refused) {
          exception(2);
        } else {
          std::lock_guard<std::mutex> lock(mutex_);
          answer = {3, uint8_t(2 * count)};
          for (int a = address; a < address + count; ++a) Put16(answer, holding_[size_t(a)]);
        }
      } else if (fc == 6 && pdu.size() == 5) {
        delay = mode.writeDelay;
        // SetHolding takes mutex_ itself, so it must not be held here.
        SetHolding(address, uint16_t(count));
        answer.assign(pdu.begin(), pdu.end());
      } else if (fc == 16 && pdu.size() >= 6 && pdu.size() == size_t(6 + 2 * count)) {
        delay = mode.writeDelay;
        for (int i = 0; i < count; ++i) SetHolding(address + i, uint16_t((pdu[6 + 2 * i] << 8) | pdu[7 + 2 * i]));
        answer.assign(pdu.begin(), pdu.begin() + 5);
      } else {
        exception(1);
      }
      Wait(delay);
      std::vector<uint8_t> frame{header[0], header[1], 0, 0};
      // The length covers the unit id plus the answer: two registers read make a 6-byte answer and
      // a length of 7.
      Put16(frame, mode.lyingLength ? 0xFFFF : int(answer.size()) + 1);
      frame.push_back(mode.answerUnit >= 0 ? uint8_t(mode.answerUnit) : header[6]);
      frame.insert(frame.end(), answer.begin(), answer.end());
      // MSG_NOSIGNAL turns a client that has hung up into a failed send instead of a SIGPIPE that
      // would end the test process.
      if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != ssize_t(frame.size())) break;
    }
    close(fd);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> requests_{0};
  std::thread acceptor_;
  std::list<std::thread> clients_;
  std::mutex mutex_;
  Mode mode_;
  std::vector<uint16_t> holding_;
};

}  // namespace orv::test
