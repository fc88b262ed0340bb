// Helpers for the interop tests: outside commands, file bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tempdir.h"

namespace xbi {

// Runs a shell command; returns its standard output, *status its exit status.
std::string run(const std::string& command, int* status = nullptr);
bool commandWorks(const std::string& command);  // exit status 0
std::vector<std::string> lines(const std::string& text);
std::string join(const std::vector<std::string>& lines);

std::vector<uint8_t> readFile(const std::string& path);
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

using testcommon::TempDir;  // a fresh directory, removed with its files

}  // namespace xbi
