// An MQTT broker (libmosquitto) on a thread of its own: state topics feed tags (retained
// messages are the initial state), writable tags publish to their command topic with QoS 1.
// The connection is made again with backoff; tags are bad while it is down.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <chrono>
#include <thread>

#include "host/sources/Source.h"

struct mosquitto;
struct mosquitto_message;

namespace orv {

// The number in a payload: a number as text, or the member `field` of a JSON object.
std::optional<double> ParsePayload(const std::string& payload, const std::string& field);

// Acknowledgements kept only for message ids a waiter registered: ids wrap at 65535, so an ack
// nobody waits for (a publish without waiting) must not let a later publish with that id pass.
class AckBook {
 public:
  void Register(int mid) { ids_[mid] = false; }
  void Acked(int mid) {
    if (auto it = ids_.find(mid); it != ids_.end()) it->second = true;
  }
  bool IsAcked(int mid) const {
    auto it = ids_.find(mid);
    return it != ids_.end() && it->second;
  }
  // Whether it was acknowledged; the id is forgotten either way.
  bool Take(int mid) {
    const bool acked = IsAcked(mid);
    ids_.erase(mid);
    return acked;
  }
  size_t Size() const { return ids_.size(); }

 private:
  std::map<int, bool> ids_;  // message id -> acknowledged
};

class MqttSource : public Source {
 public:
  // Called on the I/O thread for a message on an extra subscription.
  using Handler = std::function<void(const std::string& topic, const std::string& payload, bool retained)>;

  MqttSource(SourceConfig config, const std::vector<TagBinding>& tags, UpdateQueue& queue);
  ~MqttSource() override;

  const std::string& Name() const override { return config_.name; }
  // Before Start: messages matching `filter` go to the handler instead of the tags.
  void Subscribe(const std::string& filter, Handler handler);
  // The password from the file or the environment variable the profile names; an error otherwise.
  Status Prepare();
  void Start() override;
  void Stop() override;
  WriteOutcome Write(int binding, double value) override;
  // Publishes with QoS 1 and waits for the broker's acknowledgement (at most the timeout).
  WriteOutcome Publish(const std::string& topic, const std::string& payload, bool retain);
  // Publishes with QoS 1 without waiting; false when not connected.
  bool PublishNoWait(const std::string& topic, const std::string& payload, bool retain);
  bool Online() const { return online_; }

 private:
  static void OnConnect(mosquitto*, void* self, int rc);
  static void OnDisconnect(mosquitto*, void* self, int rc);
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
  static void OnPublish(mosquitto*, void* self, int mid);
  void Run();
  void SetGood(bool good, const std::string& why);
  void Message(const std::string& topic, const std::string& payload, bool retained);

  SourceConfig config_;
  const std::vector<TagBinding>& tags_;
  UpdateQueue& queue_;
  std::vector<std::pair<std::string, Handler>> handlers_;
  std::multimap<std::string, int> byTopic_;  // state topic -> binding
  std::string password_;                     // never logged
  mosquitto* mosq_ = nullptr;
  std::optional<bool> good_;

  std::atomic<bool> online_{false};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable acked_;
  AckBook acks_;  // under mutex_
  std::thread thread_;
};

}  // namespace orv
