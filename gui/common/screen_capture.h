#pragma once
// A copy of the primary screen, in device pixels, 32 bits per pixel. On X11 the screen is read
// directly; on Wayland the desktop's screenshot portal is asked, without its dialog, and waited
// for at most a time limit. Whenever nothing can be captured (no screen to read, no portal, a
// refusal, no answer in time) the result is empty.
#include <QImage>

class QIODevice;

namespace pav::gui {

inline constexpr int kPortalTimeoutMs = 10000;

// Fills `image` with the screen; empties it when nothing was captured.
void capture_screen(QImage& image, int portal_timeout_ms = kPortalTimeoutMs);
void capture_to_bitmap(QImage& image, int portal_timeout_ms = kPortalTimeoutMs);
// Writes the screen as a BMP file into `stream`; writes nothing when nothing was captured.
void capture_to_stream(QIODevice& stream, int portal_timeout_ms = kPortalTimeoutMs);

// The portal route on its own: the picture the portal returns, cut to the primary screen; the
// portal's file is removed once read.
QImage capture_with_portal(int timeout_ms);

}  // namespace pav::gui
