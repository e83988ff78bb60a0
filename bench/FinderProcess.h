#pragma once

// The varnis-find binary run as a user runs it, for the benchmarks that time
// or read the whole process.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace varnis::bench {

struct FinderExit {
    int status = -1;        // the exit status, -1 when it did not start or exit
    long peakKilobytes = 0; // its largest resident size
};

// Runs varnis-find (VARNIS_FIND_PATH) with the arguments, stdout to the
// file at stdoutPath and stderr to /dev/null, and waits for it.
inline FinderExit RunFinderProcess(const std::vector<std::string>& arguments,
                                   const char* stdoutPath = "/dev/null") {
    std::vector<std::string> texts = {VARNIS_FIND_PATH};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    FinderExit exit;
    pid_t child = 0;
    if (posix_spawn(&child, VARNIS_FIND_PATH, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        exit.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        exit.peakKilobytes = usage.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&actions);
    return exit;
}

} // namespace varnis::bench
