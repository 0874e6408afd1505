/*
 * Wraps libpq: connects, runs statements, streams COPY data and turns results into C++ values.
 * Open parses the connection string before it connects, and the password-free description it
 * derives starts the error messages. A successful Query hands its result to a PgResult, which
 * frees it, while Exec and Copy free theirs before they return. CopyRows, PgTextArray and PgReal
 * produce the text forms that the server reads back.
 */
#include "host/store/Postgres.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace orv::store {

// Matches only at the start, so a file path with such a text further in still means a file.
bool IsPostgresStore(const std::string& store) {
  return store.rfind("postgresql://", 0) == 0 || store.rfind("postgres://", 0) == 0;
}

namespace {

struct ParsedOptions {
  std::string host, port, dbname, password;
  std::string error;
};

ParsedOptions Parse(const std::string& conninfo) {
  ParsedOptions parsed;
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (!options) {
    // libpq's message may quote the string; say only that it is wrong.
    parsed.error = "the connection string cannot be read";
    PQfreemem(error);
    return parsed;
  }
  // The array ends at a null keyword, and options the string leaves out have a null value.
  // PQconninfoParse fills in no defaults, so a password from the environment does not appear here
  // and does not trip the refusal in Open.
  for (PQconninfoOption* o = options; o->keyword; ++o) {
    if (!o->val) continue;
    if (std::strcmp(o->keyword, "host") == 0) parsed.host = o->val;
    // A host name wins over hostaddr in either order: hostaddr fills only an empty host, and a
    // later host overwrites it.
    if (std::strcmp(o->keyword, "hostaddr") == 0 && parsed.host.empty()) parsed.host = o->val;
    if (std::strcmp(o->keyword, "port") == 0) parsed.port = o->val;
    if (std::strcmp(o->keyword, "dbname") == 0) parsed.dbname = o->val;
    if (std::strcmp(o->keyword, "password") == 0) parsed.password = o->val;
  }
  PQconninfoFree(options);
  return parsed;
}

}  // namespace

std::string DescribeConnection(const std::string& conninfo) {
  const ParsedOptions p = Parse(conninfo);
  if (!p.error.empty()) return "postgresql (unreadable connection string)";
  std::string text = "postgresql://" + (p.host.empty() ? std::string("localhost") : p.host);
  if (!p.port.empty()) text += ":" + p.port;
  text += "/" + p.dbname;
  return text;
}

// --- results ---------------------------------------------------------------------------------

PgResult::~PgResult() {
  if (result_) PQclear(result_);
}

// Frees the result held so far before taking the other; without the self check, assigning an
// object to itself would clear the result it keeps.
PgResult& PgResult::operator=(PgResult&& other) noexcept {
  if (this != &other) {
    if (result_) PQclear(result_);
    result_ = other.result_;
    other.result_ = nullptr;
  }
  return *this;
}

int PgResult::Rows() const { return result_ ? PQntuples(result_) : 0; }
bool PgResult::IsNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }
// A NULL field reads as an empty text here, so a caller that must tell the two apart asks IsNull
// first.
std::string PgResult::Text(int row, int column) const {
  return std::string(PQgetvalue(result_, row, column), static_cast<size_t>(PQgetlength(result_, row, column)));
}

// Reads leading digits only: "12.5" gives 12. NULL, a text that is no number and a value beyond 64
// bits all give 0.
int64_t PgResult::Int(int row, int column) const {
  const char* text = PQgetvalue(result_, row, column);
  int64_t value = 0;
  std::from_chars(text, text + std::strlen(text), value);
  return value;
}

