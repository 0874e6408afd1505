/*
 * Chooses the storage engine by the store's name and returns it behind the common writer or reader
 * interface. A PostgreSQL URI opens the shared database, and any other name is taken as a SQLite
 * file. Errors from opening are passed on unchanged.
 */
#include "host/store/Store.h"

#include "host/store/HistoryStore.h"
#include "host/store/PgStore.h"

namespace orv::store {

Result<std::unique_ptr<StoreWriter>> OpenStoreWriter(const std::string& store, const HistoryOptions& options,
                                                     const SharedStoreOptions& shared) {
  if (IsPostgresStore(store)) {
    // Only the fields set below come from the caller; the rest, such as batchSize, keep the
    // defaults of PgStoreOptions.
    PgStoreOptions o;
    o.station = shared.station;
    o.spoolPath = shared.spoolPath;
    o.flushPeriodMs = options.flushPeriodMs;
    o.retentionMs = options.retentionMs;
    o.defaultDeadband = options.defaultDeadband;
    // startOffline stays false, so an unreachable database is an error unless the spool already
    // holds records.
    Result<std::unique_ptr<PgStore>> opened = PgStore::Open(store, o);
    if (!opened.ok()) return opened.error();
    return std::unique_ptr<StoreWriter>(std::move(opened.value()));
  }
  Result<std::unique_ptr<HistoryStore>> opened = HistoryStore::Open(store, options);
  if (!opened.ok()) return opened.error();
  return std::unique_ptr<StoreWriter>(std::move(opened.value()));
}

Result<std::unique_ptr<StoreReader>> OpenStoreReader(const std::string& store) {
  if (IsPostgresStore(store)) {
    Result<std::unique_ptr<PgReader>> opened = PgReader::Open(store);
    if (!opened.ok()) return opened.error();
    return std::unique_ptr<StoreReader>(std::move(opened.value()));
  }
  Result<std::unique_ptr<HistoryReader>> opened = HistoryReader::Open(store);
  if (!opened.ok()) return opened.error();
  return std::unique_ptr<StoreReader>(std::move(opened.value()));
}

}  // namespace orv::store
