// The executable's entry: picks one of four modes from the command line alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace drovanta_projects {

enum class Mode { application, mcp_stdio, reader, thumbnail };

// Element 1, compared whole and byte for byte, decides; anything else is the application.
Mode select_mode(const std::vector<std::string>& args);

// The process's argument list as the kernel holds it (element 0 is the program path).
std::vector<std::string> process_args();

// The process entry: runs the chosen mode and ends the process with its exit code.
[[noreturn]] void main();

}  // namespace drovanta_projects
