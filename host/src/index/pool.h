// The index's long-lived worker threads for the parallel parts of a search: started once, at
// the first parallel search, and kept for the life of the process, so a query never pays for
// starting threads. The calling thread takes part in its own work.
#pragma once

#include <cstddef>
#include <functional>

namespace drovanta_projects::index {

// The number of workers (the caller included) a parallel pass is cut for: the machine's
// processors, at most 8, or 4 when unknown.
unsigned search_threads();

// Runs `part(0)` … `part(parts - 1)`, spread over the pool and the calling thread, and returns
// when all have ended. Parts may run in any order and at the same time.
void run_parts(std::size_t parts, const std::function<void(std::size_t)>& part);

}  // namespace drovanta_projects::index
