/*
 * Answers a lone --help or --version on standard output and passes other command lines to
 * RunVarnis, whose result becomes the exit code.
 */
#include "Varnis.h"

#include <cstdio>
#include <cstring>

// The options count only as the sole argument: "varnis -- --help" has argc 3, so RunVarnis takes
// --help as a ROM's path.
int main(int argc, char** argv) {
    // Answered without a window, as any program's --help and --version are.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs("usage: varnis [QT OPTIONS] [--] [ROM]\n"
                   "       varnis --help | --version\n"
                   "Opens the window that searches an iNES ROM for the 16-bit pointers to\n"
                   "strings at the file offsets you type, and swaps two of them in the file\n"
                   "to try a candidate. ROM opens at start-up; after --, a ROM whose name\n"
                   "starts with '-'. varnis-find runs the same searches on the command line.\n"
                   "See man varnis.\n",
                   stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        // VARNIS_VERSION must expand to a string literal, since it is joined to the text before it
        // at compile time.
        std::puts("varnis " VARNIS_VERSION);
        return 0;
    }
    return varnis::ui::RunVarnis(argc, argv);
}
