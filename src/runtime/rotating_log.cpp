/*
 * Appends whole lines to a file and, before a write that would pass the limit, renames that file
 * and opens a fresh one. The public functions take log.lock before they touch the log's state, and
 * the helpers expect it to be held already. The size counts only successful appends, and
 * nextRotation puts off the next try after a failure.
 */
#include "runtime/rotating_log.hpp"

#include <utility>

#include "os/clock.hpp"
#include "runtime/log.hpp"

namespace hostpulse {
namespace {

void append(RotatingLog& log, std::string_view bytes) {
    if (os::appendToFile(log.file, bytes)) log.size += bytes.size();
}

// Said once, in the file that goes on growing, until a rename works again.
void sayOnce(RotatingLog& log, const std::string& why) {
    if (log.failureSaid) return;
    log.failureSaid = true;
    // Written straight through append: log::print may lead back to this same log, whose lock is
    // already held and can't be taken twice.
    append(log, log::formatEntry(os::localTime(os::unixNow()), "The log is not set aside: " + why));
}

void setAside(RotatingLog& log) {
    if (Status moved = os::renameReplacing(log.path, log.asidePath); !moved) {
        log.nextRotation = log.size + log.limit;
        sayOnce(log, moved.message());
        return;
    }
    auto fresh = os::openAppendFile(log.path);
    if (!fresh) {
        // The open file now bears the other name: its lines go on there.
        log.nextRotation = log.size + log.limit;
        sayOnce(log, fresh.message());
        return;
    }
    log.file = std::move(fresh.value());
    log.size = log.file.sizeAtOpen;
    log.nextRotation = 0;
    log.failureSaid = false;
}

} // namespace

Status openRotatingLog(RotatingLog& log, const std::string& path, std::uint64_t limit) {
    auto file = os::openAppendFile(path);
    HOSTPULSE_TRY(file);
    std::lock_guard hold(log.lock);
    log.path = path;
    log.asidePath = path + ".1";
    log.limit = limit;
    log.file = std::move(file.value());
    log.size = log.file.sizeAtOpen;
    log.nextRotation = 0;
    log.failureSaid = false;
    return Status::ok();
}

void setRotatingLogLimit(RotatingLog& log, std::uint64_t limit) {
    std::lock_guard hold(log.lock);
    log.limit = limit;
}

void writeToRotatingLog(RotatingLog& log, std::string_view bytes) {
    std::lock_guard hold(log.lock);
    // With limit 100 and size 90, 10 more bytes still fit but 20 call for a rename; if that fails,
    // nextRotation becomes 190. An empty file takes even an oversized write.
    if (log.size > 0 && log.size + bytes.size() > log.limit && log.size >= log.nextRotation) setAside(log);
    append(log, bytes);
}

} // namespace hostpulse
