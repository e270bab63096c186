#pragma once

// The few calls on open files that differ between operating systems. Files are named by
// OS handles (a descriptor or a HANDLE) stored as integers; NO_FILE is no file. Failures
// come back as the OS's own words for them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnex::platform::native {

inline constexpr std::intptr_t NO_FILE = -1;

// Opens an existing regular file for reading and tells its size, or says why it cannot.
std::intptr_t openForReading(const std::string& path, std::uint64_t& size, std::string& error);
#ifdef _WIN32
std::intptr_t openForReading(const std::wstring& path, std::uint64_t& size, std::string& error);
#endif
// Reads up to `count` bytes at `offset`; returns how many arrived.
std::size_t readAt(std::intptr_t file, std::uint64_t offset, unsigned char* into,
                   std::size_t count);
// Writes all `count` bytes; returns how many reached the file, fewer when a write failed.
std::size_t writeAll(std::intptr_t file, const unsigned char* bytes, std::size_t count,
                     std::string& error);
bool closeFile(std::intptr_t file, std::string& error);
// Appends `count` bytes of `source` from `offset` on to `target` without passing them
// through the program, where the OS can for these two files; nothing when it cannot.
std::optional<std::uint64_t> copyInKernel(std::intptr_t source, std::uint64_t offset,
                                          std::intptr_t target, std::uint64_t count,
                                          std::string& error);

}  // namespace quarnex::platform::native
