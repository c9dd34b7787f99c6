// Makes every format reader known to the reader factory by its class name.
#pragma once

namespace zelv {

// Registers each reader class of this library with TMetaFileFactory::RegisterReaderClass.
// Called once at start, before the first item asks for a reader; calling it again is harmless.
// Registration is explicit because the library is static: a self-registering object in a
// reader's own file would be dropped by the linker when nothing else refers to that file.
void RegisterMetadataReaders();

}  // namespace zelv
