/*
 * Reads a host profile together with its tag sources and ties the running sources to the host. The
 * sources are parsed from the JSON tree and then taken out of it, and only the remainder goes to
 * ParseProfile. StartSources builds a hub over the host's tags, starts it and only then connects
 * it, after which the host pumps the hub before each delivery. Two of the functions derive waiting
 * times from the configured timeouts and poll periods, so that one-shot callers know how long to
 * wait.
 */
#include "host/sources/HostSources.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "host/app/JsonRead.h"
#include "host/sources/ModbusSource.h"
#include "host/sources/MqttSource.h"

namespace orv {

Result<ProfileWithSources> ParseProfileWithSources(const std::string& jsonText) {
  // The one bounded reader: syntax errors, numbers beyond a double and deep nesting all come
  // back with their line and column.
  Result<Json> parsed = ParseJsonText(jsonText, "profile is not valid JSON");
  if (!parsed.ok()) return parsed.error();
  const Json& root = parsed.value();
  // ParseProfile gets the first say on a root that is not an object, so its own error is the one
  // reported. The message below covers the case where it accepts such text.
  if (!root.is_object()) {
    Result<HostProfile> plain = ParseProfile(jsonText);
    if (!plain.ok()) return plain.error();
    return HostError{"profile: the profile must be a JSON object"};
  }
  Result<SourcesConfig> sources = ParseSources(root);
  if (!sources.ok()) return sources.error();
  // ParseProfile takes text, so the tree without its sources is written out again.
  Result<HostProfile> profile = ParseProfile(WithoutSources(root).dump());
  if (!profile.ok()) return profile.error();
  return ProfileWithSources{profile.value(), sources.value()};
}

Result<ProfileWithSources> LoadProfileWithSources(const std::string& path) {
  return LoadTextFile(path, "profile", ParseProfileWithSources);
}

void ConnectHost(HostApp& host, SourceHub& hub) {
  host.SetTagWriter(&hub);
  host.SetBeforeDelivery([&hub] { hub.Pump(); });
}

void DisconnectHost(HostApp& host) {
  host.SetTagWriter(nullptr);
  host.SetBeforeDelivery({});
}

std::unique_ptr<Source> MakeSource(const SourceConfig& config, const std::vector<TagBinding>& tags, UpdateQueue& queue) {
  switch (config.kind) {
    case SourceConfig::Modbus: return std::make_unique<ModbusSource>(config, tags, queue);
    case SourceConfig::Mqtt: return std::make_unique<MqttSource>(config, tags, queue);
  }
  return nullptr;
}

// The slowest source decides, not the sum. A Modbus source with timeout 1 s and poll 0.5 s gives
// 3.5 s, an MQTT source with timeout 2 s gives 2.5 s, so the result is 3.5 s. Without sources it
// is 0.
double WriteWaitSeconds(const SourcesConfig& config) {
  double seconds = 0;
  for (const SourceConfig& s : config.sources)
    seconds = std::max(seconds, s.kind == SourceConfig::Modbus ? 3 * s.modbus.timeoutSeconds + s.modbus.pollSeconds
                                                               : s.mqtt.timeoutSeconds + 0.5);
  return seconds;
}

Result<std::unique_ptr<SourceHub>> StartSources(HostApp& host, const SourcesConfig& config) {
  if (config.Empty()) return std::unique_ptr<SourceHub>();
  auto hub = std::make_unique<SourceHub>(host.Tags(), config);
  HostApp* log = &host;
  // The sink keeps the host's address, so the host must outlive the hub.
  hub->SetEventSink([log](const Json& e) { log->Emit(e); });
  if (Status s = hub->Start(); !s) return s.error();
  // Connecting comes last: when Start fails, the hub is destroyed on return and the host must not
  // hold a pointer to it.
  ConnectHost(host, *hub);
  return hub;
}

void AwaitFirstValues(SourceHub& hub, TagStore& tags) {
  using namespace std::chrono;
  double seconds = 0;
  for (const SourceConfig& s : hub.Config().sources)
    seconds = std::max(seconds, s.kind == SourceConfig::Modbus ? s.modbus.pollSeconds + 2 * s.modbus.timeoutSeconds
                                                               : s.mqtt.timeoutSeconds + 1.0);
  // Poll 1 s and timeout 3 s give 7 s; anything longer is cut to 10 s.
  const auto deadline = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(std::min(seconds, 10.0)));
  for (;;) {
    // Pumping comes before the deadline check, so even a zero wait takes in what is already
    // queued.
    hub.Pump();
    bool all = true;
    for (const TagBinding& b : hub.Config().tags) {
      const Tag* tag = tags.Find(Ansi(b.tag));
      if (!tag || !tag->good) all = false;
    }
    if (all || steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(milliseconds(5));
  }
}

Result<std::unique_ptr<SourceHub>> ApplyProfileFile(HostApp& host, const std::string& path, bool startSources) {
  Result<ProfileWithSources> profile = LoadProfileWithSources(path);
  if (!profile.ok()) return profile.error();
  // The profile is applied before the sources start and stays applied when they fail to start.
  host.ApplyProfile(profile->profile);
  if (!startSources) return std::unique_ptr<SourceHub>();
  Result<std::unique_ptr<SourceHub>> started = StartSources(host, profile->sources);
  if (!started.ok()) return InFile(path, started.error());
  return started;
}

}  // namespace orv
