// The index commands and the neighbours' view of the index: the change and added callbacks,
// the added-files queue and the link of the file operations.
#include <algorithm>
#include <array>

#include "index/added.h"
#include "lib/events.h"
#include "lib/services.h"
#include "watch/watch.h"

void to_json(cmd::Json& j, const AddedBatch& b) {
    j = cmd::Json::object();
    j["rootId"] = b.root_id;
    j["rels"] = b.rels;
}

void AddedFiles::push(AddedBatch batch) {
    std::lock_guard g(lock_);
    batches_.push_back(std::move(batch));
}

std::vector<AddedBatch> AddedFiles::take() {
    std::lock_guard g(lock_);
    std::vector<AddedBatch> out;
    out.swap(batches_);
    return out;
}

namespace drovanta_projects::index {

FileIndex::ChangeCallback change_callback(std::function<void()> kick) {
    return [kick = std::move(kick)](const std::string& root_id) {
        events::emit(events::files_index, cmd::Json(root_id));
        if (kick) kick();
    };
}

FileIndex::AddedCallback added_callback(std::shared_ptr<AddedFiles> queue) {
    return [queue = std::move(queue)](const std::string& root_id, const std::vector<std::string>& rels) {
        AddedBatch batch{root_id, rels};
        cmd::Json payload = batch;
        queue->push(std::move(batch));  // in the queue before the event goes out
        events::emit(events::files_added, payload);
    };
}

namespace {

class Link : public fsops::IndexLink {
public:
    explicit Link(std::shared_ptr<FileIndex> index) : index_(std::move(index)) {}
    void set_overrides(const fsops::Overrides& o) override { index_->set_overrides(o); }
    void set_layout(const places::Shared& l) override { index_->set_layout(l); }
    void touch_paths(const std::vector<std::string>& p) override { index_->touch_paths(p); }
    void open_dir(const std::string& root_id, const std::optional<std::string>& rel) override {
        index_->open_dir(root_id, rel.value_or(""));
    }
    std::optional<std::vector<fsops::ScanEntry>> scan(const std::string& root_id, const std::optional<std::string>& rel,
                                                      std::optional<std::uint32_t> max_depth) override {
        return index_->scan(root_id, rel.value_or(""), max_depth, [](std::string_view place) {
            auto w = services::find<watch::Watchers>();
            return w && w->watching(std::string(place));
        });
    }

private:
    std::shared_ptr<FileIndex> index_;
};

FileIndex& the_index() { return services::get<FileIndex>(); }

// The argument reader converts records only; the sort word travels in one.
struct SortArg {
    SortKey key = SortKey::name;
};
void from_json(const cmd::Json& j, SortArg& a) { a.key = j.get<SortKey>(); }

constexpr std::uint64_t kListLimit = 5000, kSearchLimit = 2000;

cmd::Answer files_index_list(cmd::Call& call) {
    auto root = call.arg<std::string>("rootId");
    auto rel = call.opt<std::string>("rel").value_or("");
    auto sort = call.opt<SortArg>("sort").value_or(SortArg{}).key;
    auto desc = call.opt<bool>("desc").value_or(false);
    auto offset = call.opt<std::uint64_t>("offset").value_or(0);
    auto limit = std::min(call.opt<std::uint64_t>("limit").value_or(200), kListLimit);
    FileIndex& index = the_index();
    index.open_dir(root, rel);
    auto page = index.list(root, rel, sort, desc, offset, limit);
    if (!page) return cmd::ok();
    return cmd::Json(*page);
}

cmd::Answer files_index_search(cmd::Call& call) {
    auto query = call.arg<std::string>("query");
    auto scope = call.opt<SearchScope>("scope").value_or(SearchScope{});
    auto limit = std::min(call.opt<std::uint64_t>("limit").value_or(100), kSearchLimit);
    return cmd::JsonText{hits_text(the_index().search(query, scope, static_cast<std::size_t>(limit)))};
}

cmd::Answer files_index_stat(cmd::Call& call) {
    auto root = call.arg<std::string>("rootId");
    auto rel = call.arg<std::string>("rel");
    auto found = the_index().stat(root, rel);
    if (!found) return cmd::ok();
    return cmd::Json(*found);
}

cmd::Answer files_index_stats(cmd::Call& call) {
    auto root = call.arg<std::string>("rootId");
    auto rels = call.arg<std::vector<std::string>>("rels");
    cmd::Json out = cmd::Json::array();
    for (auto& found : the_index().stats(root, rels)) out.push_back(found ? cmd::Json(*found) : cmd::Json(nullptr));
    return out;
}

cmd::Answer files_index_status(cmd::Call&) {
    cmd::Json out = cmd::Json::array();
    for (const auto& s : the_index().status()) out.push_back(s);
    return out;
}

cmd::Answer files_added_take(cmd::Call&) {
    cmd::Json out = cmd::Json::array();
    for (const auto& b : services::get<AddedFiles>().take()) out.push_back(b);
    return out;
}

constexpr std::array kRows{
    cmd::Row{"files_index_list", files_index_list},     cmd::Row{"files_index_search", files_index_search},
    cmd::Row{"files_index_stat", files_index_stat},     cmd::Row{"files_index_stats", files_index_stats},
    cmd::Row{"files_index_status", files_index_status}, cmd::Row{"files_added_take", files_added_take},
};

}  // namespace

std::shared_ptr<fsops::IndexLink> link(std::shared_ptr<FileIndex> index) { return std::make_shared<Link>(std::move(index)); }

std::span<const cmd::Row> commands() { return kRows; }

}  // namespace drovanta_projects::index
