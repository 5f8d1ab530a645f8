// ostridctl over the virtual device: the tool's own code and the library's
// real device code, with the virtual bus set up from the scenario file named
// by OSTRIDCTL_SCENARIO and what reached it written to OSTRIDCTL_RECORD.
#include "CommandLine.h"
#include "VirtualScenario.h"

#include <cstdlib>
#include <iostream>
#include <stdexcept>

int main(int argc, char **argv)
{
    const char *scenario = std::getenv("OSTRIDCTL_SCENARIO");
    const char *record = std::getenv("OSTRIDCTL_RECORD");
    try {
        if (scenario != nullptr)
            ctltest::LoadScenario(scenario);
    } catch (const std::exception &error) {
        std::cerr << "virtual device: " << error.what() << '\n';
        return 99;
    }
    const int code = ostrid::ctl::Run(argc, argv);
    if (record != nullptr)
        ctltest::WriteRecord(record);
    return ostrid::ctl::Finish(code);
}