// The counterpart of PgReal, with the same three special spellings. Other text that does not parse
// gives 0.
double PgResult::Real(int row, int column) const {
  const std::string text = Text(row, column);
  if (text == "NaN") return std::nan("");
  if (text == "Infinity") return HUGE_VAL;
  if (text == "-Infinity") return -HUGE_VAL;
  double value = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// --- connection ------------------------------------------------------------------------------

PgConnection::~PgConnection() { Close(); }

// Clearing the pointer makes a second Close, or the destructor after one, do nothing.
void PgConnection::Close() {
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
}

HostError PgConnection::Error(const std::string& what) const {
  return HostError{where_ + ": " + what + (conn_ ? " (" + LastError() + ")" : std::string())};
}

std::string PgConnection::LastError() const {
  if (!conn_) return "not connected";
  std::string text = PQerrorMessage(conn_);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

Status PgConnection::Open(const std::string& conninfo) {
  Close();
  const ParsedOptions parsed = Parse(conninfo);
  where_ = DescribeConnection(conninfo);
  if (!parsed.error.empty()) return HostError{"store: " + parsed.error};
  if (!parsed.password.empty())
    return HostError{where_ +
                     ": a password in the connection string is refused (it would show in the process list "
                     "and in logs); put it in the password file (PGPASSFILE, ~/.pgpass) or PGPASSWORD"};
  // PQconnectdb returns an object even when the connection fails, and that object must still be
  // finished; null means there was no memory for it.
  conn_ = PQconnectdb(conninfo.c_str());
  if (!conn_) return HostError{where_ + ": out of memory"};
  // The server's notices (and its goodbye when it shuts down) are not ours to print.
  PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  if (PQstatus(conn_) != CONNECTION_OK) {
    // The message lives in the connection, so it has to be copied out before Close frees it.
    const HostError error = Error("cannot connect");
    Close();
    return error;
  }
  // The store's times and texts do not depend on the server's settings.
  if (Status s = Exec("SET client_encoding = 'UTF8'; SET TIME ZONE 'UTC'; SET client_min_messages = warning");
      !s.ok())
    return s;
  return Status::Ok();
}

bool PgConnection::Healthy() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

// Reconnects with the parameters of the last Open. The new session starts with the server's
// defaults, so the settings made in Open are repeated and the two lists must stay alike. A LISTEN
// made earlier is gone and has to be issued again by the caller.
Status PgConnection::Reset() {
  if (!conn_) return HostError{where_ + ": not connected"};
  PQreset(conn_);
  if (PQstatus(conn_) != CONNECTION_OK) return Error("cannot reconnect");
  return Exec("SET client_encoding = 'UTF8'; SET TIME ZONE 'UTC'; SET client_min_messages = warning");
}

namespace {

// An empty statement text yields PGRES_EMPTY_QUERY and so counts as refused.
bool ResultOk(const PGresult* result) {
  const ExecStatusType status = PQresultStatus(result);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_COPY_IN;
}

}  // namespace

// Several statements in one text run as a single transaction unless the text has its own BEGIN or
// COMMIT, so a failing one also undoes those before it.
Status PgConnection::Exec(const char* sql) {
  if (!conn_) return HostError{where_ + ": not connected"};
  PGresult* result = PQexec(conn_, sql);
  const bool ok = result && ResultOk(result);
  if (result) PQclear(result);
  return ok ? Status::Ok() : Status(Error("the database refused a statement"));
}

Result<PgResult> PgConnection::Query(const char* sql, const PgParams& params) {
  if (!conn_) return HostError{where_ + ": not connected"};
  std::vector<const char*> values;
  values.reserve(params.size());
  // The pointers borrow from params, which outlives the call; a null pointer is sent as SQL NULL.
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  // No parameter types are given, so the server infers them; the final 0 asks for results as text,
  // the form PgResult parses.
  PGresult* result = PQexecParams(conn_, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                                  nullptr, 0);
  if (!result || !ResultOk(result)) {
    if (result) PQclear(result);
    return Error("the database refused a query");
  }
  return PgResult(result);
}

Status PgConnection::Copy(const char* copySql, const std::string& rows) {
  if (!conn_) return HostError{where_ + ": not connected"};
  PGresult* start = PQexec(conn_, copySql);
  const bool started = start && PQresultStatus(start) == PGRES_COPY_IN;
  if (start) PQclear(start);
  if (!started) return Error("the database refused COPY");
  // Sent in pieces so one large batch does not need a second copy of itself inside libpq.
  constexpr size_t kPiece = 1 << 20;
  bool sent = true;
  // COPY takes a byte stream, so a piece may end in the middle of a row. 2.5 MiB goes out as 1, 1
  // and 0.5 MiB.
  for (size_t at = 0; at < rows.size() && sent; at += kPiece) {
    const size_t n = std::min(kPiece, rows.size() - at);
    sent = PQputCopyData(conn_, rows.data() + at, static_cast<int>(n)) == 1;
  }
  // A non-null text makes the server fail the COPY, so rows sent before the break are not kept.
  const bool ended = PQputCopyEnd(conn_, sent ? nullptr : "the client could not send every row") == 1;
  bool ok = sent && ended;
  // Whether the rows were accepted is known only from these results. They must be read until null,
  // or the connection will not take the next command.
  while (PGresult* result = PQgetResult(conn_)) {
    if (PQresultStatus(result) != PGRES_COMMAND_OK) ok = false;
    PQclear(result);
  }
  return ok ? Status::Ok() : Status(Error("COPY failed"));
}

// A channel name cannot be a bound parameter, so it is joined into the SQL and must be a constant.
// Unquoted, it is folded to lower case.
Status PgConnection::Listen(const char* channel) {
  const std::string sql = std::string("LISTEN ") + channel;
  return Exec(sql.c_str());
}

std::vector<std::string> PgConnection::Notifications() {
  std::vector<std::string> payloads;
  if (!conn_) return payloads;
  // Takes in what has already arrived, without waiting for more; PQnotifies itself reads nothing
  // from the socket.
  PQconsumeInput(conn_);
  while (PGnotify* n = PQnotifies(conn_)) {
    payloads.emplace_back(n->extra ? n->extra : "");
    PQfreemem(n);
  }
  return payloads;
}

int PgConnection::Socket() const { return conn_ ? PQsocket(conn_) : -1; }

void CopyRows::Field(const std::optional<std::string>& field) {
  if (!rowStart_) text_ += '\t';
  rowStart_ = false;
  if (!field) {
    text_ += "\\N";
    return;
  }
  for (char c : *field) {
    switch (c) {
      // Doubling the backslash keeps a real text \N apart from the NULL marker written above.
      case '\\': text_ += "\\\\"; break;
      case '\t': text_ += "\\t"; break;
      case '\n': text_ += "\\n"; break;
      case '\r': text_ += "\\r"; break;
      default: text_ += c;
    }
  }
}

void CopyRows::EndRow() {
  text_ += '\n';
  rowStart_ = true;
  ++rows_;
}

void CopyRows::Clear() {
  text_.clear();
  rowStart_ = true;
  rows_ = 0;
}

std::string PgTextArray(const std::vector<std::string>& names) {
  std::string array = "{";
  for (const std::string& name : names) {
    // Size 1 means only the opening brace is there, so the first name gets no comma.
    if (array.size() > 1) array += ',';
    array += '"';
    for (char c : name) {
      // The names a"b and c become {"a\"b","c"}. As every name is quoted, an empty one, one with a
      // comma or the word NULL stays a plain element.
      if (c == '"' || c == '\\') array += '\\';
      array += c;
    }
    array += '"';
  }
  return array + "}";
}

std::string PgReal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // to_chars without a precision writes the shortest text that reads back to the same double, at
  // most 24 characters, and adds no terminating zero.
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

}  // namespace orv::store
