// The profile's tag sources: Modbus TCP devices and MQTT brokers, which tag each one feeds and
// at which address, tags that show a source's connection state, and the station bridge.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/app/HostError.h"

namespace orv {

using Json = nlohmann::ordered_json;

struct ModbusSourceConfig {
  std::string host = "127.0.0.1";
  int port = 502;
  int unitId = 1;
  double pollSeconds = 1.0;     // one read of every bound tag per period
  double timeoutSeconds = 1.0;  // per request
};

struct TlsConfig {
  std::string caFile;    // empty: no TLS
  std::string certFile;  // client certificate (optional, with keyFile)
  std::string keyFile;
};

struct MqttSourceConfig {
  std::string host = "127.0.0.1";
  int port = 1883;
  std::string clientId;        // empty: the source's name and the process id
  int keepAliveSeconds = 10;
  std::optional<TlsConfig> tls;
  std::string userName;        // empty: anonymous
  std::string passwordFile;    // the password is the file's first line
  std::string passwordEnv;     // or the value of this environment variable
  double timeoutSeconds = 2.0; // a command publish waits this long for the broker's acknowledgement
};

struct SourceConfig {
  enum Kind { Modbus, Mqtt };
  std::string name;
  Kind kind = Modbus;
  ModbusSourceConfig modbus;
  MqttSourceConfig mqtt;
};

enum class ModbusTable { Holding, Input, Coil, Discrete };
enum class RegisterType { Int16, UInt16, Int32, UInt32, Float32, Float64 };
// Which 16-bit register holds the most significant word of a 32- or 64-bit value.
enum class WordOrder { HighFirst, LowFirst };

struct ModbusAddress {
  ModbusTable table = ModbusTable::Holding;
  int address = 0;  // 0..65535, the protocol's address (not the 4xxxx notation)
  RegisterType type = RegisterType::UInt16;
  WordOrder wordOrder = WordOrder::HighFirst;
};

struct MqttAddress {
  std::string stateTopic;    // empty: nothing to read
  std::string commandTopic;  // writable tags
  std::string field;         // empty: the payload is a number as text; else a JSON object's member
};

// One tag fed by a source. The tag's value is raw * scale + offset.
struct TagBinding {
  std::string tag;     // UTF-8, as in the profile
  std::string source;  // name of a SourceConfig
  ModbusAddress modbus;
  MqttAddress mqtt;
  double scale = 1.0;
  double offset = 0.0;
  bool writable = false;
};

// A tag that shows a source's connection state (see kQualityGoodValue).
struct QualityBinding {
  std::string tag;     // UTF-8
  std::string source;
};

// A faceplate treats a FAIL value of 1 as failed: a quality tag is 1 while its source is bad.
constexpr double kQualityBadValue = 1.0;
constexpr double kQualityGoodValue = 0.0;

// Stations sharing tags through an MQTT source: values and operator writes go to
// <prefix>/<tag> as {"station", "value", "write"}; messages of this station are ignored.
struct ShareConfig {
  std::string source;   // an MQTT source
  std::string prefix = "orvantide/tags";
  std::string station;  // empty: the host name and the process id
  std::vector<std::string> tags;  // UTF-8; empty: every tag of the store
};

struct SourcesConfig {
  std::vector<SourceConfig> sources;
  std::vector<TagBinding> tags;
  std::vector<QualityBinding> qualityTags;
  std::optional<ShareConfig> share;

  const SourceConfig* Find(const std::string& name) const;
  bool Empty() const { return sources.empty() && tags.empty() && qualityTags.empty() && !share; }
};

// The "sources" list, the source settings of the "tags" object and "share" of a profile.
// An error names the JSON path of the field ("sources[1].port must be 1..65535").
Result<SourcesConfig> ParseSources(const Json& profile);

// The profile without what ParseSources reads (the "sources" and "share" members and the source
// settings of each tag), for a profile parser that knows only values and generators.
Json WithoutSources(const Json& profile);

// Names the profile keys of a tag that belong to sources, so other parsers can leave them alone.
bool IsSourceTagKey(const std::string& key);

// Number of 16-bit registers (or bits) a value of this table and type occupies.
int RegisterCount(ModbusTable table, RegisterType type);
const char* TableName(ModbusTable table);

}  // namespace orv
