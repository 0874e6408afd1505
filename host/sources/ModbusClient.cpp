/*
 * Carries out one Modbus TCP request at a time over a nonblocking socket, with poll() bounding
 * each wait by a deadline. The public read and write methods build a PDU, Transact frames it,
 * sends it and finds the matching answer, and the caller then checks the payload's size or echo.
 * An exception answer leaves the connection open because the stream is still in step; other
 * failures of a request close it, so Connect must be called again before the next one. The socket,
 * transaction id and last wait are shared without a lock, so one thread at a time may use a
 * client.
 */
#include "host/sources/ModbusClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

namespace orv {

namespace {

// Uses the steady clock, so setting the system time cannot stretch or cut a deadline.
double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Rounds up: 0.4 ms left becomes 1, where rounding down would make poll() return at once, before
// the deadline. A passed deadline gives 0, since poll() takes a negative time as waiting forever.
int MillisLeft(double deadline) {
  const double left = deadline - Now();
  if (left <= 0) return 0;
  return int(std::ceil(left * 1000.0));
}

// High byte first, as Modbus sends its 16-bit fields: 0x1234 goes out as 0x12, 0x34. Higher bits
// of v are dropped.
void Put16(std::vector<uint8_t>& out, int v) {
  out.push_back(uint8_t((v >> 8) & 0xFF));
  out.push_back(uint8_t(v & 0xFF));
}

int Get16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

ModbusAnswer Fail(ModbusAnswer::Code code, std::string why) {
  ModbusAnswer a;
  a.code = code;
  a.why = std::move(why);
  return a;
}

// The most bytes a PDU may have, and so the largest MBAP length (unit id and PDU).
constexpr int kMaxPdu = 253;

}  // namespace

std::string ModbusExceptionText(int code) {
  switch (code) {
    case 1: return "illegal function";
    case 2: return "illegal data address";
    case 3: return "illegal data value";
    case 4: return "server device failure";
    case 5: return "acknowledge";
    case 6: return "server device busy";
    case 8: return "memory parity error";
    case 10: return "gateway path unavailable";
    case 11: return "gateway target device failed to respond";
  }
  return "exception " + std::to_string(code);
}

ModbusClient::ModbusClient(std::string host, int port, int unit, double timeoutSeconds)
    : host_(std::move(host)), port_(port), unit_(unit), timeout_(timeoutSeconds) {}

ModbusClient::~ModbusClient() { Close(); }

void ModbusClient::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// Tries the resolved addresses in order until one connects. They share one deadline, so a slow
// first address leaves less time for the next, and *why tells the failure of the last one tried.
bool ModbusClient::Connect(std::string* why) {
  Close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(port_);
  if (const int rc = getaddrinfo(host_.c_str(), port.c_str(), &hints, &found); rc != 0) {
    *why = gai_strerror(rc);
    return false;
  }
  const double deadline = Now() + timeout_;
  std::string last = "no address";
  for (addrinfo* a = found; a && fd_ < 0; a = a->ai_next) {
    // The socket stays nonblocking after connecting; Transact and ReadFull rely on that to keep
    // their deadlines.
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      last = strerror(errno);
      continue;
    }
    int rc = connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      rc = poll(&p, 1, MillisLeft(deadline));
      int err = 0;
      socklen_t len = sizeof err;
      // A writable socket only means that the attempt has ended. SO_ERROR tells whether it
      // succeeded.
      if (rc == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
        rc = 0;
      } else {
        // poll() sets no errno when it times out, so one is supplied for the message below.
        errno = rc == 0 ? ETIMEDOUT : (err ? err : errno);
        rc = -1;
      }
    }
    if (rc != 0) {
      last = strerror(errno);
      close(fd);
      continue;
    }
    const int one = 1;
    // Requests are small and each waits for its answer, so they must not be held back to be joined
    // with later data.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fd_ = fd;
  }
  freeaddrinfo(found);
  if (fd_ < 0) *why = last;
  return fd_ >= 0;
}

