#pragma once

#include <QIcon>
#include <QIconEngine>
#include <QList>
#include <QSize>
#include <QString>
#include <memory>

// An icon from a Windows icon file that holds several sizes, decoding each size only when it is
// first drawn. Qt's own file icon decodes every image of such a file when the icon is made,
// which a start-up pays for in full although a window shows at most one or two sizes, and on
// some platforms none. The file's format is named, so no image plug-in is loaded to guess it.
//
// Copies share what was decoded. Threads: the thread that uses the icon (the GUI thread).
class IcoFileIconEngine final : public QIconEngine {
public:
    explicit IcoFileIconEngine(const QString& path);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    [[nodiscard]] QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    [[nodiscard]] QSize actualSize(const QSize& size, QIcon::Mode mode,
                                   QIcon::State state) override;
    [[nodiscard]] QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    [[nodiscard]] QIconEngine* clone() const override;
    [[nodiscard]] QString key() const override;
    [[nodiscard]] bool isNull() override;

private:
    struct Shared {
        QString path;
        bool listed = false;
        QList<QSize> sizes;   // by image index in the file
        QList<bool> decoded;  // by image index
        QIcon icon;           // the sizes decoded so far
    };

    // Reads the file's directory once: the size of each image, none decoded.
    void list();
    // Decodes, once, the image that best serves a request of this size.
    void decodeFor(const QSize& size);

    std::shared_ptr<Shared> shared_;
};
