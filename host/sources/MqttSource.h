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

// The largest payload a state topic or a station message may carry; a longer one is refused
// unread, so that one message cannot hold up every other value.
constexpr size_t kMaxPayloadBytes = 64 * 1024;

// The number in a payload: a number as text, or the member `field` of a JSON object (read in
// one pass that keeps nothing else, nested no deeper than the host's JSON reader allows).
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

class MqttSource : public Source, public StationLink {
 public:
  MqttSource(SourceConfig config, const std::vector<TagBinding>& tags, UpdateQueue& queue);
  ~MqttSource() override;

  const std::string& Name() const override { return config_.name; }
  void Subscribe(const std::string& filter, Handler handler) override;
  // The password from the file or the environment variable the profile names; an error otherwise.
  Status Prepare() override;
  void Start() override;
  void Stop() override;
  // A command with QoS 1: taken when the broker acknowledges it; unknown when it has not within
  // the timeout (the broker may still deliver it), settled by a late acknowledgement.
  void Write(int binding, double value, uint64_t ticket) override;
  bool PublishNoWait(const std::string& topic, const std::string& payload, bool retain) override;
  bool Online() const override { return online_; }
  StationLink* Sharing() override { return this; }

 private:
  static void OnConnect(mosquitto*, void* self, int rc);
  static void OnDisconnect(mosquitto*, void* self, int rc);
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
  static void OnPublish(mosquitto*, void* self, int mid);
  void Run();
  void SetGood(bool good, const std::string& why);
  void Message(const std::string& topic, const std::string& payload, bool retained);
  void CheckDeadlines();

  // A command the broker has yet to acknowledge.
  struct Inflight {
    uint64_t ticket = 0;
    std::chrono::steady_clock::time_point deadline;
    bool unknown = false;          // told as unknown already
    std::optional<double> value;   // what the tag becomes when taken (no state topic)
  };

  SourceConfig config_;
  const std::vector<TagBinding>& tags_;
  UpdateQueue& queue_;
  std::vector<std::pair<std::string, Handler>> handlers_;
  std::multimap<std::string, int> byTopic_;  // state topic -> binding
  std::string password_;                     // never logged
  mosquitto* mosq_ = nullptr;
  std::optional<SourceState> good_;

  std::atomic<bool> online_{false};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::map<int, Inflight> inflight_;  // message id -> command, under mutex_
  std::thread thread_;
};

}  // namespace orv
