// A host profile with its tag sources, and the wiring of a SourceHub into a HostApp: writes of
// the tags the hub owns go to it, and its queue is pumped before each delivery of changes.
#pragma once

#include <memory>
#include <string>

#include "host/app/HostApp.h"
#include "host/app/Profile.h"
#include "host/sources/SourceHub.h"

namespace orv {

struct ProfileWithSources {
  HostProfile profile;
  SourcesConfig sources;
};

// The profile's sources, tags and share settings, and the rest as ParseProfile reads it.
Result<ProfileWithSources> ParseProfileWithSources(const std::string& jsonText);
Result<ProfileWithSources> LoadProfileWithSources(const std::string& path);

// Writes of the hub's tags go to it (the host's tag writer); the hub is pumped before each DeliverChanges; its events
// go to the host's event log. The hub must outlive the host's use of it (Disconnect first).
void ConnectHost(HostApp& host, SourceHub& hub);
void DisconnectHost(HostApp& host);

// The longest a write of these sources takes to its first outcome (a poll under way, the write
// and its read-back), for a caller that drains the hub before it ends.
double WriteWaitSeconds(const SourcesConfig& config);

// Makes the hub for the host's tags, connects it and starts it; null when the profile has no sources.
Result<std::unique_ptr<SourceHub>> StartSources(HostApp& host, const SourcesConfig& config);
// Loads the profile file and applies it to the host; with `startSources` also starts its
// sources (StartSources). The hub, null when none was started.
Result<std::unique_ptr<SourceHub>> ApplyProfileFile(HostApp& host, const std::string& path, bool startSources);

// Pumps until every tag a device feeds is good or the time the sources need for a first
// answer has passed (for one-shot pictures: trace, render --runtime).
void AwaitFirstValues(SourceHub& hub, TagStore& tags);

}  // namespace orv
