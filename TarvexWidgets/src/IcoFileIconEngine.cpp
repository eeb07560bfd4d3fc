/*
 * Serves an .ico file lazily. The directory is read once for the image sizes, and each image is
 * decoded only when a paint, pixmap or size request picks it; it is then added to a QIcon that
 * does the drawing. The state sits behind a shared pointer that clone copies along with the
 * engine. The decoded flags mark images already tried, including ones whose read failed, so no
 * image is read twice.
 */
#include "IcoFileIconEngine.h"

#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

IcoFileIconEngine::IcoFileIconEngine(const QString& path) : shared_(std::make_shared<Shared>()) {
    shared_->path = path;
}

void IcoFileIconEngine::list() {
    // listed is set before reading, so an unreadable file is not retried: sizes stays empty and
    // isNull reports true.
    if (shared_->listed) {
        return;
    }
    shared_->listed = true;
    QImageReader reader(shared_->path, "ico");
    reader.setAutoDetectImageFormat(false);  // else every image plug-in is loaded to be asked
    // A count of zero or less lists nothing, and the loop does not run.
    const int count = reader.imageCount();
    for (int i = 0; i < count; ++i) {
        // The icon directory gives each image's size without decoding it.
        const QSize size = reader.jumpToImage(i) ? reader.size() : QSize();
        shared_->sizes.append(size);
        shared_->decoded.append(!size.isValid());  // nothing to decode in a broken entry
    }
}

void IcoFileIconEngine::decodeFor(const QSize& size) {
    list();
    // The smallest image that covers the request, else the largest: drawn smaller, never
    // blown up when a larger one is there.
    const auto area = [](const QSize& size) { return qint64(size.width()) * size.height(); };
    // Worked example: with images of 16, 32 and 48 pixels, a 24 request picks 32. A 64 request is
    // covered by none, so it falls back to 48.
    qsizetype covering = -1;
    qsizetype largest = -1;
    for (qsizetype i = 0; i < shared_->sizes.size(); ++i) {
        const QSize candidate = shared_->sizes[i];
        if (!candidate.isValid()) {
            continue;
        }
        if (largest < 0 || area(candidate) > area(shared_->sizes[largest])) {
            largest = i;
        }
        const bool covers =
            candidate.width() >= size.width() && candidate.height() >= size.height();
        if (covers && (covering < 0 || area(candidate) < area(shared_->sizes[covering]))) {
            covering = i;
        }
    }
    const qsizetype best = covering >= 0 ? covering : largest;
    // best is negative when no entry has a valid size. A set flag means the image was decoded
    // before or its read already failed.
    if (best < 0 || shared_->decoded[best]) {
        return;
    }
    // The flag is set before the read, so a failed read is not tried again.
    shared_->decoded[best] = true;
    QImageReader reader(shared_->path, "ico");
    reader.setAutoDetectImageFormat(false);
    QImage image;
    // The index matches the one from list because the same file is read in the same order.
    if (reader.jumpToImage(static_cast<int>(best)) && reader.read(&image)) {
        shared_->icon.addPixmap(QPixmap::fromImage(image));
    }
}

void IcoFileIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                              QIcon::State state) {
    // rect is in logical pixels and is scaled by the device ratio, so at a ratio of 2 a 16-pixel
    // rect asks for a 32-pixel image.
    const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
    decodeFor(rect.size() * ratio);
    // The QIcon chooses among only the pixmaps decoded so far.
    shared_->icon.paint(painter, rect, Qt::AlignCenter, mode, state);
}

QPixmap IcoFileIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    decodeFor(size);
    return shared_->icon.pixmap(size, mode, state);
}

QSize IcoFileIconEngine::actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    decodeFor(size);
    return shared_->icon.actualSize(size, mode, state);
}

QList<QSize> IcoFileIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state) {
    // Only the normal, off pair reports sizes; every other pair gets an empty list.
    if (mode != QIcon::Normal || state != QIcon::Off) {
        return {};
    }
    list();
    QList<QSize> sizes;
    for (const QSize& size : std::as_const(shared_->sizes)) {
        if (size.isValid()) {
            sizes.append(size);
        }
    }
    return sizes;
}

QIconEngine* IcoFileIconEngine::clone() const {
    return new IcoFileIconEngine(*this);
}

QString IcoFileIconEngine::key() const {
    return QStringLiteral("IcoFileIconEngine");
}

bool IcoFileIconEngine::isNull() {
    // Listing first lets an empty or unreadable file count as null.
    list();
    return shared_->sizes.isEmpty();
}
