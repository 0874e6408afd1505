// The orvantide command line: every sub-command is registered in host/cli (see MakeCli).
// Errors are printed and turned into a non-zero exit code; nothing is thrown.
#pragma once

namespace orv {

int RunCli(int argc, char** argv);

}  // namespace orv
