// The audit log: one JSON line per runtime write, refusal the operator met, or user change, in a
// file opened for appending. A session does not start without it, and a write whose record
// cannot be appended does not happen.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host/app/HostError.h"
#include "host/app/JsonFields.h"
#include "host/app/UserSession.h"

namespace orv {

// One record of the audit log.
struct AuditEntry {
  enum Kind { Write, Refused, UserChange } kind = Write;
  int object = -1;                  // the object the record belongs to, -1 for none
  std::string tagAnsi;              // Write
  std::optional<double> oldValue;   // Write: the tag's value before, none for a new tag
  double newValue = 0.0;            // Write
  int messageId = 0;                // Refused: the string id of the message the module showed
  std::string reason;               // Refused: no_authority, wrong_area, no_update_right, limits_refused
  std::string messageUtf8;          // Refused
  std::string failure;              // Write: why the device behind the tag did not take it (empty: taken)
  // Write of a tag a writer owns: how it went ("ok", "refused", "failed", "unknown"), and
  // whether this record settles an earlier unknown one.
  std::string outcome;
  bool settles = false;
  // Who, when not the host's user of the moment (an outcome that arrives after the write was
  // started).
  std::optional<UserSession> user;
};

class AuditLog {
 public:
  void SetPath(std::string path) { path_ = std::move(path); }
  const std::string& Path() const { return path_; }
  // The display file named in every record.
  void SetDisplayFile(std::string path) { displayFile_ = std::move(path); }
  const std::string& DisplayFile() const { return displayFile_; }
  // Opens the file for appending (creating it); nothing to check without a path.
  Status Check() const;
  // The record as its line holds it.
  Json Line(const AuditEntry& entry, const UserSession& user) const;
  // Appends the line (one write, so that the lines of two sessions do not mix).
  Status Append(const Json& line) const;

 private:
  std::string path_;
  std::string displayFile_;
};

}  // namespace orv
