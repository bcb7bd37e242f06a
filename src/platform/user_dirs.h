// The folders where this user's data of an application lives, one per application identifier.
#pragma once

#include <filesystem>
#include <string_view>

namespace kestrova::platform {

// The application's folder for data that must last: web storage and the key file. Empty when
// the system knows no home folder for the user.
std::filesystem::path user_data_dir(std::string_view identifier);

// The application's folder for data that may be thrown away.
std::filesystem::path user_cache_dir(std::string_view identifier);

}  // namespace kestrova::platform
