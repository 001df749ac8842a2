/*
 * Turns a batch list into a plan of worker jobs. SplitBatchList cuts the text into numbered lines
 * and splits each into shell-like words, dropping blank and comment lines. PlanBatch parses each
 * line, merges it with the common options and resolves it, keeping a per-job error or argument
 * list. PlanPairs does the same for ready option sets but gives up at the first failure. Both
 * finish with FindClash over the jobs that resolved.
 */
#include "batch.h"

#include <map>
#include <optional>
#include <utility>

#include "output_files.h"

namespace cut {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

BatchLine SplitLine(std::string_view line, int lineNumber) {
    BatchLine result;
    result.lineNumber = lineNumber;
    // No file name or option can hold one, and a worker would get its arguments cut short there:
    // another file than the one the plan checked.
    if (line.find('\0') != std::string_view::npos) {
        result.error = "the line holds a NUL byte";
        return result;
    }
    std::optional<std::string> word;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (IsBlank(c)) {
            if (word) result.words.push_back(std::move(*word));
            word.reset();
            continue;
        }
        // '#' opens a comment only before the first word, so "a #b" yields the two words "a" and
        // "#b".
        if (!word && c == '#' && result.words.empty()) return result;  // a comment line
        // The word starts before any quote is read, so `''` or `""` still yields an empty word.
        if (!word) word.emplace();
        if (c == '\'') {
            const size_t close = line.find('\'', i + 1);
            if (close == std::string_view::npos) {
                result.error = "a single quote is not closed";
                return result;
            }
            word->append(line.substr(i + 1, close - i - 1));
            i = close;
        } else if (c == '"') {
            size_t j = i + 1;
            for (; j < line.size() && line[j] != '"'; ++j) {
                // Before any other character the backslash is kept, so "a\n" keeps both the
                // backslash and the n.
                if (line[j] == '\\' && j + 1 < line.size() &&
                    (line[j + 1] == '"' || line[j + 1] == '\\'))
                    ++j;
                word->push_back(line[j]);
            }
            if (j >= line.size()) {
                result.error = "a double quote is not closed";
                return result;
            }
            i = j;
        } else if (c == '\\' && i + 1 < line.size()) {
            word->push_back(line[++i]);
        } else {
            word->push_back(c);
        }
    }
    if (word) result.words.push_back(std::move(*word));
    return result;
}

// The job field is an index into plan.jobs, so clash messages can name the label of the job that
// owns each order.
struct Resolved {
    size_t job;
    JobOrder jobOrder;
};

// Refuses plans in which one file is written twice, or written by one job and read by another,
// under any of its names (IdentifyFile).
std::string FindClash(const std::vector<PlannedJob>& jobs, const std::vector<Resolved>& orders) {
    std::map<FileIdentity, size_t> writers;
    for (const Resolved& resolved : orders) {
        for (const std::string& output : resolved.jobOrder.OutputFiles()) {
            // When the identity is already present, emplace keeps the first writer, and the
            // message names both jobs.
            const auto [place, added] = writers.emplace(IdentifyFile(output), resolved.job);
            if (!added) {
                return "jobs " + jobs[place->second].label + " and " + jobs[resolved.job].label +
                       " both write '" + output + "' (use {name}, {dir} or {n} in output names)";
            }
        }
    }
    for (const Resolved& resolved : orders) {
        std::vector<std::string> inputs{resolved.jobOrder.image};
        if (!resolved.jobOrder.marks.empty()) inputs.push_back(resolved.jobOrder.marks);
        if (resolved.jobOrder.background) inputs.push_back(resolved.jobOrder.background->picture);
        for (const std::string& input : inputs) {
            const auto writer = writers.find(IdentifyFile(input));
            // A job that reads one of its own outputs passes here; only reading another job's
            // output is refused.
            if (writer != writers.end() && writer->second != resolved.job) {
                return "job " + jobs[writer->second].label + " writes '" + input + "', which job " +
                       jobs[resolved.job].label + " reads";
            }
        }
    }
    return {};
}

}  // namespace

std::vector<BatchLine> SplitBatchList(std::string_view text) {
    std::vector<BatchLine> lines;
    int lineNumber = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        ++lineNumber;
        BatchLine line = SplitLine(text.substr(start, end - start), lineNumber);
        // Dropped lines still count in lineNumber, so labels point at the real line of the list.
        if (!line.words.empty() || !line.error.empty()) lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

BatchPlan PlanBatch(const JobOptions& common, std::span<const BatchLine> lines,
                    const std::string& listName) {
    BatchPlan plan;
    std::vector<Resolved> orders;
    for (const BatchLine& line : lines) {
        // Failed jobs are kept in plan.jobs too, so each job's number is its position there plus
        // one.
        const int number = int(plan.jobs.size()) + 1;
        PlannedJob job;
        job.label = listName + ":" + std::to_string(line.lineNumber);
        // The line's first word, usually the image, until the line is understood.
        if (!line.words.empty() && !line.words.front().starts_with("-"))
            job.label += " (" + line.words.front() + ")";
        if (!line.error.empty()) {
            job.error = line.error;
            plan.jobs.push_back(std::move(job));
            continue;
        }
        const ParsedArguments parsed = ParseArguments(line.words, false);
        if (!parsed.error.empty()) {
            job.error = parsed.error;
            plan.jobs.push_back(std::move(job));
            continue;
        }
        JobOptions options = CombineOptions(common, parsed.job);
        options.jobNumber = number;
        const ResolvedJob resolved = ResolveJob(options, number);
        if (!resolved.error.empty()) {
            job.error = resolved.error;
        } else {
            job.arguments = ToArguments(options);
            // Only resolved jobs enter orders, so a job with an error cannot cause a clash.
            orders.push_back({plan.jobs.size(), resolved.jobOrder});
        }
        plan.jobs.push_back(std::move(job));
    }
    if (plan.jobs.empty()) plan.error = "the batch list " + listName + " holds no job";
    // The clash check runs whenever the list holds a job, even if some jobs failed on their own.
    if (plan.error.empty()) plan.error = FindClash(plan.jobs, orders);
    return plan;
}

// Unlike PlanBatch, a resolve error ends the plan with no jobs kept after it. The label reads
// inputs.front(), so every option set needs at least one input.
BatchPlan PlanPairs(std::span<const JobOptions> jobs) {
    BatchPlan plan;
    std::vector<Resolved> orders;
    for (const JobOptions& given : jobs) {
        const int number = int(plan.jobs.size()) + 1;
        JobOptions options = given;
        options.jobNumber = number;
        PlannedJob job;
        job.label = std::to_string(number) + " (" + options.inputs.front() + ")";
        const ResolvedJob resolved = ResolveJob(options, number);
        if (!resolved.error.empty()) {
            plan.error = "job " + job.label + ": " + resolved.error;
            return plan;
        }
        job.arguments = ToArguments(options);
        orders.push_back({plan.jobs.size(), resolved.jobOrder});
        plan.jobs.push_back(std::move(job));
    }
    // An empty span gets no error here, whereas PlanBatch refuses an empty list.
    plan.error = FindClash(plan.jobs, orders);
    return plan;
}

}  // namespace cut
