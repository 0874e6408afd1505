/*
 * Reads the profile's JSON into a HostProfile, starting from the defaults of the structs so that a
 * missing key keeps its default. ParseProfile walks the top-level keys and hands nested sections
 * to the helpers, passing down the JSON path for use in messages. The helpers report a bad value
 * by throwing ProfileError, which ParseProfile catches and turns into an ordinary error result.
 * Unknown keys are errors too, so a misspelt setting is reported instead of being silently
 * ignored.
 */
#include "host/app/Profile.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "host/app/JsonFields.h"
#include "host/app/JsonRead.h"

namespace orv {

using nlohmann::ordered_json;

namespace {

using ProfileError = JsonFieldError;

// Accepts either one comma-separated text or an array of texts. "a,b" and ["a", "b"] give the same
// list, but array elements are not split, so an entry that itself contains a comma has to be
// written in an array. Errors name the element, such as answers.browse[1].
std::vector<std::string> TextList(const ordered_json& j, const std::string& where) {
  if (j.is_string()) return SplitList(j.get<std::string>());
  if (!j.is_array()) throw ProfileError{where + " must be a list of texts"};
  std::vector<std::string> out;
  for (size_t i = 0; i < j.size(); ++i) out.push_back(JsonText(j[i], where + "[" + std::to_string(i) + "]"));
  return out;
}

Generator ParseGenerator(const ordered_json& j, const std::string& where) {
  if (!j.is_object()) throw ProfileError{where + " must be an object"};
  Generator g;
  // Looked up before the loop, so the kind may stand anywhere in the object. The contains test is
  // needed because operator[] on a const object must not be given a missing key.
  std::string kind = j.contains("kind") ? JsonText(j["kind"], where + ".kind") : "constant";
  if (kind == "constant") g.kind = Generator::Constant;
  else if (kind == "ramp") g.kind = Generator::Ramp;
  else if (kind == "sine") g.kind = Generator::Sine;
  else if (kind == "random_walk" || kind == "random-walk") g.kind = Generator::RandomWalk;
  else throw ProfileError{where + ".kind '" + kind + "' is not constant, ramp, sine or random_walk"};
  // Settings are not matched against the kind: a ramp may carry an amplitude, which is stored like
  // the rest.
  for (auto& [key, value] : j.items()) {
    const std::string at = where + "." + key;
    if (key == "kind") continue;
    else if (key == "rate") g.rate = JsonNumber(value, at);
    else if (key == "offset") g.offset = JsonNumber(value, at);
    else if (key == "amplitude") g.amplitude = JsonNumber(value, at);
    else if (key == "period") {
      g.period = JsonNumber(value, at);
      // The value must be strictly positive; 0 is refused along with negative periods.
      if (!(g.period > 0)) throw ProfileError{at + " must be greater than 0"};
    } else if (key == "step") g.step = JsonNumber(value, at);
    else if (key == "min") g.min = JsonNumber(value, at);
    else if (key == "max") g.max = JsonNumber(value, at);
    else throw ProfileError{at + " is not a generator setting"};
  }
  return g;
}

// Used for durations, deadbands and percentages. Values above 1e9 are refused as well, which keeps
// them finite and of a workable size; callers add tighter limits where they need them.
double NonNegative(const ordered_json& j, const std::string& where) {
  const double v = JsonNumber(j, where);
  // Written as a negation so that a NaN would fail it too.
  if (!(v >= 0) || v > 1e9) throw ProfileError{where + " must be a number >= 0"};
  return v;
}

// The range is checked before the cast because converting a double that does not fit an int is
// undefined. A fraction is cut off towards zero: 2.9 becomes level 2.
int LevelOf(const ordered_json& j, const std::string& where) {
  const double v = JsonNumber(j, where);
  if (v < -1000000 || v > 1000000) throw ProfileError{where + " is out of range"};
  return int(v);
}

void ParseHistory(const ordered_json& j, HistoryProfile& h) {
  if (!j.is_object()) throw ProfileError{"history must be an object"};
  for (auto& [key, value] : j.items()) {
    const std::string at = "history." + key;
    if (key == "deadband") h.deadband = NonNegative(value, at);
    else if (key == "deadbands") {
      if (!value.is_object()) throw ProfileError{at + " must be an object of tag: deadband"};
      // Each pair is appended in file order under the tag's name; whether such a tag exists in the
      // profile is not checked here.
      for (auto& [tag, band] : value.items()) h.deadbands.emplace_back(tag, NonNegative(band, at + "." + tag));
    } else if (key == "retention_days") {
      // NonNegative lets 0 through, so settings that must be above zero test again after it, here
      // and for trend_minutes.
      h.retentionDays = NonNegative(value, at);
      if (!(h.retentionDays > 0)) throw ProfileError{at + " must be greater than 0"};
    } else if (key == "trend_minutes") {
      h.trendMinutes = NonNegative(value, at);
      // The upper limit is seven days: 7 * 24 * 60 = 10080 minutes.
      if (!(h.trendMinutes > 0) || h.trendMinutes > 7 * 24 * 60) throw ProfileError{at + " must be 0..10080 minutes"};
    } else throw ProfileError{at + " is not a history setting"};
  }
}

// Fills the same HistoryProfile as ParseHistory but different fields, so the "history" and
// "alarms" sections may come in either order.
void ParseAlarms(const ordered_json& j, HistoryProfile& h) {
  if (!j.is_object()) throw ProfileError{"alarms must be an object"};
  for (auto& [key, value] : j.items()) {
    const std::string at = "alarms." + key;
    if (key == "on_delay") h.alarmOnDelaySeconds = NonNegative(value, at);
    else if (key == "hysteresis") {
      h.alarmHysteresisPercent = NonNegative(value, at);
      if (h.alarmHysteresisPercent > 100) throw ProfileError{at + " must be 0..100 (percent of the range)"};
    } else if (key == "ack_level") h.ackLevel = LevelOf(value, at);
    else if (key == "shelve_level") h.shelveLevel = LevelOf(value, at);
    else if (key == "max_shelve_minutes") h.maxShelveMinutes = NonNegative(value, at);
    else if (key == "off_delay") h.alarmOffDelaySeconds = NonNegative(value, at);
    else if (key == "bad_quality_delay") h.badQualityDelaySeconds = NonNegative(value, at);
    else if (key == "service_level") h.serviceLevel = LevelOf(value, at);
    else if (key == "first_out_window") h.firstOutWindowSeconds = NonNegative(value, at);
    else if (key == "priorities") {
      // {"HH": 1, "HI": 2, "FIC101": {"HI": 1}}: a condition for every point, or a point's own.
      if (!value.is_object()) throw ProfileError{at + " must be an object"};
      static const char* const kinds[] = {"HH", "HI", "LO", "LL", "FAIL", "BAD"};
      // Checks the condition name before the value, so a misspelt name is the error reported even
      // when its number is bad as well.
      const auto priority = [&](const std::string& kind, const ordered_json& v, const std::string& where) {
        if (std::find(std::begin(kinds), std::end(kinds), kind) == std::end(kinds))
          throw ProfileError{where + ": '" + kind + "' is not an alarm condition (HH, HI, LO, LL, FAIL, BAD)"};
        const double p = JsonNumber(v, where);
        // The floor comparison refuses fractions: 2.0 passes, 2.5 does not.
        if (!(p >= 1 && p <= 9) || p != std::floor(p)) throw ProfileError{where + " must be a whole number 1..9"};
        return int(p);
      };
      for (auto& [name, v] : value.items()) {
        const std::string where = at + "." + name;
        // The shape of the value tells the two forms apart. "HI": 2 sets priorities["HI"] for
        // every point, while "FIC101": {"HI": 1} sets pointPriorities["FIC101"]["HI"]. A plain
        // number under a point's name is therefore refused as an unknown condition.
        if (v.is_object()) {
          for (auto& [kind, p] : v.items()) h.pointPriorities[name][kind] = priority(kind, p, where + "." + kind);
        } else {
          h.priorities[name] = priority(name, v, where);
        }
      }
    } else throw ProfileError{at + " is not an alarm setting"};
  }
}

}  // namespace

// Only commas separate, and spaces around a part are kept: "a,,b c" gives "a" and "b c". An empty
// text gives an empty list.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  std::string part;
  std::stringstream in(text);
  while (std::getline(in, part, ','))
    if (!part.empty()) out.push_back(part);
  return out;
}

