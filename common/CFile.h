#pragma once

#include <cstdio>
#include <memory>

namespace brightowl {

struct CFileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A C stream that is closed when it goes; empty when the open failed.
using CFile = std::unique_ptr<std::FILE, CFileCloser>;

inline CFile OpenCFile(const char* path, const char* mode)
{
    return CFile(std::fopen(path, mode));
}

} // namespace brightowl
