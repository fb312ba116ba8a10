// Files that rebuilds found new, queued for `files_added_take` and announced as "files-added",
// and the two callbacks that set-up installs in the file index.
//
// `AddedFiles` is a shared service made at set-up; one mutex guards its list, held only for one
// append or for the take. Any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/json.h"

#include "index/index.h"

// Files that appeared under one root after a rebuild; `rels` are root-relative paths.
struct AddedBatch {
    std::string root_id;
    std::vector<std::string> rels;
};
void to_json(cmd::Json& j, const AddedBatch& b);

class AddedFiles {
public:
    void push(AddedBatch batch);
    // Every queued batch in arrival order; the queue is empty afterwards.
    std::vector<AddedBatch> take();

private:
    std::mutex lock_;
    std::vector<AddedBatch> batches_;
};

namespace drovanta_projects::index {

// The index change callback: "files-index" with the root id to every window, then `kick` (the
// full-text worker's wake-up; may be empty).
FileIndex::ChangeCallback change_callback(std::function<void()> kick);

// The index added callback: queues the batch in `queue`, then emits "files-added" with it.
FileIndex::AddedCallback added_callback(std::shared_ptr<AddedFiles> queue);

// The file index as the file operations reach it (`fsops::IndexLink`); scans ask the registered
// `watch::Watchers` whether the place is watched.
std::shared_ptr<fsops::IndexLink> link(std::shared_ptr<FileIndex> index);

}  // namespace drovanta_projects::index
