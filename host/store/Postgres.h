// A thin owner of a libpq connection. Values reach SQL only as bound parameters or COPY rows;
// statement texts are constants of the store. A connection string that carries a password is
// refused: passwords come from the password file or the environment, never from a command line,
// and the string is never shown (only its host, port and database).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/app/HostError.h"

struct pg_conn;
struct pg_result;

namespace orv::store {

// True for a store name that means a PostgreSQL database rather than a SQLite file.
bool IsPostgresStore(const std::string& store);

// "host:port/dbname" of a connection string, for messages; never its password or options.
std::string DescribeConnection(const std::string& conninfo);

class PgResult {
 public:
  PgResult() = default;
  explicit PgResult(pg_result* result) : result_(result) {}
  ~PgResult();
  PgResult(PgResult&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
  PgResult& operator=(PgResult&& other) noexcept;
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;

  int Rows() const;
  bool IsNull(int row, int column) const;
  std::string Text(int row, int column) const;
  int64_t Int(int row, int column) const;
  double Real(int row, int column) const;

 private:
  pg_result* result_ = nullptr;
};

using PgParams = std::vector<std::optional<std::string>>;

class PgConnection {
 public:
  PgConnection() = default;
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  Status Open(const std::string& conninfo);
  void Close();
  bool IsOpen() const { return conn_ != nullptr; }
  // False once the server has gone; Reset tries to reconnect.
  bool Healthy() const;
  Status Reset();

  // Constant SQL, possibly several statements.
  Status Exec(const char* sql);
  // One statement with $1... parameters in text form (nullopt is NULL).
  Result<PgResult> Query(const char* sql, const PgParams& params = {});
  // COPY ... FROM STDIN with rows in COPY's text format (see CopyField).
  Status Copy(const char* copySql, const std::string& rows);
  // LISTEN on a constant channel name; Notifications gives the payloads received since.
  Status Listen(const char* channel);
  std::vector<std::string> Notifications();
  // The socket to wait on for notifications; -1 when closed.
  int Socket() const;
  std::string LastError() const;
  const std::string& Where() const { return where_; }

 private:
  HostError Error(const std::string& what) const;

  pg_conn* conn_ = nullptr;
  std::string where_;  // DescribeConnection of the string it was opened with
};

// Rows in COPY's text format: fields tab-separated, backslash, tab, newline and carriage return
// escaped, NULL as \N.
class CopyRows {
 public:
  void Field(const std::optional<std::string>& field);
  void EndRow();
  void Clear();
  const std::string& Text() const { return text_; }
  size_t Rows() const { return rows_; }

 private:
  std::string text_;
  bool rowStart_ = true;
  size_t rows_ = 0;
};

// A text[] literal of the names: each quoted, backslash and quote escaped (passed as one
// parameter, so a name never becomes SQL).
std::string PgTextArray(const std::vector<std::string>& names);

// A double as text that reads back exactly; NaN and infinities as PostgreSQL spells them.
std::string PgReal(double value);

}  // namespace orv::store
