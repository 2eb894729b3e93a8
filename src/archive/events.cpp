/*
 * Queues new events in memory and answers time-range questions from two places, the pending list
 * and the events table. Appending touches only memory, under store.lock. Reading copies the
 * matching pending events, releases that lock, then takes readerLock for the table, so the two
 * locks are not held together. The merged list is then sorted by time, thinned of repeats and cut
 * to the limit.
 */
#include "archive/events.hpp"

#include <algorithm>

namespace hostpulse::archive {

void appendEvent(Store& store, double time, std::string kind, std::string jsonBody) {
    std::lock_guard hold(store.lock);
    store.pendingEvents.push_back({time, std::move(kind), std::move(jsonBody)});
}

std::vector<StoredEvent> recentEvents(Store& store, double from, double to, std::size_t limit) {
    std::vector<StoredEvent> out;
    if (limit == 0) return out;
    // What waits in memory first: a flush between the two reads then
    // shows an event twice (dropped below), never not at all.
    {
        std::lock_guard hold(store.lock);
        for (const StoredEvent& e : store.pendingEvents) {
            if (e.time >= from && e.time <= to) out.push_back(e);
        }
    }
    {
        std::lock_guard hold(store.readerLock);
        if (store.reader.isOpen()) {
            // The newest `limit` rows are enough, since an older row could not survive the final
            // cut. If preparing or binding fails, the answer is what memory held.
            auto rows = sql::prepare(store.reader, "SELECT time, kind, body FROM events WHERE time >= ?1 AND "
                                                   "time <= ?2 ORDER BY time DESC LIMIT ?3");
            if (rows && rows.value().bind(1, from) && rows.value().bind(2, to) &&
                rows.value().bind(3, static_cast<std::int64_t>(limit))) {
                sql::Statement& s = rows.value();
                for (auto row = s.step(); row && row.value(); row = s.step()) {
                    out.push_back({s.columnDouble(0), s.columnText(1), s.columnText(2)});
                }
            }
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const auto& a, const auto& b) {
                              return a.time == b.time && a.kind == b.kind && a.body == b.body;
                          }),
              out.end());
    // Pending events were copied without a limit, so two of them plus three rows at limit 3 make
    // five; the two oldest, at the front, go.
    if (out.size() > limit) out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(limit));
    return out;
}

} // namespace hostpulse::archive
