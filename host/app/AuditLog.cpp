/*
 * Builds audit records as JSON and appends them to the file at path_, one line each.
 * HostApp::Audit calls Line to build a record and Append to store it, and then sends the same Json
 * out as an event. No descriptor is kept between calls, and an empty path makes Check and Append
 * succeed without touching a file.
 */
#include "host/app/AuditLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "host/app/HostApp.h"

namespace orv {

// Opens with the flags Append uses, so a path that cannot be opened shows before a write starts; a
// missing file is created empty.
Status AuditLog::Check() const {
  if (path_.empty()) return Status::Ok();
  const int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return HostError{"cannot open the audit log '" + path_ + "': " + strerror(errno)};
  close(fd);
  return Status::Ok();
}

Json AuditLog::Line(const AuditEntry& entry, const UserSession& current) const {
  const UserSession& user = entry.user ? *entry.user : current;
  Json line{{"time", NowIso8601()}, {"user", user.name}, {"level", user.level}};
  switch (entry.kind) {
    case AuditEntry::Write:
      line["tag"] = Utf8(entry.tagAnsi);
      line["old"] = entry.oldValue ? NumberJson(*entry.oldValue) : Json(nullptr);
      line["new"] = NumberJson(entry.newValue);
      // The same bits count as no change; a NaN written over a NaN as well.
      line["unchanged"] = entry.oldValue && (*entry.oldValue == entry.newValue ||
                                             (std::isnan(*entry.oldValue) && std::isnan(entry.newValue)));
      line["kind"] = "write";
      if (!entry.outcome.empty()) line["outcome"] = entry.outcome;
      if (entry.settles) line["settles"] = true;
      // A write that was taken carries neither "ok" nor "reason".
      if (!entry.failure.empty()) {
        // An unknown outcome is not a failure: it may yet turn out taken.
        if (entry.outcome != "unknown") line["ok"] = false;
        line["reason"] = entry.failure;
      }
      break;
    case AuditEntry::Refused:
      line["kind"] = "refused";
      line["reason"] = entry.reason;
      line["message_id"] = entry.messageId;
      line["message"] = entry.messageUtf8;
      break;
    case AuditEntry::UserChange:
      line["kind"] = "user";
      line["areas"] = user.AreasUtf8();
      break;
  }
  line["display"] = displayFile_;
  line["object"] = entry.object;
  return line;
}

Status AuditLog::Append(const Json& json) const {
  if (path_.empty()) return Status::Ok();
  const std::string line = JsonLine(json) + "\n";
  const int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return HostError{"cannot open the audit log '" + path_ + "': " + strerror(errno)};
  size_t done = 0;
  // write may take only part of the line: of 200 bytes with 150 taken, the next round sends 50
  // from offset 150.
  while (done < line.size()) {
    const ssize_t n = write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as an error too, or the loop might never end.
    if (n <= 0) {
      // errno is read before close, which may change it.
      const std::string why = n < 0 ? strerror(errno) : "nothing written";
      close(fd);
      return HostError{"cannot append to the audit log '" + path_ + "': " + why};
    }
    done += size_t(n);
  }
  // Some file systems report a failed write only at close.
  if (close(fd) != 0) return HostError{"cannot append to the audit log '" + path_ + "': " + strerror(errno)};
  return Status::Ok();
}

}  // namespace orv
