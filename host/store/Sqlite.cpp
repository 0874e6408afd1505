/*
 * Owns a SQLite connection and the statements prepared on it. A Statement is prepared, checked
 * with ok, bound, stepped and read, then Reset before its next use; parameters count from 1,
 * columns from 0.
 */
#include "host/store/Sqlite.h"

namespace orv::store {

// A failed prepare leaves stmt_ null, which ok reports; the reason is in the connection's last
// error.
Statement::Statement(sqlite3* db, const char* sql) {
  if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement::Statement(Statement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement& Statement::Bind(int index, int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::Bind(int index, double value) {
  sqlite3_bind_double(stmt_, index, value);
  return *this;
}

Statement& Statement::Bind(int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may be gone before Step.
  sqlite3_bind_text(stmt_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::Bind(int index, std::optional<double> value) {
  return value ? Bind(index, *value) : BindNull(index);
}

Statement& Statement::BindNull(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

int Statement::Step() { return sqlite3_step(stmt_); }

void Statement::Reset() {
  // A reset alone keeps the bindings; clearing them stops a value of the previous row from
  // slipping into the next.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::string Statement::Text(int column) const {
  // The text is fetched before its length because this call may convert the value, and the byte
  // count must be that of the converted text.
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  return text ? std::string(reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(stmt_, column)))
              : std::string();
}

Database::~Database() { Close(); }

namespace {

// "file:" URI of a path, with the characters a URI gives a meaning escaped.
std::string FileUri(const std::string& path) {
  std::string uri = "file:";
  static const char* const hex = "0123456789ABCDEF";
  for (unsigned char c : path) {
    // An unescaped '?' would end the path and start the query: "a?b.db" becomes "file:a%3Fb.db".
    if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7F) {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    } else {
      uri += char(c);
    }
  }
  return uri;
}

}  // namespace

Status Database::Open(const std::string& path, bool readOnly, bool create, bool immutable) {
  Close();
  // readOnly and immutable both outrank create.
  int flags = readOnly || immutable ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (create && !readOnly && !immutable) flags |= SQLITE_OPEN_CREATE;
  // The store's own threads share no connection; each has its own.
  flags |= SQLITE_OPEN_NOMUTEX;
  std::string name = path;
  if (immutable) {
    flags |= SQLITE_OPEN_URI;
    name = FileUri(path) + "?immutable=1";
  }
  const int rc = sqlite3_open_v2(name.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually returns a handle even on failure; its message is read before Close releases
    // it.
    std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    Close();
    return HostError{why};
  }
  // Step can now return extended codes; their low 8 bits hold the primary code.
  sqlite3_extended_result_codes(db_, 1);
  // A locked database is retried for up to 5 seconds before SQLITE_BUSY comes back.
  sqlite3_busy_timeout(db_, 5000);
  return Status::Ok();
}

void Database::Close() {
  // With close_v2, statements still alive keep the connection until the last is finalized.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Status Database::Exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return Status::Ok();
  std::string why = message ? message : LastError();
  sqlite3_free(message);
  return HostError{why};
}

std::string Database::LastError() const { return db_ ? sqlite3_errmsg(db_) : "no database"; }

}  // namespace orv::store
