/*
 * Hands the command line to RunVarnis, whose result becomes the exit code.
 */
#include "Varnis.h"

int main(int argc, char** argv) {
    return varnis::ui::RunVarnis(argc, argv);
}
