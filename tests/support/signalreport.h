#pragma once

// A test process that ends by a signal says at once, in one line on
// standard error, which signal it was and who sent it (a process id and its
// name, or the kernel); for a fault, the faulting thread's stack follows.
// The runner's log keeps only the start of a failed test's output, so this
// comes before anything long. The process then ends by the signal as it
// would have.
namespace SignalReport {

void install();

} // namespace SignalReport
