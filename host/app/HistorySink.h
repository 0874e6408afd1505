// Where a running display's history goes: the tag changes it delivered and the outcome of every
// audited write. The host calls it on its own thread; a sink must not wait on anything slow.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/app/UserSession.h"

namespace orv {

class HistorySink {
 public:
  virtual ~HistorySink() = default;
  // Samples of the given tag ids at their current values.
  virtual void RecordChanges(const std::vector<int>& ids) = 0;
  // A runtime write (tag in code page 936) and whether it was taken.
  virtual void RecordAudit(const UserSession& user, const std::string& tagAnsi, std::optional<double> oldValue,
                           double newValue, bool success) = 0;
};

}  // namespace orv
