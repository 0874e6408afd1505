// What a scripting user expects of every command: records as JSON on request, data on stdout
// and diagnostics on stderr, exit code 1 for a failure and 2 for a wrong command line, "did you
// mean" for a slip, one meaning of --object; and the users file kept whole by its writers.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "host/app/Spelling.h"
#include "host/web/Users.h"
#include "tests/host/cli/CliFixture.h"

namespace orv_cli_test {
namespace {

using nlohmann::json;

// Runs the real program in a temporary folder and checks its exit code, standard output and
// standard error, the way a shell script would see them. Cli runs one command to its end; the
// serve and the many-writers tests start their processes themselves, because those must run side
// by side with something else. The users file tests let the program write the file and then read
// it back through LoadUsers, VerifyPassword and CheckUsersFileMode, so both the messages and the
// stored result are checked. Most tests first need a display from new or a users file from
// MakeUsers.
class ConventionsTest : public CliFixture {
 protected:
  ConventionsTest() : CliFixture("conventions") {}
  // Standard input is always redirected: without input it is /dev/null, so a command that reads it
  // meets the end at once instead of waiting on the terminal. An empty input therefore cannot be
  // told from none.
  CliRun Cli(const std::string& args, const std::string& input = "") {
    if (input.empty()) return RunCli(args, ORV_MODULE_PATH, "stdout.txt", "", " </dev/null");
    WriteFile(Path("stdin.txt"), input);
    return RunCli(args, ORV_MODULE_PATH, "stdout.txt", "", " <stdin.txt");
  }
  // A users file with op (level 2, areas A1 and A2).
  void MakeUsers(const std::string& file = "users.json") {
    ASSERT_EQ(Cli("user add " + file + " op --level 2 --areas A1,A2 --password-stdin", "secret-op\n").code, 0);
  }
};

TEST_F(ConventionsTest, RecordsComeAsJsonOnRequest) {
  ASSERT_EQ(Cli("new d.orvd --count 2").code, 0);
  MakeUsers();
  CliRun show = Cli("show d.orvd --format json");
  ASSERT_EQ(show.code, 0) << show.err;
  const json objects = json::parse(show.out);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[1]["object"], 1);
  EXPECT_EQ(objects[1]["type"], "OrvantideIndication");
  EXPECT_EQ(objects[1]["rect"].size(), 4u);
  EXPECT_NE(objects[1]["settings"].get<std::string>().find("MHH="), std::string::npos);
  // With --object the answer is still an array, now of one element, so a reader needs no second
  // form.
  EXPECT_EQ(json::parse(Cli("show d.orvd --object 1 --format json").out).size(), 1u);

  CliRun info = Cli("info --format json");
  ASSERT_EQ(info.code, 0) << info.err;
  const json record = json::parse(info.out);
  EXPECT_EQ(record["type name"], "OrvantideIndication");
  EXPECT_EQ(record["exports"], json({"CreateSuperWizard", "DeleteSuperWizard"}));
  // The text form has the same keys, one "key: value" line each.
  const std::string text = Cli("info").out;
  for (const auto& [key, value] : record.items()) EXPECT_NE(text.find(key + ": "), std::string::npos) << key;

