// orvantide profile DISPLAY: a host profile with every tag the display's faceplates bind.
#include <CLI/CLI.hpp>
#include <cmath>
#include <iostream>
#include <map>

#include "host/cli/CliContext.h"
#include "host/display/SettingsRecord.h"
#include "host/session/Commands.h"
#include "core/SettingsTable.h"

namespace orv {

namespace {

struct ProfileOptions {
  std::string display;
  double period = 60.0;
};

// The tags of one faceplate in the order the module binds them: PV and FAIL (read), then the
// four limits and the two ends of the range (written), with the faceplate's own values.
void AddFaceplateTags(const std::map<std::string, std::string>& s, double period, Json& tags) {
  auto text = [&](const char* key) {
    auto it = s.find(key);
    return it == s.end() ? std::string() : it->second;
  };
  auto real = [&](const char* key) { return SettingTextToReal(text(key).c_str()); };
  auto add = [&](const char* key, Json spec) {
    const std::string name = Utf8(text(key));
    if (!name.empty() && !tags.contains(name)) tags[name] = std::move(spec);
  };
  const double start = real("Start"), end = real("End");
  const double middle = start / 2 + end / 2, swing = std::fabs(end / 2 - start / 2) * 0.9;
  // The value sweeps 5 % to 95 % of the range: through the limits a new faceplate has.
  Json pv{{"value", middle}};
  if (swing > 0 && std::isfinite(swing))
    pv["generator"] = {{"kind", "sine"}, {"offset", middle}, {"amplitude", swing}, {"period", period}};
  add("Pv", pv);
  add("Fail", Json{{"value", 0}});
  static const char* const limits[4][2] = {{"csMHH", "MHH"}, {"csMH", "MH"}, {"csML", "ML"}, {"csMLL", "MLL"}};
  for (const auto& [tag, value] : limits) add(tag, Json{{"value", real(value)}});
  add("csStart", Json{{"value", start}});
  add("csEnd", Json{{"value", end}});
}

int RunProfile(CliContext& c, const ProfileOptions& o) {
  if (!(o.period > 0) || !std::isfinite(o.period)) return UsageError("profile: --period must be greater than 0");
  if (Status s = Open(c, stderr); !s) return Fail(s.error());
  if (Status s = c.display->LoadFile(o.display); !s) return Fail(s.error());
  // The names as the running faceplates bind them: each object derives its limit tags itself
  // when it is activated. The tags are not known yet; that is what the profile is for.
  c.host->SetEventSink({});
  StartRuntime(*c.display, *c.host);
  Json tags = Json::object();
  for (size_t i = 0; i < c.display->Size(); ++i) {
    Result<SettingsRecord> record = c.display->Settings(i);
    if (!record.ok()) return Fail(HostError{"object " + std::to_string(i) + ": " + record.error().message});
    std::map<std::string, std::string> settings;
    for (auto& [key, value] : DocumentSettings(record->documentAnsi)) settings[key] = std::move(value);
    AddFaceplateTags(settings, o.period, tags);
  }
  // One tag a line, so that a tag is pointed at a device by editing its line.
  std::cout << "{\n  \"tags\": {";
  const char* separator = "\n";
  for (const auto& [name, spec] : tags.items()) {
    std::cout << separator << "    " << Json(name).dump() << ": " << spec.dump();
    separator = ",\n";
  }
  std::cout << "\n  }\n}\n";
  return 0;
}

}  // namespace

void AddProfileCommand(CLI::App& app, CliContext& c) {
  auto o = std::make_shared<ProfileOptions>();
  CLI::App* sub = app.add_subcommand(
      "profile", "Print a host profile with every tag the display's faceplates bind, simulated");
  sub->add_option("DISPLAY", o->display, "Display file")->required();
  sub->add_option("--period", o->period, "Period in seconds of the process values' sine (default 60)");
  Document(sub, "orvantide profile plant.orvd --period 30 > plant.json",
           "Each faceplate's PV sweeps its range, FAIL is 0, the limit and range tags hold the faceplate's "
           "values. Point a tag at a device by giving it a source instead (README.md, \"Tag sources\").");
  sub->callback([&c, o] { c.exitCode = RunProfile(c, *o); });
}

}  // namespace orv
