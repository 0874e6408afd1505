/*
 * Serves one Modbus source of a profile as a simulated TCP device, with tag values held in a
 * TagStore. RunPlcSim runs a single-threaded select loop that answers clients from a register map.
 * On each tick publish encodes the store's values into the map; after a client's write absorb
 * decodes the changed registers back into the store. Each Served entry keeps an image of its
 * registers, and comparing against it is how a client's change is found.
 */
#include "host/sources/PlcSim.h"

#include <modbus.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>

#include "host/app/JsonRead.h"
#include <memory>
#include <set>

#include "host/app/HostApp.h"
#include "host/app/Profile.h"
#include "host/app/Tags.h"
#include "host/sources/HostSources.h"
#include "host/sources/Registers.h"
#include "host/sources/SourcesConfig.h"

namespace orv {

namespace {

struct MappingDeleter {
  void operator()(modbus_mapping_t* m) const { modbus_mapping_free(m); }
};
// modbus_close closes the socket the context holds, so RunPlcSim resets that to -1 after closing
// the descriptors itself.
struct ContextDeleter {
  void operator()(modbus_t* c) const {
    modbus_close(c);
    modbus_free(c);
  }
};

// The loop calls absorb only after one of these codes, so a writing function must be listed for
// its change to reach the store at once.
bool IsWrite(uint8_t function) {
  return function == MODBUS_FC_WRITE_SINGLE_COIL || function == MODBUS_FC_WRITE_SINGLE_REGISTER ||
         function == MODBUS_FC_WRITE_MULTIPLE_COILS || function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS ||
         function == MODBUS_FC_WRITE_AND_READ_REGISTERS || function == MODBUS_FC_MASK_WRITE_REGISTER;
}

// The words of a binding inside the mapping (coils and discrete inputs: one byte per bit).
struct Served {
  TagBinding binding;
  std::string name;  // 936 bytes
  uint16_t image[4] = {};  // what the server last put there
  bool warned = false;
};

// Anything but Input falls to the holding registers, so bit tables must be sorted out with IsBits
// first.
uint16_t* WordsOf(modbus_mapping_t* m, const TagBinding& b) {
  return b.modbus.table == ModbusTable::Input ? m->tab_input_registers + b.modbus.address
                                              : m->tab_registers + b.modbus.address;
}
uint8_t* BitOf(modbus_mapping_t* m, const TagBinding& b) {
  return b.modbus.table == ModbusTable::Coil ? m->tab_bits + b.modbus.address : m->tab_input_bits + b.modbus.address;
}
bool IsBits(const TagBinding& b) {
  return b.modbus.table == ModbusTable::Coil || b.modbus.table == ModbusTable::Discrete;
}

}  // namespace

// Blocks the calling thread until the stop flag is set; without a flag it ends only on an error.
Status RunPlcSim(const PlcSimOptions& options) {
  auto log = options.log ? options.log : [](const std::string& text) { std::cerr << "plc-sim: " << text << "\n"; };
  Result<ProfileWithSources> read = ParseProfileWithSources(options.profileText);
  if (!read.ok()) return read.error();
  const SourcesConfig* config = &read->sources;
  const HostProfile* profile = &read->profile;

  const SourceConfig* source = nullptr;
  for (const SourceConfig& s : config->sources)
    if (s.kind == SourceConfig::Modbus && (options.source.empty() || s.name == options.source)) {
      source = &s;
      break;
    }
  if (!source)
    return HostError{options.source.empty() ? "the profile has no modbus source"
                                            : "the profile has no modbus source '" + options.source + "'"};

  TagStore store(profile->seed);
  for (const TagDefinition& tag : profile->tags) store.Define(Ansi(tag.name), tag.value, tag.generator);
  std::vector<Served> served;
  for (const TagBinding& b : config->tags)
    if (b.source == source->name) {
      Served s;
      s.binding = b;
      s.name = Ansi(b.tag);
      // A bound tag the store does not know starts at 0, so clients can read and write it like the
      // others.
      if (store.Id(s.name) < 0) store.Define(s.name, 0.0);
      served.push_back(s);
    }

  // Each table covers all 16-bit addresses, so reading an address without a binding answers 0
  // instead of an error.
  std::unique_ptr<modbus_mapping_t, MappingDeleter> map(modbus_mapping_new(65536, 65536, 65536, 65536));
  if (!map) return HostError{"cannot allocate the register map"};

  // Puts the store's values into the registers (a value the type cannot hold is left out, once said).
  auto publish = [&] {
    for (Served& s : served) {
      double value = 0;
      store.Read(s.name, &value);
      std::string why;
      uint16_t words[4] = {};
      if (!EncodeValue(s.binding, value, words, &why)) {
        if (!s.warned) log("tag '" + s.binding.tag + "': " + why + "; its registers keep the last value");
        s.warned = true;
        continue;
      }
      s.warned = false;
      if (IsBits(s.binding)) {
        *BitOf(map.get(), s.binding) = uint8_t(words[0]);
        s.image[0] = words[0];
      } else {
        const int n = RegisterCount(s.binding.modbus.table, s.binding.modbus.type);
        std::memcpy(WordsOf(map.get(), s.binding), words, sizeof(uint16_t) * size_t(n));
        // The image now equals the registers, so absorb takes a later difference as a client's
        // write.
        std::memcpy(s.image, words, sizeof words);
      }
    }
  };
  // Takes what a client wrote into the store.
  auto absorb = [&] {
    for (Served& s : served) {
      std::optional<double> value;
      if (IsBits(s.binding)) {
        const uint8_t bit = *BitOf(map.get(), s.binding);
        if (bit == s.image[0]) continue;
        value = DecodeBit(s.binding, bit);
        s.image[0] = bit;
      } else {
        const int n = RegisterCount(s.binding.modbus.table, s.binding.modbus.type);
        const uint16_t* words = WordsOf(map.get(), s.binding);
        if (std::memcmp(words, s.image, sizeof(uint16_t) * size_t(n)) == 0) continue;
        // Updated before decoding, so registers that hold no number are logged once and not again
        // after each later write.
        std::memcpy(s.image, words, sizeof(uint16_t) * size_t(n));
        value = DecodeValue(s.binding, words);
      }
      if (value) store.Write(s.name, *value);
      else log("tag '" + s.binding.tag + "': a client wrote registers that do not hold a number");
    }
  };
  // The registers are filled before the listener opens, so the first client does not read zeros.
  publish();

  std::unique_ptr<modbus_t, ContextDeleter> ctx(modbus_new_tcp(options.host.c_str(), options.port));
  if (!ctx) return HostError{"cannot make a Modbus context"};
  const int listener = modbus_tcp_listen(ctx.get(), 16);
  if (listener < 0) {
    return HostError{"cannot listen on " + options.host + ":" + std::to_string(options.port) + ": " +
                     modbus_strerror(errno)};
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  // With port 0 the system picks one, so the port really bound is looked up for onListening.
  getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
  if (options.onListening) options.onListening(ntohs(bound.sin_port));

  const double tick = options.tickSeconds > 0 ? options.tickSeconds : profile->tickSeconds > 0 ? profile->tickSeconds : 1.0;
  using Clock = std::chrono::steady_clock;
  auto nextTick = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(tick));
  std::set<int> clients;
  uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
  const int header = modbus_get_header_length(ctx.get());
  while (!(options.stop && options.stop->load())) {
    fd_set read;
    FD_ZERO(&read);
    FD_SET(listener, &read);
    int top = listener;
    for (int fd : clients) {
      FD_SET(fd, &read);
      top = std::max(top, fd);
    }
    // Wake at least every 50 ms to see the stop flag.
    const double untilTick = std::chrono::duration<double>(nextTick - Clock::now()).count();
    // With 0.2 s left until the tick this waits 0.05 s, with 0.01 s left 0.01 s, and an overdue
    // tick gives 0.
    const double wait = std::max(0.0, std::min(0.05, untilTick));
    timeval tv{0, suseconds_t(wait * 1e6)};
    const int ready = select(top + 1, &read, nullptr, nullptr, &tv);
    if (ready < 0 && errno != EINTR) {
      modbus_set_socket(ctx.get(), -1);
      close(listener);
      for (int fd : clients) close(fd);
      return HostError{std::string("select failed: ") + strerror(errno)};
    }
    if (ready > 0) {
      if (FD_ISSET(listener, &read)) {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd >= 0) {
          // FD_SET on a descriptor of FD_SETSIZE or more would write past the set. An accepted
          // client is served from the next round on, as select has not yet watched it.
          if (fd < FD_SETSIZE) clients.insert(fd);
          else close(fd);
        }
      }
      for (auto it = clients.begin(); it != clients.end();) {
        const int fd = *it;
        if (!FD_ISSET(fd, &read)) {
          ++it;
          continue;
        }
        // One context serves all clients in turn by swapping its socket.
        modbus_set_socket(ctx.get(), fd);
        const int rc = modbus_receive(ctx.get(), query);
        if (rc > 0) {
          modbus_reply(ctx.get(), query, rc, map.get());
          if (options.requests) ++*options.requests;
          // modbus_reply has already put the written values into the map. They must reach the
          // store before the next publish, which would overwrite them with the old ones.
          if (IsWrite(query[header])) absorb();
          ++it;
        } else if (rc == 0) {
          ++it;  // a request for another unit: ignored
        } else {
          close(fd);
          it = clients.erase(it);
        }
      }
    }
    if (Clock::now() >= nextTick) {
      store.Tick(tick);
      publish();
      nextTick += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(tick));
      // Ticks missed during a long delay are dropped. With a 1 s tick due at 10 but reached at
      // 13.5, the next would be 11, so it becomes 13.5: one more tick follows at once, then the
      // next at 14.5.
      if (nextTick < Clock::now()) nextTick = Clock::now();
    }
  }
  close(listener);
  for (int fd : clients) close(fd);
  // The context may still hold a client descriptor closed above; without the reset its deleter
  // would close that number again.
  modbus_set_socket(ctx.get(), -1);
  return Status::Ok();
}

}  // namespace orv