Result<HostProfile> ParseProfile(const std::string& jsonText) {
  Result<Json> parsed = ParseJsonText(jsonText, "profile is not valid JSON");
  // Syntax errors are returned as they come, with their position; the "profile: " prefix below is
  // for errors of content.
  if (!parsed.ok()) return parsed.error();
  const ordered_json& root = parsed.value();
  HostProfile profile;
  try {
    if (!root.is_object()) throw ProfileError{"the profile must be a JSON object"};
    for (auto& [key, value] : root.items()) {
      if (key == "user") {
        if (!value.is_object()) throw ProfileError{"user must be an object"};
        for (auto& [uk, uv] : value.items()) {
          if (uk == "name") profile.user.name = JsonText(uv, "user.name");
          else if (uk == "level") {
            double level = JsonNumber(uv, "user.level");
            if (level < -1000000 || level > 1000000) throw ProfileError{"user.level is out of range"};
            // The range check above keeps this cast within int; as in LevelOf, a fraction is cut
            // off.
            profile.user.level = int(level);
          } else if (uk == "areas") profile.user.SetAreasUtf8(TextList(uv, "user.areas"));
          else throw ProfileError{"user." + uk + " is not a user setting"};
        }
      } else if (key == "seed") {
        // The type test refuses 3.0 and 3.5, which JSON holds as floating point, before the sign
        // is looked at.
        if (!value.is_number_integer() || value.get<int64_t>() < 0) throw ProfileError{"seed must be a whole number >= 0"};
        profile.seed = value.get<uint64_t>();
      } else if (key == "tick") {
        profile.tickSeconds = JsonNumber(value, "tick");
      } else if (key == "tags") {
        if (!value.is_object()) throw ProfileError{"tags must be an object of name: value or name: {value, generator}"};
        for (auto& [name, spec] : value.items()) {
          const std::string at = "tags." + name;
          TagDefinition tag;
          tag.name = name;
          // A bare number is short for an object with only "value": "T1": 5 gives a tag at 5
          // without a generator.
          if (spec.is_number()) {
            tag.value = spec.get<double>();
          } else if (spec.is_object()) {
            for (auto& [tk, tv] : spec.items()) {
              if (tk == "value") tag.value = JsonNumber(tv, at + ".value");
              else if (tk == "generator") tag.generator = ParseGenerator(tv, at + ".generator");
              else throw ProfileError{at + "." + tk + " is not a tag setting"};
            }
            // A sine swings around its offset, so without a value of its own the tag starts there:
            // offset 50 gives a starting value of 50. This waits until the loop is done because
            // "generator" and "value" may come in either order.
            if (tag.generator && tag.generator->kind == Generator::Sine && !spec.contains("value"))
              tag.value = tag.generator->offset;
          } else {
            throw ProfileError{at + " must be a number or an object"};
          }
          // Tags keep the order of the file, since ordered_json iterates in insertion order.
          profile.tags.push_back(tag);
        }
      } else if (key == "answers") {
        if (!value.is_object()) throw ProfileError{"answers must be an object"};
        for (auto& [ak, av] : value.items()) {
          // Answers are appended to a queue in the order written.
          if (ak == "browse") for (auto& s : TextList(av, "answers.browse")) profile.browseAnswers.push_back(s);
          else if (ak == "area") for (auto& s : TextList(av, "answers.area")) profile.areaAnswers.push_back(s);
          else throw ProfileError{"answers." + ak + " is not browse or area"};
        }
      } else if (key == "history") {
        ParseHistory(value, profile.history);
      } else if (key == "alarms") {
        ParseAlarms(value, profile.history);
      } else if (key == "audit") {
        profile.auditPath = JsonText(value, "audit");
      } else {
        throw ProfileError{"'" + key + "' is not a profile setting"};
      }
    }
  } catch (const ProfileError& e) {
    // Returning here discards the partly filled profile, so a caller gets a whole profile or an
    // error.
    return HostError{"profile: " + e.message};
  }
  return profile;
}

Result<HostProfile> LoadProfile(const std::string& path) { return LoadTextFile(path, "profile", ParseProfile); }

}  // namespace orv
