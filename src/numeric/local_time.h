// The calendar time as local time, on every system (each has its own thread-safe call).
#pragma once

#include <ctime>

namespace varisp {

inline std::tm local_time(std::time_t t) {
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    return local;
}

}   // namespace varisp
