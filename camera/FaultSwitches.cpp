/*
 * Chooses what a stream does at one picture: the switches that end a stream are checked first, and
 * only then the one-picture faults for faultPicture.
 */
#include "camera/FaultSwitches.h"

namespace tavrel::camera {

PictureStep PlanPicture(const FaultSwitches& faults, int number) {
    if (faults.closeAfter && number > *faults.closeAfter)
        return PictureStep::Close;
    if (faults.silentAfter && number > *faults.silentAfter)
        return PictureStep::GoSilent;
    if (number != faults.faultPicture)
        return PictureStep::Send;
    if (faults.closeMidPicture)
        return PictureStep::CutAndClose;
    if (faults.zeroLength)
        return PictureStep::SendEmpty;
    // The optional switches here count as soon as they are set, even to 0.
    if (faults.hugeLength)
        return PictureStep::SendHuge;
    if (faults.rtpPauseMidPayloadMs)
        return PictureStep::PauseMidPayload;
    return PictureStep::Send;
}

} // namespace tavrel::camera
