#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kestrova::sim {

// One whole line with our prefix, written and flushed at once: the host forwards our output line
// by line.
void log_to(std::FILE* stream, const std::string& line);

void info(const std::string& line);  // standard output
void warn(const std::string& line);  // standard error, marked as a warning

// Request text goes into the log; a line break in it would forge a line of its own.
std::string printable(std::string_view text);

}  // namespace kestrova::sim
