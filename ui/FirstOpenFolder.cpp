/*
 * Chooses between the starting folder and home by comparing path text alone, so symbolic links are
 * not followed.
 */
#include "FirstOpenFolder.h"

#include <QDir>

#include <array>

namespace varnis::ui {

namespace {

// The trees the operating system keeps for itself; nobody keeps ROMs there.
constexpr std::array SystemTrees = {"/bin",    "/boot", "/dev", "/etc",  "/lib", "/lib32", "/lib64",
                                    "/libx32", "/proc", "/run", "/sbin", "/sys", "/usr",   "/var"};

bool IsSystemFolder(const QString& folder) {
    // Resolves ".." and extra slashes first, so "/usr/../home" is judged as "/home".
    const QString path = QDir::cleanPath(folder);
    if (path == QLatin1String("/")) {
        return true;
    }
    for (const char* tree : SystemTrees) {
        const QLatin1String root(tree);
        // The added slash stops a mere common beginning from matching: "/usr/bin" lies in "/usr",
        // "/usrdata" does not.
        if (path == root || path.startsWith(root + QLatin1Char('/'))) {
            return true;
        }
    }
    return false;
}

} // namespace

QString FirstOpenFolder(const QString& startedIn, const QString& home) {
    if (startedIn.isEmpty() || IsSystemFolder(startedIn)) {
        return home;
    }
    return startedIn;
}

} // namespace varnis::ui
