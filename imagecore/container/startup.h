#pragma once
// Reference-counted start-up and shutdown of the image core's process-wide state.
// The first PxInitialize resets the settings and runs the unit start-ups in a fixed order
// (image I/O, image processing, fax code trees); the matching last PxFinalize tears them
// down in the reverse fixed order (fax trees, processing, image I/O, JPEG 2000).
#include <cstdint>

namespace pav {

enum TPxCoreUnit { pxuImageIO, pxuImageProc, pxuCCITT, pxuJ2000, kPxCoreUnitCount };

// Registers a unit's start-up and shutdown step (either may be null). Call before PxInitialize.
void PxSetCoreUnitHooks(TPxCoreUnit unit, void (*init)(), void (*fini)());

void PxInitialize();
void PxFinalize();
// Calls of PxInitialize not yet matched; 0 when the core is down.
int PxInitializeCount();

// 256 entries of round(64 - 64 cos(pi i / 255)): a ramp from 0 to 128 for interpolated blends.
void PxBuildCosineTable();
const std::int32_t* PxCosineTable();

}  // namespace pav
