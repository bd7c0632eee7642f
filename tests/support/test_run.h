/*
 * test_run.h - a run's own context for the in-process tests and the fuzz
 * targets: the options and state a fresh run starts from, its reader, and
 * message streams that write into memory, as the library's runs have them.
 * A test sets the options it needs in run->Settings, hands the core's steps
 * what a run would (&run->Messages, &run->Settings, &run->State,
 * &run->Reader), and reads back what they wrote with TakeOut and TakeErr.
 * Nothing is shared between tests, or between the threads of one test.
 */
#ifndef VORLAXE_TEST_RUN_H
#define VORLAXE_TEST_RUN_H

#include <cstdlib>
#include <memory>
#include <string>

#include "files.h"
#include "run.h"

struct FreeTestRun {
    void operator()(RunContext *run) const
    {
        FreeRunContext(run);
        free(run->Messages.Out_Sink.Text);
        free(run->Messages.Err_Sink.Text);
        delete run;
    }
};
/* On the heap: the reader's line buffers make a context large. */
using TestRun = std::unique_ptr<RunContext, FreeTestRun>;

/* A context as InitRunContext makes it for the library, its messages into
   memory, with the system's files for a run that reads a file; quiet: the
   messages go nowhere (a test that does not read them). Null when the
   message buffers cannot be had. */
inline TestRun NewTestRun(bool quiet = false)
{
    TestRun run(new RunContext);
    if (!InitRunContext(run.get(), nullptr, nullptr))
        run.reset();
    else
        run->Messages.Out_Sink.Discard = run->Messages.Err_Sink.Discard = quiet;
    if (run)
        run->Files = SystemFiles();
    return run;
}

/* What the sink holds, emptied for what comes next. */
inline std::string TakeSinkText(MessageSink *sink)
{
    std::string text(sink->Text ? sink->Text : "", sink->Length);
    if (sink->Failed)
        text += "\n(messages lost: memory ran out)\n";
    sink->Length = 0;
    sink->Failed = false;
    if (sink->Text)
        sink->Text[0] = '\0';
    return text;
}

/* Everything the steps wrote to standard output / standard error since the
   last take (flushed first). */
inline std::string TakeOut(RunContext *run)
{
    FlushMessages(&run->Messages);
    return TakeSinkText(&run->Messages.Out_Sink);
}
inline std::string TakeErr(RunContext *run)
{
    FlushMessages(&run->Messages);
    return TakeSinkText(&run->Messages.Err_Sink);
}

#endif
