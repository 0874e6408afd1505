// The orvantide command line: sub-commands new, show, set, render, trace, configure, run,
// info and demo. Errors are printed and turned into a non-zero exit code; nothing is thrown.
#pragma once

namespace orv {

int RunCli(int argc, char** argv);

}  // namespace orv
