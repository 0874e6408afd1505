/*
 * Passes the process arguments to RunCli and returns its result as the exit status.
 */
#include "host/cli/Cli.h"

int main(int argc, char** argv) { return orv::RunCli(argc, argv); }
