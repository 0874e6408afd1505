/*
 * Joins the sources' I/O threads to the tag store and shares tags with other stations over a
 * message broker. Sources push updates into one queue; Pump takes them on the UI thread, writes
 * values and qualities, reports write outcomes and publishes what changed. A write is kept under a
 * ticket until its outcome arrives, either from the local device or as the answer of the station
 * that owns the tag. Shared tags without an owner are settled between stations by the time and
 * origin of their last change.
 */
#include "host/sources/SourceHub.h"

#include <unistd.h>

#include <cmath>
#include <thread>

#include "host/app/HostApp.h"
#include "host/app/JsonRead.h"
#include "host/sources/MqttSource.h"

namespace orv {

namespace {

// Wall clock, because these times travel between stations: an expiry set by one is compared with
// the clock of another, so the clocks have to agree closely.
int64_t WallMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A number written as 5.0 or "5" is not an integer here and counts as absent.
std::optional<int64_t> IntegerField(const Json& m, const char* key) {
  auto it = m.find(key);
  if (it == m.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int64_t>();
}

// Needs a numeric "value", which the subscription handler has checked. An outcome word that is not
// known, or none, counts as a failure. The value is also kept for writes that did not succeed, so
// that Finish can show what the owner reports.
WriteOutcome OutcomeOf(const Json& m) {
  const std::string outcome = m.value("outcome", "");
  const std::string reason = m.contains("reason") && m["reason"].is_string() ? m["reason"].get<std::string>() : "";
  WriteOutcome out;
  if (outcome == "ok") out = WriteOutcome::Taken(m["value"].get<double>());
  else if (outcome == "refused") out = WriteOutcome::Refusal("the owning station's device refused it: " + reason);
  else if (outcome == "unknown") out = WriteOutcome::Unsure("the owning station does not know yet: " + reason);
  else out = WriteOutcome::Failure("the owning station could not write it: " + reason);
  if (!out.ok()) out.value = m["value"].get<double>();
  return out;
}

}  // namespace

SourceHub::SourceHub(TagStore& tags, SourcesConfig config) : tags_(tags), config_(std::move(config)) {
  for (size_t i = 0; i < config_.tags.size(); ++i) {
    // bindingNames_, seen_ and ownBad_ run parallel to config_.tags; the binding number in an
    // update indexes all of them.
    bindingNames_.push_back(Ansi(config_.tags[i].tag));
    bindingByName_[bindingNames_.back()] = int(i);
  }
  seen_.assign(config_.tags.size(), false);
  ownBad_.assign(config_.tags.size(), std::string());
  for (const SourceConfig& s : config_.sources) sources_[s.name] = MakeSource(s, config_.tags, queue_);
  if (!config_.share) return;
  auto found = sources_.find(config_.share->source);
  share_ = found == sources_.end() ? nullptr : found->second->Sharing();
  if (!share_) return;  // Start says so
  shareSource_ = config_.share->source;
  station_ = config_.share->station;
  // The name must differ between stations, since messages bearing our own are dropped as echoes.
  // Host name plus process id also keeps two programs on one machine apart.
  if (station_.empty()) {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    station_ = std::string(host) + "-" + std::to_string(getpid());
  }
  // Ids of this run's commands never meet those of an earlier run under the same station name.
  nextSharedId_ = uint64_t(WallMs()) * 1000;
  for (const std::string& name : config_.share->tags) sharedNames_.insert(Ansi(name));
  const std::string prefix = config_.share->prefix + "/";
  const std::string station = station_;
  const std::string source = shareSource_;
  // The handler gets copies and this pointer, not the hub itself: it runs on another thread while
  // the UI thread changes the hub's maps. The queue has its own lock.
  UpdateQueue* queue = &queue_;
  // Runs on the broker's I/O thread: it only reads, within bounds, and queues.
  share_->Subscribe(prefix + "#", [=](const std::string& topic, const std::string& payload, bool retained) {
    if (payload.empty()) return;  // a retained state cleared
    const std::string tag = topic.substr(prefix.size());
    auto refuse = [&](const std::string& why) {
      queue->Push(WarningUpdate(source, "tag '" + tag + "': a shared message on " + topic + " " + why + "; ignored"));
    };
    if (payload.size() > kMaxPayloadBytes)
      return refuse("is longer than " + std::to_string(kMaxPayloadBytes) + " bytes");
    Result<Json> parsed = ParseJsonText(payload, "not JSON");
    if (!parsed.ok()) return refuse("is " + parsed.error().message);
    const Json& j = parsed.value();
    if (!j.is_object() || !j.contains("station") || !j["station"].is_string() || !j.contains("value") ||
        !j["value"].is_number())
      return refuse("is not {station, value}");
    if (j["station"].get<std::string>() == station) return;  // our own, come back
    const double value = j["value"].get<double>();
    if (!std::isfinite(value)) return;
    SourceUpdate u;
    u.kind = SourceUpdate::Shared;
    u.value = value;
    u.good = true;
    u.write = j.contains("write") && j["write"].is_boolean() && j["write"].get<bool>();
    u.source = source;
    u.text = tag;
    u.message = j;
    u.retained = retained;
    queue->Push(std::move(u));
  });
}

// The I/O threads must have ended before the queue they push into is destroyed.
SourceHub::~SourceHub() { Stop(); }

Status SourceHub::Start() {
  if (started_) return Status::Ok();
  if (config_.share && !share_)
    return HostError{"share: the source '" + config_.share->source + "' cannot carry tags between stations"};
  // Every source is prepared before one is started, so an error here returns with no thread
  // running and no tag touched.
  for (auto& [name, source] : sources_)
    if (Status error = source->Prepare(); !error) return error;
  // Bound tags keep a value they already have, or begin at 0, but are bad until their source
  // delivers one.
  for (size_t i = 0; i < bindingNames_.size(); ++i) {
    const Tag* tag = tags_.Find(bindingNames_[i]);
    tags_.Define(bindingNames_[i], tag ? tag->value : 0.0, std::nullopt);
    tags_.SetQuality(bindingNames_[i], false);
  }
  for (const QualityBinding& q : config_.qualityTags) tags_.Define(Ansi(q.tag), kQualityBadValue, std::nullopt);
  for (auto& [name, source] : sources_) state_[name] = SourceState::Bad;
  started_ = true;
  for (auto& [name, source] : sources_) source->Start();
  return Status::Ok();
}

// Outstanding writes are dropped without calling their callbacks. A WriteDone still in the queue
// finds no ticket later and is ignored.
void SourceHub::Stop() {
  for (auto& [name, source] : sources_) source->Stop();
  pending_.clear();
  early_.clear();
  started_ = false;
}

void SourceHub::Warn(const std::string& source, const std::string& text) {
  if (sink_) sink_(Json{{"event", "warning"}, {"text", text}, {"source", source}});
}

// The order matters. Answers already queued are applied before the deadlines are checked, so they
// are not reported as late, and sharing comes last so that it sees the new values. early_ is
// swapped out first because a callback may call Write and add to it; such outcomes wait for the
// next Pump.
size_t SourceHub::Pump() {
  std::vector<SourceUpdate> updates = queue_.Take();
  for (const SourceUpdate& u : updates) Apply(u);
  std::vector<std::pair<Done, WriteOutcome>> early;
  early.swap(early_);
  for (auto& [done, out] : early)
    if (done) done(out);
  CheckSharedDeadlines();
  if (share_) ShareChanges();
  return updates.size() + early.size();
}

// Pumps at least once, even for 0 seconds, and blocks the calling thread between rounds. Writes
// already reported as unknown are not waited for, as they may never settle.
void SourceHub::Drain(double seconds) {
  const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (;;) {
    Pump();
    bool waiting = !early_.empty();
    for (const auto& [ticket, p] : pending_) waiting = waiting || !p.unknown;
    if (!waiting || Clock::now() >= until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A tag is good only while its source is good, a value has come since the source was last bad, and
// the tag has no fault of its own. After a reconnect it therefore stays bad until its first value.
void SourceHub::UpdateQuality(size_t b) {
  auto state = state_.find(config_.tags[b].source);
  const bool good = state != state_.end() && state->second == SourceState::Good && seen_[b] && ownBad_[b].empty();
  tags_.SetQuality(bindingNames_[b], good);
}

void SourceHub::Apply(const SourceUpdate& u) {
  switch (u.kind) {
    case SourceUpdate::Value: {
      // A poll repeats unchanged values: only a change (or a first good value) notifies.
      const size_t b = size_t(u.binding);
      const std::string& name = bindingNames_[b];
      const Tag* tag = tags_.Find(name);
      if (!tag || tag->value != u.value) tags_.Write(name, u.value);
      // The value went in before the quality is raised, so the tag does not turn good here with
      // its old value.
      seen_[b] = true;
      ownBad_[b].clear();
      UpdateQuality(b);
      break;
    }
    case SourceUpdate::TagQuality: {
      const size_t b = size_t(u.binding);
      ownBad_[b] = u.text.empty() ? "bad" : u.text;
      UpdateQuality(b);
      break;
    }
    case SourceUpdate::Quality: {
      // Stale makes the tags bad but leaves seen_ alone, so they are good again as soon as the
      // source is; after Bad they need a fresh value too.
      const SourceState state = u.good ? SourceState::Good : u.stale ? SourceState::Stale : SourceState::Bad;
      state_[u.source] = state;
      for (size_t i = 0; i < config_.tags.size(); ++i) {
        if (config_.tags[i].source != u.source) continue;
        if (state == SourceState::Bad) seen_[i] = false;  // a value of the new connection first
        UpdateQuality(i);
      }
      for (const QualityBinding& q : config_.qualityTags) {
        if (q.source != u.source) continue;
        const std::string name = Ansi(q.tag);
        const double value = state == SourceState::Good ? kQualityGoodValue : kQualityBadValue;
        double now = 0;
        if (!tags_.Read(name, &now) || now != value) tags_.Write(name, value);
      }
      const char* word = state == SourceState::Good ? "good" : state == SourceState::Stale ? "stale" : "bad";
      if (sink_) sink_(Json{{"event", "source"}, {"name", u.source}, {"state", word}, {"text", u.text}});
      break;
    }
    case SourceUpdate::Warning:
      Warn(u.source, u.text);
      break;
    case SourceUpdate::Shared:
      ApplyShared(u);
      break;
    case SourceUpdate::WriteDone:
      Finish(u.ticket, u.outcome);
      break;
  }
}

// Applies one outcome to its ticket. An Unknown keeps the entry, so a later definite outcome can
// still arrive and is marked as settling it; other outcomes remove it. Tickets not found, settled
// earlier or dropped by Stop, are ignored.
void SourceHub::Finish(uint64_t ticket, const WriteOutcome& out) {
  auto it = pending_.find(ticket);
  if (it == pending_.end()) return;
  PendingWrite& p = it->second;
  WriteOutcome o = out;
  if (p.unknown) o.settles = true;
  // The device's value is the tag's before anyone hears the outcome.
  if (o.value) {
    double now = 0;
    if (!tags_.Read(p.tagAnsi, &now) || now != *o.value) tags_.Write(p.tagAnsi, *o.value);
    // The owner already knows this value; noting it as shared keeps ShareChanges from sending it
    // back.
    if (p.sharedId) lastShared_[p.tagAnsi] = *o.value;
  }
  // Copied because p dies with the erase below. The call comes last, since a callback may start
  // another write and change pending_.
  Done done = p.done;
  if (o.state == WriteOutcome::State::Unknown) {
    if (p.unknown) return;  // still not known: nothing new to tell
    p.unknown = true;
  } else {
    pending_.erase(it);
  }
  if (done) done(o);
}

// Covers only commands sent to other stations. Tickets are collected first because Finish and its
// callbacks may change pending_. A late command stays pending as unknown, so an answer after the
// deadline can still settle it.
void SourceHub::CheckSharedDeadlines() {
  const auto now = Clock::now();
  std::vector<uint64_t> late;
  for (const auto& [ticket, p] : pending_)
    if (p.sharedId && !p.unknown && now >= p.deadline) late.push_back(ticket);
  for (uint64_t ticket : late)
    Finish(ticket, WriteOutcome::Unsure("the station that owns the tag did not answer in time"));
}

// Queues an outcome known at once, successes included, so that the callback runs from Pump and not
// inside the caller's Write.
void SourceHub::Fail(Done& done, WriteOutcome out) { early_.emplace_back(std::move(done), std::move(out)); }

// A message is either a command, which only the owner of the tag carries out, or a state. A state
// for a tag of our own only makes us repeat our value; for other tags it may settle our command,
// and then competes with the value we hold.
void SourceHub::ApplyShared(const SourceUpdate& u) {
  const std::string name = Ansi(u.text);
  if (!IsShared(name)) return;
  const Json& m = u.message;
  auto bound = bindingByName_.find(name);
  if (u.write) {
    if (bound == bindingByName_.end()) return;  // only the owner carries out a command
    if (u.retained) {
      // Kept by the broker from whenever: a command is carried out when it is given, or never.
      Warn(u.source, "tag '" + u.text + "': a retained command from " + m["station"].get<std::string>() +
                         " is not carried out");
      return;
    }
    ApplyCommand(name, bound->second, u);
    return;
  }
  if (bound != bindingByName_.end()) {
    // Our device holds the tag: another station's idea of it is said over again with ours.
    lastShared_.erase(name);
    return;
  }
  // The answer to one of our commands settles it (a retained one belongs to someone's past).
  if (!u.retained && m.contains("answers") && m["answers"].is_object() &&
      m["answers"].value("station", "") == station_) {
    const std::optional<int64_t> id = IntegerField(m["answers"], "id");
    for (const auto& [ticket, p] : pending_)
      if (id && p.sharedId == uint64_t(*id)) {
        // The loop must end here, as Finish may erase the entry it stands on.
        Finish(ticket, OutcomeOf(m));
        break;
      }
  }
  const bool owner = m.contains("owner") && m["owner"].is_boolean() && m["owner"].get<bool>();
  const int64_t time = IntegerField(m, "time").value_or(0);
  const std::string origin =
      m.contains("origin") && m["origin"].is_string() ? m["origin"].get<std::string>() : m["station"].get<std::string>();
  auto stamp = stamps_.find(name);
  // A tag met for the first time gets time 0, so its start value loses to a value that another
  // station set at a real time.
  if (stamp == stamps_.end()) {
    double now = 0;
    tags_.Read(name, &now);
    stamp = stamps_.emplace(name, Stamp{now, 0, station_}).first;
  }
  Stamp& mine = stamp->second;
  int order = 0;  // > 0: theirs counts
  // An owner's word wins whatever its time. Once an owner is known, states from stations that do
  // not own the tag are left aside.
  if (owner) {
    ownedElsewhere_.insert(name);
    order = 1;
  } else if (!ownedElsewhere_.count(name)) {
    // The later time wins and the origin name breaks ties, so the stations reach the same choice.
    // With (1000, "a") here and (1000, "b") arriving, "b" wins; at station b the same pair makes
    // it keep its own. Equal stamps change nothing.
    order = std::tie(time, origin) > std::tie(mine.time, mine.station) ? 1
            : std::tie(time, origin) < std::tie(mine.time, mine.station) ? -1
                                                                         : 0;
  }
  if (order > 0) {
    mine = Stamp{u.value, time, origin};
    // Stamp and lastShared_ take the value before the tag does, so ShareChanges does not mistake
    // it for a local change and stamp it as ours.
    lastShared_[name] = u.value;
    double now = 0;
    if (!tags_.Read(name, &now) || now != u.value) tags_.Write(name, u.value);
    // An older value we said again may reach the broker after this one and become what it
    // keeps: the newest is said once more, with its origin and time, so the retained state
    // is the newest even when its writer has gone.
    if (published_.count(name)) PublishState(name, u.value, Json::object());
  } else if (order < 0) {
    lastShared_.erase(name);  // ours is the later: it is said again, and the broker keeps it
  }
}

// Writes another station's command to our device and answers with the outcome. Without an id there
// is nothing the sender could match an answer to, so such a command gets only a local warning.
void SourceHub::ApplyCommand(const std::string& name, int binding, const SourceUpdate& u) {
  const Json& m = u.message;
  const std::string origin = m["station"].get<std::string>();
  const std::optional<int64_t> id = IntegerField(m, "id");
  const std::optional<int64_t> expires = IntegerField(m, "expires");
  if (!id || !expires) {
    Warn(u.source, "tag '" + u.text + "': a command from " + origin + " without id and expiry is not carried out");
    return;
  }
  // An expired command is still answered, so a sender that is waiting learns the reason.
  if (WallMs() > *expires) {
    Warn(u.source, "tag '" + u.text + "': a command from " + origin + " expired before it arrived; not written");
    AnswerCommand(name, origin, uint64_t(*id), WriteOutcome::Refusal("the command expired before it arrived"));
    return;
  }
  const uint64_t ticket = nextTicket_++;
  const std::string utf8 = u.text, source = u.source;
  const uint64_t commandId = uint64_t(*id);
  // Captures by value, since it runs in a later Pump when the update is gone. After an unknown
  // outcome it runs again once the write settles, and the sender gets a second answer with the
  // same id.
  pending_[ticket] = PendingWrite{name, [this, name, origin, commandId, utf8, source](const WriteOutcome& out) {
                                    AnswerCommand(name, origin, commandId, out);
                                    if (!out.ok())
                                      Warn(source, "tag '" + utf8 + "': a write from " + origin + " is " +
                                                       WriteStateName(out.state) + ": " + out.reason);
                                  }};
  // This is the source that feeds the tag, which need not be the one that brought the message.
  sources_.at(config_.tags[size_t(binding)].source)->Write(binding, u.value, ticket);
}

// The answer is also a normal state message, so the other stations learn the value from it. It
// must hold a number, as receivers refuse one without; hence the tag's current value when the
// outcome has none.
void SourceHub::AnswerCommand(const std::string& name, const std::string& origin, uint64_t id, const WriteOutcome& out) {
  double value = 0;
  if (out.value) value = *out.value;
  else tags_.Read(name, &value);
  Json extra{{"answers", {{"station", origin}, {"id", id}}}, {"outcome", WriteStateName(out.state)}};
  if (!out.reason.empty()) extra["reason"] = out.reason;
  PublishState(name, value, extra);
}

void SourceHub::PublishState(const std::string& name, double value, const Json& extra) {
  const std::string utf8 = Utf8(name);
  // Both characters are MQTT wildcards and may not stand in a topic that is published to. The set
  // limits the warning to one per tag.
  if (utf8.find_first_of("+#") != std::string::npos) {
    if (unsharable_.insert(name).second) Warn(shareSource_, "tag '" + utf8 + "' holds + or # and is not shared");
    return;
  }
  const bool owner = bindingByName_.count(name) != 0;
  Stamp& st = stamps_[name];
  // An owner stamps its value afresh. Others pass on the stamp they hold: a value set by "b" at
  // 1000 and repeated by "a" goes out with station a, origin b and time 1000, so repeating does
  // not make it newer.
  if (owner) st = Stamp{value, WallMs(), station_};
  Json message{{"station", station_}, {"origin", st.station.empty() ? station_ : st.station},
               {"time", st.time}, {"value", value}, {"write", false}, {"owner", owner}};
  for (auto& [key, v] : extra.items()) message[key] = v;
  // Remembered only when publishing succeeded; otherwise ShareChanges still sees a changed value
  // as unsent and tries again.
  if (share_->PublishNoWait(config_.share->prefix + "/" + utf8, message.dump(), true)) {
    lastShared_[name] = value;
    published_.insert(name);
  }
}

bool SourceHub::IsShared(const std::string& tagAnsi) const {
  // An empty list in the configuration means that every tag is shared.
  return share_ && (sharedNames_.empty() || sharedNames_.count(tagAnsi) != 0);
}

// Compares the whole store with what was last sent, so several changes between two calls, or while
// offline, go out as one message with the latest value.
void SourceHub::ShareChanges() {
  if (!share_->Online()) return;
  for (const Tag& tag : tags_.All()) {
    if (!IsShared(tag.name) || !std::isfinite(tag.value)) continue;
    const bool owner = bindingByName_.count(tag.name) != 0;
    if (owner && !tag.good) continue;                   // the device's value, not the profile's
    if (!owner && ownedElsewhere_.count(tag.name)) continue;  // the owner's word counts
    auto stamp = stamps_.find(tag.name);
    // Time 0 marks a value nobody has set yet, so a station that has just started does not
    // override the others.
    if (stamp == stamps_.end()) stamp = stamps_.emplace(tag.name, Stamp{tag.value, 0, station_}).first;
    else if (stamp->second.value != tag.value) stamp->second = Stamp{tag.value, WallMs(), station_};  // changed here
    // Other methods erase an entry here to have the value sent again.
    auto last = lastShared_.find(tag.name);
    if (last != lastShared_.end() && last->second == tag.value) continue;
    PublishState(tag.name, tag.value, Json::object());
  }
}

bool SourceHub::Owns(const std::string& tagAnsi) const {
  return bindingByName_.count(tagAnsi) != 0 || IsShared(tagAnsi);
}

// True also for writes whose outcome is unknown, since these stay in pending_ until settled.
bool SourceHub::Pending(const std::string& tagAnsi) const {
  for (const auto& [ticket, p] : pending_)
    if (p.tagAnsi == tagAnsi) return true;
  return false;
}

// A tag bound here goes to its device, a shared tag without an owner is set at once, and one owned
// elsewhere becomes a command to its owner. The outcome comes through done during a later Pump,
// not before this returns.
void SourceHub::Write(const std::string& tagAnsi, double value, Done done) {
  auto bound = bindingByName_.find(tagAnsi);
  if (bound != bindingByName_.end()) {
    const uint64_t ticket = nextTicket_++;
    pending_[ticket] = PendingWrite{tagAnsi, std::move(done)};
    sources_.at(config_.tags[size_t(bound->second)].source)->Write(bound->second, value, ticket);
    return;
  }
  if (!IsShared(tagAnsi)) return Fail(done, WriteOutcome::Failure("no source feeds this tag"));
  if (!std::isfinite(value)) return Fail(done, WriteOutcome::Refusal("the value is not a finite number"));
  const std::string utf8 = Utf8(tagAnsi);
  if (utf8.find_first_of("+#") != std::string::npos) return Fail(done, WriteOutcome::Refusal("the tag name holds + or #"));
  if (!ownedElsewhere_.count(tagAnsi)) {
    // No station's device holds it: the value is this station's to set, and the others hear it.
    tags_.Write(tagAnsi, value);
    // The new stamp makes this the latest value; ShareChanges publishes it at the next Pump while
    // the link is up.
    stamps_[tagAnsi] = Stamp{value, WallMs(), station_};
    return Fail(done, WriteOutcome::Taken(value));
  }
  if (!share_->Online()) return Fail(done, WriteOutcome::Failure("not connected to the other stations"));
  const double timeout = 2.0;
  const SourceConfig* via = config_.Find(shareSource_);
  const double seconds = via ? via->mqtt.timeoutSeconds : timeout;
  // Ids start at the wall clock in milliseconds times 1000, so a run would have to send over 1000
  // commands per millisecond to reach those of a later one.
  const uint64_t id = nextSharedId_++;
  const int64_t now = WallMs();
  const Json message{{"station", station_}, {"value", value}, {"write", true}, {"id", id}, {"time", now},
                     {"expires", now + int64_t(seconds * 1000.0)}};
  // Not retained: a command that finds its owner away is gone, never replayed later.
  if (!share_->PublishNoWait(config_.share->prefix + "/" + utf8, message.dump(), false))
    return Fail(done, WriteOutcome::Failure("not shared with the other stations: publishing failed"));
  const uint64_t ticket = nextTicket_++;
  PendingWrite p{tagAnsi, std::move(done)};
  // The owner's answer names this id; the ticket is known only here. The tag itself stays
  // unchanged until an outcome brings the owner's value.
  p.sharedId = id;
  // The owner answers before the command expires, or refuses it: a little more for the way back.
  p.deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds + 0.5));
  pending_[ticket] = std::move(p);
}

// False also for a name that is not known, and for each source before Start.
bool SourceHub::SourceGood(const std::string& source) const {
  auto found = state_.find(source);
  return found != state_.end() && found->second == SourceState::Good;
}

}  // namespace orv
