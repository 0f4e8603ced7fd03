// The trust rule of host_trust.h.
#include "platform/host/host_trust.h"

#include "platform/host/host_errno.h"
#include "platform/host/host_faults.h"

namespace {

bool Trusted(uid_t user) { return user == 0 || user == HostCall::EffectiveUser(); }

void Say(std::string *who, const char *before, unsigned long id, const char *after) {
    if (!who) return;
    *who = before;
    if (id != (unsigned long)-1) *who += Decimal(id);
    *who += after;
}

}  // namespace

bool OthersMayWrite(const struct stat &st, std::string *who) {
    if (!Trusted(st.st_uid)) {
        Say(who, "user ", st.st_uid, " owns it");
        return true;
    }
    if (st.st_mode & S_IWOTH) {
        Say(who, "anyone may write it", (unsigned long)-1, "");
        return true;
    }
    if (st.st_mode & S_IWGRP) {
        Say(who, "the group ", st.st_gid, " may write it");
        return true;
    }
    return false;
}

bool OthersMayReplace(const struct stat &directory, const struct stat &entry, std::string *who, bool *byEntry) {
    if (byEntry) *byEntry = false;
    if (!OthersMayWrite(directory, who)) return false;
    if (!Trusted(directory.st_uid) || !(directory.st_mode & S_ISVTX)) return true;
    // In a sticky directory of the caller's or root's only the entry's owner
    // may rename or remove it besides them. But a name is made by whoever
    // made it, not by the file's owner: a file (or link) with other names may
    // have been given this one by another user, as a hard link.
    if (byEntry) *byEntry = true;
    if (!Trusted(entry.st_uid)) {
        Say(who, "user ", entry.st_uid, " owns it");
        return true;
    }
    if (S_ISDIR(entry.st_mode) || entry.st_nlink <= 1) return false;
    Say(who, "it is a hard link, which another user may have made", (unsigned long)-1, "");
    return true;
}

bool OthersMayAddTo(const struct stat &st) { return OthersMayWrite(st) || (st.st_mode & S_ISVTX); }
