// The parts of the file layer that every platform shares: the calls a test
// may replace, and the one "I/O error N" text.
#include "search/rom/FileAccess.h"

#include "search/rom/FileCallTable.h"
#include "search/rom/RomError.h"

#include <string>

namespace varnis::detail {

namespace {

FileCalls& CurrentCalls() {
    static FileCalls calls = RealFileCalls();
    return calls;
}

} // namespace

void SetFileCallsForTesting(const FileCalls& calls) {
    CurrentCalls() = calls;
}

const FileCalls& Calls() {
    return CurrentCalls();
}

void ThrowIoError(int errorCode) {
    throw RomError("I/O error " + std::to_string(errorCode));
}

} // namespace varnis::detail
