#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace varnis::finder {

// Files the finder writes whole or not at all: into NAME.part, renamed to
// NAME once everything is written, so that NAME never holds half of it.

// A file name as the file system takes it: UTF-8 everywhere.
[[nodiscard]] std::filesystem::path PathOf(const std::string& name);

// Opens NAME.part for writing; nullptr when it cannot be.
[[nodiscard]] std::FILE* OpenPart(const std::string& name);

// When written, renames NAME.part to NAME; otherwise, or when that fails,
// removes NAME.part. Whether NAME now holds what was written.
[[nodiscard]] bool FinishPart(const std::string& name, bool written);

} // namespace varnis::finder
