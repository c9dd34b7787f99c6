// Wires the ExifTool bridge and reverse geocoding into the item record, the batch runner and the
// windows' ExifTool access. Called once at start-up.
#pragma once

namespace zelv {

void InstallMetadataServices();
// Removes them again (tests).
void UninstallMetadataServices();

}  // namespace zelv
