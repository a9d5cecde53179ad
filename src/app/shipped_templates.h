#pragma once

#include <string>

#include "base/event_log.h"
#include "base/program_folder.h"

namespace grelvane {

// Brings the installed templates, "top.inc" and the icon into the program folder's data/: a missing file is copied
// in, and a file the user left as it was installed is replaced by a newer one; a file the user changed is kept,
// and one line names where the new version is. "data/shipped.sha256" records, per file, the version last offered.
void shippedTemplatesRefresh(const std::string& shippedData, const ProgramFolder& folder, EventLog& log);

inline constexpr const char* kShippedRecordName = "shipped.sha256";

}  // namespace grelvane
