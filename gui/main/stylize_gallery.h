#pragma once
// The stylize gallery's thumbnails: the small preview picture under each of the preset commands,
// rendered by the image library on a thread pool, never on the GUI thread. Made on first use and
// kept; a missing thumbnail is rendered the next time the gallery is filled.
#include <QImage>
#include <QObject>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <vector>

namespace pav::gui {

class TStylizeGallery : public QObject {
  Q_OBJECT
 public:
  // Edits `bitmap` in place by `command` (default: the image library's stylize preview).
  using Render = std::function<void(QImage& bitmap, const QString& command)>;
  explicit TStylizeGallery(Render render = {}, QObject* parent = nullptr);
  ~TStylizeGallery() override;

  std::vector<QImage> bitmaps_for_stylize;  // kStylizePresets, empty until rendered

  // Renders every missing thumbnail from `small` on `pool`; `filled` follows on the GUI thread
  // once all of them have arrived. `refresh` renders all of them again (a new picture).
  void fill_bitmaps_for_stylize(const QImage& small, QThreadPool& pool, bool refresh = false);
  bool busy() const { return pending_ > 0; }

 signals:
  void filled();

 private:
  struct Link {
    TStylizeGallery* gallery;
  };
  void renders_ended();

  Render render_;
  QThreadPool* pool_ = nullptr;
  QImage queued_;  // the picture that came while renders were under way
  bool queued_refresh_ = false;
  std::shared_ptr<Link> link_;  // cut when the gallery goes, so late results are dropped
  int pending_ = 0;
};

}  // namespace pav::gui
