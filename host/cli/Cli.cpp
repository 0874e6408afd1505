#include "host/cli/Cli.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>

#include "host/app/Spelling.h"
#include "host/cli/CliContext.h"
#include "raster/RasterSurface.h"

namespace orv {

namespace {

constexpr const char* kExitCodes = "Exit codes: 0 success, 1 the command failed, 2 the command line is wrong (usage).";

std::map<const CLI::App*, CommandDoc>& Docs() {
  static std::map<const CLI::App*, CommandDoc> docs;
  return docs;
}

}  // namespace

void Document(CLI::App* sub, const std::string& example, const std::string& notes) {
  Docs()[sub] = CommandDoc{example, notes};
  std::string footer = "Example:\n  " + example + "\n";
  if (!notes.empty()) footer += "\n" + notes + "\n";
  footer += std::string("\n") + kExitCodes + "\nSee orvantide-" + sub->get_name() + "(1) for the whole manual.";
  sub->footer(footer);
}

const CommandDoc* DocOf(const CLI::App* sub) {
  auto it = Docs().find(sub);
  return it == Docs().end() ? nullptr : &it->second;
}

CLI::Option* AddObjectOption(CLI::App* sub, int& object, ObjectDefault absent) {
  return sub
      ->add_option("--object", object,
                   absent == ObjectDefault::First ? "The object with this index, from 0 (default 0)"
                                                  : "Only the object with this index, from 0 (default: every object)")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // What is no number is left to the conversion and its usual message.
            long long n = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
            if (ec != std::errc() || end != text.data() + text.size() || n >= 0) return "";
            return "an object index is 0 or more, not " + text;
          },
          ""));
}

CLI::Option* AddFormatOption(CLI::App* sub, std::string& format) {
  return sub->add_option("--format", format, "text (default) or json: one JSON document of every record")
      ->check(CLI::IsMember({"text", "json"}));
}

std::unique_ptr<CLI::App> MakeCli(CliContext& c) {
  auto app = std::make_unique<CLI::App>("orvantide: the reference host of the OrvantideIndication faceplate module");
  app->name("orvantide");
  app->require_subcommand(1);
  app->set_version_flag("--version", "orvantide " ORV_VERSION);
  app->footer(std::string(kExitCodes) +
              "\nEvery command has its manual page, orvantide-COMMAND(1), and --help; the formats of the files "
              "it reads are in /usr/share/doc/orvantide.");
  app->fallthrough();
  app->add_option("--module", c.modulePath, "Faceplate module to load (default: ../lib/OrvantideIndication.so or ../lib/orvantide/OrvantideIndication.so beside this program)");

  // In the order --help lists them; the one given runs from its callback after parsing.
  AddNewCommand(*app, c);
  AddShowCommand(*app, c);
  AddSetCommand(*app, c);
  AddObjectCommands(*app, c);
  AddRenderCommand(*app, c);
  AddTraceCommand(*app, c);
  AddConfigureCommand(*app, c);
  AddRunCommand(*app, c);
  AddProfileCommand(*app, c);
  AddInfoCommand(*app, c);
  AddDemoCommand(*app, c);
  AddPlcSimCommand(*app, c);
  AddStoreCommands(*app, c);
  AddWebCommands(*app, c);
  return app;
}

int RunCli(int argc, char** argv) {
  // A closed standard output (`| head -1`) is an error a command sees and handles (a run then
  // ends cleanly, its display and store complete), not a signal that kills it half way.
  signal(SIGPIPE, SIG_IGN);
  CliContext c;
  std::unique_ptr<CLI::App> app = MakeCli(c);

  // The first word that is not an option names the command: an unknown one is said so plainly.
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--module") {
      ++i;
      continue;
    }
    if (word.rfind("-", 0) == 0) continue;
    std::vector<std::string> names;
    bool known = false;
    for (const CLI::App* sub : app->get_subcommands([](CLI::App*) { return true; })) {
      known = known || sub->check_name(word);
      names.push_back(sub->get_name());
    }
    if (!known) {
      return UsageError("'" + word + "' is not a command" + DidYouMean(word, names));
    }
    break;
  }
  try {
    app->parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app->exit(e);  // --help, --version
    // Every other parser error is a usage error: one line, one exit code.
    return UsageError(e.what());
  }

  // Objects go before the host and the module that made them.
  c.display.reset();
  c.host.reset();
  c.module.reset();
  RasterSurface::ReleaseFontCache();
  // What a command printed is its result: output that did not arrive is a failure.
  std::cout.flush();
  errno = 0;
  const bool flushed = fflush(stdout) == 0;
  const int why = errno ? errno : OutputErrno();
  if (!flushed || ferror(stdout) || !std::cout || OutputErrno()) {
    std::cerr << "orvantide: error: cannot write to standard output" << (why ? std::string(": ") + strerror(why) : "")
              << "\n";
    return 1;
  }
  return c.exitCode;
}

}  // namespace orv
