/*
 * Sets the hooks through which items and batches reach ExifTool and the place lookup, and clears
 * them again with null.
 */
#include "services/metadata_services.h"

#include "batch/batch_runner.h"
#include "items/exiftool_access.h"
#include "items/ren_info.h"
#include "services/exiftool_bridge.h"
#include "services/gps_cacher.h"

namespace zelv {

void InstallMetadataServices() {
  SetExifToolLoader([](const std::vector<TRenInfo*>& items) {
    // Each load has a bridge of its own, and nothing is kept between loads.
    TExifToolBridge bridge;
    bridge.ReadMetadata(items);
  });
  SetExifToolAccessFactory([]() -> std::unique_ptr<TExifToolAccess> { return std::make_unique<TExifToolBridge>(); });
  SetGPSCacher([](const std::vector<TRenInfo*>& batchItems) { RunGPSCacher(batchItems); });
}

void UninstallMetadataServices() {
  SetExifToolLoader(nullptr);
  SetExifToolAccessFactory(nullptr);
  SetGPSCacher(nullptr);
}

}  // namespace zelv
