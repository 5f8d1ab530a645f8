// The cost of a whole `ostridctl mode 1 --t1 2s` process against the cost of
// the least a C program needs for the same (hidapi_floor): both against the
// same hidapi stand-in, loaded in place of libhidapi-hidraw, run alternately
// so that load from elsewhere hits both alike. Prints the medians of the wall
// time and of the processes' own processor time (which load from elsewhere
// disturbs less), and their ratios. Usage: ctl_startup [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>

extern char **environ;

namespace {

struct Program {
    const char *name;
    std::vector<std::string> argv;
    std::vector<double> wall; // microseconds from spawn to exit
    std::vector<double> cpu;  // microseconds of user and system time of the process
};

struct Run {
    bool ok = false;
    double wall = 0;
    double cpu = 0;
};

std::vector<std::string> Environment()
{
    std::vector<std::string> environment{"LD_LIBRARY_PATH=" OSTRID_STANDIN_DIR};
    for (char **entry = environ; *entry != nullptr; ++entry)
        if (std::string(*entry).rfind("LD_LIBRARY_PATH=", 0) != 0)
            environment.emplace_back(*entry);
    return environment;
}

double Microseconds(const timeval &t)
{
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
}

// Runs the program once and times it; not ok when it did not exit with 0.
Run RunOnce(const Program &program, std::vector<std::string> &environment)
{
    std::vector<std::string> args = program.argv;
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (std::string &variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    int status = 0;
    rusage usage{};
    if (spawned == 0)
        ::wait4(child, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);

    Run run;
    run.ok = spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.wall = std::chrono::duration<double, std::micro>(end - start).count();
    run.cpu = Microseconds(usage.ru_utime) + Microseconds(usage.ru_stime);
    return run;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 500;
    constexpr int kWarmUp = 20;
    std::vector<std::string> environment = Environment();
    Program tool{"ostridctl mode 1 --t1 2s", {OSTRIDCTL_PATH, "mode", "1", "--t1", "2s"}, {}, {}};
    Program floor{"C floor through hidapi  ", {HIDAPI_FLOOR_PATH}, {}, {}};

    for (int i = 0; i < kWarmUp + runs; ++i) {
        for (Program *program : {&tool, &floor}) {
            const Run run = RunOnce(*program, environment);
            if (!run.ok) {
                std::fprintf(stderr, "%s failed\n", program->argv[0].c_str());
                return 1;
            }
            if (i >= kWarmUp) {
                program->wall.push_back(run.wall);
                program->cpu.push_back(run.cpu);
            }
        }
    }

    std::printf("%d runs each, alternating; medians, with the 10%% and 90%% points of the wall time\n", runs);
    for (const Program *program : {&tool, &floor}) {
        std::printf("%s  wall %6.0f us (%6.0f ... %6.0f)   cpu %6.0f us\n", program->name,
                    Median(program->wall), Percentile(program->wall, 0.1), Percentile(program->wall, 0.9),
                    Median(program->cpu));
    }
    std::printf("ratio of the medians: wall %.2f, cpu %.2f\n", Median(tool.wall) / Median(floor.wall),
                Median(tool.cpu) / Median(floor.cpu));
    return 0;
}
