#include "host/sources/SourceHub.h"

#include <unistd.h>

#include <cmath>

#include "host/app/HostApp.h"
#include "host/sources/ModbusSource.h"
#include "host/sources/MqttSource.h"

namespace orv {

SourceHub::SourceHub(TagStore& tags, SourcesConfig config) : tags_(tags), config_(std::move(config)) {
  for (size_t i = 0; i < config_.tags.size(); ++i) {
    bindingNames_.push_back(Ansi(config_.tags[i].tag));
    bindingByName_[bindingNames_.back()] = int(i);
  }
  for (const SourceConfig& s : config_.sources) {
    if (s.kind == SourceConfig::Modbus) sources_[s.name] = std::make_unique<ModbusSource>(s, config_.tags, queue_);
    else sources_[s.name] = std::make_unique<MqttSource>(s, config_.tags, queue_);
  }
  if (config_.share) {
    share_ = static_cast<MqttSource*>(sources_.at(config_.share->source).get());
    station_ = config_.share->station;
    if (station_.empty()) {
      char host[256] = {};
      gethostname(host, sizeof host - 1);
      station_ = std::string(host) + "-" + std::to_string(getpid());
    }
    for (const std::string& name : config_.share->tags) sharedNames_.insert(Ansi(name));
    const std::string prefix = config_.share->prefix + "/";
    const std::string station = station_;
    const std::string source = share_->Name();
    UpdateQueue* queue = &queue_;
    // Runs on the broker's I/O thread: it only queues.
    share_->Subscribe(prefix + "#", [=](const std::string& topic, const std::string& payload, bool) {
      const std::string tag = topic.substr(prefix.size());
      Json j = Json::parse(payload, nullptr, false);
      if (j.is_discarded() || !j.is_object() || !j.contains("station") || !j["station"].is_string() ||
          !j.contains("value") || !j["value"].is_number()) {
        queue->Push(SourceUpdate{SourceUpdate::Warning, -1, 0, false, false, source,
                                 "tag '" + tag + "': a shared message on " + topic + " is not {station, value}; ignored"});
        return;
      }
      if (j["station"].get<std::string>() == station) return;  // our own, come back
      const double value = j["value"].get<double>();
      if (!std::isfinite(value)) return;
      const bool write = j.contains("write") && j["write"].is_boolean() && j["write"].get<bool>();
      queue->Push(SourceUpdate{SourceUpdate::Shared, -1, value, true, write, source, tag});
    });
  }
}

SourceHub::~SourceHub() { Stop(); }

Status SourceHub::Start() {
  if (started_) return Status::Ok();
  for (auto& [name, source] : sources_)
    if (auto* mqtt = dynamic_cast<MqttSource*>(source.get()))
      if (Status error = mqtt->Prepare(); !error) return error;
  for (size_t i = 0; i < bindingNames_.size(); ++i) {
    const Tag* tag = tags_.Find(bindingNames_[i]);
    tags_.Define(bindingNames_[i], tag ? tag->value : 0.0, std::nullopt);
    tags_.SetQuality(bindingNames_[i], false);
  }
  for (const QualityBinding& q : config_.qualityTags) tags_.Define(Ansi(q.tag), kQualityBadValue, std::nullopt);
  for (auto& [name, source] : sources_) good_[name] = false;
  started_ = true;
  for (auto& [name, source] : sources_) source->Start();
  return Status::Ok();
}

void SourceHub::Stop() {
  for (auto& [name, source] : sources_) source->Stop();
  started_ = false;
}

void SourceHub::Warn(const std::string& source, const std::string& text) {
  if (sink_) sink_(Json{{"event", "warning"}, {"text", text}, {"source", source}});
}

size_t SourceHub::Pump() {
  std::vector<SourceUpdate> updates = queue_.Take();
  for (const SourceUpdate& u : updates) Apply(u);
  if (share_) ShareChanges();
  return updates.size();
}

void SourceHub::Apply(const SourceUpdate& u) {
  switch (u.kind) {
    case SourceUpdate::Value: {
      // A poll repeats unchanged values: only a change (or a first good value) notifies.
      const std::string& name = bindingNames_[size_t(u.binding)];
      const Tag* tag = tags_.Find(name);
      if (!tag || tag->value != u.value || !tag->good) tags_.Write(name, u.value);
      tags_.SetQuality(name, true);
      break;
    }
    case SourceUpdate::Quality: {
      good_[u.source] = u.good;
      for (size_t i = 0; i < config_.tags.size(); ++i)
        if (config_.tags[i].source == u.source && !u.good) tags_.SetQuality(bindingNames_[i], false);
      for (const QualityBinding& q : config_.qualityTags) {
        if (q.source != u.source) continue;
        const std::string name = Ansi(q.tag);
        const double value = u.good ? kQualityGoodValue : kQualityBadValue;
        double now = 0;
        if (!tags_.Read(name, &now) || now != value) tags_.Write(name, value);
      }
      if (sink_) sink_(Json{{"event", "source"}, {"name", u.source}, {"state", u.good ? "good" : "bad"}, {"text", u.text}});
      break;
    }
    case SourceUpdate::Warning:
      Warn(u.source, u.text);
      break;
    case SourceUpdate::Shared:
      ApplyShared(u);
      break;
  }
}

void SourceHub::ApplyShared(const SourceUpdate& u) {
  const std::string name = Ansi(u.text);
  if (!IsShared(name)) return;
  auto bound = bindingByName_.find(name);
  if (bound != bindingByName_.end()) {
    // This station's device holds the tag: another station's write goes to it, values come from it.
    if (!u.write) return;
    WriteOutcome out = sources_.at(config_.tags[size_t(bound->second)].source)->Write(bound->second, u.value);
    if (out.ok && out.value) tags_.Write(name, *out.value);
    if (!out.ok) Warn(u.source, "tag '" + u.text + "': a write from another station failed: " + out.reason);
    return;
  }
  lastShared_[name] = u.value;
  double now = 0;
  if (!tags_.Read(name, &now) || now != u.value) tags_.Write(name, u.value);
}

bool SourceHub::IsShared(const std::string& tagAnsi) const {
  return share_ && (sharedNames_.empty() || sharedNames_.count(tagAnsi) != 0);
}

void SourceHub::ShareChanges() {
  if (!share_->Online()) return;
  for (const Tag& tag : tags_.All()) {
    if (!IsShared(tag.name) || !std::isfinite(tag.value)) continue;
    auto last = lastShared_.find(tag.name);
    if (last != lastShared_.end() && last->second == tag.value) continue;
    const std::string utf8 = Utf8(tag.name);
    if (utf8.find_first_of("+#") != std::string::npos) {
      if (unsharable_.insert(tag.name).second) Warn(share_->Name(), "tag '" + utf8 + "' holds + or # and is not shared");
      continue;
    }
    const Json message{{"station", station_}, {"value", tag.value}, {"write", false}};
    if (!share_->PublishNoWait(config_.share->prefix + "/" + utf8, message.dump(), true)) return;
    lastShared_[tag.name] = tag.value;
  }
}

bool SourceHub::Owns(const std::string& tagAnsi) const {
  return bindingByName_.count(tagAnsi) != 0 || IsShared(tagAnsi);
}

WriteOutcome SourceHub::Write(const std::string& tagAnsi, double value) {
  auto bound = bindingByName_.find(tagAnsi);
  if (bound != bindingByName_.end()) {
    const TagBinding& binding = config_.tags[size_t(bound->second)];
    WriteOutcome out = sources_.at(binding.source)->Write(bound->second, value);
    if (out.ok && out.value) tags_.Write(tagAnsi, *out.value);
    return out;
  }
  if (IsShared(tagAnsi)) {
    if (!std::isfinite(value)) return WriteOutcome{false, "the value is not a finite number", {}};
    const std::string utf8 = Utf8(tagAnsi);
    if (utf8.find_first_of("+#") != std::string::npos) return WriteOutcome{false, "the tag name holds + or #", {}};
    const Json message{{"station", station_}, {"value", value}, {"write", true}};
    WriteOutcome out = share_->Publish(config_.share->prefix + "/" + utf8, message.dump(), true);
    if (!out.ok) {
      out.reason = "not shared with the other stations: " + out.reason;
      return out;
    }
    tags_.Write(tagAnsi, value);
    lastShared_[tagAnsi] = value;
    out.value = value;
    return out;
  }
  return WriteOutcome{false, "no source feeds this tag", {}};
}

bool SourceHub::SourceGood(const std::string& source) const {
  auto found = good_.find(source);
  return found != good_.end() && found->second;
}

}  // namespace orv
