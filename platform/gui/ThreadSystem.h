// What TThread needs of the system to set a running thread's priority; one file per system.
#pragma once

#include "platform/gui/Thread.h"

namespace sarnel {

// The calling thread's id as the system numbers threads (never 0).
int CurrentThreadId();
// Best effort: a system that refuses (Linux without privileges lowering a nice value) leaves
// the thread as it is.
void ApplyThreadPriority(int ThreadId, TThreadPriority Priority);

} // namespace sarnel
