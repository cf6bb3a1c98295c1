#pragma once
// tavrik-sim as a child process of the test: started on free ports, the
// addresses it prints read back from its standard output, stopped with
// SIGTERM when the test ends. Its diagnostics go to a file the test names.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

extern char** environ;

#ifndef TAVRIK_SIM_BINARY
#error "the end-to-end tests need the path of the built tavrik-sim"
#endif

namespace tavrik::testing {

class SimProcess {
public:
    SimProcess() = default;
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    ~SimProcess() { stop(); }

    // Starts the simulator with `args` and waits until it has printed a line
    // for every word of `announced` ("dxtrade", "tws"). False with error()
    // when it cannot start, ends early or stays silent past the deadline.
    bool start(const std::vector<std::string>& args, const std::vector<std::string>& announced,
               const std::string& log_path, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return fail("pipe failed");
        std::vector<std::string> words = {TAVRIK_SIM_BINARY};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            pid_ = 0;
            ::close(out[0]);
            return fail("cannot run " + words[0]);
        }
        out_fd_ = out[0];

        const auto until = std::chrono::steady_clock::now() + deadline;
        std::string pending;
        while (!announces_all(announced)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return fail("tavrik-sim said nothing in time; it printed: " + pending);
            pollfd fd{out_fd_, POLLIN, 0};
            if (::poll(&fd, 1, int(left.count())) <= 0) continue;
            char buf[512];
            const ssize_t n = ::read(out_fd_, buf, sizeof buf);
            if (n <= 0) return fail("tavrik-sim ended before it said where it listens: " + pending);
            pending.append(buf, size_t(n));
            for (size_t eol; (eol = pending.find('\n')) != std::string::npos; pending.erase(0, eol + 1)) {
                const std::string line = pending.substr(0, eol);
                const size_t space = line.find(' ');
                if (space != std::string::npos) addresses_[line.substr(0, space)] = line.substr(space + 1);
            }
        }
        return true;
    }

    // What the simulator printed after `word`: "http://127.0.0.1:PORT" for
    // "dxtrade", "127.0.0.1:PORT" for "tws"; empty when it printed nothing.
    std::string address(const std::string& word) const {
        const auto it = addresses_.find(word);
        return it == addresses_.end() ? "" : it->second;
    }
    const std::string& error() const { return error_; }
    // The simulator's process id, for signals (SIGUSR2 pushes orders); 0 when not running.
    pid_t pid() const { return pid_; }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = 0;
        }
        if (out_fd_ >= 0) {
            ::close(out_fd_);
            out_fd_ = -1;
        }
    }

private:
    bool announces_all(const std::vector<std::string>& words) const {
        for (const auto& w : words) {
            if (!addresses_.count(w)) return false;
        }
        return true;
    }
    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }

    pid_t pid_ = 0;
    int out_fd_ = -1;
    std::map<std::string, std::string> addresses_;
    std::string error_;
};

}  // namespace tavrik::testing
