// Writes the manual page quillon(1) from the command table (src/cli/ManualPage.cpp), at build time.
//   quillon-manpage <output file>
#include <cstdio>

#include "cli/Commands.hpp"
#include "common/Files.hpp"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: quillon-manpage <output file>\n", stderr);
        return 2;
    }
    const quillon::cli::CommandContext context;
    const quillon::FileResult written = quillon::WriteFileAtomic(argv[1], quillon::cli::ManualPage(context));
    if (!written) {
        std::fprintf(stderr, "quillon-manpage: %s: %s\n", argv[1], written.error.c_str());
        return 1;
    }
    return 0;
}
