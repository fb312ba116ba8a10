/*
 * Turns the text of a mount table into Drive records in one pass. A line is first accepted or
 * skipped by its mount point and file-system type, then given a kind, and last its label, volume
 * and size. Accepted lines can query the disk through by_link, removable and the space functions,
 * so the calling thread may block.
 */
#include "desktop/drives.h"

#include <set>

#include "fsops/mounts.h"
#include "lib/command.h"

// The drive list: which lines of the mount table are drives, of which kind, with which label,
// identity and size. The facts about devices are in drives_device.cpp, ejecting in
// drives_eject.cpp, the watcher thread in drives_watch.cpp.

namespace drives {

namespace {

// File-system type classes of the drive list (exact comparison of the whole type text).
constexpr std::string_view kNetworkTypes[] = {
    "cifs", "smb3", "smbfs", "nfs", "nfs4", "9p", "afpfs", "davfs", "fuse.sshfs", "fuse.davfs2", "fuse.rclone",
};
constexpr std::string_view kDiskTypes[] = {
    "ext2", "ext3", "ext4", "xfs", "btrfs", "zfs", "bcachefs", "f2fs", "vfat", "exfat", "ntfs", "ntfs3",
    "fuseblk", "hfsplus", "apfs", "udf", "iso9660",
};

bool one_of(std::string_view value, std::span<const std::string_view> set) {
    for (auto s : set)
        if (s == value) return true;
    return false;
}
bool is_network(std::string_view type) { return one_of(type, kNetworkTypes); }
bool is_disk(std::string_view type) { return one_of(type, kDiskTypes); }

}  // namespace

std::string_view kind_name(Kind kind) {
    switch (kind) {
    case Kind::removable: return "removable";
    case Kind::network: return "network";
    case Kind::optical: return "optical";
    case Kind::fixed: break;
    }
    return "fixed";
}

void to_json(cmd::Json& j, const Drive& d) {
    j = cmd::Json::object();
    j["path"] = d.path;
    j["label"] = d.label;
    j["kind"] = kind_name(d.kind);
    j["system"] = d.system;
    j["volume"] = d.volume;
    j["fs"] = d.fs;
    if (d.space) {
        j["total"] = d.space->first;
        j["free"] = d.space->second;
    }
}

std::vector<Drive> list_from(std::string_view mountinfo) {
    std::vector<Drive> out;
    std::set<std::string> seen;
    // Records the source as a side effect, so it must run only for lines that are otherwise
    // accepted. If /dev/sdb1 is mounted at /media/a and then at /mnt/b, only /media/a is listed.
    // Network shares skip this check and appear once per mount point.
    auto first_of_source = [&](const Mount& m) { return seen.insert(m.source).second; };
    for (const Mount& m : fsops::mounts::parse(mountinfo)) {
        const std::string& mp = m.mount_point;
        const bool net = is_network(m.fs_type);
        bool listed = false;
        if (mp == "/") {
            listed = net || first_of_source(m);
        } else if (mp.starts_with("/media/") || mp.starts_with("/run/media/") || mp.starts_with("/mnt/")) {
            // A tmpfs below /mnt is in neither type list and stays out.
            if (is_disk(m.fs_type)) listed = first_of_source(m);
            else listed = net;
        } else {
            // Elsewhere only network types count: nfs at /srv/data is listed, ext4 at /home is
            // not.
            listed = net && !mp.starts_with("/proc") && !mp.starts_with("/sys");
        }
        if (!listed) continue;

        Drive d;
        d.path = mp;
        d.fs = m.fs_type;
        d.system = mp == "/";
        if (net) {
            d.kind = Kind::network;
        } else if (m.fs_type == "udf" || m.fs_type == "iso9660") {
            // Tested before the mount point, so a disc under /media is optical and not removable.
            // What matches no branch keeps the default, fixed.
            d.kind = Kind::optical;
        } else if (mp.starts_with("/media/") || mp.starts_with("/run/media/") || removable(m.source)) {
            d.kind = Kind::removable;
        }
        if (net) {
            d.label = m.source;
            d.volume = "net:" + m.source;
            // A share may never answer, hence the bounded query here and the direct one for local
            // disks.
            d.space = space_bounded(mp);
        } else {
            auto uuid = by_link("/dev/disk/by-uuid", m.source);
            d.volume = uuid ? *uuid : "dev:" + m.source;
            if (auto label = by_link("/dev/disk/by-label", m.source)) {
                d.label = *label;
            } else if (mp != "/") {
                auto slash = mp.rfind('/');
                // Without a file-system label the last path part serves: /media/u/STICK gives
                // STICK. The root keeps an empty label.
                d.label = mp.substr(slash + 1);
            }
            d.space = space(mp);
        }
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<Drive> list() { return list_from(fsops::mounts::read_table()); }

}  // namespace drives