// TCP may deliver an answer in pieces, so this loops until n bytes are in. It sets *timedOut only
// when the deadline passed and never resets it, so the caller must start it at false; false
// without it means the connection ended or failed.
bool ModbusClient::ReadFull(uint8_t* out, size_t n, double deadline, bool* timedOut) {
  size_t done = 0;
  while (done < n) {
    pollfd p{fd_, POLLIN, 0};
    const int rc = poll(&p, 1, MillisLeft(deadline));
    if (rc < 0 && errno == EINTR) continue;
    if (rc == 0) {
      *timedOut = true;
      return false;
    }
    if (rc < 0) return false;
    const ssize_t got = recv(fd_, out + done, n - done, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero bytes from recv means the peer closed the connection.
    if (got <= 0) return false;
    done += size_t(got);
  }
  return true;
}

// One deadline covers sending and receiving. A request for two registers has a PDU of 5 bytes, so
// the length field is 6 (unit id included) and the whole frame is 12 bytes. *answer is written
// only on Ok.
ModbusAnswer ModbusClient::Transact(const std::vector<uint8_t>& pdu, std::vector<uint8_t>* answer) {
  if (fd_ < 0) return Fail(ModbusAnswer::Broken, "not connected");
  const double start = Now();
  const double deadline = start + timeout_;
  // The 16-bit id wraps from 65535 to 0, which does no harm as it only has to differ from recent
  // requests.
  ++tid_;
  std::vector<uint8_t> frame;
  Put16(frame, tid_);
  Put16(frame, 0);
  Put16(frame, int(pdu.size()) + 1);
  frame.push_back(uint8_t(unit_));
  frame.insert(frame.end(), pdu.begin(), pdu.end());
  size_t sent = 0;
  while (sent < frame.size()) {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE and by
    // default end the process.
    const ssize_t n = send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, MillisLeft(deadline)) <= 0) {
        Close();
        return Fail(ModbusAnswer::Timeout, "the request could not be sent in time");
      }
      continue;
    }
    if (n <= 0) {
      const std::string why = n < 0 ? strerror(errno) : "connection closed";
      Close();
      return Fail(ModbusAnswer::Broken, "sending failed: " + why);
    }
    sent += size_t(n);
  }
  // Runs again only after skipping an answer with another transaction id. The deadline is not
  // renewed, so a stream of old answers cannot prolong the wait.
  for (;;) {
    uint8_t header[7];
    bool timedOut = false;
    if (!ReadFull(header, sizeof header, deadline, &timedOut) ) {
      lastWait_ = Now() - start;
      Close();
      if (timedOut) return Fail(ModbusAnswer::Timeout, "no answer within the timeout");
      return Fail(ModbusAnswer::Broken, "the connection was closed");
    }
    const int tid = Get16(header), protocol = Get16(header + 2), length = Get16(header + 4), unit = header[6];
    // The length counts the unit id, so the least is 2: unit id and function code. This also
    // guarantees that body[0] exists below.
    if (protocol != 0 || length < 2 || length > kMaxPdu + 1) {
      // The stream cannot be trusted past a header like this.
      Close();
      return Fail(ModbusAnswer::Broken, protocol != 0 ? "an answer with protocol id " + std::to_string(protocol)
                                                      : "an answer with the length " + std::to_string(length));
    }
    std::vector<uint8_t> body(size_t(length - 1));
    if (!ReadFull(body.data(), body.size(), deadline, &timedOut)) {
      lastWait_ = Now() - start;
      Close();
      return Fail(timedOut ? ModbusAnswer::Timeout : ModbusAnswer::Broken,
                  timedOut ? "the answer did not arrive whole within the timeout" : "the connection was closed");
    }
    if (tid != tid_) continue;  // the late answer of a request given up on
    lastWait_ = Now() - start;
    if (unit != unit_) {
      Close();
      return Fail(ModbusAnswer::Broken, "an answer from unit " + std::to_string(unit) + ", not " + std::to_string(unit_));
    }
    // An exception repeats the function code with the top bit set, so function 3 is refused as
    // 0x83, followed by one byte with the reason.
    if (body[0] == (pdu[0] | 0x80)) {
      if (body.size() != 2) {
        Close();
        return Fail(ModbusAnswer::Broken, "an exception answer of the wrong length");
      }
      ModbusAnswer a = Fail(ModbusAnswer::Exception, ModbusExceptionText(body[1]));
      a.exception = body[1];
      return a;
    }
    if (body[0] != pdu[0]) {
      Close();
      return Fail(ModbusAnswer::Broken, "an answer to function " + std::to_string(body[0]) + ", not " +
                                            std::to_string(pdu[0]));
    }
    *answer = std::move(body);
    return ModbusAnswer{ModbusAnswer::Ok, 0, {}};
  }
}

