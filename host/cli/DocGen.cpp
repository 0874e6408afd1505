// orvantide-docs: the manual pages and the bash completion of orvantide, made from the command
// line's own definitions (MakeCli) at build time, so neither can fall behind the program.
//   orvantide-docs man OUT_DIR PROSE.h2m     orvantide.1 and orvantide-COMMAND.1 for each command
//   orvantide-docs completion OUT_FILE       the bash completion script
#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "host/cli/CliContext.h"

namespace orv {
namespace {

// What an option's or a positional's value is, by its name: the same name means the same kind
// of value in every command. An empty glob is any file; "/" a folder.
struct ValueKind {
  // Written as FileGlob compares it: a long option with its two dashes, or the bare name of a
  // positional.
  const char* name;
  const char* glob;
};
// A name listed here changes both outputs: the manual shows its value as FILE or DIR, and the
// completion offers matching paths. A name that is missing here is treated as no file at all.
constexpr ValueKind kFileKinds[] = {
    {"DISPLAY", "*.orvd"}, {"--display", "*.orvd"},   {"STORE", "*.sqlite"}, {"--store", "*.sqlite"},
    {"USERS", "*.json"},   {"--users", "*.json"},     {"--profile", "*.json"}, {"--actions", "*.json"},
    {"--output", "*.png"}, {"--frames", "/"},         {"--out", "/"},       {"--record", "/"},
    {"--palette", ""},     {"--module", "*.so"},
};

// Looks the option up under its long names and its positional name; the first table row that
// matches wins. Null means the value is not a file, which differs from the empty glob: --palette
// gives "" and still completes files.
const char* FileGlob(const CLI::Option* o) {
  std::vector<std::string> names = o->get_lnames();
  for (std::string& n : names) n = "--" + n;
  if (o->get_positional()) names.push_back(o->get_name(true));
  for (const ValueKind& k : kFileKinds)
    for (const std::string& n : names)
      if (n == k.name) return k.glob;
  return nullptr;
}

// A flag expects no items, so its maximum is 0 and it takes no value.
bool TakesValue(const CLI::Option* o) { return o->get_items_expected_max() > 0; }

// Splits an app's options into positionals and dashed options. An option that has both a
// positional and a dashed name is returned only with the positionals. Those returned for false
// have at least one dashed name, so Names is not empty for them.
std::vector<const CLI::Option*> Options(const CLI::App* app, bool positional) {
  std::vector<const CLI::Option*> out;
  for (const CLI::Option* o : app->get_options())
    if (o->get_positional() == positional && (positional || o->nonpositional())) out.push_back(o);
  return out;
}

// Short names come first and long names last, so back() gives a long name whenever there is one.
// The synopsis in CommandPage relies on this order.
std::vector<std::string> Names(const CLI::Option* o) {
  std::vector<std::string> out;
  for (const std::string& s : o->get_snames()) out.push_back("-" + s);
  for (const std::string& l : o->get_lnames()) out.push_back("--" + l);
  return out;
}

// The fixed choices of an option ("{text,json}" in its type name), if any.
std::vector<std::string> Choices(const CLI::Option* o) {
  // For a type name such as "TEXT:{text,json}" the part between the braces is split at the commas
  // into "text" and "json". Without a pair of braces the result is empty.
  const std::string type = o->get_type_name();
  const size_t open = type.find('{'), close = type.rfind('}');
  std::vector<std::string> out;
  if (open == std::string::npos || close == std::string::npos || close < open) return out;
  std::stringstream list(type.substr(open + 1, close - open - 1));
  for (std::string item; std::getline(list, item, ',');) out.push_back(item);
  return out;
}

// The empty filter makes CLI11 return all registered sub-commands. The overload without an
// argument returns only those parsed, and nothing is parsed in this program.
std::vector<const CLI::App*> Commands(const CLI::App& app) {
  std::vector<const CLI::App*> out;
  for (const CLI::App* sub : app.get_subcommands({})) out.push_back(sub);
  return out;
}

// --- manual pages ---------------------------------------------------------------------------

std::string Roff(const std::string& text) {
  // Escapes plain text for troff, so "--list" becomes "\-\-list" and a backslash becomes "\e".
  // Text that already holds font changes or requests must not pass through here, or its markup
  // would be printed literally.
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    // troff reads a line that begins with a dot or an apostrophe as a request. The zero-width \&
    // in front makes it ordinary text, and it does no harm when the text ends up in mid-line.
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
    lineStart = c == '\n';
  }
  return out;
}

// A description as a sentence: with a full stop at the end.
std::string Sentence(const std::string& text) {
  return text.empty() || text.back() == '.' ? text : text + ".";
}

std::string Upper(std::string s) {
  // toupper is undefined for negative values other than EOF, so a char that may be signed goes
  // through unsigned char first.
  for (char& c : s) c = char(toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string ValueName(const CLI::Option* o) {
  std::string type = o->get_type_name();
  // Cuts off what validators add to the type name: "TEXT:{text,json}" becomes "TEXT". The choices
  // are printed separately by CommandPage.
  if (const size_t colon = type.find(':'); colon != std::string::npos) type = type.substr(0, colon);
  // The file table takes precedence over the CLI11 type, so --profile shows FILE and --frames
  // shows DIR.
  if (const char* glob = FileGlob(o)) return std::string(glob) == "/" ? "DIR" : "FILE";
  return type.empty() ? "VALUE" : type;
}

// This is finished roff markup, so both page writers append it without calling Roff.
const char* kExitStatus =
    ".SH EXIT STATUS\n.TP\n.B 0\nsuccess\n.TP\n.B 1\nthe command failed (a file that cannot be read or saved, a value "
    "refused, an action that cannot be done, a server that cannot start)\n.TP\n.B 2\nthe command line is wrong (an "
    "unknown command or option, a missing argument, a number that cannot be converted)\n";

// Builds the page from the definitions alone, without parsing a command line. The date field of
// .TH stays empty, so the page does not depend on the day of the build.
std::string CommandPage(const CLI::App* sub, const std::string& version) {
  const std::string name = "orvantide-" + sub->get_name();
  std::ostringstream m;
  m << ".TH " << Roff(Upper(name)) << " 1 \"\" \"orvantide " << version << "\" \"User Commands\"\n";
  m << ".SH NAME\n" << Roff(name) << " \\- " << Roff(sub->get_description()) << "\n";
  m << ".SH SYNOPSIS\n.B orvantide " << Roff(sub->get_name()) << "\n";
  for (const CLI::Option* p : Options(sub, true)) {
    // A positional that accepts several values gets "..." after its name, and an optional one
    // stands in brackets. Each goes on a source line of its own; troff fills them into one
    // paragraph.
    const bool many = p->get_items_expected_max() > 1;
    m << (p->get_required() ? "" : "[") << "\\fI" << Roff(p->get_name(true)) << "\\fR" << (many ? "..." : "")
      << (p->get_required() ? "" : "]") << "\n";
  }
  for (const CLI::Option* o : Options(sub, false)) {
    // The help option is left out of the synopsis only; the OPTIONS section below still lists it.
    if (o == sub->get_help_ptr()) continue;
    m << (o->get_required() ? "" : "[") << "\\fB" << Roff(Names(o).back()) << "\\fR";
    if (TakesValue(o)) m << " \\fI" << Roff(ValueName(o)) << "\\fR";
    m << (o->get_required() ? "" : "]") << "\n";
  }
  // The full stop is added unconditionally here, unlike with Sentence, so a command's description
  // has to be written without one.
  m << ".SH DESCRIPTION\n" << Roff(sub->get_description()) << ".\n";
  // DocOf can return null, in which case the page has neither notes nor an example.
  const CommandDoc* doc = DocOf(sub);
  if (doc && !doc->notes.empty()) m << ".PP\n" << Roff(doc->notes) << "\n";
  if (!Options(sub, true).empty()) {
    m << ".SH ARGUMENTS\n";
    for (const CLI::Option* p : Options(sub, true))
      m << ".TP\n.I " << Roff(p->get_name(true)) << "\n" << Roff(Sentence(p->get_description()))
        << (p->get_required() ? "" : " Optional.") << "\n";
  }
  m << ".SH OPTIONS\n";
  for (const CLI::Option* o : Options(sub, false)) {
    m << ".TP\n";
    std::string line;
    // Joins the spellings with commas, each in bold, so that -h and --help read as "-h, --help".
    for (const std::string& n : Names(o)) line += (line.empty() ? "" : ", ") + std::string("\\fB") + Roff(n) + "\\fR";
    if (TakesValue(o)) line += " \\fI" + Roff(ValueName(o)) + "\\fR";
    m << line << "\n" << Roff(Sentence(o->get_description())) << (o->get_required() ? " Required." : "") << "\n";
    if (const std::vector<std::string> choices = Choices(o); !choices.empty()) {
      std::string list;
      for (const std::string& c : choices) list += (list.empty() ? "" : ", ") + c;
      m << "One of: " << Roff(list) << ".\n";
    }
  }
  m << kExitStatus;
  // Between .nf and .fi troff does not fill lines, which keeps the line breaks of the example.
  if (doc) m << ".SH EXAMPLE\n.nf\n" << Roff(doc->example) << "\n.fi\n";
  m << ".SH SEE ALSO\n.BR orvantide (1)\n";
  return m.str();
}

// The sections of the hand-written prose of orvantide.1: "[NAME]\ntext" blocks.
std::map<std::string, std::string> ProseSections(const std::string& path) {
  std::ifstream in(path);
  std::map<std::string, std::string> out;
  std::string line, section;
  while (std::getline(in, line)) {
    // The length test makes a bare "[]" ordinary text rather than a section with an empty name.
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    // Lines before the first heading are dropped. A heading that occurs twice adds to the same
    // section.
    if (!section.empty()) out[section] += line + "\n";
  }
  return out;
}

std::string TopPage(const CLI::App& app, const std::string& version, const std::string& prosePath) {
  std::map<std::string, std::string> prose = ProseSections(prosePath);
  std::ostringstream m;
  m << ".TH ORVANTIDE 1 \"\" \"orvantide " << version << "\" \"User Commands\"\n";
  m << ".SH NAME\norvantide \\- reference host of the OrvantideIndication faceplate module\n";
  m << ".SH SYNOPSIS\n.B orvantide\n[\\fB\\-\\-module\\fR \\fIFILE\\fR] \\fICOMMAND\\fR [\\fIOPTIONS\\fR]\n.br\n"
       ".B orvantide\n\\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR\n";
  // The prose goes in without Roff, so the file may contain roff markup of its own. A missing
  // DESCRIPTION leaves just the heading, while the optional sections further down are skipped
  // along with theirs.
  m << ".SH DESCRIPTION\n" << prose["DESCRIPTION"];
  m << ".SH COMMANDS\nEach command has its own manual page and \\fB\\-\\-help\\fR.\n";
  for (const CLI::App* sub : Commands(app))
    m << ".TP\n.BR orvantide\\-" << Roff(sub->get_name()) << " (1)\n" << Roff(sub->get_description()) << ".\n";
  m << ".SH OPTIONS\n";
  for (const CLI::Option* o : Options(&app, false)) {
    std::string line;
    for (const std::string& n : Names(o)) line += (line.empty() ? "" : ", ") + std::string("\\fB") + Roff(n) + "\\fR";
    if (TakesValue(o)) line += " \\fI" + Roff(ValueName(o)) + "\\fR";
    m << ".TP\n" << line << "\n" << Roff(Sentence(o->get_description())) << "\n";
  }
  m << kExitStatus;
  for (const char* section : {"EXAMPLES", "FILES"})
    if (prose.count(section)) m << ".SH " << section << "\n" << prose[section];
  m << ".SH SEE ALSO\n";
  const std::vector<const CLI::App*> commands = Commands(app);
  for (size_t i = 0; i < commands.size(); ++i)
    m << ".BR orvantide\\-" << Roff(commands[i]->get_name()) << " (1)" << (i + 1 < commands.size() ? "," : "") << "\n";
  if (prose.count("SEE ALSO")) m << ".PP\n" << prose["SEE ALSO"];
  return m.str();
}

// --- bash completion -------------------------------------------------------------------------

std::string Quoted(const std::string& s) {
  // Nothing can be escaped inside single quotes in bash, so an apostrophe closes the string, adds
  // an escaped quote and reopens it: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The result is split again at spaces by compgen -W, so a word must not contain one.
std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The completion of one value: its choices, files of its kind, or nothing (free text).
std::string ValueCompletion(const CLI::Option* o) {
  // Fixed choices come before the file table. The returned text is bash that reads $cur, so it
  // only works inside the generated _orvantide function.
  if (const std::vector<std::string> choices = Choices(o); !choices.empty())
    return "COMPREPLY=($(compgen -W " + Quoted(Join(choices)) + " -- \"$cur\"))";
  // The quotes stop the shell from expanding *.orvd in the current folder, and they keep an empty
  // glob as a real, empty argument.
  if (const char* glob = FileGlob(o)) return std::string("_orvantide_files ") + Quoted(glob);
  return "COMPREPLY=()";
}

std::string Completion(const CLI::App& app) {
  std::ostringstream b;
  // Splitting at newlines only keeps file names with spaces whole. With -X "!glob" compgen drops
  // the names that do not match, and folders are added so the user can walk into them.
  b << "# bash completion for orvantide, made from its own command-line definitions by orvantide-docs.\n"
       "# Sub-commands, the options of each, fixed choices, and files filtered by what is expected.\n\n"
       "# Files matching the glob (empty: any file; /: folders only), and folders to walk into.\n"
       "_orvantide_files() {\n"
       "  local IFS=$'\\n'\n"
       "  compopt -o filenames 2>/dev/null\n"
       "  if [ \"$1\" = / ]; then\n"
       "    COMPREPLY=($(compgen -d -- \"$cur\"))\n"
       "  elif [ -z \"$1\" ]; then\n"
       "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
       "  else\n"
       "    COMPREPLY=($(compgen -d -- \"$cur\") $(compgen -f -X \"!$1\" -- \"$cur\"))\n"
       "  fi\n"
       "}\n\n"
       "_orvantide() {\n"
       "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} sub= i word npos=0\n"
       "  COMPREPLY=()\n";
  // Options of the top level that take a value, to skip over before the sub-command.
  std::vector<std::string> topValued, topOptions;
  for (const CLI::Option* o : Options(&app, false)) {
    for (const std::string& n : Names(o)) {
      topOptions.push_back(n);
      if (TakesValue(o)) topValued.push_back(n);
    }
  }
  std::vector<std::string> commandNames;
  for (const CLI::App* sub : Commands(app)) commandNames.push_back(sub->get_name());
  b << "  local commands=" << Quoted(Join(commandNames)) << "\n";
  // Find the sub-command and count the positional words after it.
  b << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
       "    word=${COMP_WORDS[i]}\n"
       "    if [ -z \"$sub\" ]; then\n"
       "      case $word in\n";
  // A case arm without a pattern is a syntax error in bash, so the arm is written only if there
  // are names for it. Its i++ skips the value: in "orvantide --module x.so configure" the word
  // x.so is not taken for the sub-command.
  if (!topValued.empty()) {
    std::string alts;
    for (const std::string& n : topValued) alts += (alts.empty() ? "" : "|") + n;
    b << "        " << alts << ") ((i++)) ;;\n";
  }
  b << "        -*) ;;\n"
       "        *) sub=$word ;;\n"
       "      esac\n"
       "      continue\n"
       "    fi\n"
       "    case $sub:$word in\n";
  // The patterns join command and option, as in "configure:--profile", so an option can take a
  // value in one command and be a flag in another.
  for (const CLI::App* sub : Commands(app)) {
    std::string alts;
    for (const CLI::Option* o : Options(sub, false))
      if (TakesValue(o))
        for (const std::string& n : Names(o)) alts += (alts.empty() ? "" : "|") + sub->get_name() + ":" + n;
    if (!alts.empty()) b << "      " << alts << ") ((i++)) ;;\n";
  }
  // Top-level valued options count wherever they stand (CLI11 falls through to them).
  for (const std::string& n : topValued) b << "      *:" << n << ") ((i++)) ;;\n";
  // bash takes the first arm that matches, so this one must follow the valued options. Other
  // dashed words are ignored and the rest counted: after "configure --profile p.json" npos is
  // still 0, after "configure plant.orvd" it is 1.
  b << "      *:-*) ;;\n"
       "      *) ((npos++)) ;;\n"
       "    esac\n"
       "  done\n\n";
  // The value of the option just before the cursor.
  b << "  case $sub:$prev in\n";
  // The star also matches an empty $sub, so these arms work before a sub-command is typed.
  // Returning at once keeps option names out of a place where a value is expected.
  for (const CLI::Option* o : Options(&app, false))
    if (TakesValue(o))
      for (const std::string& n : Names(o)) b << "    *:" << n << ") " << ValueCompletion(o) << "; return ;;\n";
  for (const CLI::App* sub : Commands(app))
    for (const CLI::Option* o : Options(sub, false))
      if (TakesValue(o))
        for (const std::string& n : Names(o))
          b << "    " << sub->get_name() << ":" << n << ") " << ValueCompletion(o) << "; return ;;\n";
  b << "  esac\n\n";
  // Options, then the sub-command or its next positional argument.
  b << "  if [ -z \"$sub\" ]; then\n"
       "    if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W " << Quoted(Join(topOptions)) << " -- \"$cur\"))\n"
       "    else COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\")); fi\n"
       "    return\n"
       "  fi\n"
       "  case $sub in\n";
  for (const CLI::App* sub : Commands(app)) {
    // Its own options and the top level's --module, which may come after it too.
    std::vector<std::string> names = topValued;
    for (const CLI::Option* o : Options(sub, false))
      for (const std::string& n : Names(o)) names.push_back(n);
    b << "    " << sub->get_name() << ")\n"
      << "      if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W " << Quoted(Join(names)) << " -- \"$cur\")); return; fi\n"
      << "      case $npos in\n";
    const std::vector<const CLI::Option*> positionals = Options(sub, true);
    // npos is the index of the positional under the cursor, so DISPLAY of configure becomes arm 0.
    for (size_t k = 0; k < positionals.size(); ++k) {
      const bool many = positionals[k]->get_items_expected_max() > 1;
      b << "        " << (many ? "*" : std::to_string(k)) << ") " << ValueCompletion(positionals[k]) << " ;;\n";
      // A repeated positional takes every remaining index through its star arm, so an arm after it
      // could not be reached.
      if (many) break;
    }
    b << "      esac ;;\n";
  }
  b << "  esac\n"
       "}\n"
       "complete -F _orvantide orvantide\n";
  return b.str();
}

int Main(int argc, char** argv) {
  const std::string usage = "usage: orvantide-docs man OUT_DIR PROSE.h2m | completion OUT_FILE";
  // Checked before argv[1] and argv[2] are read. Wrong usage exits with 2, a failed write with 1.
  if (argc < 3) {
    std::cerr << usage << "\n";
    return 2;
  }
  // The callbacks that MakeCli registers hold references to this context, so it is declared before
  // the app and destroyed after it. The app is only inspected, so no command runs.
  CliContext c;
  std::unique_ptr<CLI::App> app = MakeCli(c);
  const std::string what = argv[1], out = argv[2];
  auto write = [](const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
    // Closing flushes the buffer, so the test below also catches an error that shows only when the
    // data reaches the disk.
    file.close();
    if (!file) std::cerr << "orvantide-docs: cannot write " << path << "\n";
    return bool(file);
  };
  // Pages are written one by one and the first failure stops the run; pages already written stay.
  if (what == "man" && argc == 4) {
    if (!write(out + "/orvantide.1", TopPage(*app, ORV_VERSION, argv[3]))) return 1;
    for (const CLI::App* sub : Commands(*app))
      if (!write(out + "/orvantide-" + sub->get_name() + ".1", CommandPage(sub, ORV_VERSION))) return 1;
    return 0;
  }
  if (what == "completion" && argc == 3) return write(out, Completion(*app)) ? 0 : 1;
  std::cerr << usage << "\n";
  return 2;
}

}  // namespace
}  // namespace orv

int main(int argc, char** argv) { return orv::Main(argc, argv); }
