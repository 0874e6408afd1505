/*
 * Feeds tags from MQTT messages and turns tag writes into QoS 1 publishes, with one I/O thread
 * driving libmosquitto. Prepare makes the client and Start launches Run, which connects, runs the
 * callbacks and checks deadlines; results leave through queue_. A message goes to a station
 * handler or, through byTopic_ and ParsePayload, to its tags. Write registers a command in
 * inflight_ under mutex_, and OnPublish or CheckDeadlines reports how it ended. Publishing is
 * refused while online_ is false.
 */
#include "host/sources/MqttSource.h"

#include <mosquitto.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/app/JsonRead.h"

namespace orv {

namespace {

// Several sources may prepare clients, and mosquitto_lib_init is not thread-safe, so it runs once
// per process.
void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

bool IsFilter(const std::string& topic) { return topic.find_first_of("+#") != std::string::npos; }

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

}  // namespace

namespace {

// Finds the member `field` of the top-level object without building the document.
class FieldFinder : public nlohmann::json_sax<Json> {
 public:
  explicit FieldFinder(const std::string& field) : field_(field) {}
  std::optional<double> found;
  bool objectAtTop = false;

  // Null, like a string or binary value, clears found: a wanted member of that kind gives no value
  // even if an earlier duplicate held a number.
  bool null() override { return Scalar(std::nullopt); }
  bool boolean(bool v) override { return Scalar(v ? 1.0 : 0.0); }
  bool number_integer(number_integer_t v) override { return Scalar(double(v)); }
  bool number_unsigned(number_unsigned_t v) override { return Scalar(double(v)); }
  bool number_float(number_float_t v, const string_t&) override { return Scalar(std::isfinite(v) ? std::optional<double>(v) : std::nullopt); }
  bool string(string_t&) override { return Scalar(std::nullopt); }
  bool binary(binary_t&) override { return Scalar(std::nullopt); }
  bool start_object(std::size_t) override { return Open(true); }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(false); }
  bool end_array() override { return Close(); }
  bool key(string_t& k) override {
    // Depth 1 is directly inside the top-level value. For field t, {"a":{"t":1},"t":5} meets the
    // first t at depth 2 and passes it over, then takes 5 at depth 1.
    wanted_ = depth_ == 1 && k == field_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool Scalar(std::optional<double> v) {
    if (depth_ == 1 && wanted_) {
      found = v;  // the last of duplicate members counts, as for the document reader
      wanted_ = false;
    }
    return true;
  }
  // Objects and arrays share one depth count. A container as the wanted member's value clears
  // found, and going deeper than kMaxJsonDepth returns false, which aborts the parse.
  bool Open(bool object) {
    if (depth_ == 0) objectAtTop = object;
    if (depth_ == 1 && wanted_) {
      found.reset();
      wanted_ = false;
    }
    return ++depth_ <= kMaxJsonDepth;
  }
  bool Close() {
    --depth_;
    return true;
  }
  const std::string& field_;
  int depth_ = 0;
  bool wanted_ = false;
};

}  // namespace

std::optional<double> ParsePayload(const std::string& payload, const std::string& field) {
  if (payload.size() > kMaxPayloadBytes) return std::nullopt;
  if (field.empty()) {
    const std::string text = Trim(payload);
    // On empty text strtod consumes nothing, which would pass the end check below as the number 0.
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be consumed, so "12.5 C" or an embedded NUL is refused; strtod also
    // accepts nan and inf, which the finite check drops.
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
  }
  FieldFinder finder(field);
  bool parsed = false;
  try {
    parsed = Json::sax_parse(payload, &finder);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!parsed || !finder.objectAtTop) return std::nullopt;
  return finder.found;
}

// byTopic_ holds indices into tags_, which is kept by reference, so the caller's list must outlive
// the source and keep its order. Several tags may share a topic, each reading its own field.
MqttSource::MqttSource(SourceConfig config, const std::vector<TagBinding>& tags, UpdateQueue& queue)
    : config_(std::move(config)), tags_(tags), queue_(queue) {
  for (size_t i = 0; i < tags_.size(); ++i)
    if (tags_[i].source == config_.name && !tags_[i].mqtt.stateTopic.empty())
      byTopic_.emplace(tags_[i].mqtt.stateTopic, int(i));
}

// The thread is joined before the client is destroyed, since Run and the callbacks use mosq_ until
// they end.
MqttSource::~MqttSource() {
  Stop();
  if (mosq_) mosquitto_destroy(mosq_);
}

// Call this before Start: the I/O thread walks handlers_ without a lock, and OnConnect subscribes
// only to the filters present when it runs.
void MqttSource::Subscribe(const std::string& filter, Handler handler) {
  handlers_.emplace_back(filter, std::move(handler));
}

namespace {

// The first line of a password file. Only a regular file is opened (a FIFO would block) and at
// most a bounded number of bytes is read (a device like /dev/zero never ends).
constexpr size_t kMaxSecretBytes = 1024;

Result<std::string> ReadSecretLine(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (ec || st.type() != std::filesystem::file_type::regular)
    return HostError{"the password file " + path + (ec ? " cannot be read" : " is not a regular file")};
  std::ifstream in(path, std::ios::binary);
  if (!in) return HostError{"cannot read the password file " + path};
  // Two bytes over the limit leave room for a line ending: 1024 password bytes plus CR and LF fill
  // all 1026, while a 1025-byte password still shows as too long.
  std::string text(kMaxSecretBytes + 2, '\0');
  in.read(text.data(), std::streamsize(text.size()));
  text.resize(size_t(in.gcount()));
  const size_t end = text.find('\n');
  std::string line = text.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxSecretBytes)
    return HostError{"the password in " + path + " is longer than " + std::to_string(kMaxSecretBytes) + " bytes"};
  if (text.empty()) return HostError{"cannot read the password file " + path};
  return line;
}

}  // namespace

