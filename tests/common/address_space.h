#pragma once
// Bytes of address space this process holds now, for tests that limit it (RLIMIT_AS) to make
// an allocation fail.
#include <sys/resource.h>
#include <fstream>
#include <string>

inline rlim_t address_space_in_use()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    for (rlim_t kb = 0; status >> key;)
        if (key == "VmSize:" && status >> kb) return kb * 1024;
    return 0;
}
