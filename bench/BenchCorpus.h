// The haiku corpus of the benchmarks and tests: runs a corpus generator
// (haiku-corpus -n N --seed 1) and splits its lines (text, season, author,
// date, place, subject, memo; tab-separated UTF-8). The tests and the
// benchmarks use the project's own generator (tools/corpus/haiku-corpus),
// so that a clone needs nothing beside it.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text/Cp932.h"

extern char** environ;

namespace benchcorpus {

// The number of haiku a benchmark runs on: KESTRIN_BENCH_SIZE when set
// ("10k", "100k", "1M" or a plain number), else the benchmark's own size.
inline int benchSize(int fallback)
{
    const char* v = std::getenv("KESTRIN_BENCH_SIZE");
    if (v == nullptr || *v == '\0') return fallback;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (end != nullptr && (*end == 'k' || *end == 'K')) n *= 1000;
    else if (end != nullptr && (*end == 'm' || *end == 'M')) n *= 1000000;
    return n > 0 && n <= 1048576 ? int(n) : fallback;
}

// The project's own generator.
inline std::string ownCorpusTool() { return std::string(KESTRIN_SOURCE_DIR) + "/tools/corpus/haiku-corpus"; }

// The benchmarks' generator.
inline std::string corpusTool() { return ownCorpusTool(); }

// Runs the generator with its output in a temporary file (no shell); empty
// when it did not start or failed.
inline std::string generate(int records, const std::string& tool = corpusTool())
{
    char path[] = "/tmp/kestrin-corpus-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    const std::string n = std::to_string(records);
    char* argv[] = {const_cast<char*>(tool.c_str()), const_cast<char*>("-n"), const_cast<char*>(n.c_str()),
                    const_cast<char*>("--seed"), const_cast<char*>("1"), nullptr};
    pid_t pid;
    int status = -1;
    if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fd);
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::remove(path);
    return status == 0 ? ss.str() : std::string();
}

// The tab-separated fields of one generator line.
inline std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> f;
    size_t from = 0;
    for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
        f.push_back(line.substr(from, tab - from));
    f.push_back(line.substr(from));
    return f;
}

// A "work.csv" as Kestrin hands it to the collection editor: the title
// (CP932) and "作者", then the haiku and its author of each corpus record,
// CP932 with CR LF; "" when the corpus cannot be made.
inline std::string workCsv(int records, const std::string& titleCp932, const std::string& tool = corpusTool())
{
    const std::string generated = generate(records, tool);
    if (generated.empty()) return {};
    std::istringstream in(generated);
    std::string csv = titleCp932 + "\t" + "作者" + "\r\n";
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> t = splitTabs(line);
        std::string text, author;
        if (t.size() < 3 || !cp932::fromUtf8(t[0], text) || !cp932::fromUtf8(t[2], author))
            continue;
        csv += text + "\t" + author + "\r\n";
    }
    return csv;
}

}  // namespace benchcorpus
