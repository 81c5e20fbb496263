// The per-interpreter object cache; switched off until the cache command turns
// it on.
#pragma once

class Cache {
public:
    Cache() = default;
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;
};
