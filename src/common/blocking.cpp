/*
 * Creates the four-thread pool on the first call; later calls return that same pool.
 */
#include "common/blocking.hpp"

namespace hostpulse {

asio::thread_pool& blockingPool() {
    static asio::thread_pool pool(4);
    return pool;
}

} // namespace hostpulse