Status MqttSource::Prepare() {
  if (mosq_) return Status::Ok();
  const MqttSourceConfig& c = config_.mqtt;
  const std::string who = "source '" + config_.name + "': ";
  if (!c.passwordFile.empty()) {
    Result<std::string> secret = ReadSecretLine(c.passwordFile);
    if (!secret.ok()) return HostError{who + secret.error().message};
    password_ = secret.value();
  } else if (!c.passwordEnv.empty()) {
    const char* value = std::getenv(c.passwordEnv.c_str());
    if (!value) return HostError{who + "the environment variable " + c.passwordEnv + " is not set"};
    password_ = value;
  }
  InitLibrary();
  // A broker drops the existing connection when the same client id connects again, so the default
  // adds the process id: source press in process 4711 becomes press-4711.
  const std::string id = c.clientId.empty() ? config_.name + "-" + std::to_string(getpid()) : c.clientId;
  // The true asks for a clean session: the broker keeps no subscriptions across connections, so
  // OnConnect has to make them again.
  mosq_ = mosquitto_new(id.c_str(), true, this);
  if (!mosq_) return HostError{who + "cannot make an MQTT client"};
  // Write and PublishNoWait may publish from other threads while Run is inside the loop, so
  // libmosquitto must lock its own state.
  mosquitto_threaded_set(mosq_, true);
  if (!c.userName.empty()) {
    // Null means no password is sent; an empty one from a named file or variable is still sent as
    // empty.
    const int rc = mosquitto_username_pw_set(mosq_, c.userName.c_str(), password_.empty() && c.passwordFile.empty() &&
                                                                             c.passwordEnv.empty()
                                                                         ? nullptr
                                                                         : password_.c_str());
    if (rc != MOSQ_ERR_SUCCESS) return HostError{who + "user: " + mosquitto_strerror(rc)};
  }
  if (c.tls) {
    const int rc = mosquitto_tls_set(mosq_, c.tls->caFile.c_str(), nullptr,
                                     c.tls->certFile.empty() ? nullptr : c.tls->certFile.c_str(),
                                     c.tls->keyFile.empty() ? nullptr : c.tls->keyFile.c_str(), nullptr);
    if (rc != MOSQ_ERR_SUCCESS) return HostError{who + "tls: " + mosquitto_strerror(rc)};
  }
  mosquitto_connect_callback_set(mosq_, &MqttSource::OnConnect);
  mosquitto_disconnect_callback_set(mosq_, &MqttSource::OnDisconnect);
  mosquitto_message_callback_set(mosq_, &MqttSource::OnMessage);
  mosquitto_publish_callback_set(mosq_, &MqttSource::OnPublish);
  return Status::Ok();
}

void MqttSource::Start() {
  if (thread_.joinable()) return;
  if (!mosq_) {
    if (Status error = Prepare(); !error) {
      queue_.Push(WarningUpdate(config_.name, error.error().message));
      SetGood(false, error.error().message);
      return;
    }
  }
  thread_ = std::thread([this] { Run(); });
}

// Run looks at stopping_ between loop calls of up to 50 ms and pause steps of 20 ms, so the join
// waits for those or for a connect in progress. After the join no callback can touch inflight_ any
// more.
void MqttSource::Stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  online_ = false;
  std::lock_guard<std::mutex> lock(mutex_);
  inflight_.clear();  // no outcome any more: the ones told unknown stay so
}

