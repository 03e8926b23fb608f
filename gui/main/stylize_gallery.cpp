/*
 * Keeps one thumbnail per preset and renders the missing ones on a thread pool. Each result goes
 * back to the GUI thread in a queued call, which stores it and counts pending_ down; the last one
 * emits filled or starts the picture that came meanwhile. The workers touch no member, so no lock
 * is needed.
 */
#include "gui/main/stylize_gallery.h"

#include <QCoreApplication>
#include <utility>

#include "gui/common/image_bindings.h"
#include "gui/logic/action_placement.h"

namespace pav::gui {

TStylizeGallery::TStylizeGallery(Render render, QObject* parent)
    : QObject(parent),
      bitmaps_for_stylize(kStylizePresets),
      render_(render ? std::move(render) : Render([](QImage& b, const QString& c) { image_stylize_preview(b, c); })),
      link_(std::make_shared<Link>(Link{this})) {}

TStylizeGallery::~TStylizeGallery() { link_->gallery = nullptr; }

void TStylizeGallery::fill_bitmaps_for_stylize(const QImage& small, QThreadPool& pool, bool refresh) {
  pool_ = &pool;
  if (pending_ > 0) {
    // A new picture while the old one's renders are under way: it is rendered when they end.
    queued_ = small;
    queued_refresh_ = queued_refresh_ || refresh;
    return;
  }
  for (int i = 0; i < kStylizePresets; ++i) {
    if (!refresh && !bitmaps_for_stylize[size_t(i)].isNull()) continue;
    if (i == 0) {  // the unedited picture
      bitmaps_for_stylize[0] = small;
      continue;
    }
    ++pending_;
    std::weak_ptr<Link> link = link_;
    const QString command = QString::fromLatin1(stylize_preset(i));
    // Each render owns a deep copy of the picture and a copy of render_, so it can outlive the
    // gallery.
    pool.start([link, command, i, picture = small.copy(), render = render_]() mutable {
      try {
        render(picture, command);
      } catch (...) {
        picture = QImage();  // a failed render leaves an empty thumbnail
      }
      // Posted to the application, not to the gallery, which may be gone by now; the link is
      // checked on the GUI thread.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [link, i, picture] {
            const auto l = link.lock();
            if (!l || !l->gallery) return;
            TStylizeGallery* g = l->gallery;
            g->bitmaps_for_stylize[size_t(i)] = picture;
            if (--g->pending_ == 0) g->renders_ended();
          },
          Qt::QueuedConnection);
    });
  }
  // Nothing had to be rendered, so no result will come to report the end.
  if (pending_ == 0) emit filled();
}

void TStylizeGallery::renders_ended() {
  if (queued_.isNull()) return void(emit filled());
  const QImage next = std::exchange(queued_, QImage());
  const bool refresh = std::exchange(queued_refresh_, false);
  fill_bitmaps_for_stylize(next, *pool_, refresh);
}

}  // namespace pav::gui
