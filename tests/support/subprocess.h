/*
 * Builds the child's environment and argument arrays, spawns it with its output streams on two
 * pipes, and reads both pipes in one poll loop. The child is reaped only after that loop, so the
 * caller blocks until the streams are done and the program has ended. A failure to create the
 * pipes or to spawn is reported through the result's default status, not an exception.
 */
#pragma once
// Runs a program to its end with a chosen environment and standard input,
// collecting its exit status and both output streams.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace tavrik::testing {

struct ProgramResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// `env` entries replace or add variables; the value kUnset removes one.
inline constexpr const char* kUnset = "\x01unset";

// args must hold at least the program, given as a path: posix_spawn does not search PATH.
inline ProgramResult run_program(const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env = {},
                                 const std::string& stdin_path = "/dev/null") {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        // Overridden names are left out here so none appears twice; a kUnset name is then skipped
        // below as well, which removes it.
        if (!env.count(name)) env_strings.push_back(entry);
    }
    for (const auto& [name, value] : env) {
        if (value != kUnset) env_strings.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    // The pointers refer into env_strings, so it must not grow or change from here until the
    // spawn.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_copy = args;
    std::vector<char*> argv;
    for (auto& s : arg_copy) argv.push_back(s.data());
    argv.push_back(nullptr);

    int out_pipe[2];
    int err_pipe[2];
    ProgramResult result;
    // Close-on-exec keeps the pipes' own descriptors out of the new program; the dup2 copies at 1
    // and 2 lack the flag and survive.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdin_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The parent's write ends must close before reading: while one is open, its pipe never reports
    // end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (rc == 0) {
        pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
        std::string* sinks[2] = {&result.out, &result.err};
        int open_count = 2;
        // Both pipes are watched together, since a child blocked on a full stderr pipe would never
        // finish the stdout being read.
        while (open_count > 0 && ::poll(fds, 2, -1) >= 0) {
            for (int i = 0; i < 2; ++i) {
                // Any event leads to a read, not just POLLIN: a closed pipe may report only
                // POLLHUP.
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                char buf[4096];
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    sinks[i]->append(buf, size_t(n));
                } else {
                    // poll ignores negative descriptors; the real one remains in its pipe array
                    // for the close at the end.
                    fds[i].fd = -1;
                    --open_count;
                }
            }
        }
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        // An exit code of 3 gives 3; death by a signal gives -1.
        result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    }
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return result;
}

}  // namespace tavrik::testing
