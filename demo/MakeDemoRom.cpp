// Writes demo.nes to the path given as the only argument.
#include "demo/DemoRom.h"

#include <cstdio>
#include <fstream>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make-demo-rom OUTPUT\n", stderr);
        return 2;
    }
    const std::vector<std::uint8_t> rom = varnis::demo::BuildDemoRom();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(rom.data()), static_cast<std::streamsize>(rom.size()));
    out.close();
    // Checked after the close, so a path that could not be opened, a short write and a failed
    // final flush all show in the stream's state and end in exit status 1.
    if (!out) {
        std::fprintf(stderr, "make-demo-rom: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
