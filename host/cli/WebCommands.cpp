// orvantide serve DISPLAY ...: the web runtime; orvantide user add|set|remove|list USERS [NAME].
#include <CLI/CLI.hpp>

#include "host/cli/CliContext.h"
#include "host/web/ServeCommand.h"

namespace orv {

void AddWebCommands(CLI::App& app, CliContext& c) {
  // Shared with the callback below, because parsing fills the fields only after this function has
  // returned; a local struct would be gone by then.
  auto serve = std::make_shared<ServeOptions>();
  CLI::App* sub = app.add_subcommand("serve", "Run the display live for operators in a web browser");
  // The option is bound to a container, so several paths may follow each other; required() refuses
  // a command line with none.
  sub->add_option("DISPLAY", serve->displays,
                  "Display files, or folders of them; the page starts with the first and lists them all")
      ->required();
  sub->add_option("--time-zone", serve->timeZone,
                  "The plant's time zone for the page's times (e.g. Europe/Berlin; default: the profile's, else "
                  "this machine's)");
  sub->add_option("--profile", serve->profile, "Host profile (JSON): the local user, tags, generators, audit log");
  sub->add_option("--users", serve->users, "Users file (JSON, mode 0600); without it only loopback and one local user");
  sub->add_option("--listen", serve->listen, "ADDR:PORT to listen on (default 127.0.0.1:8080; port 0: any free one)");
  sub->add_option("--palette", serve->palette, "Palette file replacing the built-in one");
  sub->add_option("--store", serve->store, "History store (SQLite; default DISPLAY.history.sqlite)");
  sub->add_option("--record", serve->record, "Folder that gets each client's inputs and tag changes as a run");
  // The range is checked while parsing: 1 second up to 604800, which is seven days. Zero is
  // refused, so it cannot serve as a way to switch the timeout off.
  sub->add_option("--idle-timeout", serve->idleSeconds, "Seconds without a request before a session ends (default 900)")
      ->check(CLI::Range(1, 86400 * 7));
  sub->add_option("--gone-timeout", serve->goneSeconds, "Seconds a session lives on after its page closed (default 15)")
      ->check(CLI::Range(1, 86400));
  Document(sub, "orvantide serve plant.orvd --users users.json --profile plant.json --listen 0.0.0.0:8080",
           "Host events are JSON lines on standard output; the address served, logins and errors go to standard "
           "error. SIGINT and SIGTERM stop it.");
  // The callback runs only when this subcommand was given. It hands its result over in c.exitCode,
  // as CLI11 callbacks return nothing.
  sub->callback([&c, serve] { c.exitCode = RunServe(*serve, c.ModulePath()); });

  auto user = std::make_shared<UserOptions>();
  // The variable is reused for the second subcommand; the app owns both, so the first one stays
  // registered with its options and callback.
  sub = app.add_subcommand("user", "Add, change, remove or list the users of a users file");
  // IsMember compares exactly, so "Add" is refused by the parser and RunUserCommand gets one of
  // the four words as written.
  sub->add_option("ACTION", user->action, "add, set, remove or list")
      ->required()
      ->check(CLI::IsMember({"add", "set", "remove", "list"}));
  sub->add_option("USERS", user->users, "Users file (JSON), written with mode 0600")->required();
  // Not marked required, because `list` takes no name. The parser therefore lets the other actions
  // through without one too.
  sub->add_option("NAME", user->name, "User name (add, set, remove)");
  sub->add_option("--level", user->level, "Rights level (default 1 for a new user)")->check(CLI::Range(0, 1000000));
  sub->add_option("--areas", user->areas, "Comma-separated safety areas; * for all");
  sub->add_option("--engineer", user->engineer, "yes: the user may change the display (design mode); no: not (default)")
      ->check(CLI::IsMember({"yes", "no"}));
  sub->add_flag("--password-stdin", user->passwordStdin, "Read the password from standard input (one line)");
  sub->add_flag("--password", user->newPassword, "set: ask for a new password on the terminal");
  AddFormatOption(sub, user->format);
  Document(sub, "echo \"$PASSWORD\" | orvantide user add users.json op --level 2 --areas A1,A2 --password-stdin");
  sub->callback([&c, user] { c.exitCode = RunUserCommand(*user); });
}

}  // namespace orv
