// orvantide history|alarms|audit|trend STORE ...: the store's read commands.
#include <CLI/CLI.hpp>
#include <iostream>

#include "host/cli/CliContext.h"
#include "host/store/StoreCommand.h"

namespace orv {

// Registers the four commands that read a history store. Each gets its own options object, which
// the parser fills and the callback passes to the matching Run function in store, with standard
// output for results and standard error for messages. The returned number becomes c.exitCode.
// Nothing here opens the store or the module.
void AddStoreCommands(CLI::App& app, CliContext& c) {
  // Shared ownership is needed because parsing happens after this function returns: the options
  // are bound by reference to these fields, and the callback's copy keeps them alive.
  auto history = std::make_shared<store::HistoryCommandOptions>();
  CLI::App* sub = app.add_subcommand("history", "Print the stored samples of one tag");
  sub->add_option("STORE", history->store, "History store (SQLite)")->required();
  sub->add_option("--tag", history->tag, "Tag name")->required();
  sub->add_option("--since", history->since,
                  "From, inclusive: a duration back from now (10m, 2h, 1d) or an ISO-8601 time (default 10m)");
  // Together with --since this makes a half-open period: a sample exactly at --until is left out,
  // so two adjoining periods do not print it twice.
  sub->add_option("--until", history->until,
                  "Up to, exclusive: a duration back from now or an ISO-8601 time (default: now, included)");
  // No list of allowed words is attached here, so the text reaches RunHistoryCommand as typed.
  sub->add_option("--format", history->format, "csv or jsonl (default csv)");
  Document(sub, "orvantide history plant.orvd.history.sqlite --tag FIC101.PV --since 1h --format jsonl");
  sub->callback([&c, history] { c.exitCode = store::RunHistoryCommand(*history, std::cout, std::cerr); });

  auto alarms = std::make_shared<store::AlarmsCommandOptions>();
  // Reuses the handle for the next subcommand; the history command stays registered in app.
  sub = app.add_subcommand("alarms", "Print the stored alarm transitions, the active alarms or a performance report");
  sub->add_option("STORE", alarms->store, "History store (SQLite)")->required();
  sub->add_flag("--active", alarms->active,
                "Only the alarms that are not normal, shelved or out of service: by priority, unacknowledged first");
  sub->add_flag("--report", alarms->report,
                "The performance figures of the period (alarms per 10 minutes, floods, chattering, stale, most frequent) as JSON");
  sub->add_option("--since", alarms->since, "From (inclusive): a duration back from now or an ISO-8601 time (default: all)");
  sub->add_option("--until", alarms->until, "Up to (exclusive): a duration back from now or an ISO-8601 time (default: now)");
  sub->add_option("--point", alarms->point, "Only this point");
  sub->add_option("--kind", alarms->kind, "Only this condition: HH, HI, LO, LL, FAIL or BAD");
  sub->add_option("--state", alarms->state,
                  "Only this state: normal, active_unacked, active_acked, returned_unacked, shelved or out_of_service");
  sub->add_option("--area", alarms->area, "Only points of this safety area");
  sub->add_option("--priority", alarms->priority, "Only this priority (1 is the most urgent)");
  sub->add_option("--format", alarms->format, "csv, jsonl or json (default csv)");
  Document(sub, "orvantide alarms plant.orvd.history.sqlite --active --format json");
  // The filters are independent options at this level. How they combine, and how they act with
  // --active or --report, is decided in RunAlarmsCommand.
  sub->callback([&c, alarms] { c.exitCode = store::RunAlarmsCommand(*alarms, std::cout, std::cerr); });

  auto audit = std::make_shared<store::AuditCommandOptions>();
  sub = app.add_subcommand("audit", "Print the stored audit of runtime writes");
  sub->add_option("STORE", audit->store, "History store (SQLite)")->required();
  // The audit has a lower bound only; unlike the other three commands, it registers no --until.
  sub->add_option("--since", audit->since, "From: a duration back from now or an ISO-8601 time (default: all)");
  sub->add_option("--format", audit->format, "csv or jsonl (default csv)");
  Document(sub, "orvantide audit plant.orvd.history.sqlite --since 1d --format jsonl");
  sub->callback([&c, audit] { c.exitCode = store::RunAuditCommand(*audit, std::cout, std::cerr); });

  auto trend = std::make_shared<store::TrendCommandOptions>();
  sub = app.add_subcommand("trend", "Draw the trend of one faceplate's point from the store into a PNG");
  sub->add_option("STORE", trend->store, "History store (SQLite)")->required();
  // Required next to the store, because the trend is chosen by faceplate and not by tag name:
  // --object picks a faceplate in this file.
  sub->add_option("--display", trend->display, "Display file holding the faceplate")->required();
  // Left optional, unlike in the remove and copy commands: drawing the wrong object changes no
  // display.
  AddObjectOption(sub, trend->object, ObjectDefault::First);
  sub->add_option("--since", trend->since, "Window: a duration (default 10m) or an ISO-8601 start time");
  sub->add_option("--until", trend->until, "Right edge: a duration back from now or an ISO-8601 time (default now)");
  // There is no default file name, so the picture goes only where the user says.
  sub->add_option("-o,--output", trend->output, "PNG file to write")->required();
  sub->add_option("--width", trend->width, "Width in pixels (default 640)");
  sub->add_option("--height", trend->height, "Height in pixels (default 360)");
  Document(sub, "orvantide trend plant.orvd.history.sqlite --display plant.orvd --object 0 --since 2m -o trend.png");
  // The picture goes to the output file; the two streams are passed as for the other commands.
  sub->callback([&c, trend] { c.exitCode = store::RunTrendCommand(*trend, std::cout, std::cerr); });
}

}  // namespace orv
