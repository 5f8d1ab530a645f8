// ostridctl: the timer from the command line.
#include "CommandLine.h"

#include <iostream>

int main(int argc, char **argv) { return ostrid::ctl::Run(argc, argv, std::cout, std::cerr); }
