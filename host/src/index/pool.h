// The index's threads for parallel work. Searches use long-lived workers, started with the index
// service and kept for the life of the process, so a query never pays for starting threads.
// Rebuild work runs on threads started for it: a new thread takes the priority of the thread
// that starts it, and a rebuild runs at the lowest one, which must never reach the searches.
// In both, the calling thread takes part in its own work.
#pragma once

#include <cstddef>
#include <functional>

namespace drovanta_projects::index {

// The number of workers (the caller included) a parallel pass is cut for: the machine's
// processors, at most 8, or 4 when unknown.
unsigned search_threads();

// Starts the search workers, at the calling thread's priority, unless they run already.
void start_search_pool();

// Runs `part(0)` … `part(parts - 1)`, spread over the search workers and the calling thread,
// and returns when all have ended. Parts may run in any order and at the same time.
void run_parts(std::size_t parts, const std::function<void(std::size_t)>& part);

// The same on threads started for this call, which take the calling thread's priority; when
// none can be started the caller runs every part itself.
void run_scoped(std::size_t parts, const std::function<void(std::size_t)>& part);

}  // namespace drovanta_projects::index
