// Runs every test class of the window in one program. "--only Class" runs
// one class, with the remaining arguments passed to Qt Test (CTest runs each
// class that way, and a test re-runs itself that way as an unprivileged
// user).
#include "TestClasses.h"
#include "Varnis.h"

#include <QTest>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
    varnis::ui::VarnisApplication application(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH

    const char* only = nullptr;
    std::vector<char*> arguments{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            arguments.push_back(argv[i]);
        }
    }
    const int count = static_cast<int>(arguments.size());

    const std::vector<std::unique_ptr<QObject>> tests = varnis::test::MakeTestClasses();
    int failures = 0;
    int run = 0;
    for (const auto& test : tests) {
        const QString name = QString::fromLatin1(test->metaObject()->className()).section("::", -1);
        if (only != nullptr && name != QLatin1String(only)) {
            continue;
        }
        ++run;
        failures += QTest::qExec(test.get(), count, arguments.data());
    }
    // A misspelt class name must not pass by running nothing.
    if (run == 0) {
        std::fprintf(stderr, "no test class named %s\n", only);
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
