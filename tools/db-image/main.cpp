// Build step: makes a new configuration database with CreateConfigDatabase in
// a temporary folder and writes its bytes into a C++ source that defines
// DefaultDatabaseImage().   orv_db_image <output.cpp>
#include "db/Schema.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

QByteArray sourceFor(const QByteArray& image)
{
    QByteArray out;
    out.reserve(image.size() * 5 + 1024);
    out +=
        "// Made at build time by tools/db-image from CreateConfigDatabase.\n"
        "#include \"db-image/DefaultImage.h\"\n\n"
        "namespace {\n\n"
        "alignas(16) const unsigned char kImage[] = {\n";
    static const char digits[] = "0123456789abcdef";
    for (qsizetype i = 0; i < image.size(); ++i) {
        const auto b = static_cast<unsigned char>(image[i]);
        out += "0x";
        out += digits[b >> 4];
        out += digits[b & 15];
        out += (i % 16 == 15) ? ",\n" : ",";
    }
    out +=
        "\n};\n\n"
        "}  // namespace\n\n"
        "QByteArray DefaultDatabaseImage()\n"
        "{\n"
        "    return qUncompress(kImage, static_cast<qsizetype>(sizeof kImage));\n"
        "}\n";
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: orv_db_image <output.cpp>\n");
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "orv_db_image: no temporary folder: %s\n", qPrintable(dir.errorString()));
        return 1;
    }
    const QString path = dir.filePath(QString::fromLatin1(Schema::kMasterName));
    DbError err;
    if (!CreateConfigDatabase(path, &err)) {
        std::fprintf(stderr, "orv_db_image: %lld - %s\n", err.number, qPrintable(err.description));
        return 1;
    }
    QFile db(path);
    if (!db.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "orv_db_image: %s: %s\n", qPrintable(path), qPrintable(db.errorString()));
        return 1;
    }
    const QByteArray image = db.readAll();
    if (image.isEmpty()) {
        std::fprintf(stderr, "orv_db_image: %s is empty\n", qPrintable(path));
        return 1;
    }
    // Through a temporary file: a build stopped half-way leaves no truncated source.
    QSaveFile out(QString::fromLocal8Bit(argv[1]));
    // Compressed: the file is mostly empty space and default rows (half a
    // megabyte in a dozen kilobytes), and the program keeps none of it in
    // memory after a first run has written it.
    if (!out.open(QIODevice::WriteOnly) || out.write(sourceFor(qCompress(image, 9))) < 0 || !out.commit()) {
        std::fprintf(stderr, "orv_db_image: %s: %s\n", argv[1], qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
