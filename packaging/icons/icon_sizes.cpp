// Writes each image of the program's Windows icon file as a PNG in a hicolor icon tree, so the
// desktop's icons are the very images the window icon is made of:
//   halvorin-icon-sizes ICON.ico OUTPUT-DIR NAME SIZE...
// gives OUTPUT-DIR/SIZExSIZE/apps/NAME.png for every SIZE. A SIZE the icon file does not hold
// fails the build rather than ship a blurred stand-in.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QTextStream>
#include <map>

int main(int argc, char* argv[]) {
    const QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    QTextStream err(stderr);
    if (arguments.size() < 5) {
        err << "usage: halvorin-icon-sizes ICON.ico OUTPUT-DIR NAME SIZE...\n";
        return 2;
    }
    QImageReader reader(arguments[1]);
    std::map<int, QImage> by_size;
    do {
        QImage image = reader.read();
        if (image.isNull()) {
            err << arguments[1] << ": " << reader.errorString() << '\n';
            return 1;
        }
        if (image.width() == image.height()) {
            by_size[image.width()] = std::move(image);
        }
    } while (reader.jumpToNextImage());

    const QDir output(arguments[2]);
    const QString& name = arguments[3];
    for (const QString& text : arguments.mid(4)) {
        const int size = text.toInt();
        const auto found = by_size.find(size);
        if (found == by_size.end()) {
            err << arguments[1] << " holds no " << size << " x " << size << " image.\n";
            return 1;
        }
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        const QString path = output.filePath(QStringLiteral("%1/%2.png").arg(folder, name));
        if (!output.mkpath(folder) ||
            !found->second.convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
            err << "cannot write " << path << '\n';
            return 1;
        }
    }
    return 0;
}
