// A thin owner of a SQLite connection and its prepared statements. Every value reaches SQL
// through a bound parameter; statement texts are constants of the store.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

#include "host/app/HostError.h"

namespace orv::store {

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Statement& Bind(int index, int64_t value);
  Statement& Bind(int index, double value);
  Statement& Bind(int index, const std::string& text);
  Statement& Bind(int index, std::optional<double> value);
  Statement& BindNull(int index);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  void Reset();

  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  double Real(int column) const { return sqlite3_column_double(stmt_, column); }
  bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::string Text(int column) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
 public:
  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens an existing file (readOnly or read-write) or creates one; never writes by itself.
  // immutable: read-only, and nothing else changes the file (a read-only mount), so no locks
  // and no write-ahead-log index are needed.
  Status Open(const std::string& path, bool readOnly, bool create, bool immutable = false);
  void Close();
  sqlite3* Handle() const { return db_; }
  // Runs constant SQL without parameters.
  Status Exec(const char* sql);
  Statement Prepare(const char* sql) const { return Statement(db_, sql); }
  std::string LastError() const;

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace orv::store
