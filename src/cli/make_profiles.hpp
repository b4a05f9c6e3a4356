// The --make-profiles mode: regenerates film and paper profiles from the source data
// in the project's data folder (fixed when the program is built), into
// "data/profiles_generated".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tintaver::cli {

// The project's data folder, recorded at build time.
std::filesystem::path project_data_folder();

// Exit status: 0 when every queued stock was generated, 1 when one failed or when the
// source folder is missing or the output folder cannot be created.
int run_make_profiles(const std::vector<std::string>& args, const std::filesystem::path& data_folder);

}  // namespace tintaver::cli
