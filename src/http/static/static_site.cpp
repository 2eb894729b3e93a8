#include "http/static/static_site.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "base/http_date.hpp"
#include "runtime/log.hpp"
#include "os/files.hpp"
#include "os/thread_exit.hpp"
#include "http/clean_path.hpp"
#include "http/spare_buffers.hpp"
#include "http/static/conditions.hpp"
#include "http/static/content_types.hpp"
#include "http/static/listing.hpp"
#include "http/static/path_mapping.hpp"
#include "http/static/ranges.hpp"
#include "http/static/sniff.hpp"

namespace hostpulse::staticsite {

// Only an allocation can throw here, at start-up, where it ends the program either way.
const std::string websiteDir = std::string(".") + os::pathSeparator() + "Website"; // NOLINT(cert-err58-cpp)

namespace {

constexpr std::size_t kCopyChunk = std::size_t{32} * 1024;

// An opened entry of the site, or the status of the reply its failure gets.
struct Entry {
    os::FileHandle owned;
    std::shared_ptr<os::FileHandle> kept; // instead, a file this thread keeps open
    os::FileStatus status;
    int failStatus = 0;
    os::FileHandle& file() { return kept ? *kept : owned; }
};

// The small files and the directories this thread has served, kept open: a
// request for one asks the system only whether its path still names that file
// (a stat) instead of opening it, reading its status and closing it again,
// which is most of a small file's system work. Kept files are read at explicit
// offsets, so the requests that share one do not disturb each other, and their
// content is always the file's current one; a kept directory is listed from
// its start each time, whole, between two suspensions. A path that names
// another file now, or the same file with other permissions or owner, is
// opened afresh. Only where the system tells a file's identity (not Windows,
// where a file held open could not be deleted or replaced), at most kKeptFiles
// a thread and no file larger than kLargestKeptFile: a deleted file's bytes
// stay on the disk while it is kept.
struct KeptFile {
    std::string path;
    std::shared_ptr<os::FileHandle> file;
    os::FileStatus status; // when it was opened
};

constexpr std::size_t kKeptFiles = 16;
constexpr std::int64_t kLargestKeptFile = std::int64_t{256} * 1024;

// This thread's, made when it first keeps one and closed when it ends
// (os::threadOwn).
struct KeptFiles {
    std::array<KeptFile, kKeptFiles> files;
    std::size_t next = 0; // the slot the next file takes
};

bool keepable(const os::FileStatus& st) {
    if (st.inode == 0) return false;
    return st.kind == os::FileKind::Directory || (st.kind == os::FileKind::Regular && st.size <= kLargestKeptFile);
}

bool sameFileAndAccess(const os::FileStatus& a, const os::FileStatus& b) {
    return a.inode == b.inode && a.device == b.device && a.mode == b.mode && a.owner == b.owner && a.group == b.group;
}

// The kept file that `path` names, with its status as the system tells it now;
// null when none is kept for the path or the path names another file now
// (the kept one is then let go).
std::shared_ptr<os::FileHandle> takeKept(const std::string& path, os::FileStatus& status) {
    KeptFiles* kept = os::threadOwn<KeptFiles>(false);
    if (kept == nullptr) return nullptr;
    for (KeptFile& k : kept->files) {
        if (!k.file || k.path != path) continue;
        const os::StatResult now = os::statPath(path);
        if (now.failure == os::OpenFailure::None && keepable(now.status) && sameFileAndAccess(now.status, k.status)) {
            status = now.status;
            return k.file;
        }
        k = KeptFile{};
        return nullptr;
    }
    return nullptr;
}

// Keeps the entry's file open under `path`, in place of the oldest kept.
void keep(std::string path, Entry& e) {
    KeptFiles* kept = os::threadOwn<KeptFiles>(true);
    if (kept == nullptr) return;
    e.kept = std::make_shared<os::FileHandle>(std::move(e.owned));
    kept->files[kept->next] = KeptFile{std::move(path), e.kept, e.status};
    kept->next = (kept->next + 1) % kKeptFiles;
}

int statusForFailure(os::OpenFailure f) {
    switch (f) {
    case os::OpenFailure::NotFound: return 404;
    case os::OpenFailure::AccessDenied: return 403;
    default: return 500;
    }
}

std::string_view messageForStatus(int status) {
    switch (status) {
    case 404: return "404 page not found";
    case 403: return "403 Forbidden";
    default: return "500 Internal Server Error";
    }
}

// After an open failed for another reason than a missing entry or denied
// access: a leading part of the path that is not a directory means the name
// cannot exist (404); otherwise the failure stands (500).
int walkFailedOpen(const std::string& root, std::string_view name) {
    std::string part = root;
    std::size_t pos = 0;
    for (;;) {
        const os::StatResult st = os::statPath(part);
        if (st.failure != os::OpenFailure::None) return 500;
        if (st.status.kind != os::FileKind::Directory) return 404;
        while (pos < name.size() && name[pos] == '/') ++pos;
        if (pos >= name.size()) return 500;
        const std::size_t end = std::min(name.find('/', pos), name.size());
        part += os::pathSeparator();
        part += name.substr(pos, end - pos);
        pos = end;
    }
}

Entry openEntry(const std::string& root, std::string_view name) {
    Entry e;
    std::optional<std::string> full = mapPath(root, name, os::pathSeparator());
    if (!full) {
        e.failStatus = 500;
        return e;
    }
    if ((e.kept = takeKept(*full, e.status))) return e;
    os::OpenResult opened = os::openForReading(*full);
    if (opened.failure == os::OpenFailure::Other) {
        e.failStatus = walkFailedOpen(root, name);
        return e;
    }
    if (opened.failure != os::OpenFailure::None) {
        e.failStatus = statusForFailure(opened.failure);
        return e;
    }
    const os::StatResult st = opened.file.status();
    if (st.failure != os::OpenFailure::None) {
        e.failStatus = statusForFailure(st.failure);
        return e;
    }
    e.owned = std::move(opened.file);
    e.status = st.status;
    if (keepable(e.status)) keep(std::move(*full), e);
    return e;
}

// The last element of a path ("" for "/").
std::string_view lastElement(std::string_view p) {
    while (!p.empty() && p.back() == '/') p.remove_suffix(1);
    return p.substr(p.rfind('/') + 1);
}

void localRedirect(http::ResponseWriter& w, const http::Request& r, std::string target) {
    if (!r.rawQuery.empty()) {
        target += '?';
        target += r.rawQuery;
    }
    w.header().set("Location", std::move(target));
    w.writeHeader(301);
}

// A zero time or the Unix epoch itself means the system recorded no time.
std::optional<std::int64_t> modTimeOf(const os::FileStatus& st) {
    if (!st.hasModTime || (st.modSeconds == 0 && st.modNanos == 0)) return std::nullopt;
    return st.modSeconds;
}

void writeNotModified(http::ResponseWriter& w) {
    w.header().remove("Content-Type");
    w.header().remove("Content-Length");
    w.header().remove("Content-Encoding");
    w.writeHeader(304);
}

// Reads from the start until `size` bytes or the end of the file.
std::size_t readUpTo(os::FileHandle& file, char* buf, std::size_t size) {
    std::size_t total = 0;
    while (total < size) {
        const Result<std::size_t> got = file.readAt(buf + total, size - total, static_cast<std::int64_t>(total));
        if (!got || got.value() == 0) break;
        total += got.value();
    }
    return total;
}

// A buffer for copying up to `total` bytes of a file, kCopyChunk at most. Not
// cleared: reads fill it. One of the thread's spare blocks when that is enough.
struct CopyBuffer {
    explicit CopyBuffer(std::int64_t total)
        : size(total < static_cast<std::int64_t>(kCopyChunk)
                   ? static_cast<std::size_t>(std::max<std::int64_t>(total, 1))
                   : kCopyChunk),
          bytes(size <= http::kSpareBlockSize ? http::takeBlock() : std::make_unique_for_overwrite<char[]>(size)) {}
    ~CopyBuffer() {
        if (size <= http::kSpareBlockSize) http::giveBlock(std::move(bytes));
    }
    CopyBuffer(const CopyBuffer&) = delete;
    CopyBuffer& operator=(const CopyBuffer&) = delete;
    std::size_t size;
    std::unique_ptr<char[]> bytes;
};

// Sends `count` bytes of the file from `offset`; false when reading or sending failed.
asio::awaitable<bool> copyBytes(http::ResponseWriter& w, os::FileHandle& file, std::int64_t offset, std::int64_t count,
                                CopyBuffer& buf) {
    while (count > 0) {
        const std::size_t want = count < static_cast<std::int64_t>(buf.size) ? static_cast<std::size_t>(count)
                                                                             : buf.size;
        const Result<std::size_t> got = file.readAt(buf.bytes.get(), want, offset);
        if (!got || got.value() == 0) co_return false;
        if (!(co_await w.write(std::string_view(buf.bytes.get(), got.value())))) co_return false;
        offset += static_cast<std::int64_t>(got.value());
        count -= static_cast<std::int64_t>(got.value());
    }
    co_return true;
}

asio::awaitable<void> serveDirectoryListing(http::ResponseWriter& w, os::FileHandle& dir) {
    Result<std::vector<os::DirEntry>> read = dir.readDirectory();
    if (!read) {
        log::print("http: error reading directory: " + read.message());
        co_await http::writeErrorReply(w, "Error reading directory", 500);
        co_return;
    }
    std::vector<ListingEntry> entries;
    entries.reserve(read.value().size());
    for (os::DirEntry& e : read.value()) entries.push_back(ListingEntry{std::move(e.name), e.isDirectory});
    w.header().set("Content-Type", "text/html; charset=utf-8");
    (void)co_await w.write(formatListing(std::move(entries)));
}

// How a reply's file bytes go out: slices of at least `zeroCopyMinBytes`
// straight from the file to the connection, smaller ones read and written
// through a buffer made at the first such slice, sized for the whole reply
// (no slice needs more).
struct SliceSender {
    http::ResponseWriter& w;
    os::FileHandle& file;
    std::int64_t zeroCopyMinBytes;
    std::int64_t replySize;
    std::optional<CopyBuffer> buf;

