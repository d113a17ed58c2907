#pragma once

// What the user waits for happens once, in a process that has touched nothing yet: the first
// decode after opening a test, one export. A benchmark runs such a job in a new process of its own
// executable ("--fresh=<job>") and reads back the job's time and the process's peak resident set.

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace fresh_process {

struct Result {
  double milliseconds = 0;
  double peakMiB = 0;
  double cpuMilliseconds = 0;  // of the timed work (user and system), less swayed by a shared machine
  std::map<std::string, double> extras;  // what the job noted beside its time, by name
};

// Figures a job notes beside its time (name without spaces or '='); measure() gives their means as
// counters.
inline std::map<std::string, double>& extras() {
  static std::map<std::string, double> noted;
  return noted;
}

// The processor time of the last timed() work, in milliseconds.
inline double& lastCpuMilliseconds() {
  static double ms = 0;
  return ms;
}

inline double processCpuMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The peak of this process's own memory since its exec: the rusage peak would also count the parent's
// pages this child shared between its fork and its exec.
inline double peakMiB() {
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status)) {
      if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    }
    std::fclose(status);
    if (kib >= 0) return static_cast<double>(kib) / 1024.0;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

// Runs `job` in a new process of this executable; nullopt when it failed.
inline std::optional<Result> run(const std::string& job) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  const std::string argument = "--fresh=" + job;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    char* const argv[] = {const_cast<char*>("fresh"), const_cast<char*>(argument.c_str()), nullptr};
    execv("/proc/self/exe", argv);
    _exit(127);
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return std::nullopt;
  }
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Result r;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(text.c_str(), "%lf %lf %lf", &r.milliseconds, &r.peakMiB, &r.cpuMilliseconds) < 2) {
    return std::nullopt;
  }
  std::istringstream words(text);
  std::string word;
  for (int skipped = 0; skipped < 3 && words >> word; ++skipped) {
  }
  while (words >> word) {
    const auto equals = word.find('=');
    if (equals != std::string::npos) r.extras[word.substr(0, equals)] = std::stod(word.substr(equals + 1));
  }
  return r;
}

// In main: when started with "--fresh=<job>", runs `job` (which returns the milliseconds it
// measured, or a negative number on failure), prints "<ms> <peak MiB> <cpu ms>" and the extras as
// "<name>=<value>", and gives the exit code.
inline std::optional<int> childMain(int argc, char** argv,
                                    const std::function<double(const std::string&)>& job) {
  constexpr const char* kPrefix = "--fresh=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kPrefix, std::strlen(kPrefix)) != 0) continue;
    const double ms = job(argv[i] + std::strlen(kPrefix));
    if (ms < 0) return 1;
    std::printf("%.3f %.1f %.3f", ms, peakMiB(), lastCpuMilliseconds());
    for (const auto& [name, value] : extras()) std::printf(" %s=%.3f", name.c_str(), value);
    std::printf("\n");
    return 0;
  }
  return std::nullopt;
}

// Milliseconds taken by `work`.
inline double timed(const std::function<void()>& work) {
  const double cpu = processCpuMilliseconds();
  const auto start = std::chrono::steady_clock::now();
  work();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  lastCpuMilliseconds() = processCpuMilliseconds() - cpu;
  return ms;
}

// One benchmark run of `job` in a new process per iteration: the job's own time as the iteration's
// (for UseManualTime), the highest peak resident set as "peak_rss_MiB" and the mean of each extra.
inline void measure(benchmark::State& state, const std::string& job) {
  double peak = 0;
  std::map<std::string, double> sums;
  for (auto _ : state) {
    const auto r = run(job);
    if (!r) {
      state.SkipWithError("the fresh process failed");
      return;
    }
    state.SetIterationTime(r->milliseconds / 1000.0);
    peak = std::max(peak, r->peakMiB);
    for (const auto& [name, value] : r->extras) sums[name] += value;
  }
  state.counters["peak_rss_MiB"] = peak;
  for (const auto& [name, sum] : sums)
    state.counters[name] = benchmark::Counter(sum, benchmark::Counter::kAvgIterations);
}

}  // namespace fresh_process