ModbusAnswer ModbusClient::ReadRegisters(bool input, int start, int count, uint16_t* words) {
  std::vector<uint8_t> pdu{uint8_t(input ? 4 : 3)};
  Put16(pdu, start);
  Put16(pdu, count);
  std::vector<uint8_t> answer;
  ModbusAnswer a = Transact(pdu, &answer);
  if (!a.ok()) return a;
  // The answer is function code, byte count, then two bytes per register: 10 registers make 22
  // bytes with a count of 20. This must hold before the words are copied out.
  if (answer.size() != size_t(2 + 2 * count) || answer[1] != 2 * count) {
    Close();
    return Fail(ModbusAnswer::Broken, "an answer with " + std::to_string(answer.size() - 1) + " bytes for " +
                                          std::to_string(count) + " registers");
  }
  for (int i = 0; i < count; ++i) words[i] = uint16_t(Get16(answer.data() + 2 + 2 * i));
  return a;
}

ModbusAnswer ModbusClient::ReadBits(bool discrete, int start, int count, uint8_t* bits) {
  std::vector<uint8_t> pdu{uint8_t(discrete ? 2 : 1)};
  Put16(pdu, start);
  Put16(pdu, count);
  std::vector<uint8_t> answer;
  ModbusAnswer a = Transact(pdu, &answer);
  if (!a.ok()) return a;
  // Bits come packed eight to a byte, rounded up: 10 bits take 2 bytes.
  const size_t bytes = size_t((count + 7) / 8);
  if (answer.size() != 2 + bytes || answer[1] != bytes) {
    Close();
    return Fail(ModbusAnswer::Broken, "an answer with " + std::to_string(answer.size() - 1) + " bytes for " +
                                          std::to_string(count) + " bits");
  }
  // The lowest bit of each byte comes first, so bit 9 is bit 1 of the second data byte.
  for (int i = 0; i < count; ++i) bits[i] = (answer[2 + size_t(i / 8)] >> (i % 8)) & 1;
  return a;
}

namespace {

// A write is answered by its own first four bytes after the function code.
ModbusAnswer CheckEcho(ModbusClient& client, const std::vector<uint8_t>& pdu, const std::vector<uint8_t>& answer,
                       ModbusAnswer a) {
  if (!a.ok()) return a;
  // Transact has already matched the function code, so the comparison starts after it.
  if (answer.size() != 5 || !std::equal(answer.begin() + 1, answer.end(), pdu.begin() + 1)) {
    client.Close();
    return Fail(ModbusAnswer::Broken, "the answer does not confirm the write");
  }
  return a;
}

}  // namespace

ModbusAnswer ModbusClient::WriteRegister(int address, uint16_t value) {
  std::vector<uint8_t> pdu{6};
  Put16(pdu, address);
  Put16(pdu, value);
  std::vector<uint8_t> answer;
  ModbusAnswer a = Transact(pdu, &answer);
  return CheckEcho(*this, pdu, answer, a);
}

ModbusAnswer ModbusClient::WriteCoil(int address, bool on) {
  std::vector<uint8_t> pdu{5};
  Put16(pdu, address);
  // The protocol has just these two values for a coil: 0xFF00 for on and 0 for off.
  Put16(pdu, on ? 0xFF00 : 0x0000);
  std::vector<uint8_t> answer;
  ModbusAnswer a = Transact(pdu, &answer);
  return CheckEcho(*this, pdu, answer, a);
}

ModbusAnswer ModbusClient::WriteRegisters(int address, int count, const uint16_t* words) {
  std::vector<uint8_t> pdu{16};
  Put16(pdu, address);
  Put16(pdu, count);
  // The byte count has only one byte, and the PDU is 6 + 2 * count bytes long: 123 registers make
  // 252, the most that stays within kMaxPdu.
  pdu.push_back(uint8_t(2 * count));
  for (int i = 0; i < count; ++i) Put16(pdu, words[i]);
  std::vector<uint8_t> answer;
  ModbusAnswer a = Transact(pdu, &answer);
  if (!a.ok()) return a;
  // The answer repeats only function, address and count, not the values, so the request is cut to
  // those five bytes before comparing.
  std::vector<uint8_t> head(pdu.begin(), pdu.begin() + 5);
  return CheckEcho(*this, head, answer, a);
}

}  // namespace orv
