/*
 * Builds the child's arguments and environment, starts it with stdout on a pipe, drains the pipe
 * to its end, reaps the child and only then parses the text and judges the exit status. The
 * argument and environment arrays are bare pointers into local strings, so those strings must stay
 * alive and unchanged until the spawn call returns. Failures at any stage come back as text in the
 * result's error field.
 */
#include "Spawn.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace zumbo::bench {
namespace {

// The returned pointers refer into `storage`, which must outlive them. They are taken only once it
// is complete, since a growing vector moves its strings.
std::vector<char *> envFor(const Env &overrides, std::vector<std::string> &storage)
{
    // Inherited values of these are dropped even when no override names them, so a setting in the
    // caller's shell cannot reach the child unnoticed.
    static const char *const kControlled[] = {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE",
                                              "SDL_DISKAUDIODELAY", "ZUMBO_AUDIO_PERIOD"};
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        if (std::find(std::begin(kControlled), std::end(kControlled), key) ==
            std::end(kControlled)) {
            storage.push_back(entry);
        }
    }
    for (const auto &[k, v] : overrides) {
        storage.push_back(k + "=" + v);
    }
    std::vector<char *> env;
    for (std::string &s : storage) {
        env.push_back(s.data());
    }
    env.push_back(nullptr);
    return env;
}

} // namespace

RunResult spawnCase(const std::string &side, const Job &job, const SideRun &run,
                    const std::string &bankRoot, const std::string &logPath,
                    const std::string &durationsPath)
{
    std::vector<std::string> args{"zumbo_bench_side", "case",   side,
                                  job.caseName,       "--bank", bankRoot};
    args.insert(args.end(), run.args.begin(), run.args.end());
    if (!durationsPath.empty()) {
        args.push_back("--durations");
        args.push_back(durationsPath);
    }
    std::vector<char *> argv;
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> envStorage;
    std::vector<char *> envp = envFor(run.env, envStorage);

    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the child. The copy that adddup2 puts on its
    // stdout does not carry the flag and survives.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return {{}, std::string("pipe: ") + std::strerror(errno)};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go before reading, or the loop below would never see end of
    // file.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        // posix_spawn returns the error number itself, so errno is not consulted.
        return {{}, std::string("posix_spawn: ") + std::strerror(spawned)};
    }
    std::string output;
    char buffer[4096];
    // Read before waiting: a child with more output than the pipe holds would block on its write
    // and never exit.
    for (;;) {
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0) {
            output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    RunResult result;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // For example, "result a=1.5 b=2" stores a as 1.5 and b as 2. Words without "=" are
        // skipped, and a repeated key keeps its last value.
        if (line.rfind("result ", 0) == 0) {
            std::istringstream words(line.substr(7));
            std::string word;
            while (words >> word) {
                const auto eq = word.find('=');
                if (eq != std::string::npos) {
                    result.values[word.substr(0, eq)] = std::strtod(word.c_str() + eq + 1, nullptr);
                }
            }
        } else if (line.rfind("error ", 0) == 0) {
            result.error = line.substr(6);
        }
    }
    // The child's own error line says more than its exit status, so the status is examined only
    // without one.
    if (result.error.empty()) {
        if (WIFSIGNALED(status)) {
            result.error = WTERMSIG(status) == SIGALRM
                               ? "timed out"
                               : std::string("killed by signal ") + strsignal(WTERMSIG(status));
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            result.error = "exited with status " + std::to_string(WEXITSTATUS(status));
        } else if (result.values.empty()) {
            result.error = "printed no result";
        }
    }
    // Figures printed before a failure are dropped, so a partial run cannot be counted.
    if (!result.error.empty()) {
        result.values.clear();
    }
    return result;
}

} // namespace zumbo::bench
