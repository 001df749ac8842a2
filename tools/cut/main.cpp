// quillane-cut: the cut-out of Quillane from the command line, for scripts and batches.
#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QThread>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

#include "batch.h"
#include "batch_runner.h"
#include "cut_options.h"
#include "job.h"
#include "terminal_text.h"

namespace {

int UsageError(const std::string& message) {
    std::fprintf(stderr, "quillane-cut: error: %s\nTry 'quillane-cut --help'.\n",
                 cut::PrintableText(message).c_str());
    return cut::kExitUsage;
}

bool ReadList(const std::string& name, std::string& text) {
    QFile file;
    bool opened = false;
    if (name == "-") {
        opened = file.open(stdin, QIODevice::ReadOnly);
    } else {
        file.setFileName(QString::fromStdString(name));
        opened = file.open(QIODevice::ReadOnly);
    }
    if (!opened) return false;
    text = file.readAll().toStdString();
    return file.error() == QFileDevice::NoError;
}

// libtiff prints its warnings (unknown tags and the like) to standard error itself, past Qt's
// logging: its warning handler is taken away before Qt's TIFF plugin loads the library. The
// library stays loaded; the plugin shares it, handler and all.
void SilenceLibtiffWarnings() {
    void* library = dlopen("libtiff.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return;
    using Handler = void (*)(const char*, const char*, va_list);
    using SetHandler = Handler (*)(Handler);
    if (const auto set = reinterpret_cast<SetHandler>(dlsym(library, "TIFFSetWarningHandler")))
        set(nullptr);
}

int RunPlan(const cut::BatchPlan& plan, const cut::RunOptions& run) {
    if (!plan.error.empty()) return UsageError(plan.error);
    const int cores = std::max(1, QThread::idealThreadCount());
    const int parallel = std::min<int>(run.jobs.value_or(cores), int(plan.jobs.size()));
    const bool progressShown = !run.noProgress && isatty(STDERR_FILENO) == 1;
    cut::ProgressBar progress(stderr, progressShown, int(plan.jobs.size()));
    const cut::BatchOutcome outcome =
        cut::RunJobs(QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString(),
                     plan.jobs, std::max(parallel, 1), progress);
    return cut::ReportSummary(stderr, plan.jobs, outcome);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // The decoders' own chatter (colour profile notes, extraneous bytes and the like) is not the
    // user's concern: failures come back as this program's messages. Qt's categories are
    // qt.gui.imageio and those below it (qt.gui.imageio.jpeg) and the plugins' qt.imageformats.*;
    // QT_LOGGING_RULES can bring them back.
    QLoggingCategory::setFilterRules(
        QStringLiteral("qt.gui.imageio*=false\nqt.imageformats*=false"));
    SilenceLibtiffWarnings();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const cut::ParsedArguments parsed = cut::ParseArguments(arguments, true);
    if (!parsed.error.empty()) return UsageError(parsed.error);
    if (parsed.run.help) {
        std::fputs(cut::HelpText().c_str(), stdout);
        return cut::kExitOk;
    }
    if (parsed.run.version) {
        std::printf("quillane-cut (Quillane) %s\n", QUILLANE_VERSION);
        return cut::kExitOk;
    }

    if (parsed.run.batch) {
        if (!parsed.job.inputs.empty())
            return UsageError("images are given either on the command line or in --batch LIST");
        const std::string& listName = *parsed.run.batch;
        std::string text;
        if (!ReadList(listName, text))
            return UsageError("cannot read the batch list '" + listName + "'");
        const std::vector<cut::BatchLine> lines = cut::SplitBatchList(text);
        return RunPlan(cut::PlanBatch(parsed.job, lines, listName == "-" ? "stdin" : listName),
                       parsed.run);
    }

    std::string error;
    const std::vector<cut::JobOptions> jobs = cut::SplitInputs(parsed.job, error);
    if (!error.empty()) return UsageError(error);
    if (jobs.size() > 1) return RunPlan(cut::PlanPairs(jobs), parsed.run);

    const cut::ResolvedJob resolved = cut::ResolveJob(jobs.front(), 1);
    if (!resolved.error.empty()) return UsageError(resolved.error);
    return cut::RunJob(resolved.jobOrder, stderr);
}
