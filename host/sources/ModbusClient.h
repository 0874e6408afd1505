// A Modbus TCP client that believes an answer only when it belongs to its request: the same
// transaction id, protocol 0, a length that matches the bytes, the unit asked and the function
// asked (or its exception). Answers to an earlier request that gave up waiting are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orv {

struct ModbusAnswer {
  enum Code {
    Ok,
    Exception,  // the device answered and refused: `exception` holds its code
    Timeout,    // no answer in time; the connection is closed, the request may have been done
    Broken,     // not connected, the connection failed, or an answer that is not one
  };
  Code code = Broken;
  int exception = 0;
  std::string why;  // empty when Ok
  bool ok() const { return code == Ok; }
};

// The text of an exception code ("illegal data address").
std::string ModbusExceptionText(int code);

class ModbusClient {
 public:
  ModbusClient(std::string host, int port, int unit, double timeoutSeconds);
  ~ModbusClient();
  ModbusClient(const ModbusClient&) = delete;
  ModbusClient& operator=(const ModbusClient&) = delete;

  // Within the timeout; false with *why.
  bool Connect(std::string* why);
  void Close();
  bool Connected() const { return fd_ >= 0; }

  // Function 3 (holding) or 4 (input): `count` registers into words.
  ModbusAnswer ReadRegisters(bool input, int start, int count, uint16_t* words);
  // Function 1 (coils) or 2 (discrete inputs): one byte 0/1 per bit.
  ModbusAnswer ReadBits(bool discrete, int start, int count, uint8_t* bits);
  ModbusAnswer WriteRegister(int address, uint16_t value);                        // function 6
  ModbusAnswer WriteRegisters(int address, int count, const uint16_t* words);     // function 16
  ModbusAnswer WriteCoil(int address, bool on);                                   // function 5

  // Seconds the last request waited for its answer.
  double LastWaitSeconds() const { return lastWait_; }

 private:
  // Sends the PDU and waits for its answer's PDU (function code first).
  ModbusAnswer Transact(const std::vector<uint8_t>& pdu, std::vector<uint8_t>* answer);
  bool ReadFull(uint8_t* out, size_t n, double deadline, bool* timedOut);

  std::string host_;
  int port_;
  int unit_;
  double timeout_;
  int fd_ = -1;
  uint16_t tid_ = 0;
  double lastWait_ = 0;
};

}  // namespace orv
