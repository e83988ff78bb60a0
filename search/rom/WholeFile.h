#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace varnis {

// Files written whole or not at all: into NAME.part, renamed to NAME once
// everything is written, so that NAME never holds half of it.

// A file name as the file system takes it: UTF-8 everywhere.
[[nodiscard]] std::filesystem::path PathOf(const std::string& name);

// Opens NAME.part for writing; nullptr when it cannot be.
[[nodiscard]] std::FILE* OpenPart(const std::string& name);

// When written, renames NAME.part to NAME; otherwise, or when that fails,
// removes NAME.part. Whether NAME now holds what was written.
[[nodiscard]] bool FinishPart(const std::string& name, bool written);

// Writes content as the whole of NAME through NAME.part. Throws RomError
// "NAME: cannot be written" when it cannot be, and NAME is then as before.
void WriteWholeFile(const std::string& name, std::string_view content);

} // namespace varnis
