// The commands of rsctool; each returns the process exit status.
#pragma once

#include <string>

namespace rsctool {

int commandBuild(const std::string& outPath, const std::string& sourcePath);
int commandList(const std::string& path);
// With an empty type text: every resource of the file.
int commandDump(const std::string& path, const std::string& typeText, const std::string& idText,
                const std::string& alias, bool hasAlias);

}  // namespace rsctool