    bool withoutCopy(std::int64_t count) const { return count >= zeroCopyMinBytes; }

    // Sends `count` bytes of the file from `offset`. False when the file ended
    // sooner or sending failed.
    asio::awaitable<bool> send(std::int64_t offset, std::int64_t count) {
        if (withoutCopy(count)) co_return static_cast<bool>(co_await w.sendFile(file, offset, count));
        if (!buf) buf.emplace(replySize);
        co_return co_await copyBytes(w, file, offset, count, *buf);
    }
};

// The content type of a file named `name`: by its extension, else sniffed
// from its first bytes; none when the file cannot be read again from its start.
std::optional<std::string> contentTypeOf(std::string_view name, os::FileHandle& file) {
    if (std::optional<std::string> known = typeByExtension(extensionOf(name))) return known;
    char head[kSniffLength];
    const std::size_t n = readUpTo(file, head, sizeof head);
    std::string sniffed(detectContentType(std::string_view(head, n)));
    // Reads are at explicit offsets; a file that cannot seek (a pipe) cannot be sent.
    if (!file.seek(0)) return std::nullopt;
    return sniffed;
}

// What a file's reply is, settled before any of it goes out: answered already
// (a precondition's status), an error reply, or the parts of the file to send.
struct ContentReply {
    bool answered = false;
    std::string_view errorMessage; // not empty: an error reply of errorStatus
    int errorStatus = 0;
    std::vector<ByteRange> ranges; // none: the whole file
    std::int64_t sendSize = 0;
    std::optional<MultipartPlan> multipart;
};

ContentReply answeredReply() {
    ContentReply reply;
    reply.answered = true;
    return reply;
}

ContentReply errorReply(std::string_view message, int status) {
    ContentReply reply;
    reply.errorMessage = message;
    reply.errorStatus = status;
    return reply;
}

// Decides the reply to a file's request and sets its status and headers. Not
// a coroutine: what it holds never waits, so none of it sits in a frame.
ContentReply planContent(http::ResponseWriter& w, const http::Request& r, std::string_view name, os::FileHandle& file,
                         std::int64_t size, std::optional<std::int64_t> modTime) {
    if (modTime) w.header().set("Last-Modified", formatHTTPDate(*modTime));

    const ConditionResult cond = evaluateConditions(r.header, r.method, modTime);
    if (cond.outcome == Precondition::Failed) {
        w.writeHeader(412);
        return answeredReply();
    }
    if (cond.outcome == Precondition::NotModified) {
        writeNotModified(w);
        return answeredReply();
    }

    std::optional<std::string> contentType = contentTypeOf(name, file);
    if (!contentType) return errorReply("seeker can't seek", 500);
    ParsedRanges parsed = parseRange(cond.useRange ? r.header.get("Range") : std::string(), size);
    if (parsed.outcome == RangeOutcome::Invalid) return errorReply("invalid range", 416);
    if (parsed.outcome == RangeOutcome::NoOverlap && size > 0) {
        w.header().set("Content-Range", "bytes */" + std::to_string(size));
        return errorReply("invalid range: failed to overlap", 416);
    }
    ContentReply reply;
    reply.ranges = std::move(parsed.ranges);
    std::vector<ByteRange>& ranges = reply.ranges;
    std::int64_t asked = 0;
    for (const ByteRange& br : ranges) {
        asked += br.length;
        if (asked > size) {
            // More than the file itself: cheaper to send it whole.
            ranges.clear();
            break;
        }
    }

    int status = 200;
    reply.sendSize = size;
    if (ranges.size() == 1) {
        status = 206;
        reply.sendSize = ranges[0].length;
        w.header().set("Content-Range", contentRange(ranges[0], size));
        if (!file.seek(ranges[0].start)) return errorReply("seeker can't seek", 500);
    } else if (ranges.size() > 1) {
        status = 206;
        reply.multipart = planMultipart(ranges, size, *contentType, randomBoundary());
        reply.sendSize = reply.multipart->length;
    }
    // A multipart reply names its parts' type in each part, the whole reply's
    // type being the multipart one.
    w.header().set("Content-Type", reply.multipart ? "multipart/byteranges; boundary=" + reply.multipart->boundary
                                                   : std::move(*contentType));
    w.header().set("Accept-Ranges", "bytes");
    w.header().set("Content-Length", std::to_string(reply.sendSize));
    w.writeHeader(status);
    return reply;
}

asio::awaitable<void> serveContent(http::ResponseWriter& w, const http::Request& r, std::string_view name,
                                   os::FileHandle& file, std::int64_t size, std::optional<std::int64_t> modTime,
                                   std::int64_t zeroCopyMinBytes) {
    const ContentReply reply = planContent(w, r, name, file, size, modTime);
    if (reply.answered) co_return;
    if (!reply.errorMessage.empty()) {
        co_await http::writeErrorReply(w, reply.errorMessage, reply.errorStatus);
        co_return;
    }
    if (r.method == "HEAD") co_return;

    SliceSender sender{w, file, zeroCopyMinBytes, reply.sendSize, std::nullopt};
    if (!reply.multipart) {
        (void)co_await sender.send(reply.ranges.empty() ? 0 : reply.ranges[0].start, reply.sendSize);
        co_return;
    }
    for (std::size_t i = 0; i < reply.ranges.size(); ++i) {
        if (!(co_await w.write(reply.multipart->heads[i]))) co_return;
        if (!(co_await sender.send(reply.ranges[i].start, reply.ranges[i].length))) co_return;
    }
    (void)co_await w.write(reply.multipart->tail);
}

// What a handler serves; shared by its copies, not copied for each request.
struct Site {
    std::string root;
    StaticSiteOptions options;
};

asio::awaitable<void> serveStaticSite(std::shared_ptr<const Site> site, http::ResponseWriter& w, http::Request& r) {
    const std::string& root = site->root;
    const StaticSiteOptions& options = site->options;
    const bool rooted = !r.path.empty() && r.path.front() == '/';
    std::string p(rooted ? 0 : 1, '/');
    p += r.path;

    // Byte for byte, so "/INDEX.HTML" is served, not redirected.
    if (p.ends_with("/index.html")) {
        localRedirect(w, r, "./");
        co_return;
    }

    const std::string name = http::cleanPathElements(p);
    Entry entry = openEntry(root, name);
    if (entry.failStatus != 0) {
        co_await http::writeErrorReply(w, messageForStatus(entry.failStatus), entry.failStatus);
        co_return;
    }

    const bool isDirectory = entry.status.kind == os::FileKind::Directory;
    if (isDirectory && !p.ends_with('/')) {
        localRedirect(w, r, std::string(lastElement(p)) + "/");
        co_return;
    }
    if (!isDirectory && p.ends_with('/')) {
        localRedirect(w, r, "../" + std::string(lastElement(p)));
        co_return;
    }

    std::string_view servedName = lastElement(name);
    if (isDirectory) {
        const std::string indexName = (name == "/" ? std::string() : name) + "/index.html";
        Entry index = openEntry(root, indexName);
        if (index.failStatus == 0) {
            entry = std::move(index);
            servedName = "index.html";
        }
    }

    const std::optional<std::int64_t> modTime = modTimeOf(entry.status);
    if (entry.status.kind == os::FileKind::Directory) {
        if (notModifiedSince(r.header, r.method, modTime)) {
            w.writeHeader(304);
            co_return;
        }
        if (modTime) w.header().set("Last-Modified", formatHTTPDate(*modTime));
        co_await serveDirectoryListing(w, entry.file());
        co_return;
    }
    co_await serveContent(w, r, servedName, entry.file(), entry.status.size, modTime, options.zeroCopyMinBytes);
}

} // namespace

http::Handler StaticSiteHandler(std::string root, StaticSiteOptions options) {
    auto site = std::make_shared<const Site>(Site{std::move(root), options});
    return [site](http::ResponseWriter& w, http::Request& r) { return serveStaticSite(site, w, r); };
}

} // namespace hostpulse::staticsite