  CliRun users = Cli("user list users.json --format json");
  ASSERT_EQ(users.code, 0) << users.err;
  EXPECT_EQ(json::parse(users.out), json::parse(R"([{"name":"op","level":2,"areas":["A1","A2"]}])"));
  EXPECT_EQ(users.out.find("argon2"), std::string::npos) << "no hash leaves the file";
  EXPECT_EQ(Cli("user list users.json").out, "op\tlevel 2\tareas A1,A2\n");
  // An unknown format counts as a wrong command line, hence 2 and not 1.
  EXPECT_EQ(Cli("show d.orvd --format yaml").code, 2);
}

TEST_F(ConventionsTest, SlipsGetADidYouMeanAndWrongLinesExitTwo) {
  ASSERT_EQ(Cli("new d.orvd").code, 0);
  struct Case {
    const char* args;
    int code;
    const char* message;
  };
  // A misspelled command, a negative index or a missing USERS is a wrong command line and exits
  // with 2. A bad settings key, an unreadable profile or a missing NAME is found by the command
  // itself and exits with 1. The newline right after "is not a command" in the frobnicate case
  // pins that no suggestion follows when no command is close.
  const Case cases[] = {
      {"shwo d.orvd", 2, "'shwo' is not a command (did you mean 'show'?)"},
      {"rendr d.orvd -o x.png", 2, "(did you mean 'render'?)"},
      {"set d.orvd Titel=X", 1, "unknown settings key 'Titel' (did you mean 'Title'?)"},
      {"set d.orvd mhh=90", 1, "(did you mean 'MHH'?)"},
      {"frobnicate", 2, "'frobnicate' is not a command\n"},
      {"show d.orvd --object -1", 2, "an object index is 0 or more"},
      {"trend s.sqlite --display d.orvd --object -2 -o t.png", 2, "an object index is 0 or more"},
      {"plc-sim --profile missing.json", 1, "cannot read profile"},
      {"user list", 2, "USERS is required"},
      {"user add users.json", 1, "needs the NAME"},
  };
  for (const Case& c : cases) {
    CliRun r = Cli(c.args);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.args << ": a failure prints no data";
  }
  // With nothing close enough the answer is empty. From ser, set is one changed letter away and
  // serve two added ones, so set wins although serve begins with the whole word.
  EXPECT_EQ(orv::ClosestWord("xyz", {"show", "set"}), "");
  EXPECT_EQ(orv::ClosestWord("ser", {"serve", "set"}), "set");
}

TEST_F(ConventionsTest, EveryHelpNamesItsManualPageAndAnExample) {
  CliRun top = Cli("--help");
  ASSERT_EQ(top.code, 0);
  EXPECT_NE(top.out.find("orvantide-COMMAND(1)"), std::string::npos);
  for (const char* sub : {"new", "show", "set", "add", "remove", "copy", "render", "trace", "configure", "run", "info",
                          "demo", "plc-sim", "history", "alarms", "audit", "trend", "serve", "user"}) {
    CliRun help = Cli(std::string(sub) + " --help");
    EXPECT_EQ(help.code, 0) << sub;
    EXPECT_NE(help.out.find("See orvantide-" + std::string(sub) + "(1)"), std::string::npos) << sub;
    const size_t example = help.out.find("Example:\n  ");
    ASSERT_NE(example, std::string::npos) << sub;
    // The searched heading is 11 characters long: "Example:" is 8, then the newline and two
    // spaces. Adding 11 lands on the first character of the example command, and the cut ends
    // before its newline.
    const std::string line = help.out.substr(example + 11, help.out.find('\n', example + 11) - example - 11);
    EXPECT_NE(line.find("orvantide " + std::string(sub) + " "), std::string::npos) << sub << ": " << line;
    EXPECT_NE(help.out.find("Exit codes: 0"), std::string::npos) << sub;
  }
}

// serve: the address and the server's own words on stderr, nothing on stdout but event lines.
TEST_F(ConventionsTest, ServeSaysWhereItListensOnStderr) {
  ASSERT_EQ(Cli("new d.orvd").code, 0);
  // exec lets the program take the shell's place, so the pid from fork is the server's own and
  // SIGTERM reaches it and not a shell around it. Port 0 lets the system pick a free port, so runs
  // at the same time do not collide.
  const std::string command = "cd '" + dir_.string() + "' && exec '" ORV_CLI_PATH "' --module '" ORV_MODULE_PATH
                              "' serve d.orvd --listen 127.0.0.1:0 >out.txt 2>err.txt </dev/null";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit ends the forked copy without running the test program's
    // exit handlers or flushing its buffers a second time.
    _exit(127);
  }
  bool serving = false;
  // Looks every 50 ms for at most 200 rounds, about 10 seconds, and stops at the first sight of
  // the address.
  for (int i = 0; i < 200 && !serving; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    serving = ReadFile(Path("err.txt")).find("serving d.orvd on http://127.0.0.1:") != std::string::npos;
  }
  // The server is stopped and waited for before anything is checked, so a failed expectation
  // leaves no process behind.
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(serving) << ReadFile(Path("err.txt"));
  // SIGTERM must lead to an orderly exit with code 0; a process killed by the signal would not
  // pass WIFEXITED.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string out = ReadFile(Path("out.txt"));
  for (size_t at = 0; at < out.size();) {
    // A last line without a newline gives npos here. The length end - at is then larger than the
    // rest, substr cuts it at the end of the text, and the loop finishes.
    const size_t end = out.find('\n', at);
    EXPECT_TRUE(json::accept(out.substr(at, end - at))) << "not an event line: " << out.substr(at, end - at);
    at = end == std::string::npos ? out.size() : end + 1;
  }
  EXPECT_NE(ReadFile(Path("err.txt")).find("orvantide: stopped"), std::string::npos);
}

