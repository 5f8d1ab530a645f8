// ostridctl: the timer from the command line.
#include "CommandLine.h"

int main(int argc, char **argv) { return ostrid::ctl::Finish(ostrid::ctl::Run(argc, argv)); }
