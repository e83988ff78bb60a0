// The parts of the file layer that every platform shares: the calls a test
// may replace, and the one "I/O error N" text.
#include "search/FileAccess.h"

#include "search/FileAccessTestHook.h"
#include "search/RomError.h"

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
