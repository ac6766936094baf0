// Writing a whole file so that it is either all there or untouched: the bytes go to a new file
// beside the target, which then takes the target's place. A full disk or a failed write leaves
// the old file as it was, never half written.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qm {

// Writes `bytes` as the file `target` (replacing it when it exists; through it when it is a
// symbolic link, which stays). An existing file keeps its permission bits; a new one gets the
// usual ones. Returns an empty text on success, else the system's reason ("No space left on
// device").
std::string write_file_replacing(const std::filesystem::path& target, std::string_view bytes);

}  // namespace qm
