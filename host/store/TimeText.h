// Times of the store: milliseconds since 1970-01-01 UTC. Durations as the CLI takes them
// ("90s", "10m", "2h", "1d", "1h30m", "250ms") and ISO-8601 times ("2024-05-01T12:00:00Z",
// "2024-05-01T14:00:00.5+02:00", "2024-05-01"; a time without a zone is UTC).
#pragma once

#include <cstdint>
#include <string>

#include "host/app/HostError.h"

namespace orv::store {

using TimeMs = int64_t;

TimeMs NowMs();
Result<int64_t> ParseDuration(const std::string& text);
Result<TimeMs> ParseIsoTime(const std::string& text);
// A duration counts back from `now`; anything else must be an ISO-8601 time.
Result<TimeMs> ParseTimeOrAgo(const std::string& text, TimeMs now);
// "2024-05-01T12:00:00.000Z"
std::string FormatIsoTime(TimeMs time);

}  // namespace orv::store
