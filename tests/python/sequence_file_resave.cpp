// sequence_file_resave FILE: opens a sequence file with the window's own code
// (core::ReadSequenceFile) and writes it to standard output as the window's
// Save writes it (core::FormatSequenceFile), for the Python package's tests:
// a file the package saved must come out byte for byte as it went in.
#include "CoreError.h"
#include "FileAccess.h"
#include "SequenceFormat.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: sequence_file_resave FILE\n", stderr);
        return 2;
    }
    namespace core = ostrid::core;
    try {
        const core::SequenceFile file = core::ReadSequenceFile(core::PathFromUtf8(argv[1]));
        const std::string bytes = core::FormatSequenceFile(file.options, file.table);
        return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0
                   ? 0
                   : 1;
    } catch (const core::Error &error) {
        std::fprintf(stderr, "sequence_file_resave: line %d: %s\n", error.line(), error.what());
        return 1;
    }
}
