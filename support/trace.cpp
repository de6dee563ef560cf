/*
 * Trace lines go through one atomic function pointer, loaded once per call and dropped while it is
 * null.
 */
#include "support/trace.h"

#include <atomic>

namespace {
std::atomic<trace_sink> current_sink{nullptr};
}

void set_trace_sink(trace_sink sink)
{
    current_sink.store(sink);
}

void trace(const QString& line)
{
    if (const trace_sink sink = current_sink.load()) sink(line);
}