// online_ is set on each call, but an update is pushed only when QualityChange returns one. good_
// needs no lock: the I/O thread uses it, or Start when it launches no thread.
void MqttSource::SetGood(bool good, const std::string& why) {
  online_ = good;
  if (std::optional<SourceUpdate> u = QualityChange(good_, good, config_.name, why)) queue_.Push(std::move(*u));
}

void MqttSource::Run() {
  const MqttSourceConfig& c = config_.mqtt;
  double backoff = 0;
  bool socketUp = false;
  auto pause = [&] {
    // From 0.25 s, doubling, up to the keep-alive: a restarted broker is found again soon.
    backoff = backoff == 0 ? 0.25 : std::min(backoff * 2, double(c.keepAliveSeconds));
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(backoff);
    while (!stopping_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  while (!stopping_) {
    if (!socketUp) {
      const int rc = mosquitto_connect(mosq_, c.host.c_str(), c.port, c.keepAliveSeconds);
      if (rc != MOSQ_ERR_SUCCESS) {
        SetGood(false, "cannot connect to " + c.host + ":" + std::to_string(c.port) + ": " +
                           (rc == MOSQ_ERR_ERRNO ? std::string(strerror(errno)) : mosquitto_strerror(rc)));
        pause();
        continue;
      }
      // Only the socket is up here; the broker's answer comes later in OnConnect, the one place
      // that sets online_ to true.
      socketUp = true;
    }
    const int rc = mosquitto_loop(mosq_, 50, 1);
    // The delay starts over only once the broker has accepted the client, so a broker that takes
    // the socket but refuses the login meets growing pauses.
    if (online_) backoff = 0;
    CheckDeadlines();
    if (rc != MOSQ_ERR_SUCCESS) {
      SetGood(false, "lost the broker: " + std::string(mosquitto_strerror(rc)));
      socketUp = false;
      pause();
    }
  }
  if (socketUp) {
    mosquitto_disconnect(mosq_);
    mosquitto_loop(mosq_, 10, 1);
  }
}

// Runs for each answer to a connection attempt, so subscriptions are renewed after a reconnect.
// The set removes duplicates: a topic shared by five tags is subscribed once.
void MqttSource::OnConnect(mosquitto* mosq, void* self, int rc) {
  auto* s = static_cast<MqttSource*>(self);
  if (rc != 0) {
    s->SetGood(false, "the broker refused the connection: " + std::string(mosquitto_connack_string(rc)));
    return;
  }
  std::set<std::string> topics;
  for (auto& [topic, binding] : s->byTopic_) topics.insert(topic);
  for (auto& [filter, handler] : s->handlers_) topics.insert(filter);
  for (const std::string& topic : topics) mosquitto_subscribe(mosq, nullptr, topic.c_str(), 1);
  s->SetGood(true, "connected to the broker");
}

void MqttSource::OnDisconnect(mosquitto*, void* self, int) {
  auto* s = static_cast<MqttSource*>(self);
  s->SetGood(false, "disconnected from the broker");
}

// For QoS 1 this fires when the broker's acknowledgement arrives. settles marks a late one, whose
// ticket CheckDeadlines has already reported as unsure.
void MqttSource::OnPublish(mosquitto*, void* self, int mid) {
  auto* s = static_cast<MqttSource*>(self);
  std::lock_guard<std::mutex> lock(s->mutex_);
  auto it = s->inflight_.find(mid);
  if (it == s->inflight_.end()) return;  // a publish nobody waits for
  WriteOutcome out = WriteOutcome::Taken(it->second.value);
  out.settles = it->second.unknown;
  s->queue_.Push(WriteDoneUpdate(s->config_.name, it->second.ticket, out));
  s->inflight_.erase(it);
}

void MqttSource::CheckDeadlines() {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [mid, command] : inflight_) {
    // A timed-out command stays in the map so that a late acknowledgement still finds its ticket;
    // unknown keeps it from being reported again on each loop.
    if (command.unknown || now < command.deadline) continue;
    command.unknown = true;
    // The client keeps the command and sends it again after a reconnect: it may still arrive.
    queue_.Push(WriteDoneUpdate(config_.name, command.ticket,
                                WriteOutcome::Unsure("the broker did not acknowledge the command in time; it may "
                                                     "still be delivered")));
  }
}

void MqttSource::OnMessage(mosquitto*, void* self, const mosquitto_message* m) {
  auto* s = static_cast<MqttSource*>(self);
  std::string payload(static_cast<const char*>(m->payload), size_t(m->payloadlen > 0 ? m->payloadlen : 0));
  s->Message(m->topic ? m->topic : "", payload, m->retain);
}

// Station handlers come first, and the first matching filter takes the message alone: tags on the
// same topic are then not fed.
void MqttSource::Message(const std::string& topic, const std::string& payload, bool retained) {
  for (auto& [filter, handler] : handlers_) {
    bool match = false;
    if (mosquitto_topic_matches_sub(filter.c_str(), topic.c_str(), &match) == MOSQ_ERR_SUCCESS && match) {
      handler(topic, payload, retained);
      return;
    }
  }
  auto feed = [&](int index) {
    const TagBinding& tag = tags_[size_t(index)];
    std::optional<double> raw = ParsePayload(payload, tag.mqtt.field);
    std::optional<double> value;
    // Write applies the inverse. With scale 0.5 and offset -40 a raw 130 becomes 25, and writing
    // 25 sends (25 + 40) / 0.5 = 130.
    if (raw) value = *raw * tag.scale + tag.offset;
    if (!value || !std::isfinite(*value)) {
      const std::string why = payload.size() > kMaxPayloadBytes
                                  ? "the payload on " + topic + " is longer than " +
                                        std::to_string(kMaxPayloadBytes) + " bytes"
                                  : "the payload on " + topic + " is not a number";
      queue_.Push(WarningUpdate(config_.name, "tag '" + tag.tag + "': " + why + "; the last good value stays", index));
      return;
    }
    queue_.Push(ValueUpdate(config_.name, index, *value));
  };
  // Exact topics come from this lookup, wildcard entries from the scan below. A published topic
  // cannot contain + or #, so no binding is fed twice.
  auto range = byTopic_.equal_range(topic);
  for (auto it = range.first; it != range.second; ++it) feed(it->second);
  for (auto& [filter, index] : byTopic_) {
    if (!IsFilter(filter)) continue;
    bool match = false;
    if (mosquitto_topic_matches_sub(filter.c_str(), topic.c_str(), &match) == MOSQ_ERR_SUCCESS && match) feed(index);
  }
}

// True means libmosquitto accepted the message, not that the broker has it. The message id is not
// kept, so OnPublish passes over the acknowledgement.
bool MqttSource::PublishNoWait(const std::string& topic, const std::string& payload, bool retain) {
  if (!mosq_ || !online_) return false;
  return mosquitto_publish(mosq_, nullptr, topic.c_str(), int(payload.size()), payload.data(), 1, retain) ==
         MOSQ_ERR_SUCCESS;
}

// A command that cannot be sent gets its outcome here, before returning; a sent one is answered
// later from the I/O thread.
void MqttSource::Write(int binding, double value, uint64_t ticket) {
  auto done = [&](WriteOutcome out) { queue_.Push(WriteDoneUpdate(config_.name, ticket, std::move(out))); };
  if (binding < 0 || size_t(binding) >= tags_.size() || tags_[size_t(binding)].source != config_.name)
    return done(WriteOutcome::Failure("the tag is not fed by " + config_.name));
  const TagBinding& tag = tags_[size_t(binding)];
  if (!tag.writable) return done(WriteOutcome::Refusal("the tag is not writable"));
  const double raw = (value - tag.offset) / tag.scale;
  // A scale of 0 ends here too, as the division gives infinity or NaN.
  if (!std::isfinite(raw)) return done(WriteOutcome::Refusal("the value is not a finite number"));
  const std::string payload = tag.mqtt.field.empty() ? Json(raw).dump() : Json{{tag.mqtt.field, raw}}.dump();
  if (!mosq_ || !online_) return done(WriteOutcome::Failure(config_.name + " is not connected to the broker"));
  int mid = 0;
  // Locked across the publish so the ack (on the I/O thread) finds the command registered.
  std::lock_guard<std::mutex> lock(mutex_);
  const int rc = mosquitto_publish(mosq_, &mid, tag.mqtt.commandTopic.c_str(), int(payload.size()), payload.data(), 1, false);
  if (rc != MOSQ_ERR_SUCCESS) return done(WriteOutcome::Failure("publishing failed: " + std::string(mosquitto_strerror(rc))));
  Inflight command;
  command.ticket = ticket;
  command.deadline = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(config_.mqtt.timeoutSeconds));
  // Without a state topic the acknowledged command is all there is to show.
  if (tag.mqtt.stateTopic.empty()) command.value = value;
  inflight_[mid] = command;
}

}  // namespace orv