class UsersFileTest : public ConventionsTest {};

// Many writers at once: every one of them lands (they lock and read again under the lock).
TEST_F(UsersFileTest, WritersAtOnceLoseNoUser) {
  MakeUsers();
  constexpr int kWriters = 6;
  std::string script;
  // Each writer runs in the background because of its trailing &, so all of them compete for the
  // same file.
  for (int i = 0; i < kWriters; ++i)
    script += "echo pw-" + std::to_string(i) + " | '" ORV_CLI_PATH "' user add users.json u" + std::to_string(i) +
              " --password-stdin >/dev/null 2>>errors.txt & ";
  script += "wait";
  // The cd ends with "|| exit 1;" and not with &&, because && would tie it to the first background
  // command and leave the others in the wrong folder.
  ASSERT_EQ(std::system(("cd '" + dir_.string() + "' || exit 1; " + script).c_str()), 0);
  // A plain wait returns 0 whatever the writers returned, so their failures show only here and in
  // the users counted below.
  EXPECT_EQ(ReadFile(Path("errors.txt")), "");
  orv::Result<orv::UsersFile> file = orv::LoadUsers(Path("users.json").string());
  ASSERT_TRUE(file.ok()) << file.error().Describe();
  // The 6 writers' users and op from MakeUsers make 7.
  EXPECT_EQ(file->users.size(), size_t(kWriters + 1));
  for (int i = 0; i < kWriters; ++i) EXPECT_NE(file->Find("u" + std::to_string(i)), nullptr) << i;
  EXPECT_EQ(fs::status(Path("users.json")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(UsersFileTest, NamesAndAreasThatMisleadAreRefusedClearly) {
  MakeUsers();
  const std::string before = ReadFile(Path("users.json"));
  struct Case {
    std::string args;
    const char* message;
  };
  // The doubled backslashes leave the escapes for bash, which turns them into raw bytes. The
  // second name breaks off inside a character: its last byte announces one more that never comes.
  // Areas are held to the same rules on encoding and direction as names.
  const Case cases[] = {
      {"user add users.json $'\\xff\\xfe'", "the user name must be 1..64 bytes of UTF-8"},
      {"user add users.json $'caf\\xc3'", "the user name must be 1..64 bytes of UTF-8"},
      {"user add users.json ok --areas $'A\\xff'", "the safety area is not valid UTF-8"},
      {"user set users.json op --areas $'A\\xe2\\x80\\xaeB'", "the safety area holds a character that changes the direction"},
      {"user add users.json ../../etc/passwd", "the user name holds a path separator"},
      {"user add users.json 'a\\b'", "the user name holds a path separator"},
      {"user add users.json $'adm\\xe2\\x80\\xaenimda'", "the user name holds a character that changes the direction"},
      {"user add users.json $'a\\xe2\\x81\\xa6b'", "changes the direction"},
      {"user add users.json ..", "the user name is a folder name"},
  };
  for (const Case& c : cases) {
    // bash for the $'...' quoting of raw bytes.
    const std::string command = "cd '" + dir_.string() + "' && echo pw | bash -c \"'" ORV_CLI_PATH "' " + c.args +
                                " --password-stdin\" >stdout.txt 2>stderr.txt";
    // std::system hands the line to sh, where the arguments stand inside double quotes. There $'
    // and a backslash before x stay as they are, so bash is the one to read them.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.args;
    EXPECT_EQ(WEXITSTATUS(status), 1) << c.args << "\n" << ReadFile(Path("stderr.txt"));
    EXPECT_NE(ReadFile(Path("stderr.txt")).find(c.message), std::string::npos) << c.args << "\n"
                                                                              << ReadFile(Path("stderr.txt"));
  }
  EXPECT_EQ(ReadFile(Path("users.json")), before) << "nothing changed";
  // A name in another script is fine.
  EXPECT_EQ(Cli("user add users.json 操作员 --password-stdin", "pw\n").code, 0);
}

TEST_F(UsersFileTest, PasswordsHaveTheBoundLoginHas) {
  const std::string longest(orv::kMaxPasswordBytes, 'p');
  // The newline that ends the input is not part of the password: a password of exactly the allowed
  // length still fits, and it verifies below without the newline.
  CliRun fits = Cli("user add users.json op --password-stdin", longest + "\n");
  ASSERT_EQ(fits.code, 0) << fits.err;
  orv::Result<orv::UsersFile> file = orv::LoadUsers(Path("users.json").string());
  ASSERT_TRUE(file.ok());
  EXPECT_TRUE(orv::VerifyPassword(file->Find("op")->hash, longest));
  CliRun tooLong = Cli("user add users.json op2 --password-stdin", longest + "q\n");
  EXPECT_EQ(tooLong.code, 1);
  EXPECT_NE(tooLong.err.find("longer than 1024 bytes"), std::string::npos) << tooLong.err;
  EXPECT_EQ(orv::LoadUsers(Path("users.json").string())->Find("op2"), nullptr);
  // One byte more than the stored password must fail, so the surplus is not silently cut off.
  EXPECT_FALSE(orv::VerifyPassword(file->Find("op")->hash, longest + "q"));
}

TEST_F(UsersFileTest, ALinkedUsersFileStaysALink) {
  fs::create_directories(Path("real"));
  MakeUsers("real/users.json");
  // The link's target is relative, so it is resolved from the folder that holds the link, not from
  // where the test runs.
  fs::create_symlink("real/users.json", Path("users.json"));
  ASSERT_EQ(Cli("user add users.json bob --password-stdin", "pw\n").code, 0);
  // A writer that renames a new file over the given path would replace the link with a plain file
  // and leave the real one old. So both are checked: the link is still a link, and the file behind
  // it has bob beside op.
  EXPECT_TRUE(fs::is_symlink(Path("users.json")));
  orv::Result<orv::UsersFile> target = orv::LoadUsers(Path("real/users.json").string());
  ASSERT_TRUE(target.ok());
  EXPECT_NE(target->Find("bob"), nullptr);
  EXPECT_NE(target->Find("op"), nullptr);
  // A link to nothing is said so, and left alone.
  fs::create_symlink("real/none.json", Path("dangling.json"));
  CliRun dangling = Cli("user add dangling.json bob --password-stdin", "pw\n");
  EXPECT_EQ(dangling.code, 1);
  EXPECT_NE(dangling.err.find("is a link to nothing"), std::string::npos) << dangling.err;
  EXPECT_TRUE(fs::is_symlink(Path("dangling.json")));
}

TEST_F(UsersFileTest, ServeRefusesAUsersFileOthersMayWriteAndWarnsOnOneTheyMayRead) {
  ASSERT_EQ(Cli("new d.orvd").code, 0);
  MakeUsers();
  ASSERT_EQ(chmod(Path("users.json").c_str(), 0666), 0);
  // Cli waits for the program to end, so this works only because serve refuses the file and exits.
  CliRun writable = Cli("serve d.orvd --users users.json --listen 127.0.0.1:0");
  EXPECT_EQ(writable.code, 1);
  EXPECT_NE(writable.err.find("may be written by anyone (mode 0666)"), std::string::npos) << writable.err;
  ASSERT_EQ(chmod(Path("users.json").c_str(), 0644), 0);
  // With mode 0644 the file is accepted with a warning and serve would go on running, so the check
  // is called directly. It succeeds and carries the warning as its value; with 0600 that value is
  // empty.
  orv::Result<std::string> readable = orv::CheckUsersFileMode(Path("users.json").string());
  ASSERT_TRUE(readable.ok());
  EXPECT_NE(readable->find("may be read by anyone (mode 0644)"), std::string::npos) << readable.value();
  ASSERT_EQ(chmod(Path("users.json").c_str(), 0600), 0);
  EXPECT_EQ(orv::CheckUsersFileMode(Path("users.json").string()).value(), "");
  // Writing it again makes it 0600 whatever it was.
  ASSERT_EQ(chmod(Path("users.json").c_str(), 0644), 0);
  ASSERT_EQ(Cli("user set users.json op --level 3").code, 0);
  EXPECT_EQ(fs::status(Path("users.json")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace orv_cli_test
