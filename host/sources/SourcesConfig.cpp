/*
 * Turns the sources, tags and share members of a JSON profile into a SourcesConfig, or stops at
 * the first setting that does not fit and reports it by its JSON path. The parsing helpers pass
 * down the path as text and throw ConfigError; ParseSources catches it and returns a HostError, so
 * callers see a Result. Sources are parsed first because tags and share name them and are checked
 * against the finished list. WithoutSources does the opposite job: it hands back the profile
 * without these settings, and both directions use IsSourceTagKey to tell which tag keys belong
 * here.
 */
#include "host/sources/SourcesConfig.h"

#include <array>
#include <cmath>
#include <set>

namespace orv {

namespace {

// Internal to the parsing helpers: thrown with the JSON path already in the message, and caught in
// ParseSources, which puts "profile: " in front.
struct ConfigError {
  std::string message;
};

double Number(const Json& j, const std::string& where) {
  if (!j.is_number()) throw ConfigError{where + " must be a number"};
  return j.get<double>();
}

// A whole number inside [lo, hi], checked before any conversion.
int WholeNumber(const Json& j, const std::string& where, int lo, int hi) {
  const std::string range = std::to_string(lo) + ".." + std::to_string(hi);
  if (!j.is_number()) throw ConfigError{where + " must be a whole number " + range};
  const double d = j.get<double>();
  // The negated range test also refuses NaN, for which both comparisons are false. Converting a
  // double that does not fit an int is undefined, so int(d) may run only after this line. With
  // 1..65535, 502.0 passes, while 502.5 and 70000 fail.
  if (!(d >= lo && d <= hi) || d != std::floor(d)) throw ConfigError{where + " must be a whole number " + range};
  return int(d);
}

double Seconds(const Json& j, const std::string& where) {
  const double s = Number(j, where);
  // Written as a negation so that NaN fails too. 0 is refused and 3600 is still accepted.
  if (!(s > 0 && s <= 3600)) throw ConfigError{where + " must be more than 0 and at most 3600 seconds"};
  return s;
}

std::string Text(const Json& j, const std::string& where) {
  if (!j.is_string()) throw ConfigError{where + " must be a text"};
  return j.get<std::string>();
}

bool Flag(const Json& j, const std::string& where) {
  if (!j.is_boolean()) throw ConfigError{where + " must be true or false"};
  return j.get<bool>();
}

// Name-to-value tables: the list of valid names in an error comes from the table.
template <typename T, size_t N>
T Choose(const Json& j, const std::string& where, const std::array<std::pair<const char*, T>, N>& table) {
  // The match is exact, so "Modbus" fails with "'Modbus' is not one of modbus, mqtt". The list of
  // names is built up while searching and is used only when the search fails.
  const std::string text = Text(j, where);
  std::string names;
  for (const auto& [name, value] : table) {
    if (text == name) return value;
    names += names.empty() ? name : std::string(", ") + name;
  }
  throw ConfigError{where + " '" + text + "' is not one of " + names};
}

constexpr std::array<std::pair<const char*, SourceConfig::Kind>, 2> kKinds{{{"modbus", SourceConfig::Modbus},
                                                                           {"mqtt", SourceConfig::Mqtt}}};
// Read in both directions: Choose goes from name to value and TableName from value to name, so
// each table needs exactly one entry here.
constexpr std::array<std::pair<const char*, ModbusTable>, 4> kTables{{{"holding", ModbusTable::Holding},
                                                                     {"input", ModbusTable::Input},
                                                                     {"coil", ModbusTable::Coil},
                                                                     {"discrete", ModbusTable::Discrete}}};
constexpr std::array<std::pair<const char*, RegisterType>, 6> kTypes{{{"int16", RegisterType::Int16},
                                                                     {"uint16", RegisterType::UInt16},
                                                                     {"int32", RegisterType::Int32},
                                                                     {"uint32", RegisterType::UInt32},
                                                                     {"float32", RegisterType::Float32},
                                                                     {"float64", RegisterType::Float64}}};
constexpr std::array<std::pair<const char*, WordOrder>, 2> kOrders{{{"high_first", WordOrder::HighFirst},
                                                                   {"low_first", WordOrder::LowFirst}}};

// With filter set, the wildcards + and # may appear, as in a topic to subscribe to; without it
// they are refused, because MQTT does not allow publishing to a wildcard. A topic travels with a
// two-byte length, hence at most 65535 bytes, and MQTT forbids the null character in it.
bool ValidTopic(const std::string& topic, bool filter) {
  if (topic.empty() || topic.size() > 65535) return false;
  if (!filter && topic.find_first_of("+#") != std::string::npos) return false;
  return topic.find('\0') == std::string::npos;
}

// Name and kind are read before the loop because the kind decides which other keys are allowed;
// the order of the keys in the JSON therefore does not matter.
SourceConfig ParseSource(const Json& j, const std::string& at) {
  if (!j.is_object()) throw ConfigError{at + " must be an object"};
  SourceConfig source;
  if (!j.contains("name")) throw ConfigError{at + ".name is missing"};
  source.name = Text(j["name"], at + ".name");
  if (source.name.empty()) throw ConfigError{at + ".name must not be empty"};
  if (!j.contains("kind")) throw ConfigError{at + ".kind is missing (modbus or mqtt)"};
  source.kind = Choose(j["kind"], at + ".kind", kKinds);
  // Host, port and timeout are common to both kinds and are written to both parts. When a key is
  // absent, each part keeps its own default, such as port 502 for Modbus and 1883 for MQTT.
  ModbusSourceConfig& m = source.modbus;
  MqttSourceConfig& q = source.mqtt;
  for (auto& [key, value] : j.items()) {
    const std::string where = at + "." + key;
    if (key == "name" || key == "kind") continue;
    if (key == "host") {
      m.host = q.host = Text(value, where);
      if (m.host.empty()) throw ConfigError{where + " must not be empty"};
    } else if (key == "port") {
      m.port = q.port = WholeNumber(value, where, 1, 65535);
    } else if (key == "timeout") {
      m.timeoutSeconds = q.timeoutSeconds = Seconds(value, where);
    } else if (source.kind == SourceConfig::Modbus && key == "unit") {
      m.unitId = WholeNumber(value, where, 0, 255);
    } else if (source.kind == SourceConfig::Modbus && key == "poll") {
      m.pollSeconds = Seconds(value, where);
    } else if (source.kind == SourceConfig::Mqtt && key == "client_id") {
      q.clientId = Text(value, where);
    } else if (source.kind == SourceConfig::Mqtt && key == "keep_alive") {
      // MQTT sends the keep-alive as a 16-bit number of seconds, and 0 would switch it off; the
      // lower bound of 5 rules that out.
      q.keepAliveSeconds = WholeNumber(value, where, 5, 65535);
    } else if (source.kind == SourceConfig::Mqtt && key == "user") {
      q.userName = Text(value, where);
    } else if (source.kind == SourceConfig::Mqtt && key == "password_file") {
      q.passwordFile = Text(value, where);
    } else if (source.kind == SourceConfig::Mqtt && key == "password_env") {
      q.passwordEnv = Text(value, where);
    } else if (source.kind == SourceConfig::Mqtt && key == "password") {
      // A branch of its own, so the user learns what to write instead of getting the general
      // unknown-setting error. The message holds the path but not the value, which keeps the
      // password out of it.
      throw ConfigError{where + ": a password is never kept in the profile; name password_file or password_env"};
    } else if (source.kind == SourceConfig::Mqtt && key == "tls") {
      if (!value.is_object()) throw ConfigError{where + " must be an object"};
      TlsConfig tls;
      for (auto& [tk, tv] : value.items()) {
        if (tk == "ca_file") tls.caFile = Text(tv, where + ".ca_file");
        else if (tk == "cert_file") tls.certFile = Text(tv, where + ".cert_file");
        else if (tk == "key_file") tls.keyFile = Text(tv, where + ".key_file");
        else throw ConfigError{where + "." + tk + " is not ca_file, cert_file or key_file"};
      }
      // An empty caFile stands for no TLS, so a tls object that names none is an error rather than
      // a silent plain connection.
      if (tls.caFile.empty()) throw ConfigError{where + ".ca_file is missing"};
      if (tls.certFile.empty() != tls.keyFile.empty())
        throw ConfigError{where + ": cert_file and key_file go together"};
      q.tls = tls;
    } else {
      // Unknown keys are errors, which catches misspellings and settings of the other kind, such
      // as unit on an mqtt source.
      throw ConfigError{where + " is not a setting of a " + (source.kind == SourceConfig::Modbus ? "modbus" : "mqtt") +
                        " source"};
    }
  }
  // Rules that join several keys wait until the loop is done, since the keys can come in any
  // order.
  if (!q.passwordFile.empty() && !q.passwordEnv.empty())
    throw ConfigError{at + ": password_file and password_env exclude each other"};
  if ((!q.passwordFile.empty() || !q.passwordEnv.empty()) && q.userName.empty())
    throw ConfigError{at + ": a password needs a user"};
  return source;
}

// ParseSources passes the same object as config and out. That works because this function reads
// only the sources and appends only to the two tag lists, so the pointer from Find stays valid
// throughout.
void ParseTagSource(const std::string& name, const Json& spec, const SourcesConfig& config, SourcesConfig* out) {
  const std::string at = "tags." + name;
  if (spec.contains("quality_of")) {
    const std::string source = Text(spec["quality_of"], at + ".quality_of");
    if (!config.Find(source)) throw ConfigError{at + ".quality_of names no source '" + source + "'"};
    if (spec.contains("source")) throw ConfigError{at + ": quality_of and source exclude each other"};
    out->qualityTags.push_back(QualityBinding{name, source});
    return;
  }
  if (!spec.contains("source")) {
    // A tag without a source is left to other parsers, but a leftover address or scale is reported
    // instead of being ignored.
    for (auto& [key, value] : spec.items())
      if (IsSourceTagKey(key)) throw ConfigError{at + "." + key + " needs a source"};
    return;
  }
  TagBinding tag;
  tag.tag = name;
  tag.source = Text(spec["source"], at + ".source");
  const SourceConfig* source = config.Find(tag.source);
  if (!source) throw ConfigError{at + ".source names no source '" + tag.source + "'"};
  const bool modbus = source->kind == SourceConfig::Modbus;
  bool hasAddress = false;
  for (auto& [key, value] : spec.items()) {
    const std::string where = at + "." + key;
    // Keys that are not source settings belong to other parsers of the tag and are passed over,
    // not refused.
    if (!IsSourceTagKey(key) || key == "source") continue;
    if (key == "scale") {
      tag.scale = Number(value, where);
      // With a scale of 0 each raw value would give just the offset, and no raw value could be
      // worked out from a tag value. The second test refuses NaN and infinity.
      if (!(tag.scale != 0) || !std::isfinite(tag.scale)) throw ConfigError{where + " must be a number other than 0"};
    } else if (key == "offset") {
      tag.offset = Number(value, where);
      if (!std::isfinite(tag.offset)) throw ConfigError{where + " must be finite"};
    } else if (key == "writable") {
      tag.writable = Flag(value, where);
    } else if (modbus && key == "table") {
      tag.modbus.table = Choose(value, where, kTables);
    } else if (modbus && key == "address") {
      tag.modbus.address = WholeNumber(value, where, 0, 65535);
      // Remembered separately because 0 is both a valid address and the default, so the value
      // alone cannot show that the key was missing.
      hasAddress = true;
    } else if (modbus && key == "type") {
      tag.modbus.type = Choose(value, where, kTypes);
    } else if (modbus && key == "word_order") {
      tag.modbus.wordOrder = Choose(value, where, kOrders);
    } else if (!modbus && key == "state") {
      tag.mqtt.stateTopic = Text(value, where);
      if (!ValidTopic(tag.mqtt.stateTopic, true)) throw ConfigError{where + " is not a valid topic"};
    } else if (!modbus && key == "command") {
      tag.mqtt.commandTopic = Text(value, where);
      if (!ValidTopic(tag.mqtt.commandTopic, false)) throw ConfigError{where + " is not a valid topic (no + or #)"};
    } else if (!modbus && key == "field") {
      tag.mqtt.field = Text(value, where);
    } else {
      throw ConfigError{where + " is not a setting of a tag on a " + (modbus ? "modbus" : "mqtt") + " source"};
    }
  }
  if (modbus) {
    if (!hasAddress) throw ConfigError{at + ".address is missing"};
    const bool bits = tag.modbus.table == ModbusTable::Coil || tag.modbus.table == ModbusTable::Discrete;
    // Looks at the JSON rather than the parsed type, which has a default and so cannot show
    // whether the key was given.
    if (bits && spec.contains("type")) throw ConfigError{at + ".type: a " + TableName(tag.modbus.table) + " holds one bit"};
    if (tag.writable && (tag.modbus.table == ModbusTable::Input || tag.modbus.table == ModbusTable::Discrete))
      throw ConfigError{at + ".writable: the " + TableName(tag.modbus.table) + " table cannot be written"};
    // The last register used is address + count - 1. A float64 takes 4 registers: at 65532 it ends
    // at 65535 and fits, at 65533 the sum is 65537 and it is refused.
    if (tag.modbus.address + RegisterCount(tag.modbus.table, tag.modbus.type) > 65536)
      throw ConfigError{at + ".address: the value runs past register 65535"};
  } else {
    if (tag.mqtt.stateTopic.empty() && tag.mqtt.commandTopic.empty())
      throw ConfigError{at + " needs a state or a command topic"};
    // Together with the next check, writable and a command topic come only as a pair: a tag with
    // just a state topic is read-only, and one with just a command topic must be writable.
    if (tag.writable && tag.mqtt.commandTopic.empty()) throw ConfigError{at + ".writable needs a command topic"};
    if (!tag.writable && !tag.mqtt.commandTopic.empty()) throw ConfigError{at + ".command needs writable: true"};
  }
  out->tags.push_back(tag);
}

ShareConfig ParseShare(const Json& j, const SourcesConfig& config) {
  if (!j.is_object()) throw ConfigError{"share must be an object"};
  ShareConfig share;
  for (auto& [key, value] : j.items()) {
    const std::string where = "share." + key;
    if (key == "source") share.source = Text(value, where);
    else if (key == "prefix") share.prefix = Text(value, where);
    else if (key == "station") share.station = Text(value, where);
    else if (key == "tags") {
      if (!value.is_array()) throw ConfigError{where + " must be a list of tag names"};
      for (size_t i = 0; i < value.size(); ++i) share.tags.push_back(Text(value[i], where + "[" + std::to_string(i) + "]"));
    } else {
      throw ConfigError{where + " is not source, prefix, station or tags"};
    }
  }
  // A share without a source key also ends in this error, since ParseSource accepts no source with
  // an empty name.
  const SourceConfig* source = config.Find(share.source);
  if (!source) throw ConfigError{"share.source names no source '" + share.source + "'"};
  if (source->kind != SourceConfig::Mqtt) throw ConfigError{"share.source must be an mqtt source"};
  if (!ValidTopic(share.prefix, false)) throw ConfigError{"share.prefix is not a valid topic (no + or #)"};
  // Keeps the station name usable as a single topic level. An empty name passes.
  if (share.station.find_first_of("+#/") != std::string::npos)
    throw ConfigError{"share.station must not hold +, # or /"};
  return share;
}

}  // namespace

// The pointer leads into the sources vector and is invalid once a source is added or the config is
// moved or destroyed. Returns null for an unknown name.
const SourceConfig* SourcesConfig::Find(const std::string& name) const {
  for (const SourceConfig& s : sources)
    if (s.name == name) return &s;
  return nullptr;
}

// Must list each key that ParseTagSource handles. A key missing here would be skipped there as
// foreign and left in the profile by WithoutSources.
bool IsSourceTagKey(const std::string& key) {
  static const std::set<std::string> keys{"source", "table",    "address", "type",    "word_order", "scale",
                                          "offset", "writable", "state",   "command", "field",      "quality_of"};
  return keys.count(key) != 0;
}

// Coils and discrete inputs take one address each whatever the type says, so their type, which
// still holds its default, is not looked at.
int RegisterCount(ModbusTable table, RegisterType type) {
  if (table == ModbusTable::Coil || table == ModbusTable::Discrete) return 1;
  switch (type) {
    case RegisterType::Int16:
    case RegisterType::UInt16: return 1;
    case RegisterType::Int32:
    case RegisterType::UInt32:
    case RegisterType::Float32: return 2;
    case RegisterType::Float64: return 4;
  }
  return 1;
}

const char* TableName(ModbusTable table) {
  for (const auto& [name, value] : kTables)
    if (value == table) return name;
  return "?";
}

Result<SourcesConfig> ParseSources(const Json& profile) {
  SourcesConfig config;
  try {
    if (!profile.is_object()) throw ConfigError{"the profile must be a JSON object"};
    if (profile.contains("sources")) {
      const Json& list = profile["sources"];
      if (!list.is_array()) throw ConfigError{"sources must be a list of objects"};
      for (size_t i = 0; i < list.size(); ++i) {
        SourceConfig source = ParseSource(list[i], "sources[" + std::to_string(i) + "]");
        // Checked before the source is added, as it would otherwise find itself.
        if (config.Find(source.name))
          throw ConfigError{"sources[" + std::to_string(i) + "].name '" + source.name + "' is used twice"};
        config.sources.push_back(source);
      }
    }
    // Tags that are not objects, such as a plain number, carry no source settings and are passed
    // over without an error.
    if (profile.contains("tags") && profile["tags"].is_object())
      for (auto& [name, spec] : profile["tags"].items())
        if (spec.is_object()) ParseTagSource(name, spec, config, &config);
    if (profile.contains("share")) config.share = ParseShare(profile["share"], config);
  } catch (const ConfigError& e) {
    return HostError{"profile: " + e.message};
  }
  return config;
}

// Works on a copy; the caller's profile stays as it is. A profile that is not an object comes back
// unchanged.
Json WithoutSources(const Json& profile) {
  Json out = profile;
  if (!out.is_object()) return out;
  out.erase("sources");
  out.erase("share");
  if (out.contains("tags") && out["tags"].is_object()) {
    for (auto& [name, spec] : out["tags"].items()) {
      if (!spec.is_object()) continue;
      // erase returns the position after the removed member, so the iterator moves on only when
      // nothing was erased. A tag with source, address and value keeps just value.
      for (auto it = spec.begin(); it != spec.end();) {
        if (IsSourceTagKey(it.key())) it = spec.erase(it);
        else ++it;
      }
    }
  }
  return out;
}

}  // namespace orv
